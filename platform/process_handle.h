// Handles on processes and descriptor ranges that plain POSIX lacks.
#pragma once

#include <sys/types.h>

#include <chrono>

namespace velmorant::platform {

// A descriptor that turns readable when `pid` has exited, whether or not it
// is our child (a pidfd). -1 with errno set when the kernel offers none or
// the process is gone.
int OpenProcessHandle(pid_t pid);

// Whether the process behind `handle` (from OpenProcessHandle) ends within
// `timeout`; false at once for a handle of -1.
bool WaitForProcessEnd(int handle, std::chrono::nanoseconds timeout);

// Closes every descriptor from `first` up, in one call where the kernel can.
void CloseDescriptorsFrom(int first);

}  // namespace velmorant::platform
