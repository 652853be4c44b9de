// The one lister of a process's top-level X windows.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace velmorant::platform {

class X11Connection;

enum class WindowScope {
  // The windows the window manager manages on the connection's screen, bottom
  // of the stack first: its client lists, or for a manager without them its
  // frames and what they hold.
  kManaged,
  // The viewable children of the screen's root, bottom of the stack first:
  // without a manager nothing is reparented.
  kViewable,
  // Every root's children, the windows one level inside them (clients in
  // frames) and the managers' client lists, mapped or not.
  kEveryTopLevel,
};

// A manager's client list is read up to this many windows: no desktop has
// more, and any client of the display may write the list.
inline constexpr uint32_t kMaxListedWindows = 4096;

// The windows of `scope` whose _NET_WM_PID is `pid`, in the scope's order.
std::vector<xcb_window_t> WindowsOfProcess(const X11Connection& x, uint32_t pid,
                                           WindowScope scope);

// The windows of `scope` in its order, whatever their process.
std::vector<xcb_window_t> WindowsInScope(const X11Connection& x, WindowScope scope);

// The _NET_WM_PID of each window, in order, in one round trip: 0 for a window
// without one, nothing for an id that names no window.
std::vector<std::optional<uint32_t>> ProcessesOf(const X11Connection& x,
                                                 const std::vector<xcb_window_t>& windows);

// The children of every parent, bottom of each stack first, parents in order.
std::vector<xcb_window_t> Children(xcb_connection_t* c, const std::vector<xcb_window_t>& parents);

}  // namespace velmorant::platform
