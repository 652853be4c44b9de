#pragma once

#include <string_view>

namespace velmorant::platform {

// The system log: syslog(3) under `ident`, and a copy on standard error while
// that is still open. The message is passed as data, never as a format.
void SystemLog(std::string_view ident, std::string_view message);

}  // namespace velmorant::platform
