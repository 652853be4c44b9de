// Whether the display the browser is told to use can be there at all, told
// before it is spawned at the cost of one stat.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmorant {

inline constexpr char kX11SocketDir[] = "/tmp/.X11-unix";

// For a DISPLAY naming a local X server (":N", ":N.S", "unix:N"), whose
// socket `socketDir`/XN exists neither in the file system nor in the abstract
// namespace: why the browser cannot show a window and what to do, as a
// launch-log message. Nothing for any other value (remote, unset, a path):
// those are left to the browser, whose early end is noticed afterwards.
std::optional<std::string> MissingLocalDisplay(const char* display,
                                               std::string_view socketDir = kX11SocketDir);

}  // namespace velmorant
