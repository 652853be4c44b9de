/*
 * Finds the monitors and work area of an X display and turns them into screens. QueryScreens
 * collects both over one connection in X coordinates, where y grows downward, and
 * ScreensFromMonitors converts them without contacting the server. Missing RandR or window manager
 * data has a fallback, so only a failed connection leaves QueryScreens without a result.
 */
#include "platform/screens.h"

#include "platform/x11_connection.h"
#include "platform/x11_screen_layout.h"
#include "platform/xcb_reply.h"

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

namespace velmorant::platform {
namespace {

std::optional<XRect> Intersect(const XRect& a, const XRect& b) {
  double x1 = std::max(a.x, b.x);
  double y1 = std::max(a.y, b.y);
  double x2 = std::min(a.x + a.width, b.x + b.width);
  double y2 = std::min(a.y + a.height, b.y + b.height);
  // Rectangles that merely share an edge count as apart, so no result has zero width or height.
  if (x2 <= x1 || y2 <= y1) return std::nullopt;
  return XRect{x1, y1, x2 - x1, y2 - y1};
}

// 32-bit CARDINAL values of a root window property; empty when it is not set.
std::vector<uint32_t> Cardinals(xcb_connection_t* conn, xcb_window_t root, xcb_atom_t property) {
  if (property == XCB_ATOM_NONE) return {};
  // The length of 4096 counts 32-bit units, not bytes, so at most 4096 values are read.
  auto reply = Own(xcb_get_property_reply(
      conn, xcb_get_property(conn, 0, root, property, XCB_ATOM_CARDINAL, 0, 4096), nullptr));
  if (!reply || reply->format != 32 || reply->type != XCB_ATOM_CARDINAL) return {};
  const auto* values = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
  // The length is in bytes here, hence the division by 4.
  int count = xcb_get_property_value_length(reply.get()) / 4;
  return std::vector<uint32_t>(values, values + count);
}

// Active RandR monitors; empty without RandR 1.5.
std::vector<XMonitor> Monitors(xcb_connection_t* conn, xcb_window_t root) {
  // This reply belongs to the connection's cache and must not be freed, so it is not wrapped in
  // Own like the others.
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(conn, &xcb_randr_id);
  if (!ext || !ext->present) return {};
  auto version =
      Own(xcb_randr_query_version_reply(conn, xcb_randr_query_version(conn, 1, 5), nullptr));
  // The monitors request below exists only since RandR 1.5, so the version is settled first.
  if (!version || version->major_version < 1 ||
      (version->major_version == 1 && version->minor_version < 5))
    return {};
  auto reply =
      Own(xcb_randr_get_monitors_reply(conn, xcb_randr_get_monitors(conn, root, 1), nullptr));
  if (!reply) return {};
  std::vector<XMonitor> monitors;
  for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem;
       xcb_randr_monitor_info_next(&it)) {
    const xcb_randr_monitor_info_t& m = *it.data;
    if (m.width == 0 || m.height == 0) continue;
    monitors.push_back(
        {{double(m.x), double(m.y), double(m.width), double(m.height)}, m.primary != 0});
  }
  return monitors;
}

// The desktop's work area (the root window less panels and docks), when the
// window manager publishes one.
std::optional<XRect> WorkArea(const X11Connection& x, xcb_window_t root) {
  const std::vector<xcb_atom_t> atoms = x.Atoms({"_NET_WORKAREA", "_NET_CURRENT_DESKTOP"}, true);
  std::vector<uint32_t> areas = Cardinals(x.get(), root, atoms[0]);
  if (areas.size() < 4) return std::nullopt;
  std::vector<uint32_t> desktop = Cardinals(x.get(), root, atoms[1]);
  size_t index = desktop.empty() ? 0 : size_t{desktop[0]};
  // The property holds four values per desktop: with 8 values, desktop 1 starts at areas[4], while
  // desktop 2 is out of range and falls back to the first.
  if (index >= areas.size() / 4) index = 0;
  const uint32_t* a = &areas[index * 4];
  // The position is signed though it travels as CARDINAL: 0xFFFFFFF6 means -10. Width and height
  // stay unsigned.
  return XRect{double(int32_t(a[0])), double(int32_t(a[1])), double(a[2]), double(a[3])};
}

}  // namespace

std::vector<Screen> QueryScreens() {
  std::unique_ptr<X11Connection> x = X11Connection::Open();
  if (!x) return {};
  const xcb_screen_t* screen = x->screen();
  std::vector<XMonitor> monitors = Monitors(x->get(), screen->root);
  // Without usable monitors, the whole root window stands as a single primary one.
  if (monitors.empty())
    monitors.push_back(
        {{0, 0, double(screen->width_in_pixels), double(screen->height_in_pixels)}, true});
  return ScreensFromMonitors(monitors, WorkArea(*x, screen->root));
}

std::vector<Screen> ScreensFromMonitors(const std::vector<XMonitor>& monitors,
                                        const std::optional<XRect>& workArea) {
  if (monitors.empty()) return {};
  std::vector<XMonitor> ordered = monitors;
  // Stable, so the other monitors keep their order, and with no primary the first one given stays
  // in front and sets the origin.
  std::stable_partition(ordered.begin(), ordered.end(),
                        [](const XMonitor& m) { return m.primary; });
  // Bottom-left origin at the primary monitor, y upward.
  const XRect& primary = ordered.front().rect;
  const double top = primary.y + primary.height;
  auto convert = [&](const XRect& r) {
    // With a primary at (1920, 200) sized 1440x900, top is 1100; a 1920x1080 monitor at (0, 0)
    // then lands at x = -1920, y = 1100 - 1080 = 20.
    return Rect{r.x - primary.x, top - (r.y + r.height), r.width, r.height};
  };
  std::vector<Screen> screens;
  for (const XMonitor& m : ordered) {
    // A monitor the work area does not touch gets no intersection, and value_or below then makes
    // its whole frame visible.
    std::optional<XRect> visible = workArea ? Intersect(m.rect, *workArea) : std::nullopt;
    screens.push_back({convert(m.rect), convert(visible.value_or(m.rect))});
  }
  return screens;
}

}  // namespace velmorant::platform
