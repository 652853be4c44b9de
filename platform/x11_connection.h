// The one way this system connects to an X server: the process's own display
// or a named one with its authority file, the screens' roots, atoms, and a
// round trip.
#pragma once

#include <xcb/xcb.h>

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmorant::platform {

struct X11Target {
  std::string display;                    // as DISPLAY names it
  std::optional<std::string> xauthority;  // the authority file to connect with
};

class X11Connection {
 public:
  // The display that DISPLAY names when there is no target. Null when no
  // connection can be made.
  static std::unique_ptr<X11Connection> Open(const std::optional<X11Target>& target = std::nullopt);
  ~X11Connection();
  X11Connection(const X11Connection&) = delete;
  X11Connection& operator=(const X11Connection&) = delete;

  xcb_connection_t* get() const { return c_; }
  // The screen the display name selects (screen 0 when it names none).
  const xcb_screen_t* screen() const;
  int screenNumber() const { return screen_; }
  std::vector<xcb_window_t> Roots() const;

  // Interned in one round trip, in the order given. `onlyIfExisting`: an atom
  // the server does not know yet comes back as XCB_ATOM_NONE.
  std::vector<xcb_atom_t> Atoms(std::initializer_list<std::string_view> names,
                                bool onlyIfExisting = false) const;

  // Every request so far has reached the server. False once the connection
  // has broken.
  bool Sync() const;
  bool broken() const { return xcb_connection_has_error(c_) != 0; }

 private:
  X11Connection(xcb_connection_t* c, int screen) : c_(c), screen_(screen) {}
  xcb_connection_t* c_;
  int screen_;
};

}  // namespace velmorant::platform
