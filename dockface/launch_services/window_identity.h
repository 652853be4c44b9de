// The X side of the application information items: a process's top-level
// windows and their icon and icon name.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "dockface/launch_services/display_target.h"

namespace velmorant::launch_services {

class X11Display {
 public:
  // Nothing when the display cannot be opened. The target's authority file is
  // used for this connection only.
  static std::unique_ptr<X11Display> Open(const DisplayTarget& target);

  bool broken() const { return x_->broken(); }
  const platform::X11Connection& connection() const { return *x_; }

  // Every top-level window whose _NET_WM_PID is `pid`, mapped or not.
  std::vector<xcb_window_t> WindowsOfPid(uint32_t pid) const;

  // Each returns a kLsStatus value: no window of the pid, the icon too large
  // for one request, a lost connection, or OK.
  int32_t SetIcon(uint32_t pid, const std::vector<uint32_t>& netWmIcon);
  int32_t SetIconName(uint32_t pid, std::string_view utf8);

  // The same on given windows, without a round trip.
  bool PutIcon(const std::vector<xcb_window_t>& windows, const std::vector<uint32_t>& netWmIcon);
  void PutIconName(const std::vector<xcb_window_t>& windows, std::string_view utf8);

  // Whether the window carries exactly this icon, this icon name.
  bool HasIcon(xcb_window_t w, const std::vector<uint32_t>& netWmIcon) const;
  bool HasIconName(xcb_window_t w, std::string_view utf8) const;

  struct Atoms {
    xcb_atom_t netWmIcon, netWmIconName, utf8String;
  };
  const Atoms& atoms() const { return atoms_; }

 private:
  X11Display(std::unique_ptr<platform::X11Connection> x, const Atoms& atoms)
      : x_(std::move(x)), atoms_(atoms) {}

  std::unique_ptr<platform::X11Connection> x_;
  Atoms atoms_;
};

}  // namespace velmorant::launch_services
