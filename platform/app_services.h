// The application services behind the extra-process clean-up script: a list of
// running applications that can be asked to quit, launch notifications, and an
// interpreter that runs such a script.
#pragma once

#include <optional>
#include <string>

namespace velmorant::platform {

struct AppServices {
  std::string temporaryDirectory;  // per-user, ends in "/"
  std::string scriptInterpreter;   // runs the script file given as its only argument
};

// What this system offers; nothing where it has no such services (Linux).
std::optional<AppServices> ApplicationServices();

}  // namespace velmorant::platform
