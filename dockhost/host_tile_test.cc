/*
 * Checks a HostTile's output through the C view a plug-in gets, and the mapping from label to dock
 * count by direct calls.
 */
#include "dockhost/host_tile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <string>

namespace velmorant::dockhost {
namespace {

TEST(HostTileTest, PrintsOneLinePerChange) {
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  {
    HostTile tile("", out);  // no desktop id: nothing goes to the bus
    const VelmorantDockTile* view = tile.tile();
    // Six calls make three lines: the first null matches a fresh tile, and the repeated "3" and
    // the repeated null change nothing.
    const char* labels[] = {nullptr, "3", "3", nullptr, nullptr, "4"};
    for (const char* label : labels) view->setBadgeLabel(view->context, label);
  }
  std::rewind(out);
  char buf[256] = {};
  size_t n = std::fread(buf, 1, sizeof buf - 1, out);
  std::fclose(out);
  EXPECT_EQ(std::string(buf, n), "badge: 3\nbadge: none\nbadge: 4\n");
}

TEST(HostTileTest, DocksGetTheLabelAsACount) {
  struct Case {
    std::optional<std::string> label;
    int64_t count;
    bool visible;
  };
  // Twenty nines exceed the int64_t range and stop at its maximum; a label that is empty or not a
  // number shows no count.
  const Case cases[] = {
      {std::nullopt, 0, false},
      {"3", 3, true},
      {"150", 150, true},
      {"99999999999999999999", std::numeric_limits<int64_t>::max(), true},
      {"new", 0, false},
      {"", 0, false},
  };
  for (const Case& c : cases) {
    LauncherBadge badge = LauncherBadgeForLabel(c.label);
    EXPECT_EQ(badge.count, c.count) << c.label.value_or("(none)");
    EXPECT_EQ(badge.visible, c.visible) << c.label.value_or("(none)");
  }
}

}  // namespace
}  // namespace velmorant::dockhost
