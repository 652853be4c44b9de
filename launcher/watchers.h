// The small processes that outlive the launcher and watch the browser.
#pragma once

#include <sys/types.h>

#include <optional>

#include "launcher/launch_context.h"
#include "launcher/watcher_scripts.h"
#include "platform/app_services.h"

namespace velmorant {

void startWatchers(const Launch& launch, pid_t myPid);

// The same with the application services given instead of this system's own,
// and the scripts' waits.
void startWatchers(const Launch& launch, pid_t myPid,
                   const std::optional<platform::AppServices>& appServices,
                   const WatcherTimings& timings = {});

}  // namespace velmorant
