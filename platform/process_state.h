// What the kernel shows of another process of the same user.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmorant::platform {

// The environment record of `pid`: each "NAME=value" followed by a NUL byte,
// as the process has it in memory (it may have overwritten it). Nothing when
// the record cannot be read.
std::optional<std::string> ProcessEnvironmentBytes(pid_t pid);

// The inodes of the sockets among the open descriptors of `pid`, in
// descriptor order; empty when its descriptors cannot be read.
std::vector<uint64_t> ProcessSocketInodes(pid_t pid);

}  // namespace velmorant::platform
