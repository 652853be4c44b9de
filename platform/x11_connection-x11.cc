/*
 * Opens a connection to an X server and answers questions about its screens and atoms. Open makes
 * the connection under the target's authority file and hands out an object only if the connection
 * works and the selected screen exists. That object owns the connection until its destructor
 * disconnects it.
 */
#include "platform/x11_connection.h"

#include <cstdlib>

#include "platform/xcb_reply.h"

namespace velmorant::platform {
namespace {

// XAUTHORITY set while the connection is made (the X library reads it only
// there), the previous value back afterwards.
class ScopedXauthority {
 public:
  explicit ScopedXauthority(const std::optional<std::string>& value) {
    if (!value) return;
    active_ = true;
    // Copied, because the setenv below may invalidate the pointer that getenv returned.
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
  // Stays empty when the variable was not set, so that the destructor removes it instead of
  // leaving an empty value.
  std::optional<std::string> old_;
};

}  // namespace

std::unique_ptr<X11Connection> X11Connection::Open(const std::optional<X11Target>& target) {
  int screen = 0;
  xcb_connection_t* c;
  {
    ScopedXauthority auth(target ? target->xauthority : std::nullopt);
    c = xcb_connect(target ? target->display.c_str() : nullptr, &screen);
  }
  if (xcb_connection_has_error(c)) {
    // xcb_connect returns a connection object even on failure, and that object has to be released
    // too.
    xcb_disconnect(c);
    return nullptr;
  }
  std::unique_ptr<X11Connection> connection(new X11Connection(c, screen));
  // Dropping `connection` here also disconnects.
  if (!connection->screen()) return nullptr;
  return connection;
}

X11Connection::~X11Connection() { xcb_disconnect(c_); }

const xcb_screen_t* X11Connection::screen() const {
  int n = screen_;
  // The iterator only steps forward, so `n` counts down to the wanted screen: for screen 1, the
  // first pass sees n = 1 and the second n = 0. A number past the last screen gives null.
  for (auto it = xcb_setup_roots_iterator(xcb_get_setup(c_)); it.rem; --n, xcb_screen_next(&it))
    if (n == 0) return it.data;
  return nullptr;
}

std::vector<xcb_window_t> X11Connection::Roots() const {
  std::vector<xcb_window_t> roots;
  for (auto it = xcb_setup_roots_iterator(xcb_get_setup(c_)); it.rem; xcb_screen_next(&it))
    roots.push_back(it.data->root);
  return roots;
}

std::vector<xcb_atom_t> X11Connection::Atoms(std::initializer_list<std::string_view> names,
                                             bool onlyIfExisting) const {
  std::vector<xcb_intern_atom_cookie_t> cookies;
  for (std::string_view name : names)
    cookies.push_back(xcb_intern_atom(c_, onlyIfExisting, static_cast<uint16_t>(name.size()),
                                      name.data()));
  std::vector<xcb_atom_t> atoms;
  for (xcb_intern_atom_cookie_t cookie : cookies) {
    auto reply = Own(xcb_intern_atom_reply(c_, cookie, nullptr));
    // A failed reply still takes its place, so results match the names by index.
    atoms.push_back(reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE});
  }
  return atoms;
}

bool X11Connection::Sync() const {
  // The server handles a connection's requests in order, so this reply shows that the earlier ones
  // were processed. On a broken connection the reply is null, which free accepts.
  std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
  return !broken();
}

}  // namespace velmorant::platform
