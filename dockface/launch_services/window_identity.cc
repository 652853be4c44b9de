/*
 * Reads and writes the icon and icon name properties of a process's top-level windows over one X
 * connection. Open looks up the atoms that the other methods share. SetIcon and SetIconName find
 * the windows of a pid, queue the changes through PutIcon and PutIconName, then call Sync and turn
 * the outcome into a status. HasIcon and HasIconName read the properties back and compare them
 * exactly, so that a caller can rewrite only what differs.
 */
#include "dockface/launch_services/window_identity.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "dockface/launch_services/launch_services.h"
#include "dockface/launch_services/property_values.h"
#include "platform/x11_windows.h"
#include "platform/xcb_reply.h"

namespace velmorant::launch_services {
namespace {

// The value of a property of the given type, in bytes; nothing when the
// window has no such property or a different type or format.
std::optional<std::string> Property(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property,
                                    xcb_atom_t type, uint8_t format, uint32_t maxBytes) {
  // The request counts in units of 4 bytes, and the extra one makes room for any remainder: a
  // limit of 5 asks for 2 units, or 8 bytes. A value longer than that leaves bytes_after above 0
  // and yields nothing.
  auto reply = platform::Own(xcb_get_property_reply(
      c, xcb_get_property(c, 0, w, property, type, 0, maxBytes / 4 + 1), nullptr));
  if (!reply || reply->type != type || reply->format != format || reply->bytes_after != 0)
    return std::nullopt;
  // The value length xcb reports is already in bytes.
  return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                     static_cast<size_t>(xcb_get_property_value_length(reply.get())));
}

}  // namespace

std::unique_ptr<X11Display> X11Display::Open(const DisplayTarget& target) {
  std::unique_ptr<platform::X11Connection> x = platform::X11Connection::Open(target);
  if (!x) return nullptr;
  // The names stand in the order of the fields of Atoms, which are filled by position below.
  const std::vector<xcb_atom_t> atoms =
      x->Atoms({"_NET_WM_ICON", "_NET_WM_ICON_NAME", "UTF8_STRING"});
  if (std::count(atoms.begin(), atoms.end(), XCB_ATOM_NONE) > 0) return nullptr;
  return std::unique_ptr<X11Display>(new X11Display(std::move(x), {atoms[0], atoms[1], atoms[2]}));
}

std::vector<xcb_window_t> X11Display::WindowsOfPid(uint32_t pid) const {
  return platform::WindowsOfProcess(*x_, pid, platform::WindowScope::kEveryTopLevel);
}

// The size is checked before the loop, so an icon that is too large changes no window. The icon's
// words are the request's units: 256 by 256 pixels make 6 + 2 + 65536 = 65544.
bool X11Display::PutIcon(const std::vector<xcb_window_t>& windows,
                         const std::vector<uint32_t>& netWmIcon) {
  xcb_connection_t* c = x_->get();
  // ChangeProperty is 6 units of 4 bytes before its data; beyond the server's
  // limit the X library would close the whole connection.
  if (6 + netWmIcon.size() > xcb_get_maximum_request_length(c)) return false;
  for (xcb_window_t w : windows)
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atoms_.netWmIcon, XCB_ATOM_CARDINAL, 32,
                        static_cast<uint32_t>(netWmIcon.size()), netWmIcon.data());
  return true;
}

void X11Display::PutIconName(const std::vector<xcb_window_t>& windows, std::string_view utf8) {
  xcb_connection_t* c = x_->get();
  const LegacyText legacy = LegacyIconName(utf8);
  for (xcb_window_t w : windows) {
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atoms_.netWmIconName, atoms_.utf8String, 8,
                        static_cast<uint32_t>(utf8.size()), utf8.data());
    // The type tells readers the encoding, so it has to follow legacy.latin1 just as the bytes do.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_ICON_NAME,
                        legacy.latin1 ? uint32_t{XCB_ATOM_STRING} : atoms_.utf8String, 8,
                        static_cast<uint32_t>(legacy.bytes.size()), legacy.bytes.data());
  }
}

int32_t X11Display::SetIcon(uint32_t pid, const std::vector<uint32_t>& netWmIcon) {
  const std::vector<xcb_window_t> windows = WindowsOfPid(pid);
  if (!PutIcon(windows, netWmIcon)) return kLsStatusTooLarge;
  // Sync comes before the test for windows, so a lost connection is reported as such and not as a
  // process without windows.
  if (!x_->Sync()) return kLsStatusNoDisplay;
  return windows.empty() ? kLsStatusNoWindow : kLsStatusOK;
}

int32_t X11Display::SetIconName(uint32_t pid, std::string_view utf8) {
  const std::vector<xcb_window_t> windows = WindowsOfPid(pid);
  PutIconName(windows, utf8);
  if (!x_->Sync()) return kLsStatusNoDisplay;
  return windows.empty() ? kLsStatusNoWindow : kLsStatusOK;
}

bool X11Display::HasIcon(xcb_window_t w, const std::vector<uint32_t>& netWmIcon) const {
  const uint32_t bytes = static_cast<uint32_t>(netWmIcon.size() * 4);
  std::optional<std::string> now =
      Property(x_->get(), w, atoms_.netWmIcon, XCB_ATOM_CARDINAL, 32, bytes);
  // xcb delivers format 32 values as packed 4-byte words in this machine's byte order, so they
  // compare directly with the vector.
  return now && now->size() == bytes && std::memcmp(now->data(), netWmIcon.data(), bytes) == 0;
}

bool X11Display::HasIconName(xcb_window_t w, std::string_view utf8) const {
  const LegacyText legacy = LegacyIconName(utf8);
  // One limit serves both reads: for "Café" the UTF-8 form has 5 bytes and the Latin-1 form 4, so
  // 5 is used.
  const uint32_t limit = static_cast<uint32_t>(std::max(utf8.size(), legacy.bytes.size()));
  std::optional<std::string> net =
      Property(x_->get(), w, atoms_.netWmIconName, atoms_.utf8String, 8, limit);
  std::optional<std::string> old =
      Property(x_->get(), w, XCB_ATOM_WM_ICON_NAME,
               legacy.latin1 ? uint32_t{XCB_ATOM_STRING} : atoms_.utf8String, 8, limit);
  // An absent property is an empty optional, which equals no string, not even an empty name.
  return net == utf8 && old == legacy.bytes;
}

}  // namespace velmorant::launch_services
