// Starting the browser: the last phase of a launch.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/file_lock.h"
#include "launcher/launch.h"

namespace velmorant {

// Starts the browser with `chromeArgs`, its output going to its log and the
// launcher's to /dev/null, logs and records it, lets go of the claim on the bundle, starts the watchers and
// syncs `unsynced` (first-run files), and notices an early end of the
// browser; from the log on, in a child that outlives the launcher. `launched` is called just before the launcher ends.
// Ends the process: 0, or 1 when the browser cannot be started.
[[noreturn]] void LaunchBrowser(const Launch& launch, const std::vector<std::string>& chromeArgs,
                                std::unique_ptr<PrivateFileLock> claim,
                                const std::vector<std::string>& unsynced,
                                const std::function<void()>& launched);

}  // namespace velmorant
