// The X side of the application information items: finding a process's
// top-level windows and setting their icon and icon name.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "dockface/launch_services/display_target.h"

struct xcb_connection_t;

namespace velmorant::launch_services {

class X11Display {
 public:
  // Nothing when the display cannot be opened. The target's authority file is
  // used for this connection only.
  static std::unique_ptr<X11Display> Open(const DisplayTarget& target);
  ~X11Display();
  X11Display(const X11Display&) = delete;
  X11Display& operator=(const X11Display&) = delete;

  // The server has gone or the connection failed.
  bool broken() const;

  // Windows whose _NET_WM_PID is `pid`: the roots' children, the windows one
  // level inside them (where a manager has reparented clients into frames)
  // and the managers' client lists.
  std::vector<uint32_t> WindowsOfPid(uint32_t pid);

  // Each returns a kLsStatus value: no window of the pid, the icon too large
  // for one request, a lost connection, or OK.
  int32_t SetIcon(uint32_t pid, const std::vector<uint32_t>& netWmIcon);
  int32_t SetIconName(uint32_t pid, std::string_view utf8);

 private:
  struct Atoms {
    uint32_t netWmPid, netWmIcon, netWmIconName, utf8String, netClientList;
  };
  X11Display(xcb_connection_t* c, const Atoms& atoms) : c_(c), atoms_(atoms) {}
  // A round trip: every request has reached the server. False when the
  // connection has broken.
  bool Sync();

  xcb_connection_t* c_;
  Atoms atoms_;
};

}  // namespace velmorant::launch_services
