// The second half of a browser launch, after the spawn: the launch-log line,
// the record once the browser's arguments show, letting go of the claim, the
// watchers and the syncs of the first-run files. The launcher, which the
// activation waits for, leaves it to a process that outlives it.
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/file_lock.h"
#include "launcher/launch.h"

namespace velmorant {

// Starts the launcher's own executable again to finish the launch, with the
// claim's descriptor and what it needs in its environment. The new process
// shares the launcher's memory until its exec (no copy, unlike a fork), so
// the caller must end (_exit) right after a true return, touching nothing it
// passed; should the exec fail, the process finishes the launch with what
// it was passed, once the caller has ended. False: nothing was started.
// `outputStart`: where the browser's output begins in its log, -1 for none.
bool HandOverLaunch(const Launch& launch, pid_t chromePid, int claimFd,
                    const std::vector<std::string>& unsynced, long long outputStart);

struct HandedOverLaunch {
  pid_t chromePid = 0;
  std::unique_ptr<PrivateFileLock> claim;  // null: the launcher held none
  std::vector<std::string> unsynced;
  long long outputStart = -1;
};

// In a process HandOverLaunch started: what it was handed; in any other,
// nothing. Takes the hand-over out of the environment either way, so that
// nothing started from here inherits it.
std::optional<HandedOverLaunch> TakeHandedOverLaunch(const Config& config);

// Logs the launch, records the browser once its arguments show, lets go of
// the claim, starts the watchers and syncs `unsynced`; when the browser has
// a log (`outputStart` >= 0), leaves a child behind that reports its end
// should it come soon.
void FinishLaunch(const Launch& launch, pid_t chromePid, std::unique_ptr<PrivateFileLock> claim,
                  const std::vector<std::string>& unsynced, long long outputStart);

}  // namespace velmorant
