/*
 * Lists the children of windows and picks out the windows of one process. Both functions send all
 * their requests before they read the first reply, so the wait does not grow with a round trip per
 * window. Replies are read in the order of the requests, which keeps the results in input order.
 */
#include "platform/x11_window_tree.h"

#include "platform/xcb_reply.h"

namespace velmorant::platform::x11 {

std::vector<xcb_window_t> Children(xcb_connection_t* c, const std::vector<xcb_window_t>& parents) {
  std::vector<xcb_query_tree_cookie_t> cookies;
  for (xcb_window_t p : parents) cookies.push_back(xcb_query_tree(c, p));
  std::vector<xcb_window_t> out;
  for (xcb_query_tree_cookie_t cookie : cookies) {
    auto tree = Own(xcb_query_tree_reply(c, cookie, nullptr));
    // A parent that has been destroyed gives no reply and adds nothing.
    if (!tree) continue;
    const xcb_window_t* w = xcb_query_tree_children(tree.get());
    out.insert(out.end(), w, w + xcb_query_tree_children_length(tree.get()));
  }
  return out;
}

std::vector<xcb_window_t> WindowsOfPid(xcb_connection_t* c, xcb_atom_t netWmPid,
                                       const std::vector<xcb_window_t>& candidates, uint32_t pid) {
  std::vector<xcb_get_property_cookie_t> cookies;
  for (xcb_window_t w : candidates)
    cookies.push_back(xcb_get_property(c, 0, w, netWmPid, XCB_ATOM_CARDINAL, 0, 1));
  std::vector<xcb_window_t> out;
  for (size_t i = 0; i < candidates.size(); ++i) {
    auto reply = Own(xcb_get_property_reply(c, cookies[i], nullptr));
    // A window without the property answers with format 0, so the value is read only once it is
    // known to be a single 32-bit number.
    if (reply && reply->format == 32 && xcb_get_property_value_length(reply.get()) == 4 &&
        *static_cast<const uint32_t*>(xcb_get_property_value(reply.get())) == pid)
      out.push_back(candidates[i]);
  }
  return out;
}

}  // namespace velmorant::platform::x11
