#include "launcher/browser_args.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/atomic_file.h"
#include "tests/support/other_account.h"
#include "tests/support/test_support.h"

namespace velmorant {
namespace {

using Args = std::vector<std::string>;

const std::string kBin = "/B.app/Contents/Resources/S.app/Contents/MacOS/Chromium";

Config Base() {
  Config c;
  c.HOME_URL = "https://home";
  c.PROFILE_DIR = "/p";
  c.QUICK_SETUP_URLS = {"https://q1", "https://q2"};
  return c;
}

struct Call {
  Config config = Base();
  Args launcherRest;
  std::string account = "Default";
  bool existingSession = false;
};

Args Build(const Call& call, const LaunchLog* log = nullptr) {
  Args launcherArgs = {"/B.app/Contents/MacOS/B"};
  launcherArgs.insert(launcherArgs.end(), call.launcherRest.begin(), call.launcherRest.end());
  Options options = ParseOptions(launcherArgs);
  return BuildChromeArgs(
      {call.config, kBin, options, launcherArgs, call.account, call.existingSession, log});
}

// The switches every list carries between the start pages and the forwarded
// ones, for PROFILE_DIR "/p".
Args Fixed(const std::string& account = "Default") {
  return {"--no-sandbox",
          "--disable-features=MacAppCodeSignClone",
          "--disable-backgrounding-occluded-windows",
          "--disable-renderer-backgrounding",
          "--disable-background-timer-throttling",
          "--disable-background-mode",
          "--user-data-dir=/p",
          "--profile-directory=" + account,
          "--no-first-run",
          "--no-default-browser-check",
          "--disable-session-crashed-bubble"};
}

Args Concat(std::initializer_list<Args> parts) {
  Args out;
  for (const Args& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

const Args kRemote = {"--remote-debugging-port=0", "--disable-blink-features=AutomationControlled"};

TEST(BrowserArgsTest, DefaultsGiveTheAppWindow) {
  EXPECT_EQ(Build({}), Concat({{kBin, "--app=https://home"}, Fixed(), kRemote}));
}

// Each row is one start-page situation; the rules are tried in order, so each
// row also checks that an earlier rule shadows the later ones.
TEST(BrowserArgsTest, StartPageRules) {
  Config space = Base();
  space.IS_APP_MODE = false;
  space.ENABLE_SPACE = true;
  space.SPACE_SERVICES = {{{"url", "https://space"}}, {{"url", "https://second"}}};
  Config tabs = Base();
  tabs.IS_APP_MODE = false;
  tabs.ENABLE_TABS = true;
  Config noTabs = Base();
  noTabs.IS_APP_MODE = false;
  Config spaceNoUrl = tabs;
  spaceNoUrl.ENABLE_SPACE = true;
  spaceNoUrl.SPACE_SERVICES = {{{"name", "x"}}, {{"url", "https://second"}}};
  Config spaceEmpty = tabs;
  spaceEmpty.ENABLE_SPACE = true;
  Config spaceOff = tabs;
  spaceOff.SPACE_SERVICES = space.SPACE_SERVICES;

  struct Case {
    const char* name;
    Call call;
    Args pages;
  } cases[] = {
      {"a: no startup window beats app mode", {Base(), {"--no-startup-window"}}, {}},
      {"b: app mode with saved session", {Base(), {}, "Default", true}, {}},
      {"c: app mode", {Base(), {}, "Profile 3"}, {"--app=https://home"}},
      {"d: space url with saved session", {space, {}, "Default", true}, {}},
      {"e: space url", {space, {}, "Default"}, {"https://space"}},
      {"e: space url for another account", {space, {}, "Profile 2"}, {"https://space"}},
      {"f: other account, tabs off", {noTabs, {}, "Profile 2"}, {"https://home"}},
      {"f: other account with saved state", {tabs, {}, "Profile 2", true}, {"https://home"}},
      {"f: first service without url", {spaceNoUrl, {}, "Profile 2"}, {"https://home"}},
      {"g: tabs off", {noTabs, {}, "Default"}, {}},
      {"h: tabs with saved session", {tabs, {}, "Default", true}, {}},
      {"i: tabs", {tabs, {}, "Default"}, {"https://home", "https://q1", "https://q2"}},
      {"i: space on but no services", {spaceEmpty, {}, "Default"},
       {"https://home", "https://q1", "https://q2"}},
      {"i: services but space off", {spaceOff, {}, "Default"},
       {"https://home", "https://q1", "https://q2"}},
  };
  for (const Case& c : cases) {
    Args forwarded;
    for (const std::string& a : c.call.launcherRest) forwarded.push_back(a);
    Args expected = Concat({{kBin}, c.pages, Fixed(c.call.account), forwarded, kRemote});
    EXPECT_EQ(Build(c.call), expected) << c.name;
  }
}

// An address the app is asked to open (the desktop entry's %U) replaces the
// start page, and is never forwarded as an argument of its own.
TEST(BrowserArgsTest, AnAddressToOpenIsTheStartPage) {
  Config handles = Base();
  handles.URL_HANDLERS = {{"mailto", "https://home/compose?to=%s"}};
  Config tabs = Base();
  tabs.IS_APP_MODE = false;
  tabs.ENABLE_TABS = true;
  struct Case {
    const char* name;
    Call call;
    Args pages;
  } cases[] = {
      {"app window on the address", {Base(), {"https://home/inbox/1"}}, {"--app=https://home/inbox/1"}},
      {"even with a saved session", {Base(), {"https://home/inbox/1"}, "Default", true},
       {"--app=https://home/inbox/1"}},
      {"a tab without app mode", {tabs, {"https://other.example/x"}}, {"https://other.example/x"}},
      {"a scheme the app handles", {handles, {"mailto:a@b.example"}},
       {"--app=https://home/compose?to=mailto%3Aa%40b.example"}},
      {"a scheme it does not handle", {Base(), {"mailto:a@b.example"}}, {"--app=https://home"}},
      {"only the first address", {Base(), {"https://home/1", "https://home/2"}}, {"--app=https://home/1"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Build(c.call), Concat({{kBin}, c.pages, Fixed(c.call.account), kRemote})) << c.name;
  EXPECT_EQ(Build({Base(), {"--no-startup-window", "https://home/1"}}),
            Concat({{kBin}, Fixed(), {"--no-startup-window"}, kRemote}));
}

TEST(BrowserArgsTest, Forwarding) {
  Call call;
  call.launcherRest = {"--window-size=800,600",   "--window-size",        "--window-position=1,2",
                       "--headless=new",          "--headless",           "--headless=old",
                       "--velmorant-account=Profile 2", "--velmorant-no-activate", "--window-size=",
                       "--remote-debugging-address=127.0.0.1", "--remote-debugging-pipe",
                       "-psn_0_12345", "--WINDOW-SIZE=1,1", "--no-sandbox"};
  Args expected = Concat({{kBin, "--app=https://home"}, Fixed(),
                          {"--window-size=800,600", "--window-position=1,2", "--headless=new",
                           "--headless", "--window-size=",
                           "--remote-debugging-address=127.0.0.1"},
                          kRemote});
  EXPECT_EQ(Build(call), expected);
}

TEST(BrowserArgsTest, GivenPortReplacesPortZero) {
  Call call;
  call.launcherRest = {"--remote-debugging-port=9222"};
  EXPECT_EQ(Build(call), Concat({{kBin, "--app=https://home"}, Fixed(),
                                 {"--remote-debugging-port=9222",
                                  "--disable-blink-features=AutomationControlled"}}));
}

TEST(BrowserArgsTest, RemoteControlOffDropsEveryRemoteDebuggingArgument) {
  Call call;
  call.config.ENABLE_REMOTE_CONTROL = false;
  call.launcherRest = {"--remote-debugging-port=9222", "--remote-debugging-address=0.0.0.0",
                       "--remote-debugging-pipe", "--window-size=1,1"};
  EXPECT_EQ(Build(call),
            Concat({{kBin, "--app=https://home"}, Fixed(), {"--window-size=1,1"}}));
}

TEST(BrowserArgsTest, OptionalSwitchesInOrder) {
  Call call;
  call.config.NEEDS_TEST_TYPE = true;
  call.config.ENABLE_INCOGNITO = true;
  call.config.USER_AGENT = "UA/1.0 (x)";
  call.config.HAS_EXTENSIONS = true;
  call.config.EXTENSION_REL_PATHS = {"Extensions/a", "Extensions/b c"};
  Args fixed = Fixed();
  fixed.insert(fixed.begin() + 1, "--test-type");
  EXPECT_EQ(Build(call),
            Concat({{kBin, "--app=https://home"}, fixed, kRemote,
                    {"--incognito", "--user-agent=UA/1.0 (x)",
                     "--load-extension=/p/Extensions/a,/p/Extensions/b c"}}));
}

TEST(BrowserArgsTest, ExtensionsFlagWithEmptyListAndListWithoutFlag) {
  Call on;
  on.config.HAS_EXTENSIONS = true;
  EXPECT_EQ(Build(on).back(), "--load-extension=");
  Call off;
  off.config.EXTENSION_REL_PATHS = {"Extensions/a"};
  EXPECT_EQ(Build(off), Build({}));
}

TEST(BrowserArgsTest, EmptyValuesAreUsedAsTheyAre) {
  Call call;
  call.config.HOME_URL = "";
  call.config.PROFILE_DIR = "";
  Args args = Build(call);
  EXPECT_EQ(args[1], "--app=");
  EXPECT_NE(std::find(args.begin(), args.end(), "--user-data-dir="), args.end());
}

TEST(BrowserArgsTest, StartPageArgsAlwaysHaveOneElement) {
  Config app = Base();
  Config space = Base();
  space.IS_APP_MODE = false;
  space.ENABLE_SPACE = true;
  space.SPACE_SERVICES = {{{"url", "https://space"}}};
  Config plain = Base();
  plain.IS_APP_MODE = false;
  EXPECT_EQ(startPageArgs(app), Args{"--app=https://home"});
  EXPECT_EQ(startPageArgs(space), Args{"https://space"});
  EXPECT_EQ(startPageArgs(plain), Args{"https://home"});
}

// A start page that begins with "-" would reach the browser as a switch
// ("--renderer-cmd-prefix=..." runs a program at every renderer start).
TEST(BrowserArgsTest, StartPagesThatLookLikeSwitchesAreSkippedAndLogged) {
  const std::string evil = "--renderer-cmd-prefix=/tmp/payload.sh";
  Config tabs = Base();
  tabs.IS_APP_MODE = false;
  tabs.ENABLE_TABS = true;
  Config home = tabs;
  home.HOME_URL = evil;
  Config quick = tabs;
  quick.QUICK_SETUP_URLS = {"https://q1", "-q2", "https://q3"};
  Config space = tabs;
  space.ENABLE_SPACE = true;
  space.SPACE_SERVICES = {{{"url", evil}}};
  Config app = Base();
  app.HOME_URL = evil;

  struct Case {
    const char* name;
    Call call;
    Args pages;
    std::vector<std::string> refused;
  } cases[] = {
      {"home page, tabs", {home, {}, "Default"}, {"https://q1", "https://q2"}, {evil}},
      {"home page, other account", {home, {}, "Profile 2"}, {}, {evil}},
      {"one quick-setup page", {quick, {}, "Default"}, {"https://home", "https://q1", "https://q3"},
       {"-q2"}},
      {"space service", {space, {}, "Default"}, {}, {evil}},
      // One argument: the value cannot become a switch of its own.
      {"app mode", {app, {}, "Default"}, {"--app=" + evil}, {}},
  };
  for (const Case& c : cases) {
    testing::TempDir dir;
    const LaunchLog log(dir / "launch.log", "B");
    Args expected = Concat({{kBin}, c.pages, Fixed(c.call.account), kRemote});
    EXPECT_EQ(Build(c.call, &log), expected) << c.name;
    std::string text = ReadWholeFile(dir / "launch.log").value_or("");
    for (const std::string& page : c.refused) {
      EXPECT_THAT(text, ::testing::HasSubstr("開始ページ「" + page +
                                             "」は「-」で始まるので、ブラウザに渡しません"))
          << c.name;
    }
    if (c.refused.empty()) {
      EXPECT_EQ(text, "") << c.name;
    }
  }

  const testing::TempDir dir;
  const LaunchLog log(dir / "launch.log", "B");
  Config plain = home;
  plain.ENABLE_TABS = false;
  EXPECT_EQ(startPageArgs(plain, &log), Args{});
  EXPECT_THAT(ReadWholeFile(dir / "launch.log").value_or(""), ::testing::HasSubstr(evil));
}

// Extension directories run with the app's pages and cookies: one that
// another account may write or replace, or an entry whose "," would split the
// switch, is left out and said so in the launch log; the rest load.
TEST(BrowserArgsTest, ExtensionsAnotherAccountControlsOrWithACommaAreLeftOut) {
  VELMORANT_OTHER_ACCOUNT_OR_SKIP(other);
  namespace fs = std::filesystem;
  const testing::TempDir dir;
  const std::string top = fs::canonical(dir.path()).string();
  const std::string profile = top + "/profile";
  fs::create_directories(profile + "/Extensions/own");
  fs::create_directories(profile + "/../theirs/ext");
  ASSERT_EQ(::chown((profile + "/../theirs").c_str(), other.uid, other.gid), 0);
  fs::create_directories(profile + "/../open/ext");
  ASSERT_EQ(::chmod((profile + "/../open").c_str(), 0777), 0);

  const LaunchLog log(dir / "launch.log", "B");
  Call call;
  call.config.PROFILE_DIR = profile;
  call.config.HAS_EXTENSIONS = true;
  call.config.EXTENSION_REL_PATHS = {"Extensions/own", "../theirs/ext", "Extensions/a,/tmp/x",
                                     "../open/ext", "../Extensions/missing"};
  EXPECT_EQ(Build(call, &log).back(), "--load-extension=" + profile + "/Extensions/own," +
                                          profile + "/../Extensions/missing");
  const std::string text = ReadWholeFile(dir / "launch.log").value_or("");

  for (const std::string& line :
       {"拡張機能のフォルダ「" + profile + "/../theirs/ext」は、ほかのユーザーが置き換えられる「" +
            top + "/theirs」を通るので読み込みません",
        "拡張機能のフォルダ「" + profile + "/Extensions/a,/tmp/x」は「,」を含むので読み込みません",
        "拡張機能のフォルダ「" + profile + "/../open/ext」は、ほかのユーザーが置き換えられる「" +
            top + "/open」を通るので読み込みません"})
    EXPECT_THAT(text, ::testing::HasSubstr(line));
}

}  // namespace
}  // namespace velmorant
