/*
 * Tests the screen query in two ways: end to end against an Xvfb server whose root window
 * properties the test sets itself, and as a table of monitor layouts passed straight to
 * ScreensFromMonitors. The tests that call QueryScreens change DISPLAY for the whole process and
 * unset it when they finish.
 */
#include "platform/screens.h"
#include "platform/x11_screen_layout.h"

#include <stdlib.h>
#include <xcb/xcb.h>

#include <cstring>

#include <gtest/gtest.h>

#include "tests/support/test_support.h"
#include "tests/support/x11_client.h"

namespace velmorant::platform {

// Outside the unnamed namespace, so that EXPECT_EQ finds it by argument-dependent lookup. Exact
// comparison of doubles works because the expected values are whole numbers.
bool operator==(const Rect& a, const Rect& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

// GoogleTest calls this to show a Rect in a failure message.
void PrintTo(const Rect& r, std::ostream* os) {
  *os << "(" << r.x << ", " << r.y << ", " << r.width << ", " << r.height << ")";
}

namespace {

TEST(ScreensX11Test, MonitorsAndWorkAreaOfARealDisplay) {
  testing::XvfbServer xvfb("1440x900x24");
  ASSERT_TRUE(xvfb.ok());
  ::setenv("DISPLAY", xvfb.display().c_str(), 1);

  // No window manager: the whole screen is visible.
  std::vector<Screen> screens = QueryScreens();
  ASSERT_EQ(screens.size(), 1u);
  EXPECT_EQ(screens[0].frame, (Rect{0, 0, 1440, 900}));
  EXPECT_EQ(screens[0].visibleFrame, (Rect{0, 0, 1440, 900}));

  // A 30-pixel panel on top and a 65-pixel one below; y grows upward from the bottom.
  // Publishes root window properties, as a window manager does.
  testing::X11Client editor(xvfb.display());
  ASSERT_TRUE(editor.ok());
  editor.SetCardinals(editor.root(), editor.Atom("_NET_WORKAREA"), {0, 30, 1440, 805});
  screens = QueryScreens();
  ASSERT_EQ(screens.size(), 1u);
  EXPECT_EQ(screens[0].frame, (Rect{0, 0, 1440, 900}));
  // The work area ends at 30 + 805 = 835 from the top, which leaves 900 - 835 = 65 below it.
  EXPECT_EQ(screens[0].visibleFrame, (Rect{0, 65, 1440, 805}));

  // The work area of the current desktop counts.
  editor.SetCardinals(editor.root(), editor.Atom("_NET_WORKAREA"),
                     {0, 30, 1440, 805, 100, 0, 1340, 900});
  // Desktops count from 0, so 1 selects the second group of four values.
  editor.SetCardinals(editor.root(), editor.Atom("_NET_CURRENT_DESKTOP"), {1});
  screens = QueryScreens();
  ASSERT_EQ(screens.size(), 1u);
  EXPECT_EQ(screens[0].visibleFrame, (Rect{100, 0, 1340, 900}));

  ::unsetenv("DISPLAY");
}

TEST(ScreensX11Test, MonitorLayouts) {
  const XRect kLeft{0, 0, 1920, 1080};
  const XRect kRight{1920, 200, 1440, 900};  // lower than the left one
  // In the spanning case the work area runs from y = 40 to 1100: it takes 40 off the left
  // monitor's 1080 and covers the right one, at 200 to 1100, entirely. In the case after it, the
  // area ends at y = 1000, so the left monitor's visible part starts 1080 - 1000 = 80 up, and the
  // right one begins just where the area stops.
  const struct {
    const char* what;
    std::vector<XMonitor> monitors;
    std::optional<XRect> workArea;
    std::vector<Screen> expected;
  } cases[] = {
      {"the primary comes first; rectangles are measured from its bottom-left corner",
       {{kLeft, false}, {kRight, true}},
       std::nullopt,
       {{{0, 0, 1440, 900}, {0, 0, 1440, 900}},
        {{-1920, 20, 1920, 1080}, {-1920, 20, 1920, 1080}}}},
      {"no primary: the first one",
       {{kLeft, false}, {kRight, false}},
       std::nullopt,
       {{{0, 0, 1920, 1080}, {0, 0, 1920, 1080}},
        {{1920, -20, 1440, 900}, {1920, -20, 1440, 900}}}},
      {"a work area spanning both, less a 40-pixel top panel",
       {{kLeft, true}, {kRight, false}},
       XRect{0, 40, 3360, 1060},
       {{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}},
        {{1920, -20, 1440, 900}, {1920, -20, 1440, 900}}}},
      {"a work area that misses a monitor leaves it whole",
       {{kLeft, true}, {kRight, false}},
       XRect{0, 0, 1920, 1000},
       {{{0, 0, 1920, 1080}, {0, 80, 1920, 1000}},
        {{1920, -20, 1440, 900}, {1920, -20, 1440, 900}}}},
      {"no monitors", {}, XRect{0, 0, 10, 10}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Screen> got = ScreensFromMonitors(c.monitors, c.workArea);
    // Must be fatal: the loop below indexes both lists by the size of one.
    ASSERT_EQ(got.size(), c.expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].frame, c.expected[i].frame) << i;
      EXPECT_EQ(got[i].visibleFrame, c.expected[i].visibleFrame) << i;
    }
  }
}

// Covers both an unset DISPLAY and one naming a display that is not expected to exist.
TEST(ScreensX11Test, NoDisplayNoScreens) {
  ::unsetenv("DISPLAY");
  EXPECT_TRUE(QueryScreens().empty());
  ::setenv("DISPLAY", ":4093", 1);
  EXPECT_TRUE(QueryScreens().empty());
  ::unsetenv("DISPLAY");
}

}  // namespace
}  // namespace velmorant::platform
