// The small processes that outlive the launcher and watch the browser.
#pragma once

#include <sys/types.h>

#include <optional>

#include "launcher/launch.h"
#include "launcher/watcher_scripts.h"
#include "platform/app_services.h"

namespace velmorant {

void StartWatchers(const Launch& launch, pid_t myPid);

// Logs that background mode cannot end the browser without remote control.
// Called by the launcher itself, whose log line must be there when it exits.
void LogWatcherThatCannotRun(const Launch& launch);

// The same with the application services given instead of this system's own,
// and the scripts' waits.
void StartWatchers(const Launch& launch, pid_t myPid,
                   const std::optional<platform::AppServices>& appServices,
                   const WatcherTimings& timings = {});

}  // namespace velmorant
