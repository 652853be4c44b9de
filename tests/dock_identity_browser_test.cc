// The app window of a launched bundle takes the bundle's icon and name from
// dockface, read back from the X server as a desktop shell would.
#include <cstdint>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/browser_fixture.h"

namespace velmorant::testing {
namespace {

class DockIdentityBrowserTest : public BrowserTest {
 protected:
  std::string Xprop(const std::string& window, const std::vector<std::string>& args) const {
    std::vector<std::string> argv = {"/usr/bin/xprop", "-display", xvfb_.display(), "-id", window,
                                     "-notype"};
    argv.insert(argv.end(), args.begin(), args.end());
    return velmorant::testing::Run(argv).out;
  }

  // The top-level window of `pid` whose title is `title`.
  std::string FindWindow(pid_t pid, const std::string& title) const {
    RunResult tree = velmorant::testing::Run(
        {"/usr/bin/xwininfo", "-display", xvfb_.display(), "-root", "-children"});
    std::regex line(R"(^\s+(0x[0-9a-f]+) )");
    std::istringstream lines(tree.out);
    for (std::string l; std::getline(lines, l);) {
      std::smatch m;
      if (!std::regex_search(l, m, line)) continue;
      std::string props = Xprop(m[1], {"_NET_WM_PID", "WM_NAME"});
      if (props.find("_NET_WM_PID = " + std::to_string(pid) + "\n") != std::string::npos &&
          props.find("WM_NAME = \"" + title + "\"\n") != std::string::npos)
        return m[1];
    }
    return "";
  }
};

// The images of a _NET_WM_ICON value: width, height, then ARGB pixels, repeated.
bool IconShowsQuadrants(const std::string& values) {
  std::vector<uint32_t> v;
  std::istringstream in(values);
  for (std::string item; std::getline(in, item, ',');) v.push_back(std::stoul(item));
  for (size_t at = 0; at + 2 <= v.size();) {
    uint32_t w = v[at], h = v[at + 1];
    size_t n = size_t{w} * h;
    if (at + 2 + n > v.size()) return false;
    std::vector<uint32_t> px(v.begin() + static_cast<long>(at + 2),
                             v.begin() + static_cast<long>(at + 2 + n));
    if (ShowsQuadrants(w, h, px)) return true;
    at += 2 + n;
  }
  return false;
}

TEST_F(DockIdentityBrowserTest, AppWindowCarriesTheBundleIconAndName) {
  // 128 pixels: make-bundle scales it into the icns, dockface reads that.
  BuildBundle(QuadrantPng(128, 128));
  RunResult r = Launch();
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  pid_t pid = WaitForBrowser();
  ASSERT_GT(pid, 0);
  ASSERT_EQ(WaitForPages(1).size(), 1u);

  std::string window;
  ASSERT_TRUE(PollUntil([&] { return !(window = FindWindow(pid, PageServer::TitleFor("/app"))).empty(); },
                        30s))
      << "no app window of the browser";

  // dockface applies both about 2, 5, 13 and 28 seconds after the start; the
  // browser may reset the name in between, so look for a moment with both.
  std::string last;
  bool applied = PollUntil(
      [&] {
        last = Xprop(window, {"-len", "100000000", "-f", "_NET_WM_ICON", "32c", "=$0+\\n",
                              "WM_ICON_NAME", "_NET_WM_ICON"});
        size_t icon = last.find("_NET_WM_ICON=");
        return last.find(std::string("WM_ICON_NAME = \"") + kAppName + "\"\n") !=
                   std::string::npos &&
               icon != std::string::npos &&
               IconShowsQuadrants(last.substr(icon + 13, last.find('\n', icon) - icon - 13));
      },
      40s, 500ms);
  EXPECT_TRUE(applied) << "window " << window << ": " << last.substr(0, 300);
}

}  // namespace
}  // namespace velmorant::testing
