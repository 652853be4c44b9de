/*
 * Reads the DevTools port from the first line of a file in the profile, giving nothing unless it
 * is a number from 1 to 65535.
 */
#include "tests/support/devtools.h"

#include "common/profile_layout.h"
#include "tests/support/test_support.h"

namespace velmorant::testing {

std::optional<int> DevToolsPort(const std::string& profileDir) {
  const std::string text = ReadFile(profileDir + "/" + profile::kDevToolsPortFile);
  const std::string first = text.substr(0, text.find('\n'));
  // Five digits at most keep std::stoi from overflowing; 99999 passes here and is refused by the
  // range check below.
  if (first.empty() || first.size() > 5 ||
      first.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  const int port = std::stoi(first);
  if (port == 0 || port > 65535) return std::nullopt;
  return port;
}

}  // namespace velmorant::testing
