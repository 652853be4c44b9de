// The display's screens, as the window placement rule needs them.
#pragma once

#include <vector>

namespace velmorant::platform {

// Points, origin at the bottom-left corner of the primary screen, y upward.
struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

struct Screen {
  Rect frame;         // the whole screen
  Rect visibleFrame;  // without panels and docks
};

// Primary screen first. Empty when no display can be opened.
std::vector<Screen> QueryScreens();

}  // namespace velmorant::platform
