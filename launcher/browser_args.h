// The browser's command line.
#pragma once

#include <string>
#include <vector>

#include "launcher/config.h"
#include "launcher/options.h"

namespace velmorant {

// What the first window shows: exactly one element.
std::vector<std::string> startPageArgs(const Config& config);

struct BrowserArgsInput {
  const Config& config;
  const std::string& chromeBinPath;
  const Options& options;
  const std::vector<std::string>& launcherArgs;  // the launcher's argv, element 0 included
  const std::string& launchAccount;
  bool hasExistingSession;
};

// The browser's argument vector, element 0 (chromeBinPath) included. Elements
// are only appended; duplicates stay.
std::vector<std::string> buildChromeArgs(const BrowserArgsInput& in);

}  // namespace velmorant
