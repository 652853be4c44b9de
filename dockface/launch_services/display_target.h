// Which X display a process's windows are on, and the authority file for it.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/x11_connection.h"

namespace velmorant::launch_services {

using DisplayTarget = platform::X11Target;

// From "NAME=value" entries: DISPLAY, and XAUTHORITY or else HOME + "/.Xauthority"
// (what the X library of that process falls back to). Nothing without a
// non-empty DISPLAY.
std::optional<DisplayTarget> DisplayTargetFromEnvironment(
    const std::vector<std::string_view>& entries);

// The entries of a process's environment record (each followed by a NUL).
std::vector<std::string_view> SplitEnvironRecord(std::string_view record);

// ":N" for the name of a local X server socket ("/tmp/.X11-unix/XN", also in
// the abstract namespace, where it starts with a NUL byte).
std::optional<std::string> DisplayOfServerSocket(std::string_view socketName);

// The local X displays that `pid` holds connections to (same user), in the
// order of its file descriptors.
std::vector<std::string> ConnectedDisplays(pid_t pid);

// The display of `pid`: one it is connected to, else the one its environment
// names, else this process's own. The authority file: the one the target's
// environment implies, else this process's, else the user's ~/.Xauthority.
// A browser may overwrite its environment record with its process title, so
// the connection comes first.
std::optional<DisplayTarget> DisplayTargetOfProcess(pid_t pid);

}  // namespace velmorant::launch_services
