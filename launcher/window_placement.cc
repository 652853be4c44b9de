#include "launcher/window_placement.h"

#include <algorithm>
#include <cmath>

namespace velmorant {
namespace {

using platform::Rect;

constexpr double kMinVisibleWidth = 160;
constexpr double kMinVisibleHeight = 80;
constexpr double kMinRecentredWidth = 800;
constexpr double kMinRecentredHeight = 600;

// Rectangles that do not meet give an empty result (width and height 0).
Rect Intersection(const Rect& a, const Rect& b) {
  double x1 = std::max(a.x, b.x);
  double y1 = std::max(a.y, b.y);
  double x2 = std::min(a.x + a.width, b.x + b.width);
  double y2 = std::min(a.y + a.height, b.y + b.height);
  if (!(x2 > x1) || !(y2 > y1)) return {};
  return {x1, y1, x2 - x1, y2 - y1};
}

// Truncates toward zero; nothing when `d` is not finite or outside int64.
std::optional<int64_t> Truncate(double d) {
  // 2^63 is exact as a double; the range is [-2^63, 2^63).
  constexpr double kLimit = 9223372036854775808.0;
  if (!std::isfinite(d) || d < -kLimit || d >= kLimit) return std::nullopt;
  return static_cast<int64_t>(d);
}

}  // namespace

std::optional<PlacedEdges> RecentredPlacement(const WindowEdges& window,
                                              const std::vector<platform::Screen>& screens) {
  if (screens.empty()) return std::nullopt;
  const platform::Screen& primary = screens.front();
  const double H = primary.frame.y + primary.frame.height;
  // Screen rectangles grow upward from the primary's bottom; the browser's grow
  // downward from its top.
  auto toBrowser = [H](const Rect& r) {
    return Rect{r.x, H - (r.y + r.height), r.width, r.height};
  };

  const double w = std::max(window.right - window.left, 1.0);
  const double h = std::max(window.bottom - window.top, 1.0);
  const Rect windowRect{window.left, window.top, w, h};
  for (const platform::Screen& screen : screens) {
    Rect seen = Intersection(toBrowser(screen.visibleFrame), windowRect);
    if (seen.width >= kMinVisibleWidth && seen.height >= kMinVisibleHeight) return std::nullopt;
  }

  const Rect& v = primary.visibleFrame;
  const double newWidth = std::min(v.width, std::max(kMinRecentredWidth, w));
  const double newHeight = std::min(v.height, std::max(kMinRecentredHeight, h));
  const double newLeft = v.x + (v.width - newWidth) * 0.5;
  const double newTop = (H - (v.y + v.height)) + (v.height - newHeight) * 0.5;

  std::optional<int64_t> left = Truncate(newLeft);
  std::optional<int64_t> top = Truncate(newTop);
  std::optional<int64_t> right = Truncate(newLeft + newWidth);
  std::optional<int64_t> bottom = Truncate(newTop + newHeight);
  if (!left || !top || !right || !bottom) return std::nullopt;
  return PlacedEdges{*left, *top, *right, *bottom};
}

}  // namespace velmorant
