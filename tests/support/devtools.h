// The DevTools endpoint a browser announces in its profile.
#pragma once

#include <optional>
#include <string>

namespace velmorant::testing {

// The port on the first line of the profile's DevToolsActivePort; nothing
// while there is none (yet).
std::optional<int> DevToolsPort(const std::string& profileDir);

}  // namespace velmorant::testing
