// How X11 monitors and the desktop work area become the screens of screens.h.
#pragma once

#include <optional>
#include <vector>

#include "platform/screens.h"

namespace velmorant::platform {

// Pixels, origin at the root window's top-left corner, y downward.
struct XRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

struct XMonitor {
  XRect rect;
  bool primary = false;
};

// The primary monitor first (the first one when none is marked), then the
// others in their order. Each visible frame is the monitor less what lies
// outside `workArea`; a work area that misses a monitor leaves it whole.
std::vector<Screen> ScreensFromMonitors(const std::vector<XMonitor>& monitors,
                                        const std::optional<XRect>& workArea);

}  // namespace velmorant::platform
