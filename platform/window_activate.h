// Bringing a process's windows to the front.
#pragma once

#include <sys/types.h>

namespace velmorant::platform {

// Activates the top-level windows that belong to `pid`, the topmost of them
// last, so that it ends up active. Without a display or a window of that
// process nothing happens.
void ActivateWindowsOfProcess(pid_t pid);

}  // namespace velmorant::platform
