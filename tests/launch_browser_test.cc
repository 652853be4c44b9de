// A bundle on Debian's Chromium under Xvfb: launch, hand-off, account
// windows, the background mode, the lock's end and the patched profile.
#include <signal.h>

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/profile_layout.h"
#include "tests/support/browser_fixture.h"

namespace velmorant::testing {
namespace {

namespace layout = ::velmorant::profile;

using ::testing::HasSubstr;

// The value at a JSON pointer; null when the path is missing.
nlohmann::json At(const nlohmann::json& j, const std::string& pointer) {
  nlohmann::json::json_pointer p(pointer);
  return j.contains(p) ? j.at(p) : nlohmann::json();
}

bool AllInSession(const std::vector<ProcessInfo>& processes, pid_t session) {
  return std::all_of(processes.begin(), processes.end(),
                     [&](const ProcessInfo& p) { return p.session == session; });
}

class LaunchBrowserTest : public BrowserTest {
 protected:
  // Launches and waits for the app page; returns the browser's pid.
  pid_t LaunchApp() {
    RunResult r = Launch();
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    pid_t pid = WaitForBrowser();
    EXPECT_GT(pid, 0) << "no browser recorded in " << LockFile();
    auto pages = WaitForPages(1);
    EXPECT_EQ(pages.size(), 1u);
    if (!pages.empty()) {
      EXPECT_EQ(pages[0].value("url", ""), appUrl());
    }
    return pid;
  }

  // The sleep the page watcher of this profile waits in between two polls;
  // 0 while it polls.
  pid_t PageWatcherSleep() const {
    const std::vector<ProcessInfo> all = ListProcesses();
    const std::string portFile = profile_ + "/" + profile::kDevToolsPortFile;
    for (const ProcessInfo& watcher : all) {
      if (watcher.argv.size() != 3 || watcher.argv[0] != "/bin/sh" ||
          watcher.argv[2].find(portFile) == std::string::npos)
        continue;
      for (const ProcessInfo& p : all)
        if (p.parent == watcher.pid && !p.argv.empty() && p.argv[0] == "sleep") return p.pid;
    }
    return 0;
  }

  // Closes every page through DevTools and waits until the browser has ended.
  void CloseApp(pid_t pid) {
    for (const auto& page : Pages()) DevTools("/json/close/" + page.value("id", ""));
    EXPECT_TRUE(BrowserEnded(pid)) << "the browser did not end after its last window closed";
  }
};

TEST_F(LaunchBrowserTest, LaunchShowsTheAppPageAndRecordsTheBrowser) {
  BuildBundle();
  RunResult r = Launch();
  ASSERT_EQ(r.exitStatus, 0) << r.err;

  pid_t pid = WaitForBrowser();
  ASSERT_GT(pid, 0) << "lock file: " << ReadFile(LockFile());
  EXPECT_EQ(ReadFile(LockFile()), std::to_string(pid));

  // The page is listed at once; its title once the page server has answered.
  std::vector<nlohmann::json> pages;
  EXPECT_TRUE(PollUntil(
      [&] {
        pages = Pages();
        return pages.size() == 1 && pages[0].value("title", "") == PageServer::TitleFor("/app");
      },
      30s));
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].value("url", ""), appUrl());

  EXPECT_THAT(LaunchLog(), HasSubstr(std::string(" [") + kAppName + "] 起動しました（ブラウザ " +
                                     std::to_string(pid) + "）\n"));
  // The browser leads its own session, so the launcher's terminal cannot end it.
  EXPECT_TRUE(AllInSession(ProfileProcesses(), pid));
}

TEST_F(LaunchBrowserTest, SecondActivationHandsOffToTheRunningBrowser) {
  BuildBundle();
  pid_t pid = LaunchApp();
  ASSERT_GT(pid, 0);

  RunResult second = Launch();
  EXPECT_EQ(second.exitStatus, 0) << second.err;
  EXPECT_THAT(LaunchLog(), HasSubstr(std::string(" [") + kAppName +
                                     "] すでに起動しているので、窓を前に出して終わります\n"));
  EXPECT_EQ(ReadFile(LockFile()), std::to_string(pid));
  // Every process on the profile belongs to the first browser's tree.
  EXPECT_TRUE(AllInSession(ProfileProcesses(), pid));
  EXPECT_EQ(Pages().size(), 1u);
}

TEST_F(LaunchBrowserTest, AccountOptionOpensAWindowInTheRunningBrowser) {
  BuildBundle();
  pid_t pid = LaunchApp();
  ASSERT_GT(pid, 0);

  RunResult r = Launch({"--velmorant-account=Profile 2"});
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_THAT(LaunchLog(), HasSubstr("] 起動中のアプリに、アカウント Profile 2 の窓を開きました\n"));
  const std::string account = profile_ + "/" + layout::kAccountPrefix + "2";
  EXPECT_TRUE(PollUntil([&] { return std::filesystem::is_directory(account); }, 30s));
  EXPECT_EQ(WaitForPages(2).size(), 2u);
  // The hand-off start has ended; the window belongs to the first browser.
  EXPECT_TRUE(PollUntil([&] { return AllInSession(ProfileProcesses(), pid); }, 15s));
  EXPECT_TRUE(ProcessAlive(pid));
  EXPECT_EQ(ReadFile(LockFile()), std::to_string(pid));
}

TEST_F(LaunchBrowserTest, BackgroundBrowserEndsWhenItsLastPageCloses) {
  BuildBundle();
  RunResult r = Launch({"--no-startup-window"});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  pid_t pid = WaitForBrowser();
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(PollUntil([&] { return DevTools("/json/version").has_value(); }, 30s));
  EXPECT_TRUE(Pages().empty());

  auto opened = DevTools("/json/new?" + server_.url("/opened"), /*put=*/true);
  ASSERT_TRUE(opened.has_value());
  const std::string id = opened->value("id", "");
  ASSERT_EQ(WaitForPages(1).size(), 1u);
  // The page watcher sleeps between polls of the page list: once two of its
  // sleeps have begun since the page opened, a whole poll has seen the page.
  pid_t current = PageWatcherSleep();
  for (int begun = 0; begun < 2; ++begun) {
    const pid_t before = current;
    ASSERT_TRUE(PollUntil([&] { return (current = PageWatcherSleep()) != 0 && current != before; },
                          30s, 50ms))
        << "the page watcher stopped polling";
  }
  ASSERT_TRUE(ProcessAlive(pid));

  DevTools("/json/close/" + id);
  EXPECT_TRUE(BrowserEnded(pid, 40s)) << "the background browser kept running without pages";
}

TEST_F(LaunchBrowserTest, KilledBrowserLosesItsLock) {
  BuildBundle();
  pid_t pid = LaunchApp();
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(Exists(LockFile()));

  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  // The watcher polls every second; the orphaned browser is reaped late here.
  EXPECT_TRUE(PollUntil([&] { return !Exists(LockFile()); }, 20s));
}

TEST_F(LaunchBrowserTest, PatchedPreferencesAreAcceptedByTheBrowser) {
  const std::string home = server_.url("/home");
  BuildBundle(QuadrantPng(256, 256),
              nlohmann::json{{"PREFS_PATCH_HOMEPAGE", home}}.dump());
  pid_t first = LaunchApp();
  ASSERT_GT(first, 0);
  CloseApp(first);
  const std::string prefsPath =
      profile_ + "/" + layout::kDefaultAccount + "/" + layout::kPreferencesFile;
  auto written = nlohmann::json::parse(ReadFile(prefsPath), nullptr, false);
  ASSERT_TRUE(written.is_object()) << "the browser left no Preferences";

  // The second launch patches the file the browser wrote.
  pid_t second = LaunchApp();
  ASSERT_GT(second, 0);
  EXPECT_EQ(Pages().size(), 1u);  // no welcome or restore page beside the app
  CloseApp(second);

  EXPECT_FALSE(Exists(prefsPath + ".bad")) << "the browser rejected the patched Preferences";
  auto prefs = nlohmann::json::parse(ReadFile(prefsPath), nullptr, false);
  ASSERT_TRUE(prefs.is_object());
  EXPECT_EQ(At(prefs, "/profile/exit_type"), "Normal");
  EXPECT_EQ(At(prefs, "/profile/exited_cleanly"), true);
  EXPECT_EQ(At(prefs, "/browser/has_seen_welcome_page"), true);
  EXPECT_EQ(At(prefs, "/homepage"), home);
  EXPECT_EQ(At(prefs, "/homepage_is_newtabpage"), false);

  auto localState =
      nlohmann::json::parse(ReadFile(profile_ + "/" + layout::kLocalStateFile), nullptr, false);
  EXPECT_EQ(At(localState, "/user_experience_metrics/stability/exited_cleanly"), true);
  EXPECT_EQ(At(localState, "/browser/confirm_to_quit"), false);
}

}  // namespace
}  // namespace velmorant::testing
