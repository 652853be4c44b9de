/*
 * Checks RecentredPlacement against a table of windows, screens and expected edges. Window edges
 * have y growing downward from the primary screen's top, while screen rectangles grow upward from
 * its bottom, so each row mixes both directions. A row that expects nothing means the window stays
 * where it is.
 */
#include "launcher/window_placement.h"

#include <gtest/gtest.h>

namespace velmorant {
namespace {

using platform::Screen;

// A laptop screen with a 70-point dock below and a 25-point menu bar above.
const Screen kLaptop{{0, 0, 1440, 900}, {0, 70, 1440, 805}};
// A second screen to the right of it.
const Screen kRightScreen{{1440, 0, 1920, 1080}, {1440, 0, 1920, 1080}};
// For a window of 1000 x 600 on kLaptop: left is (1440 - 1000) / 2 = 220; the visible area starts
// at 900 - 875 = 25, so top is 25 + (805 - 600) / 2 = 127.5, cut to 127, and bottom 727.5 becomes
// 727.
const PlacedEdges kRecentred{220, 127, 1220, 727};

struct Case {
  const char* what;
  WindowEdges window;
  std::vector<Screen> screens;
  std::optional<PlacedEdges> expected;
};

TEST(WindowPlacementTest, MovesOnlyWindowsNoScreenShows) {
  // The limits are met from both sides: 1440 - 1300 = 140 points of width are too few and 1440 -
  // 1280 = 160 enough, as are 104 - 25 = 79 and 105 - 25 = 80 of height. A right edge left of the
  // left one counts as width 1, which grows to 800.
  const Case cases[] = {
      {"far off screen", {5000, 5000, 6000, 5600}, {kLaptop}, kRecentred},
      {"140 points wide on screen", {1300, 100, 2300, 700}, {kLaptop}, kRecentred},
      {"exactly 160 wide", {1280, 100, 2280, 700}, {kLaptop}, std::nullopt},
      // The visible area starts at y 25 in window coordinates.
      {"79 high under the menu bar", {100, -496, 1100, 104}, {kLaptop}, kRecentred},
      {"exactly 80 high", {100, -495, 1100, 105}, {kLaptop}, std::nullopt},
      {"inside the dock only", {100, 835, 1100, 1435}, {kLaptop}, kRecentred},
      {"right not past left: 800 wide",
       {5000, 5000, 4000, 5600},
       {kLaptop},
       PlacedEdges{320, 127, 1120, 727}},
      {"small visible window keeps its size", {100, 100, 300, 200}, {kLaptop}, std::nullopt},
      {"small lost window grows to 800x600",
       {-3000, 100, -2800, 200},
       {kLaptop},
       PlacedEdges{320, 127, 1120, 727}},
      {"larger than the visible area",
       {5000, 5000, 9000, 8000},
       {kLaptop},
       PlacedEdges{0, 25, 1440, 830}},
      {"shown by the second screen", {2000, 100, 3000, 700}, {kLaptop, kRightScreen}, std::nullopt},
      {"lost beyond the second screen goes to the primary",
       {4000, 100, 5000, 700},
       {kLaptop, kRightScreen},
       kRecentred},
      {"no screens", {5000, 5000, 6000, 5600}, {}, std::nullopt},
      // Right and bottom are truncated from the sums, not from the truncated left.
      {"fractions truncate",
       {5000, 5000, 6000.7, 5600},
       {Screen{{0, 0, 1001.7, 901}, {0, 0, 1001.7, 901}}},
       PlacedEdges{0, 150, 1001, 750}},
      {"negative fractions truncate toward zero",
       {5000, 5000, 6000, 5600},
       {Screen{{-1001, 0, 1001, 901}, {-1001, 0, 1001, 901}}},
       PlacedEdges{-1000, 150, 0, 750}},
      {"edges beyond 64 bits stay",
       {5000, 5000, 6000, 5600},
       {Screen{{0, 0, 1440, 900}, {1e19, 0, 1440, 900}}},
       std::nullopt},
      {"huge stored edges",
       {-1.7e308, 1e308, 1.7e308, 1.7e308},
       {kLaptop},
       PlacedEdges{0, 25, 1440, 830}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<PlacedEdges> got = RecentredPlacement(c.window, c.screens);
    // Stops the test on a mismatch, so the comparisons below never dereference an empty value.
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (!got) continue;
    EXPECT_EQ(got->left, c.expected->left);
    EXPECT_EQ(got->top, c.expected->top);
    EXPECT_EQ(got->right, c.expected->right);
    EXPECT_EQ(got->bottom, c.expected->bottom);
  }
}

}  // namespace
}  // namespace velmorant
