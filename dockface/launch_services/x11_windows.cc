/*
 * Finds the windows of a process on one X display and writes their icon and icon name properties.
 * Open connects and interns the atoms that the later calls rely on. Each setter looks the pid's
 * windows up afresh, queues its property changes for them and ends with a round trip through Sync,
 * so a lost connection is reported ahead of a pid without windows.
 */
#include "dockface/launch_services/x11_windows.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>

#include "dockface/launch_services/launch_services.h"
#include "dockface/launch_services/property_values.h"
#include "platform/x11_window_tree.h"
#include "platform/xcb_reply.h"

namespace velmorant::launch_services {
namespace {

using platform::Own;

// XAUTHORITY set while the connection is made (the X library reads it there),
// the previous value back afterwards.
class ScopedXauthority {
 public:
  explicit ScopedXauthority(const std::optional<std::string>& value) {
    if (!value) return;
    active_ = true;
    // Copied, because the setenv below may invalidate the pointer from getenv. If the variable was
    // unset, old_ stays empty and the destructor removes the variable again.
    if (const char* old = std::getenv("XAUTHORITY")) old_ = old;
    ::setenv("XAUTHORITY", value->c_str(), 1);
  }
  ~ScopedXauthority() {
    if (!active_) return;
    if (old_)
      ::setenv("XAUTHORITY", old_->c_str(), 1);
    else
      ::unsetenv("XAUTHORITY");
  }
  ScopedXauthority(const ScopedXauthority&) = delete;
  ScopedXauthority& operator=(const ScopedXauthority&) = delete;

 private:
  bool active_ = false;
  std::optional<std::string> old_;
};

std::vector<xcb_window_t> ClientList(xcb_connection_t* c, xcb_window_t root, xcb_atom_t atom) {
  // The length is counted in 4-byte units, so this limit asks for the whole list in one reply.
  auto reply = Own(xcb_get_property_reply(
      c, xcb_get_property(c, 0, root, atom, XCB_ATOM_WINDOW, 0, UINT32_MAX / 4), nullptr));
  // An absent property is answered with format 0 and no type, which gives an empty list here. Past
  // this check the value is 32-bit ids: 12 bytes make 3 windows.
  if (!reply || reply->format != 32 || reply->type != XCB_ATOM_WINDOW) return {};
  const auto* w = static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get()));
  return std::vector<xcb_window_t>(w, w + xcb_get_property_value_length(reply.get()) / 4);
}

}  // namespace

std::unique_ptr<X11Display> X11Display::Open(const DisplayTarget& target) {
  xcb_connection_t* c;
  {
    ScopedXauthority auth(target.xauthority);
    c = xcb_connect(target.display.c_str(), nullptr);
  }
  // xcb_connect returns an object even on failure, and that object still has to be released with
  // xcb_disconnect.
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return nullptr;
  }
  const char* names[] = {"_NET_WM_PID", "UTF8_STRING", "_NET_WM_ICON", "_NET_WM_ICON_NAME",
                         "_NET_CLIENT_LIST"};
  xcb_intern_atom_cookie_t cookies[std::size(names)];
  // All requests go out before the first reply is awaited, so the names share one round trip.
  for (size_t i = 0; i < std::size(names); ++i)
    cookies[i] = xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(names[i])), names[i]);
  // Zero is XCB_ATOM_NONE: a name whose reply fails keeps it, and the count below then rejects the
  // display.
  xcb_atom_t atoms[std::size(names)] = {};
  for (size_t i = 0; i < std::size(names); ++i) {
    auto reply = Own(xcb_intern_atom_reply(c, cookies[i], nullptr));
    if (reply) atoms[i] = reply->atom;
  }
  if (std::count(std::begin(atoms), std::end(atoms), XCB_ATOM_NONE) > 0) {
    xcb_disconnect(c);
    return nullptr;
  }
  // The order is that of the Atoms fields, not of names: UTF8_STRING is names[1] but the fourth
  // field. A change to either list must be matched here.
  return std::unique_ptr<X11Display>(
      new X11Display(c, {atoms[0], atoms[2], atoms[3], atoms[1], atoms[4]}));
}

X11Display::~X11Display() { xcb_disconnect(c_); }

bool X11Display::broken() const { return xcb_connection_has_error(c_) != 0; }

std::vector<uint32_t> X11Display::WindowsOfPid(uint32_t pid) {
  std::vector<xcb_window_t> roots;
  for (auto it = xcb_setup_roots_iterator(xcb_get_setup(c_)); it.rem; xcb_screen_next(&it))
    roots.push_back(it.data->root);

  std::vector<xcb_window_t> candidates = platform::x11::Children(c_, roots);
  const std::vector<xcb_window_t> inner = platform::x11::Children(c_, candidates);
  candidates.insert(candidates.end(), inner.begin(), inner.end());
  for (xcb_window_t root : roots) {
    const std::vector<xcb_window_t> managed = ClientList(c_, root, atoms_.netClientList);
    candidates.insert(candidates.end(), managed.begin(), managed.end());
  }
  // A window can be both in the tree and in a client list. std::unique drops only adjacent
  // duplicates, hence the sort: 7, 3, 7 becomes 3, 7.
  std::sort(candidates.begin(), candidates.end());
  candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());

  return platform::x11::WindowsOfPid(c_, atoms_.netWmPid, candidates, pid);
}

// Size is checked before the lookup, so too large an icon is reported even for a pid without
// windows. With a limit of 65535 units, 65529 values still fit.
int32_t X11Display::SetIcon(uint32_t pid, const std::vector<uint32_t>& netWmIcon) {
  // ChangeProperty is 6 units of 4 bytes before its data; beyond the server's
  // limit the X library would close the whole connection.
  if (6 + netWmIcon.size() > xcb_get_maximum_request_length(c_)) return kLsStatusTooLarge;
  const std::vector<uint32_t> windows = WindowsOfPid(pid);
  for (xcb_window_t w : windows)
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, atoms_.netWmIcon, XCB_ATOM_CARDINAL, 32,
                        static_cast<uint32_t>(netWmIcon.size()), netWmIcon.data());
  if (!Sync()) return kLsStatusNoDisplay;
  return windows.empty() ? kLsStatusNoWindow : kLsStatusOK;
}

int32_t X11Display::SetIconName(uint32_t pid, std::string_view utf8) {
  const LegacyText legacy = LegacyIconName(utf8);
  const std::vector<uint32_t> windows = WindowsOfPid(pid);
  for (xcb_window_t w : windows) {
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, atoms_.netWmIconName, atoms_.utf8String, 8,
                        static_cast<uint32_t>(utf8.size()), utf8.data());
    // The older property is typed STRING only if the legacy form is Latin-1, otherwise
    // UTF8_STRING.
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_ICON_NAME,
                        legacy.latin1 ? uint32_t{XCB_ATOM_STRING} : atoms_.utf8String, 8,
                        static_cast<uint32_t>(legacy.bytes.size()), legacy.bytes.data());
  }
  if (!Sync()) return kLsStatusNoDisplay;
  return windows.empty() ? kLsStatusNoWindow : kLsStatusOK;
}

bool X11Display::Sync() {
  // The server handles a connection's requests in order, so this reply shows the earlier changes
  // were processed. The result speaks of the connection only: a window destroyed since the lookup
  // does not make it false.
  std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
  return !broken();
}

}  // namespace velmorant::launch_services
