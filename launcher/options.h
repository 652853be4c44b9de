// The launcher's own command-line options.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmorant {

struct Options {
  bool NO_ACTIVATE = false;
  bool NO_STARTUP_WINDOW = false;
  std::optional<std::string> REQUESTED_ACCOUNT;
  // The first argument that is no switch: an address to open (the desktop
  // entry's %U).
  std::optional<std::string> OPEN_ARGUMENT;
};

// "Default", or "Profile " followed by a number greater than zero.
bool IsValidAccountName(std::string_view name);

// `args` is the whole command line; element 0 is never examined.
Options ParseOptions(const std::vector<std::string>& args);

}  // namespace velmorant
