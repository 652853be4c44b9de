// Noticing a browser that ends right after its start (no display it can
// reach, say), which the launcher, ended at the spawn, cannot report itself.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "launcher/launch.h"

namespace velmorant {

// Chromium gives up on a display it cannot reach within a second or two of
// its start here; a slow machine's start takes longer.
inline constexpr std::chrono::milliseconds kEarlyExitWindow{10000};

// The launch-log message for a browser that ended soon after its start having
// written `output` (kept in `logPath`): the display it could not reach and
// what to do, or its last words. Nothing when it wrote nothing: a browser
// that hands its command line to a running one ends quietly.
std::optional<std::string> EarlyExitMessage(pid_t browser, std::string_view output,
                                            std::string_view logPath);

// Waits up to `window` for the browser to end (`exited`: its pidfd, or -1 to
// wait for nothing). When it ends meanwhile having said why, logs that (the
// launch log and the system log) and removes its record.
void ReportEarlyExit(const Launch& launch, pid_t browser, int exited, const std::string& logPath,
                     long long outputStart, std::chrono::milliseconds window = kEarlyExitWindow);

}  // namespace velmorant
