// The texts of the watcher processes: shell commands for /bin/sh -c and the
// clean-up script. Every outside value goes in quoted for its language.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace velmorant {

// The waits of the watcher scripts, in seconds. Tests shorten them; a launch
// uses these values.
struct WatcherTimings {
  double dockIdentityDelay = 2;  // before dockface runs
  double lockPoll = 1;           // between probes of the browser
  double pagePoll = 2;           // between page-list polls
  double pageFetchLimit = 2;     // for one page-list fetch
};

// After the delay, runs dockface on `pid` with the icon and the name, its
// error output discarded; the shell always ends with status 0.
std::string DockIdentityCommand(const std::string& dockfacePath, pid_t pid,
                                const std::string& iconPath, const std::string& appName,
                                const WatcherTimings& timings = {});

// Waits until `pid` can no longer be signalled, then removes `lockFile`, but
// only while the file still names `pid`: a newer launch may have claimed it.
std::string LockCleanupCommand(const std::string& lockFile, pid_t pid,
                               const WatcherTimings& timings = {});

// Polls the DevTools page list while `pid` lives; once a page has been seen,
// three empty polls in a row end `pid` with SIGTERM. The port is taken from
// the first line of `portFile`, and only when it is all digits.
std::string PageWatcherScript(pid_t pid, const std::string& portFile,
                              const WatcherTimings& timings = {});

}  // namespace velmorant
