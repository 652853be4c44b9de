// Window-tree queries shared by front activation and the window icon setter.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <vector>

namespace velmorant::platform::x11 {

// The children of every parent, bottom of each stack first, parents in order.
std::vector<xcb_window_t> Children(xcb_connection_t* c, const std::vector<xcb_window_t>& parents);

// The candidates whose _NET_WM_PID (the atom `netWmPid`) is `pid`, in
// candidate order. One round trip for all of them.
std::vector<xcb_window_t> WindowsOfPid(xcb_connection_t* c, xcb_atom_t netWmPid,
                                       const std::vector<xcb_window_t>& candidates, uint32_t pid);

}  // namespace velmorant::platform::x11
