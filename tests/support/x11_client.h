// A client of the tests' own X server: makes windows, writes and reads their
// properties, as a browser, a window manager or a stranger on the display would.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmorant::testing {

class X11Client {
 public:
  explicit X11Client(const std::string& display);
  ~X11Client();
  X11Client(const X11Client&) = delete;
  X11Client& operator=(const X11Client&) = delete;
  bool ok() const { return !xcb_connection_has_error(c_); }

  xcb_atom_t Atom(const char* name);

  // A 64 x 64 window in `parent` (XCB_NONE: the root), with _NET_WM_PID when given.
  xcb_window_t Window(xcb_window_t parent, std::optional<uint32_t> pid);
  void SetPid(xcb_window_t w, uint32_t pid);
  void SetText(xcb_window_t w, xcb_atom_t property, const std::string& text);
  // A list of windows, as a manager's _NET_CLIENT_LIST.
  void SetWindows(xcb_window_t w, xcb_atom_t property, const std::vector<xcb_window_t>& windows);
  // 32-bit numbers, as _NET_WORKAREA; returns once the server has them.
  void SetCardinals(xcb_window_t w, xcb_atom_t property, const std::vector<uint32_t>& values);
  // Every request so far has reached the server.
  void Sync();

  struct Property {
    xcb_atom_t type = XCB_ATOM_NONE;
    std::string bytes;
  };
  Property Get(xcb_window_t w, xcb_atom_t property);

  xcb_window_t root() const { return xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root; }

 private:
  xcb_connection_t* c_;
};

}  // namespace velmorant::testing
