// What every phase of one launch may read: fixed once the options are parsed.
#pragma once

#include <string>
#include <vector>

#include "bundle_config/config.h"
#include "launcher/launch_log.h"
#include "launcher/options.h"
#include "launcher/paths.h"

namespace velmorant {

struct Launch {
  const Config& config;
  const Paths& paths;
  const Options& options;
  const LaunchLog& log;
  const std::vector<std::string>& args;  // the launcher's argv, element 0 included
};

}  // namespace velmorant
