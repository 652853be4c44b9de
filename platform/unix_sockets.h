// The connected Unix sockets of this network namespace, for finding what a
// process is connected to.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace velmorant::platform {

struct UnixSocket {
  std::string name;   // the bound name; abstract names start with a NUL byte
  uint32_t peer = 0;  // the inode of the other end
};

// Every connected Unix socket by inode, as the kernel's socket diagnostics
// report them; empty when they cannot be asked.
std::map<uint32_t, UnixSocket> ConnectedUnixSockets();

}  // namespace velmorant::platform
