// Debian's Chromium started by a bundle where it finds no display it can
// use (none, one with no server, one whose cookie it lacks): the launch log
// says so and what to do, and the browser's own words are in its log.
#include <signal.h>
#include <sys/wait.h>

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/browser_fixture.h"

namespace velmorant::testing {
namespace {

using ::testing::HasSubstr;

// An X server that lets in only clients that hold its cookie.
class GuardedXvfb {
 public:
  explicit GuardedXvfb(const TempDir& dir) {
    for (int n = 180; n < 300 && display_.empty(); ++n) {
      const std::string number = std::to_string(n);
      if (Exists("/tmp/.X11-unix/X" + number) || Exists("/tmp/.X" + number + "-lock")) continue;
      const std::string authority = dir / ("server-" + number + ".auth");
      if (!AddCookie(authority, ":" + number, "0123456789abcdef0123456789abcdef")) return;
      const pid_t pid = Start({"/usr/bin/Xvfb", ":" + number, "-auth", authority, "-nolisten",
                               "tcp", "-noreset"});
      if (WaitUntil([&] { return Exists("/tmp/.X11-unix/X" + number); })) {
        pid_ = pid;
        display_ = ":" + number;
      } else {
        testing::KillAndReap(pid);
      }
    }
  }
  ~GuardedXvfb() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  GuardedXvfb(const GuardedXvfb&) = delete;
  GuardedXvfb& operator=(const GuardedXvfb&) = delete;

  const std::string& display() const { return display_; }

  static bool AddCookie(const std::string& authority, const std::string& display,
                        const std::string& cookie) {
    return Run({"/usr/bin/xauth", "-q", "-f", authority, "add", display, "MIT-MAGIC-COOKIE-1",
                cookie})
               .exitStatus == 0;
  }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

class NoDisplayBrowserTest : public BrowserTest {
 protected:
  std::string BrowserLog() const {
    return ReadFile(home_ + "/Library/Logs/Velmorant/browser-com.velmorant.e2e.log");
  }
};

TEST_F(NoDisplayBrowserTest, ABrowserThatFindsNoDisplayIsReportedInTheLaunchLog) {
  BuildBundle();
  const GuardedXvfb guarded(tmp_);
  ASSERT_FALSE(guarded.display().empty());
  // A cookie left from another session of that display.
  const std::string stale = tmp_ / "stale.auth";
  ASSERT_TRUE(GuardedXvfb::AddCookie(stale, guarded.display(), "fedcba9876543210fedcba9876543210"));
  const struct {
    const char* name;
    std::map<std::string, std::string> env;
    std::string why;  // what the browser says, when not that no server is there
  } cases[] = {
      {"no DISPLAY and no WAYLAND_DISPLAY", {{"DISPLAY", ""}}, ""},
      // A display named by host is not looked for before the start.
      {"nothing listening at the display's address", {{"DISPLAY", "127.0.0.1:93"}}, ""},
      {"a stale XAUTHORITY", {{"DISPLAY", guarded.display()}, {"XAUTHORITY", stale}},
       "Invalid MIT-MAGIC-COOKIE-1 key"},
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
    const std::string why = c.why.empty() ? "Missing X server or $DISPLAY" : c.why;
    EXPECT_THAT(LaunchLog(), HasSubstr("終わりました: " + why + "。デスクトップのセッションから"
                                       "開くか、DISPLAY と XAUTHORITY を確かめてください"));
    EXPECT_THAT(BrowserLog(), HasSubstr("Missing X server or $DISPLAY"));
    EXPECT_FALSE(Exists(LockFile()));
    // Its helpers (zygote, crash handler) follow it out.
    EXPECT_TRUE(PollUntil([&] { return ProfileProcesses().empty(); }, 30s));
    std::filesystem::remove(home_ + "/Library/Logs/Velmorant/launch.log");
  }
}

}  // namespace
}  // namespace velmorant::testing
