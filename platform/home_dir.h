#pragma once

#include <string>

namespace velmorant::platform {

// The user's home directory: $HOME when it is set and absolute, else the
// password database entry; empty when neither gives one.
std::string HomeDirectory();

}  // namespace velmorant::platform
