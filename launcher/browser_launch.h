// Starting the browser: the last phase of a launch.
#pragma once

#include <string>
#include <vector>

#include "launcher/launch_context.h"

namespace velmorant {

// Silences the launcher's output, starts the browser with `chromeArgs`, records
// it and starts the watchers. Ends the process: 0, or 1 when the browser
// cannot be started.
[[noreturn]] void launchBrowser(const Launch& launch, const std::vector<std::string>& chromeArgs);

}  // namespace velmorant
