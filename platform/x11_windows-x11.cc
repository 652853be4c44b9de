#include "platform/x11_windows.h"

#include <algorithm>

#include "platform/x11_connection.h"
#include "platform/xcb_reply.h"

namespace velmorant::platform {
namespace {

std::vector<xcb_window_t> WindowList(xcb_connection_t* c, xcb_window_t root, xcb_atom_t atom) {
  if (atom == XCB_ATOM_NONE) return {};
  auto reply = Own(xcb_get_property_reply(
      c, xcb_get_property(c, 0, root, atom, XCB_ATOM_WINDOW, 0, UINT32_MAX / 4), nullptr));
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
    if (attrs && attrs->map_state == XCB_MAP_STATE_VIEWABLE) out.push_back(all[i]);
  }
  return out;
}

// The candidates whose _NET_WM_PID is `pid`, in candidate order; one round
// trip for all of them.
std::vector<xcb_window_t> OfPid(xcb_connection_t* c, xcb_atom_t netWmPid,
                                const std::vector<xcb_window_t>& candidates, uint32_t pid) {
  std::vector<xcb_get_property_cookie_t> cookies;
  for (xcb_window_t w : candidates)
    cookies.push_back(xcb_get_property(c, 0, w, netWmPid, XCB_ATOM_CARDINAL, 0, 1));
  std::vector<xcb_window_t> out;
  for (size_t i = 0; i < candidates.size(); ++i) {
    auto reply = Own(xcb_get_property_reply(c, cookies[i], nullptr));
    if (reply && reply->format == 32 && xcb_get_property_value_length(reply.get()) == 4 &&
        *static_cast<const uint32_t*>(xcb_get_property_value(reply.get())) == pid)
      out.push_back(candidates[i]);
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

std::vector<xcb_window_t> WindowsOfProcess(const X11Connection& x, uint32_t pid,
                                           WindowScope scope) {
  xcb_connection_t* c = x.get();
  const std::vector<xcb_atom_t> atoms =
      x.Atoms({"_NET_WM_PID", "_NET_CLIENT_LIST_STACKING", "_NET_CLIENT_LIST"}, true);
  // No window has ever carried a pid on this server.
  if (atoms[0] == XCB_ATOM_NONE) return {};
  const xcb_window_t root = x.screen()->root;

  std::vector<xcb_window_t> candidates;
  switch (scope) {
    case WindowScope::kManaged:
      candidates = WindowList(c, root, atoms[1]);
      if (candidates.empty()) candidates = WindowList(c, root, atoms[2]);
      if (candidates.empty())
        for (xcb_window_t frame : Children(c, {root})) {
          candidates.push_back(frame);
          for (xcb_window_t client : Children(c, {frame})) candidates.push_back(client);
        }
      break;
    case WindowScope::kViewable:
      candidates = Viewable(c, Children(c, {root}));
      break;
    case WindowScope::kEveryTopLevel: {
      const std::vector<xcb_window_t> roots = x.Roots();
      candidates = Children(c, roots);
      const std::vector<xcb_window_t> inner = Children(c, candidates);
      candidates.insert(candidates.end(), inner.begin(), inner.end());
      for (xcb_window_t r : roots)
        for (xcb_atom_t list : {atoms[1], atoms[2]}) {
          const std::vector<xcb_window_t> managed = WindowList(c, r, list);
          candidates.insert(candidates.end(), managed.begin(), managed.end());
        }
      std::sort(candidates.begin(), candidates.end());
      candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
      break;
    }
  }
  return OfPid(c, atoms[0], candidates, pid);
}

}  // namespace velmorant::platform
