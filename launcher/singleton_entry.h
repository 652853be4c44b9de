// The browser's singleton entries (SingletonLock, SingletonSocket,
// SingletonCookie) are links whose target text ends in the owner's process id.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string_view>

namespace velmorant {

// The process id at the end of a singleton link's target ("host-1234"): the
// last non-empty "-"-separated part, digits with an optional "+", in 32-bit
// range. Nothing when that part does not read as such a number.
std::optional<pid_t> SingletonOwnerPid(std::string_view linkTarget);

}  // namespace velmorant
