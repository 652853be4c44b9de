// The launcher's single instance, hand-off and browser start, run as a real
// program in a temporary bundle whose inner browser is the recording fake.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/profile_layout.h"
#include "tests/support/bundle_fixture.h"
#include "tests/support/plist_fixtures.h"
#include "tests/support/process.h"
#include "tests/support/test_support.h"

namespace velmorant {
namespace {

namespace layout = ::velmorant::profile;

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;
using ::velmorant::testing::Bundle;
using ::velmorant::testing::EndedPid;
using ::velmorant::testing::kAlreadyRunning;
using ::velmorant::testing::kHomeUrl;
using ::velmorant::testing::LaunchLine;
using ::velmorant::testing::ProcessAlive;
using ::velmorant::testing::ReadFile;
using ::velmorant::testing::RunOptions;
using ::velmorant::testing::RunResult;
using ::velmorant::testing::SplitNul;
using ::velmorant::testing::StaleLine;
using ::velmorant::testing::TempDir;
using ::velmorant::testing::WaitUntil;
using ::velmorant::testing::WriteFile;

// Launches the bundle against a fake browser and compares three traces: the pid in the lock file,
// the arguments the fake recorded under its pid, and the log messages in order. Several tests
// launch once, or write the lock file by hand, and then launch again; a recorded pid that is a
// live browser on this profile leads to a hand-off, and other records are replaced by a new start.
// ExpectedChromeArgs gives the command line of a new start. It is compared as a whole vector, so
// order counts: forwarded options stand between the fixed switches and the last two.
std::vector<std::string> ExpectedChromeArgs(const Bundle& b, std::vector<std::string> forwarded) {
  std::vector<std::string> args = {b.chromeBin(),
                                   std::string("--app=") + kHomeUrl,
                                   "--no-sandbox",
                                   "--disable-features=MacAppCodeSignClone",
                                   "--disable-backgrounding-occluded-windows",
                                   "--disable-renderer-backgrounding",
                                   "--disable-background-timer-throttling",
                                   "--disable-background-mode",
                                   "--user-data-dir=" + b.profile(),
                                   "--profile-directory=Default",
                                   "--no-first-run",
                                   "--no-default-browser-check",
                                   "--disable-session-crashed-bubble"};
  args.insert(args.end(), forwarded.begin(), forwarded.end());
  args.push_back("--remote-debugging-port=0");
  args.push_back("--disable-blink-features=AutomationControlled");
  return args;
}

// Starts the bundle's browser through a first launch.
pid_t FirstLaunch(const Bundle& b) {
  RunResult r = b.Run();
  // A non-fatal check, since the ASSERT macros return without a value and so cannot be used in a
  // function that returns a pid.
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  return b.OnlyBrowser();
}

TEST(LauncherProcessTest, FirstLaunchStartsTheBrowserAndRecordsIt) {
  Bundle b;
  // The unknown --velmorant- option has to stop at the launcher: the expected command line holds
  // only the two window options, in the order given here.
  RunResult r = b.Run({"--window-size=800,600", "--velmorant-unknown", "--window-position=5,6"});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_THAT(r.out, IsEmpty());
  EXPECT_THAT(r.err, IsEmpty());

  const pid_t browser = b.OnlyBrowser();
  ASSERT_GT(browser, 0);
  EXPECT_EQ(ReadFile(b.lockFile()), std::to_string(browser));
  EXPECT_EQ(b.Records()[browser],
            ExpectedChromeArgs(b, {"--window-size=800,600", "--window-position=5,6"}));
  EXPECT_THAT(b.LogMessages(), ElementsAre(LaunchLine(browser)));
  // The claim on the bundle ended with the record: the browser and the
  // watchers did not inherit it.
  EXPECT_EQ(testing::Run({"/usr/bin/flock", "-n", "-x", b.profile() + "/" + layout::kClaimFile,
                          "/bin/true"})
                .exitStatus,
            0);
}

// The launcher loads libplist only when the inner app needs its upkeep.
TEST(LauncherProcessTest, InnerAppUpkeepEditsItsInfoPlist) {
  Bundle b;
  const std::string infoPlist = b.dir() + "/X.app/Contents/Resources/Inner.app/Contents/Info.plist";
  WriteFile(infoPlist, testing::XmlPlist(testing::PlistEntry("CFBundleName", "Chromium") +
                                         testing::PlistEntry("KSProductID", "com.example.update")));
  ASSERT_EQ(b.Run().exitStatus, 0);
  const std::string edited = ReadFile(infoPlist);
  EXPECT_EQ(edited.find("KSProductID"), std::string::npos) << edited;
  EXPECT_EQ(edited.find("Chromium"), std::string::npos) << edited;
  // The plist written above has no CFBundleDisplayName, so finding the key shows that the launcher
  // adds it and does not merely rewrite what was there.
  EXPECT_NE(edited.find("<key>CFBundleDisplayName</key>"), std::string::npos) << edited;
  EXPECT_NE(edited.find("<string>Inner</string>"), std::string::npos) << edited;
}

// The parameter says whether the second launch carries --velmorant-no-activate; the expected
// outcome is the same either way.
class SecondActivationTest : public ::testing::TestWithParam<bool> {};

TEST_P(SecondActivationTest, HandsOffWithoutAStart) {
  const bool noActivate = GetParam();
  Bundle b;
  const pid_t browser = FirstLaunch(b);
  ASSERT_GT(browser, 0);

  RunResult r = b.Run(noActivate ? std::vector<std::string>{"--velmorant-no-activate"}
                                 : std::vector<std::string>{});
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_THAT(b.Browsers(), ElementsAre(browser));
  // A record outlives the process that wrote it, so this also rules out a second browser that
  // started and ended again before the check.
  EXPECT_THAT(b.Records(), SizeIs(1));
  EXPECT_EQ(ReadFile(b.lockFile()), std::to_string(browser));
  EXPECT_THAT(b.LogMessages(), ElementsAre(LaunchLine(browser), kAlreadyRunning));
}

TEST(LauncherProcessTest, BrowserThatSetItsTitleIsThisApp) {
  // Chromium on Linux replaces its argument vector with one title string.
  Bundle b;
  RunResult first = b.Run({}, {{"FAKE_BROWSER_TITLE", "1"}});
  ASSERT_EQ(first.exitStatus, 0) << first.err;
  const pid_t browser = b.OnlyBrowser();
  ASSERT_GT(browser, 0);
  // Confirms the premise: /proc separates arguments with NUL bytes, so a single piece means the
  // title has replaced the vector and the launcher must recognise its browser from one string.
  ASSERT_THAT(SplitNul(ReadFile("/proc/" + std::to_string(browser) + "/cmdline")), SizeIs(1));

  RunResult second = b.Run();
  EXPECT_EQ(second.exitStatus, 0) << second.err;
  EXPECT_THAT(b.Browsers(), ElementsAre(browser));
  EXPECT_THAT(b.LogMessages(), ElementsAre(LaunchLine(browser), kAlreadyRunning));
}

// With the argument boundaries gone, a profile path P followed by a space also matches the start
// of "P 2". The launcher must not take a browser on the longer path for its own.
TEST(LauncherProcessTest, TitledBrowserOnALongerProfilePathIsStale) {
  Bundle b;
  RunOptions titled = b.Options({{"FAKE_BROWSER_TITLE", "1"}});
  titled.env["FAKE_BROWSER_DIR"] = "";
  const pid_t other = testing::Start(
      {b.chromeBin(), "--user-data-dir=" + b.profile() + " 2", "--profile-directory=Default"},
      titled);
  // The lock file may name this process only once the title is in place; earlier, the launcher
  // could read the intact argument vector and the title case would go untested.
  ASSERT_TRUE(WaitUntil([&] {
    return SplitNul(ReadFile("/proc/" + std::to_string(other) + "/cmdline")).size() == 1;
  }));
  WriteFile(b.lockFile(), std::to_string(other));

  RunResult r = b.Run();
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  // The process is ended only after the launch, so its record was judged stale because of its
  // arguments and not because the pid was gone. It runs the same binary as the bundle's browser,
  // so it goes before OnlyBrowser looks for one.
  testing::KillAndReap(other);
  const pid_t browser = b.OnlyBrowser();
  EXPECT_THAT(b.LogMessages(),
              ElementsAre(StaleLine(std::to_string(other)), LaunchLine(browser)));
}

// The generator only supplies the suffix, as in HandsOffWithoutAStart/NoActivate for true.
INSTANTIATE_TEST_SUITE_P(Activation, SecondActivationTest, ::testing::Bool(),
                         [](const auto& p) { return p.param ? "NoActivate" : "Activate"; });

TEST(LauncherProcessTest, AccountHandOffStartsABrowserWithTheHandOffArguments) {
  Bundle b;
  const pid_t browser = FirstLaunch(b);
  ASSERT_GT(browser, 0);

  // The account option sits between others on purpose: it turns into --profile-directory,
  // --no-sandbox is dropped, and the two window options keep their relative order.
  // FAKE_BROWSER_EXIT makes the second browser end by itself, as one does after passing its
  // command line to a running browser.
  RunResult r = b.Run({"--window-position=10,20", "--velmorant-account=Profile 2", "--no-sandbox",
                       "--window-size=800,600"},
                      {{"FAKE_BROWSER_EXIT", "1"}});
  EXPECT_EQ(r.exitStatus, 0) << r.err;

  std::map<pid_t, std::vector<std::string>> records = b.Records();
  ASSERT_THAT(records, SizeIs(2));
  // The map is ordered by pid, and the newer process need not have the higher one; with the first
  // browser erased, begin() is surely the hand-off start.
  records.erase(browser);
  EXPECT_THAT(records.begin()->second,
              ElementsAre(b.chromeBin(), "--user-data-dir=" + b.profile(),
                          "--profile-directory=Profile 2", "--window-position=10,20",
                          "--window-size=800,600", std::string("--app=") + kHomeUrl));
  EXPECT_THAT(b.Browsers(), ElementsAre(browser));
  EXPECT_EQ(ReadFile(b.lockFile()), std::to_string(browser));
  EXPECT_THAT(b.LogMessages(),
              ElementsAre(LaunchLine(browser),
                          "起動中のアプリに、アカウント Profile 2 の窓を開きました"));
}

// A record gets a stale line only if it reads as a positive pid in range; other text is replaced
// without a word, and the launch line is then the sole message.
struct StaleCase {
  const char* name;
  std::string record;    // written to the lock file
  bool loggedAsStale;    // the stale line names the record
};

TEST(LauncherProcessTest, StaleRecordsAreReplacedByTheNewBrowser) {
  pid_t unrelated = testing::Start({"/bin/sleep", "120"});
  // The last three records are numbers that must not be used as pids: 99999999999 does not fit in
  // 32 bits and would wrap to 1215752191, while kill(2) takes 0 for the caller's process group and
  // -1 for every process it may signal.
  const StaleCase cases[] = {
      {"ended process", std::to_string(EndedPid()), true},
      {"unrelated live process", std::to_string(unrelated), true},
      {"text", "not a pid", false},
      {"beyond 32 bits", "99999999999", false},
      {"zero", "0", false},
      {"minus one", "-1", false},
  };
  for (const StaleCase& c : cases) {
    SCOPED_TRACE(c.name);
    Bundle b;
    WriteFile(b.lockFile(), c.record);
    RunResult r = b.Run();
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    const pid_t browser = b.OnlyBrowser();
    EXPECT_EQ(ReadFile(b.lockFile()), std::to_string(browser));
    std::vector<std::string> expected;
    if (c.loggedAsStale) expected.push_back(StaleLine(c.record));
    expected.push_back(LaunchLine(browser));
    EXPECT_EQ(b.LogMessages(), expected);
  }
  // Replacing a record must not end the process it happens to name.
  EXPECT_TRUE(ProcessAlive(unrelated));
  testing::KillAndReap(unrelated);
}

TEST(LauncherProcessTest, SpawnFailureEndsWithStatusOneAndTheNextLaunchTakesOver) {
  Bundle b;
  b.RemoveBrowser();
  fs::create_directories(b.profile());  // so that the launcher's own record can be written
  // Started directly instead of through Run, because the test needs the launcher's own pid to
  // compare with the lock file.
  const pid_t failed = testing::Start({b.executable()}, b.Options());
  int status = 0;
  // Waiting also reaps the launcher, so its pid no longer names a process when the next launch
  // reads the record.
  ASSERT_EQ(::waitpid(failed, &status, 0), failed);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  const std::string failure =
      "ブラウザを起動できません: No such file or directory (" + b.chromeBin() + ")";
  EXPECT_THAT(b.LogMessages(), ElementsAre(failure));
  // The failed launcher leaves its own pid behind, and this is the record that the second launch
  // reports as stale below.
  EXPECT_EQ(ReadFile(b.lockFile()), std::to_string(failed));
  EXPECT_THAT(b.Browsers(), IsEmpty());

  b.InstallBrowser();
  RunResult r = b.Run();
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  const pid_t browser = b.OnlyBrowser();
  EXPECT_THAT(b.LogMessages(),
              ElementsAre(failure, StaleLine(std::to_string(failed)), LaunchLine(browser)));
}

TEST(LauncherProcessTest, SimultaneousActivationsStartExactlyOneBrowser) {
  constexpr int kLaunchers = 20;
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Bundle b;  // fresh: not even PROFILE_DIR exists yet
    std::vector<pid_t> launchers;
    for (int i = 0; i < kLaunchers; ++i)
      launchers.push_back(testing::Start({b.executable()}, b.Options()));
    // All launchers have to end before the counts are taken, or a late one could still add its log
    // line. Those that lose the race exit with 0 too, since a hand-off is a success.
    for (pid_t pid : launchers) {
      int status = 0;
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const pid_t browser = b.OnlyBrowser();
    EXPECT_THAT(b.Records(), SizeIs(1));
    EXPECT_EQ(ReadFile(b.lockFile()), std::to_string(browser));
    EXPECT_EQ(b.LogCount(LaunchLine(browser)), 1u);
    // Of 20 launchers one logs the start and the other 19 log the hand-off, so none ends silently
    // and none finds the winner's record stale.
    EXPECT_EQ(b.LogCount(kAlreadyRunning), static_cast<size_t>(kLaunchers - 1));
  }
}

}  // namespace
}  // namespace velmorant
