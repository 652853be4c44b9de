// A real dock's window matcher (bamfdaemon, as plank uses it) groups every
// window of a bundle made with a desktop entry under that entry, in each
// account, and keeps two bundles of one host apart.
#include <signal.h>
#include <sys/wait.h>

#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/browser_fixture.h"

namespace velmorant::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::Each;

// One row of the `xwininfo -tree` listing. The id stays as hexadecimal text, and DesktopFileOf
// turns it into a number for bamf.
struct Window {
  std::string id;     // "0x..."
  std::string title;  // WM_NAME
  // The second string of the WM_CLASS pair, which the test expects to equal the bundle id.
  std::string resClass;
};

class DockGroupingBrowserTest : public BrowserTest {
 protected:
  // SIGTERM goes to each helper in start order, and the blocking waitpid reaps it before the next
  // one is signalled, so none stays behind as a zombie.
  void TearDown() override {
    BrowserTest::TearDown();
    for (pid_t pid : helpers_) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
  }

  // The bundle maker, the launched apps and bamfdaemon all get the same XDG_DATA_HOME, so an entry
  // written there is found by the matcher. Giving only some of them this value would leave the
  // windows unmatched.
  std::map<std::string, std::string> DesktopEnvironment() const {
    std::map<std::string, std::string> env = Environment();
    env["XDG_DATA_HOME"] = dataHome_;
    return env;
  }

  // A window manager, and the matcher behind plank and other bamf docks.
  void StartDesktop() {
    helpers_.push_back(velmorant::testing::Start({"/usr/bin/openbox"}, {.env = DesktopEnvironment()}));
    // openbox sets this root property once it manages the screen. Waiting for it means the matcher
    // starts with a window manager already in place.
    ASSERT_TRUE(PollUntil([&] { return !RootProperty("_NET_SUPPORTING_WM_CHECK").empty(); }, 20s));
    helpers_.push_back(velmorant::testing::Start({"/usr/libexec/bamf/bamfdaemon"}, {.env = DesktopEnvironment()}));
    ASSERT_TRUE(PollUntil([&] { return Bus({"--method", "org.freedesktop.DBus.Peer.Ping",
                                            "--dest", "org.ayatana.bamf", "--object-path",
                                            "/org/ayatana/bamf/matcher"})
                                           .exitStatus == 0; },
                          20s));
  }

  // xprop reports a missing property as "not found" in its output, so the text decides, not the
  // exit status. No output at all also gives "".
  std::string RootProperty(const std::string& name) const {
    RunResult r = velmorant::testing::Run({"/usr/bin/xprop", "-display", xvfb_.display(), "-root", "-notype", name});
    return r.out.find("not found") == std::string::npos ? r.out : "";
  }

  RunResult Bus(std::vector<std::string> args) const {
    args.insert(args.begin(), {"/usr/bin/gdbus", "call", "--session"});
    return velmorant::testing::Run(args, {.env = DesktopEnvironment()});
  }

  // A bundle of its own profile and page on the one page server (one host).
  std::string MakeApp(const std::string& name, const std::string& bundleId,
                      const std::string& path) {
    WriteFile(tmp_ / "icon.png", QuadrantPng(256, 256));
    // Both apps share one host, so the profile directory is derived from the bundle id to give
    // each its own browser.
    RunResult r = velmorant::testing::Run({SourceDir() + "/bundletool/make-bundle", "--name", name, "--url",
                       server_.url(path), "--icon", tmp_ / "icon.png", "--bin-dir",
                       BuildDir() + "/bin", "--out-dir", apps_, "--profile-dir",
                       tmp_ / ("profile-" + bundleId), "--bundle-id", bundleId,
                       "--desktop-entry"},
                      {.env = DesktopEnvironment()});
    // A failed build is recorded but does not stop the test here; the path is returned all the
    // same.
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    return apps_ + "/" + name + ".app/Contents/MacOS/" + name;
  }

  RunResult Open(const std::string& executable, const std::vector<std::string>& args = {}) {
    std::vector<std::string> argv = {executable};
    argv.insert(argv.end(), args.begin(), args.end());
    return velmorant::testing::Run(argv, {.env = DesktopEnvironment()});
  }

  // Windows the window manager has framed, from the whole tree.
  std::vector<Window> ClientWindows() const {
    // A window manager that frames windows makes each client a child of its frame, so listing only
    // the root's children would miss them.
    RunResult tree = velmorant::testing::Run({"/usr/bin/xwininfo", "-display", xvfb_.display(), "-root", "-tree"});
    // A row such as `0x1400003 "Inbox": ("mail" "com.example")` yields id, title and class. Rows
    // without a quoted name or a class pair do not match and are skipped.
    static const std::regex line(R"re(^\s+(0x[0-9a-f]+) "(.*)": \("[^"]*" "([^"]*)"\))re");
    std::vector<Window> out;
    std::istringstream lines(tree.out);
    for (std::string l; std::getline(lines, l);) {
      std::smatch m;
      if (std::regex_search(l, m, line)) out.push_back({m[1], m[2], m[3]});
    }
    return out;
  }

  std::vector<Window> WindowsTitled(const std::string& title) const {
    std::vector<Window> out;
    for (const Window& w : ClientWindows())
      if (w.title == title) out.push_back(w);
    return out;
  }

  // The desktop file bamf matched the window to; empty when none.
  std::string DesktopFileOf(const Window& w) const {
    // bamf takes the window id as a decimal number: "0x1400003" is passed as 20971523.
    RunResult app = Bus({"--dest", "org.ayatana.bamf", "--object-path",
                         "/org/ayatana/bamf/matcher", "--method",
                         "org.ayatana.bamf.matcher.ApplicationForXid",
                         std::to_string(std::stoul(w.id, nullptr, 16))});
    std::smatch m;
    // gdbus prints a reply as a tuple, `('/some/path',)`. Requiring the leading slash makes an
    // empty reply count as no match.
    static const std::regex path(R"re(\('(/[^']+)',\))re");
    if (app.exitStatus != 0 || !std::regex_search(app.out, m, path)) return "";
    RunResult file = Bus({"--dest", "org.ayatana.bamf", "--object-path", m[1], "--method",
                          "org.ayatana.bamf.application.DesktopFile"});
    static const std::regex name(R"re(\('([^']*)',\))re");
    if (file.exitStatus != 0 || !std::regex_search(file.out, m, name)) return "";
    return m[1];
  }

  // Keeps the order of the windows and holds "" for an unmatched one, so a comparison with the
  // expected list fails until every window is matched.
  std::vector<std::string> DesktopFilesOf(const std::vector<Window>& windows) const {
    std::vector<std::string> out;
    for (const Window& w : windows) out.push_back(DesktopFileOf(w));
    return out;
  }

  const std::string dataHome_ = home_ + "/.local/share";
  std::vector<pid_t> helpers_;
};

TEST_F(DockGroupingBrowserTest, BamfMatchesEveryAccountWindowToItsBundlesEntry) {
  // Installed before the session starts, as bamf reads the menu at its start.
  const std::string mail = MakeApp("Mail", "com.velmorant.e2e.mail", "/mail");
  const std::string chat = MakeApp("Chat", "com.velmorant.e2e.chat", "/chat");
  StartDesktop();
  const std::string mailEntry = dataHome_ + "/applications/com.velmorant.e2e.mail.desktop";
  const std::string chatEntry = dataHome_ + "/applications/com.velmorant.e2e.chat.desktop";

  ASSERT_EQ(Open(mail).exitStatus, 0);
  // The first browser must have its window up before the second launch, or that launch might find
  // nothing running to hand off to.
  ASSERT_TRUE(PollUntil([&] { return WindowsTitled(PageServer::TitleFor("/mail")).size() == 1; },
                        30s));
  // The second account's window opens in the running browser (hand-off).
  ASSERT_EQ(Open(mail, {"--velmorant-account=Profile 2"}).exitStatus, 0);
  ASSERT_EQ(Open(chat).exitStatus, 0);
  std::vector<Window> mailWindows, chatWindows;
  // Exact counts are required, and the ASSERT also guards the chatWindows[0] access below.
  ASSERT_TRUE(PollUntil(
      [&] {
        mailWindows = WindowsTitled(PageServer::TitleFor("/mail"));
        chatWindows = WindowsTitled(PageServer::TitleFor("/chat"));
        return mailWindows.size() == 2 && chatWindows.size() == 1;
      },
      30s));
  for (const Window& w : mailWindows) EXPECT_EQ(w.resClass, "com.velmorant.e2e.mail");
  EXPECT_EQ(chatWindows[0].resClass, "com.velmorant.e2e.chat");

  std::vector<std::string> mailFiles, chatFiles;
  // Matching may lag behind the window's appearance, so it is polled. Three windows cost up to six
  // gdbus runs a pass, hence the longer 500ms interval.
  bool matched = PollUntil(
      [&] {
        mailFiles = DesktopFilesOf(mailWindows);
        chatFiles = DesktopFilesOf(chatWindows);
        return mailFiles == std::vector<std::string>{mailEntry, mailEntry} &&
               chatFiles == std::vector<std::string>{chatEntry};
      },
      30s, 500ms);
  EXPECT_TRUE(matched);
  // These repeat the polled condition on the last lists read, so a failure prints the paths bamf
  // gave.
  EXPECT_THAT(mailFiles, Each(mailEntry));
  EXPECT_THAT(chatFiles, ElementsAre(chatEntry));
}

}  // namespace
}  // namespace velmorant::testing
