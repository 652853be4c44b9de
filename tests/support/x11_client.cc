/*
 * Wraps one xcb connection through which a test plays another client on the display. Writers queue
 * a request and flush, which sends it without waiting for the server to process it; SetCardinals,
 * Atom and Get wait for an answer. Property writes replace the old value whole.
 */
#include "tests/support/x11_client.h"

#include <cstdlib>
#include <cstring>

namespace velmorant::testing {

X11Client::X11Client(const std::string& display) : c_(xcb_connect(display.c_str(), nullptr)) {}

X11Client::~X11Client() { xcb_disconnect(c_); }

xcb_atom_t X11Client::Atom(const char* name) {
  // The 0 makes the server create a name it does not know yet; without a reply the result stays
  // XCB_ATOM_NONE.
  auto* r = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, std::strlen(name), name), nullptr);
  xcb_atom_t a = XCB_ATOM_NONE;
  if (r) a = r->atom;
  std::free(r);
  return a;
}

xcb_window_t X11Client::Window(xcb_window_t parent, std::optional<uint32_t> pid) {
  const xcb_window_t w = xcb_generate_id(c_);
  xcb_create_window(c_, XCB_COPY_FROM_PARENT, w, parent == XCB_NONE ? root() : parent, 0, 0, 64,
                    64, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
  if (pid)
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, Atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32,
                        1, &*pid);
  xcb_flush(c_);
  return w;
}

void X11Client::SetPid(xcb_window_t w, uint32_t pid) {
  xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, Atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1,
                      &pid);
  xcb_flush(c_);
}

void X11Client::SetText(xcb_window_t w, xcb_atom_t property, const std::string& text) {
  xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, property, XCB_ATOM_STRING, 8,
                      static_cast<uint32_t>(text.size()), text.data());
  xcb_flush(c_);
}

void X11Client::SetWindows(xcb_window_t w, xcb_atom_t property,
                           const std::vector<xcb_window_t>& windows) {
  // The length counts 32-bit items, not bytes: three windows pass 3 and store 12 bytes.
  xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, property, XCB_ATOM_WINDOW, 32,
                      static_cast<uint32_t>(windows.size()), windows.data());
  xcb_flush(c_);
}

void X11Client::SetCardinals(xcb_window_t w, xcb_atom_t property,
                             const std::vector<uint32_t>& values) {
  xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, property, XCB_ATOM_CARDINAL, 32,
                      static_cast<uint32_t>(values.size()), values.data());
  Sync();
}

// The server handles a client's requests in order, so a reply to this one, whose content is
// unused, shows that the earlier ones were processed.
void X11Client::Sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

X11Client::Property X11Client::Get(xcb_window_t w, xcb_atom_t property) {
  // The limit is in 4-byte units, so up to 4 MiB is read. An absent property gives type NONE and
  // no bytes, as a failed request does.
  auto* r = xcb_get_property_reply(
      c_, xcb_get_property(c_, 0, w, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 20), nullptr);
  Property p;
  if (r) {
    p.type = r->type;
    p.bytes.assign(static_cast<const char*>(xcb_get_property_value(r)),
                   xcb_get_property_value_length(r));  // in bytes
  }
  std::free(r);
  return p;
}

}  // namespace velmorant::testing
