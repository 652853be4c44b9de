#include "platform/window_activate.h"

#include "platform/x11_window_tree.h"
#include "platform/xcb_reply.h"

#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include <cstdlib>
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

// Client windows, bottom of the stack first.
std::vector<xcb_window_t> ManagedWindows(xcb_ewmh_connection_t* ewmh, int screen,
                                         xcb_window_t root) {
  xcb_ewmh_get_windows_reply_t list;
  if (xcb_ewmh_get_client_list_stacking_reply(
          ewmh, xcb_ewmh_get_client_list_stacking(ewmh, screen), &list, nullptr) ||
      xcb_ewmh_get_client_list_reply(ewmh, xcb_ewmh_get_client_list(ewmh, screen), &list,
                                     nullptr)) {
    std::vector<xcb_window_t> out(list.windows, list.windows + list.windows_len);
    xcb_ewmh_get_windows_reply_wipe(&list);
    return out;
  }
  // A manager without client lists: clients sit in frames one level down.
  std::vector<xcb_window_t> out;
  for (xcb_window_t frame : x11::Children(ewmh->connection, {root})) {
    out.push_back(frame);
    for (xcb_window_t client : x11::Children(ewmh->connection, {frame})) out.push_back(client);
  }
  return out;
}

// Without a window manager nothing reparents: the clients are the root's
// mapped children, bottom of the stack first.
std::vector<xcb_window_t> MappedTopLevels(xcb_connection_t* c, xcb_window_t root) {
  std::vector<xcb_window_t> all = x11::Children(c, {root});
  std::vector<xcb_get_window_attributes_cookie_t> cookies;
  for (xcb_window_t w : all) cookies.push_back(xcb_get_window_attributes(c, w));
  std::vector<xcb_window_t> out;
  for (size_t i = 0; i < all.size(); ++i) {
    XcbReply<xcb_get_window_attributes_reply_t> attrs(
        xcb_get_window_attributes_reply(c, cookies[i], nullptr));
    if (attrs && attrs->map_state == XCB_MAP_STATE_VIEWABLE) out.push_back(all[i]);
  }
  return out;
}

}  // namespace

void ActivateWindowsOfProcess(pid_t pid) {
  if (pid <= 0) return;
  // Opened only here: a launch that activates nothing never touches the display.
  int screen = 0;
  std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> conn(xcb_connect(nullptr, &screen),
                                                                    &xcb_disconnect);
  xcb_connection_t* c = conn.get();
  if (xcb_connection_has_error(c)) return;
  xcb_ewmh_connection_t ewmh;
  if (!xcb_ewmh_init_atoms_replies(&ewmh, xcb_ewmh_init_atoms(c, &ewmh), nullptr)) return;
  std::unique_ptr<xcb_ewmh_connection_t, decltype(&xcb_ewmh_connection_wipe)> atoms(
      &ewmh, &xcb_ewmh_connection_wipe);
  if (screen < 0 || screen >= ewmh.nb_screens) return;
  xcb_window_t root = ewmh.screens[screen]->root;

  if (WindowManagerActivates(&ewmh, screen, root)) {
    // Source 2: a request on the user's behalf, which managers honour
    // without focus-stealing prevention.
    for (xcb_window_t w : x11::WindowsOfPid(c, ewmh._NET_WM_PID, ManagedWindows(&ewmh, screen, root),
                                            static_cast<uint32_t>(pid)))
      xcb_ewmh_request_change_active_window(&ewmh, screen, w, XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER,
                                            XCB_CURRENT_TIME, XCB_NONE);
  } else {
    std::vector<xcb_window_t> mine = x11::WindowsOfPid(c, ewmh._NET_WM_PID, MappedTopLevels(c, root),
                                                        static_cast<uint32_t>(pid));
    const uint32_t above[] = {XCB_STACK_MODE_ABOVE};
    for (xcb_window_t w : mine) xcb_configure_window(c, w, XCB_CONFIG_WINDOW_STACK_MODE, above);
    if (!mine.empty())
      xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, mine.back(), XCB_CURRENT_TIME);
  }
  // A round trip, so that the server has acted before the connection closes.
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

}  // namespace velmorant::platform
