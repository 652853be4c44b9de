#include "platform/window_activate.h"

#include "platform/x11_connection.h"
#include "platform/x11_windows.h"

#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include <memory>
#include <vector>

namespace velmorant::platform {
namespace {

// A window manager that is running now: the check window on the root names
// itself. Xvfb keeps root properties after a manager has gone, so
// _NET_SUPPORTED alone may be stale.
bool WindowManagerActivates(xcb_ewmh_connection_t* ewmh, int screen, xcb_window_t root) {
  xcb_window_t check = XCB_NONE;
  if (!xcb_ewmh_get_supporting_wm_check_reply(
          ewmh, xcb_ewmh_get_supporting_wm_check(ewmh, root), &check, nullptr))
    return false;
  xcb_window_t self = XCB_NONE;
  if (!xcb_ewmh_get_supporting_wm_check_reply(
          ewmh, xcb_ewmh_get_supporting_wm_check(ewmh, check), &self, nullptr) ||
      self != check)
    return false;

  xcb_ewmh_get_atoms_reply_t supported;
  if (!xcb_ewmh_get_supported_reply(ewmh, xcb_ewmh_get_supported(ewmh, screen), &supported,
                                    nullptr))
    return false;
  bool found = false;
  for (uint32_t i = 0; i < supported.atoms_len; ++i)
    if (supported.atoms[i] == ewmh->_NET_ACTIVE_WINDOW) found = true;
  xcb_ewmh_get_atoms_reply_wipe(&supported);
  return found;
}

}  // namespace

void ActivateWindowsOfProcess(pid_t pid) {
  if (pid <= 0) return;
  // Opened only here: a launch that activates nothing never touches the display.
  std::unique_ptr<X11Connection> x = X11Connection::Open();
  if (!x) return;
  xcb_connection_t* c = x->get();
  xcb_ewmh_connection_t ewmh;
  if (!xcb_ewmh_init_atoms_replies(&ewmh, xcb_ewmh_init_atoms(c, &ewmh), nullptr)) return;
  std::unique_ptr<xcb_ewmh_connection_t, decltype(&xcb_ewmh_connection_wipe)> atoms(
      &ewmh, &xcb_ewmh_connection_wipe);
  const int screen = x->screenNumber();
  if (screen < 0 || screen >= ewmh.nb_screens) return;
  const xcb_window_t root = x->screen()->root;

  if (WindowManagerActivates(&ewmh, screen, root)) {
    // Source 2: a request on the user's behalf, which managers honour
    // without focus-stealing prevention.
    for (xcb_window_t w : WindowsOfProcess(*x, static_cast<uint32_t>(pid), WindowScope::kManaged))
      xcb_ewmh_request_change_active_window(&ewmh, screen, w, XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER,
                                            XCB_CURRENT_TIME, XCB_NONE);
  } else {
    const std::vector<xcb_window_t> mine =
        WindowsOfProcess(*x, static_cast<uint32_t>(pid), WindowScope::kViewable);
    const uint32_t above[] = {XCB_STACK_MODE_ABOVE};
    for (xcb_window_t w : mine) xcb_configure_window(c, w, XCB_CONFIG_WINDOW_STACK_MODE, above);
    if (!mine.empty())
      xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, mine.back(), XCB_CURRENT_TIME);
  }
  // A round trip, so that the server has acted before the connection closes.
  x->Sync();
}

}  // namespace velmorant::platform
