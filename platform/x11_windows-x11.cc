/*
 * Collects the top-level windows of a scope and finds the process each belongs to.
 * WindowsOfProcess joins the two steps: WindowsInScope gives the candidates, ProcessesOf gives one
 * entry per candidate, and the two vectors are matched by index. Lookups over many windows send
 * every request first and read the replies in the same order. Windows can vanish between those
 * steps, so a missing reply is an ordinary case here.
 */
#include "platform/x11_windows.h"

#include <algorithm>

#include "platform/x11_connection.h"
#include "platform/xcb_reply.h"

namespace velmorant::platform {
namespace {

// The read limit counts 32-bit units, so it is also a number of windows, while the value's length
// is in bytes: 12 bytes make 3 windows. A missing atom, a failed read or a property of another
// type gives an empty list.
std::vector<xcb_window_t> WindowList(xcb_connection_t* c, xcb_window_t root, xcb_atom_t atom) {
  if (atom == XCB_ATOM_NONE) return {};
  auto reply = Own(xcb_get_property_reply(
      c, xcb_get_property(c, 0, root, atom, XCB_ATOM_WINDOW, 0, kMaxListedWindows), nullptr));
  if (!reply || reply->format != 32 || reply->type != XCB_ATOM_WINDOW) return {};
  const auto* w = static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get()));
  return std::vector<xcb_window_t>(w, w + xcb_get_property_value_length(reply.get()) / 4);
}

std::vector<xcb_window_t> Viewable(xcb_connection_t* c, const std::vector<xcb_window_t>& all) {
  std::vector<xcb_get_window_attributes_cookie_t> cookies;
  for (xcb_window_t w : all) cookies.push_back(xcb_get_window_attributes(c, w));
  std::vector<xcb_window_t> out;
  for (size_t i = 0; i < all.size(); ++i) {
    auto attrs = Own(xcb_get_window_attributes_reply(c, cookies[i], nullptr));
    // Viewable means that the window and all its ancestors are mapped. A window destroyed since it
    // was listed has no reply and drops out.
    if (attrs && attrs->map_state == XCB_MAP_STATE_VIEWABLE) out.push_back(all[i]);
  }
  return out;
}

}  // namespace

std::vector<xcb_window_t> Children(xcb_connection_t* c, const std::vector<xcb_window_t>& parents) {
  std::vector<xcb_query_tree_cookie_t> cookies;
  for (xcb_window_t p : parents) cookies.push_back(xcb_query_tree(c, p));
  std::vector<xcb_window_t> out;
  for (xcb_query_tree_cookie_t cookie : cookies) {
    auto tree = Own(xcb_query_tree_reply(c, cookie, nullptr));
    if (!tree) continue;
    const xcb_window_t* w = xcb_query_tree_children(tree.get());
    out.insert(out.end(), w, w + xcb_query_tree_children_length(tree.get()));
  }
  return out;
}

std::vector<xcb_window_t> WindowsInScope(const X11Connection& x, WindowScope scope) {
  xcb_connection_t* c = x.get();
  // Index 0 is the stacking list and index 1 the plain one. An atom the server does not know comes
  // back as XCB_ATOM_NONE, which WindowList turns into an empty list.
  const std::vector<xcb_atom_t> lists =
      x.Atoms({"_NET_CLIENT_LIST_STACKING", "_NET_CLIENT_LIST"}, true);
  const xcb_window_t root = x.screen()->root;

  std::vector<xcb_window_t> windows;
  switch (scope) {
    case WindowScope::kManaged:
      windows = WindowList(c, root, lists[0]);
      if (windows.empty()) windows = WindowList(c, root, lists[1]);
      // With neither list, each frame is queried on its own so that its children follow it
      // directly: frames A and B holding a and b give A, a, B, b. One call for all frames would
      // give A, B, a, b and lose the stacking order.
      if (windows.empty())
        for (xcb_window_t frame : Children(c, {root})) {
          windows.push_back(frame);
          for (xcb_window_t client : Children(c, {frame})) windows.push_back(client);
        }
      break;
    case WindowScope::kViewable:
      windows = Viewable(c, Children(c, {root}));
      break;
    case WindowScope::kEveryTopLevel: {
      const std::vector<xcb_window_t> roots = x.Roots();
      windows = Children(c, roots);
      const std::vector<xcb_window_t> inner = Children(c, windows);
      windows.insert(windows.end(), inner.begin(), inner.end());
      for (xcb_window_t r : roots)
        for (xcb_atom_t list : lists) {
          const std::vector<xcb_window_t> managed = WindowList(c, r, list);
          windows.insert(windows.end(), managed.begin(), managed.end());
        }
      // A window can turn up both in the tree and in a client list. Sorting puts equal ids side by
      // side for unique, so 7, 3, 7 becomes 3, 7; the result is in id order, not stacking order.
      std::sort(windows.begin(), windows.end());
      windows.erase(std::unique(windows.begin(), windows.end()), windows.end());
      break;
    }
  }
  return windows;
}

std::vector<std::optional<uint32_t>> ProcessesOf(const X11Connection& x,
                                                 const std::vector<xcb_window_t>& windows) {
  xcb_connection_t* c = x.get();
  const xcb_atom_t netWmPid = x.Atoms({"_NET_WM_PID"}, true)[0];
  std::vector<xcb_get_property_cookie_t> cookies;
  // Asked even without the atom: an id that names no window still shows.
  for (xcb_window_t w : windows)
    cookies.push_back(xcb_get_property(c, 0, w, netWmPid, XCB_ATOM_CARDINAL, 0, 1));
  std::vector<std::optional<uint32_t>> out;
  out.reserve(windows.size());
  for (xcb_get_property_cookie_t cookie : cookies) {
    // The error is collected because a null reply alone does not tell a bad window id from another
    // failure.
    xcb_generic_error_t* error = nullptr;
    auto reply = Own(xcb_get_property_reply(c, cookie, &error));
    auto failure = Own(error);
    if (!reply) {
      // XCB_WINDOW is the protocol's bad window error. Any other failure counts as a window
      // without a pid.
      if (failure && failure->error_code == XCB_WINDOW)
        out.push_back(std::nullopt);
      else
        out.push_back(0);
      continue;
    }
    // A window that lacks the property still sends a reply, with format 0 and no value, and so
    // yields 0.
    out.push_back(reply->format == 32 && xcb_get_property_value_length(reply.get()) == 4
                      ? *static_cast<const uint32_t*>(xcb_get_property_value(reply.get()))
                      : 0);
  }
  return out;
}

std::vector<xcb_window_t> WindowsOfProcess(const X11Connection& x, uint32_t pid,
                                           WindowScope scope) {
  // No window has ever carried a pid on this server.
  if (x.Atoms({"_NET_WM_PID"}, true)[0] == XCB_ATOM_NONE) return {};
  const std::vector<xcb_window_t> windows = WindowsInScope(x, scope);
  const std::vector<std::optional<uint32_t>> pids = ProcessesOf(x, windows);
  std::vector<xcb_window_t> out;
  // An empty entry equals no pid, so ids that name no window are left out. A `pid` of 0 would
  // match the windows that carry none.
  for (size_t i = 0; i < windows.size(); ++i)
    if (pids[i] == pid) out.push_back(windows[i]);
  return out;
}

}  // namespace velmorant::platform
