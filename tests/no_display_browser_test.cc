// Debian's Chromium started by a bundle where it finds no display it can
// use: the launch log says so and what to do, and the browser's own words
// are in its log.
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/e2e/browser_fixture.h"

namespace velmorant::testing {
namespace {

using ::testing::HasSubstr;

class NoDisplayBrowserTest : public BrowserTest {
 protected:
  std::string BrowserLog() const {
    return ReadFile(home_ + "/Library/Logs/Velmorant/browser-com.velmorant.e2e.log");
  }
};

TEST_F(NoDisplayBrowserTest, ABrowserThatFindsNoDisplayIsReportedInTheLaunchLog) {
  BuildBundle();
  const struct {
    const char* name;
    std::map<std::string, std::string> env;
  } cases[] = {
      {"no DISPLAY and no WAYLAND_DISPLAY", {{"DISPLAY", ""}}},
      // A display named by host is not looked for before the start.
      {"nothing listening at the display's address", {{"DISPLAY", "127.0.0.1:93"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunOptions o;
    o.env = Environment();
    for (const auto& [k, v] : c.env) o.env[k] = v;
    const RunResult r = velmorant::testing::Run({executable_}, o);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    ASSERT_TRUE(PollUntil(
        [&] { return LaunchLog().find("はディスプレイにつなげずに終わりました") != std::string::npos; },
        60s));
    EXPECT_THAT(LaunchLog(), HasSubstr("終わりました: Missing X server or $DISPLAY。デスクトップの"
                                       "セッションから開くか、DISPLAY と XAUTHORITY を確かめてください"));
    EXPECT_THAT(BrowserLog(), HasSubstr("Missing X server or $DISPLAY"));
    EXPECT_FALSE(Exists(LockFile()));
    // Its helpers (zygote, crash handler) follow it out.
    EXPECT_TRUE(PollUntil([&] { return ProfileProcesses().empty(); }, 30s));
    std::filesystem::remove(home_ + "/Library/Logs/Velmorant/launch.log");
  }
}

}  // namespace
}  // namespace velmorant::testing
