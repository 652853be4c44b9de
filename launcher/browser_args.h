// The browser's command line.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bundle_config/config.h"
#include "launcher/launch_log.h"
#include "launcher/options.h"

namespace velmorant {

// Whether a configured start page may stand as a browser argument of its own:
// one that begins with "-" would be taken for a switch.
bool IsUsableStartPage(std::string_view page);

// What the first window shows: `page` when given (an address from
// PageToOpen), else the configured one; one element, or none when that page
// is not usable (that is then logged to `log`).
std::vector<std::string> startPageArgs(const Config& config, const LaunchLog* log = nullptr,
                                       const std::optional<std::string>& page = std::nullopt);

// Whether the launcher's argv (element 0 included) passes the browser a
// headless switch: a browser that needs no display.
bool RequestsHeadless(const std::vector<std::string>& launcherArgs);

struct BrowserArgsInput {
  const Config& config;
  const std::string& chromeBinPath;
  const Options& options;
  const std::vector<std::string>& launcherArgs;  // the launcher's argv, element 0 included
  const std::string& launchAccount;
  bool hasExistingSession;
  const LaunchLog* log = nullptr;  // where refused start pages are reported
};

// The browser's argument vector, element 0 (chromeBinPath) included. Elements
// are only appended; duplicates stay.
std::vector<std::string> BuildChromeArgs(const BrowserArgsInput& in);

}  // namespace velmorant
