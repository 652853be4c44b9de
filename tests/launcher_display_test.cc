// A launch that cannot show a window says so: a display that is not there is
// refused before the browser starts, a browser that gives up at once is
// reported from its own output, which it writes into a bounded file.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/bundle_fixture.h"
#include "tests/support/test_support.h"

namespace velmorant {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::velmorant::testing::Bundle;
using ::velmorant::testing::Exists;
using ::velmorant::testing::kAlreadyRunning;
using ::velmorant::testing::LaunchLine;
using ::velmorant::testing::ReadFile;
using ::velmorant::testing::RunResult;
using ::velmorant::testing::WaitUntil;
using ::velmorant::testing::WriteFile;

// A local display number with no X server socket on this machine.
std::string AbsentDisplayNumber() {
  for (int n = 4242;; ++n)
    if (!Exists("/tmp/.X11-unix/X" + std::to_string(n))) return std::to_string(n);
}

std::string RefusalFor(const std::string& display, const std::string& number) {
  return "ディスプレイ " + display + " の X サーバが見つからない（/tmp/.X11-unix/X" + number +
         " がありません）ので、ブラウザを起動しません。デスクトップのセッションから開くか、"
         "DISPLAY を確かめてください";
}

// Whether a process still runs the bundle's executable: the one the launcher
// handed the rest of its launch to.
bool HandOverRunning(const Bundle& b) {
  const std::string exe = std::filesystem::canonical(b.executable());
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::error_code ec;
    if (std::filesystem::read_symlink(entry.path() / "exe", ec) == exe) return true;
  }
  return false;
}

mode_t ModeOf(const std::string& path) {
  struct stat st{};
  ::stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

TEST(LauncherDisplayTest, ADisplayWithoutItsServerIsRefusedAndLeavesNothingBehind) {
  const std::string number = AbsentDisplayNumber();
  for (const std::string& display : {":" + number, "unix:" + number + ".0"}) {
    SCOPED_TRACE(display);
    Bundle b;
    const RunResult r = b.Run({}, {{"DISPLAY", display}, {"WAYLAND_DISPLAY", "wayland-0"}});
    EXPECT_EQ(r.exitStatus, 1);
    const std::string why = RefusalFor(display, number);
    EXPECT_THAT(r.err, HasSubstr("X: Velmorant: " + why + "\n"));
    EXPECT_THAT(b.LogMessages(), ElementsAre(why));
    EXPECT_FALSE(Exists(b.lockFile()));
    EXPECT_THAT(b.Records(), IsEmpty());
    EXPECT_FALSE(Exists(b.browserLogFile()));

    // Nothing of the refused launch is taken for a stale record afterwards.
    EXPECT_EQ(b.Run().exitStatus, 0);
    EXPECT_THAT(b.LogMessages(), ElementsAre(why, LaunchLine(b.OnlyBrowser())));
  }
}

TEST(LauncherDisplayTest, HeadlessLaunchesAndHandOffsNeedNoDisplay) {
  const std::string missing = ":" + AbsentDisplayNumber();
  Bundle b;
  RunResult r = b.Run({"--headless=new"}, {{"DISPLAY", missing}});
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  const pid_t browser = b.OnlyBrowser();
  EXPECT_THAT(b.Records()[browser], Contains("--headless=new"));

  // The running app opens its windows on its own display.
  r = b.Run({}, {{"DISPLAY", missing}});
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_THAT(b.LogMessages(), ElementsAre(LaunchLine(browser), kAlreadyRunning));
}

// No DISPLAY and no WAYLAND_DISPLAY (the fixture's environment): the browser
// says why and ends, after the launcher has.
TEST(LauncherDisplayTest, ABrowserThatGivesUpAtOnceIsReportedWithItsLastWords) {
  const struct {
    std::string words;
    std::string report;  // after "ブラウザ（pid）"
  } cases[] = {
      {"[9:9:1217/114140.033643:ERROR:ozone_platform_x11.cc:257] Missing X server or $DISPLAY",
       "はディスプレイにつなげずに終わりました: Missing X server or $DISPLAY。デスクトップの"
       "セッションから開くか、DISPLAY と XAUTHORITY を確かめてください"},
      {"No usable sandbox!", "は起動してすぐに終わりました: No usable sandbox!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words);
    Bundle b;
    // What an earlier run wrote is not taken for this one's last words.
    WriteFile(b.browserLogFile(), "Missing X server or $DISPLAY, long ago\n");
    const RunResult r = b.Run({}, {{"FAKE_BROWSER_EXIT", "1"}, {"FAKE_BROWSER_STDERR", c.words}});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_THAT(r.err, Not(HasSubstr(c.words)));
    ASSERT_TRUE(WaitUntil([&] { return b.Records().size() == 1; }));
    const pid_t browser = b.Records().begin()->first;
    EXPECT_TRUE(WaitUntil([&] { return b.LogMessages().size() == 2; }));
    EXPECT_THAT(b.LogMessages(),
                ElementsAre(LaunchLine(browser), "ブラウザ（" + std::to_string(browser) + "）" +
                                                     c.report + "（ブラウザの出力: " +
                                                     b.browserLogFile() + "）"));
    EXPECT_FALSE(Exists(b.lockFile()));
    EXPECT_EQ(ReadFile(b.browserLogFile()),
              "Missing X server or $DISPLAY, long ago\n" + c.words + "\n");
    EXPECT_EQ(ModeOf(b.browserLogFile()), 0600u);
  }
}

// A browser that hands its command line to a running one ends quietly.
TEST(LauncherDisplayTest, AQuietEarlyEndIsNoFailure) {
  Bundle b;
  const RunResult r = b.Run({}, {{"FAKE_BROWSER_EXIT", "1"}});
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  ASSERT_TRUE(WaitUntil([&] { return !HandOverRunning(b); }));
  ASSERT_EQ(b.Records().size(), 1u);
  EXPECT_THAT(b.LogMessages(), ElementsAre(LaunchLine(b.Records().begin()->first)));
  EXPECT_EQ(ReadFile(b.browserLogFile()), "");
}

TEST(LauncherDisplayTest, TheBrowserLogIsEmptiedOnceOverItsLimit) {
  Bundle b;
  WriteFile(b.browserLogFile(), std::string(300 * 1024, 'x'));
  ::chmod(b.browserLogFile().c_str(), 0644);
  const RunResult r = b.Run({}, {{"FAKE_BROWSER_STDERR", "still running"}});
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  const pid_t browser = b.OnlyBrowser();
  EXPECT_TRUE(WaitUntil([&] { return ReadFile(b.browserLogFile()) == "still running\n"; }));
  EXPECT_EQ(ModeOf(b.browserLogFile()), 0600u);
  EXPECT_THAT(b.LogMessages(), ElementsAre(LaunchLine(browser)));
}

// The browser's output goes to its log, but the caller still hears of a
// browser that could not be started at all.
TEST(LauncherDisplayTest, AFailedSpawnStillTellsTheCaller) {
  Bundle b;
  b.RemoveBrowser();
  std::filesystem::create_directories(b.profile());
  const RunResult r = testing::Run({b.executable()}, b.Options());
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(r.err, "X: posix_spawn failed: No such file or directory\n");
  EXPECT_EQ(ReadFile(b.browserLogFile()), "");
}

}  // namespace
}  // namespace velmorant
