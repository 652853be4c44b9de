// Moving a saved browser window that no screen shows back onto the primary screen.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/screens.h"

namespace velmorant {

// The edges of a saved window, in the browser's coordinates: origin at the
// top-left corner of the primary screen, y downward.
struct WindowEdges {
  double left = 0;
  double top = 0;
  double right = 0;
  double bottom = 0;
};

struct PlacedEdges {
  int64_t left = 0;
  int64_t top = 0;
  int64_t right = 0;
  int64_t bottom = 0;
};

// The window re-centred on the primary screen's visible area when no screen
// shows at least 160 x 80 points of it. Nothing when the window may stay where
// it is: no screens, a screen shows enough of it, or the arithmetic gives an
// edge that is not finite or does not fit in 64 bits.
std::optional<PlacedEdges> RecentredPlacement(const WindowEdges& window,
                                              const std::vector<platform::Screen>& screens);

}  // namespace velmorant
