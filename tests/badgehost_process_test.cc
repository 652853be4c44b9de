// badgehost as the browser runs it: a link in a bundle's Resources, beside
// launcher.json, fed length-prefixed messages on standard input.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/badge_protocol.h"
#include "tests/support/bus_monitor.h"
#include "tests/support/default_browser.h"
#include "tests/support/private_bus.h"
#include "tests/support/process.h"
#include "tests/support/test_support.h"

namespace velmorant::testing {
namespace {

namespace fs = std::filesystem;

std::string Framed(const std::string& body) {
  const uint32_t length = static_cast<uint32_t>(body.size());
  return std::string(reinterpret_cast<const char*>(&length), sizeof length) + body;
}

std::string OpenMessage(const std::string& url) { return Framed(R"({"open":")" + url + R"("})"); }

std::string TitleMessage(const std::string& title) {
  return Framed(R"({"title":")" + title + R"("})");
}

constexpr char kOrigin[] = "chrome-extension://abcdefghijklmnopabcdefghijklmnop/";

// Long enough that no held count falls due during a test, however slow the machine.
constexpr char kHourInterval[] = "--publish-interval-ms=3600000";

// How long any one step may show no progress before the test gives up.
constexpr auto kStall = std::chrono::seconds(60);


// The badge notifications posted on the bus, as dbus-monitor records them.
class NotificationMonitor {
 public:
  NotificationMonitor(const std::string& address, const std::string& log)
      : monitor_(address, kNotificationInterface, log) {}

  bool Ready() const { return monitor_.Ready(kStall); }

  // The "count" of every badge notification so far, in order.
  std::vector<int64_t> Counts() const {
    return NotifiedCounts(monitor_.Text(),
                          std::string(badge::kNotificationPrefix) + "com.example.mail");
  }

  // Waits until the last notification carries `count`; then every earlier
  // one has been recorded too.
  std::vector<int64_t> CountsEndingWith(int64_t count) const {
    WaitUntil([&] {
      const std::vector<int64_t> counts = Counts();
      return !counts.empty() && counts.back() == count;
    }, kStall);
    return Counts();
  }

 private:
  BusMonitor monitor_;
};

// A host the test talks to as the browser does, one message at a time.
class RunningHost {
 public:
  RunningHost(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env) {
    ::signal(SIGPIPE, SIG_IGN);  // a host that ended fails the write instead
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
    pid_ = StartWith(argv, env, [&] {
      if (::dup2(in[0], STDIN_FILENO) < 0 || ::dup2(out[1], STDOUT_FILENO) < 0) ::_exit(126);
    });
    ::close(in[0]);
    ::close(out[1]);
    toHost_ = in[1];
    fromHost_ = out[0];
  }
  ~RunningHost() {
    CloseInput();
    if (fromHost_ >= 0) ::close(fromHost_);
    if (pid_ > 0) {
      testing::KillAndReap(pid_);
    }
  }

  // Sends one title and returns the host's answer to it.
  std::string Ask(const std::string& title) {
    const std::string message = TitleMessage(title);
    if (::write(toHost_, message.data(), message.size()) != static_cast<ssize_t>(message.size()))
      return "";
    std::string answer;
    char buffer[64];
    struct pollfd p = {fromHost_, POLLIN, 0};
    while (answer.size() < Framed("{}").size() &&
           ::poll(&p, 1, static_cast<int>(std::chrono::milliseconds(kStall).count())) > 0) {
      const ssize_t n = ::read(fromHost_, buffer, Framed("{}").size() - answer.size());
      if (n <= 0) break;
      answer.append(buffer, static_cast<size_t>(n));
    }
    return answer;
  }

  bool Alive() const { return ProcessAlive(pid_); }

  // Ends the host's input as the browser does when the port closes; its exit status.
  std::optional<int> End() {
    CloseInput();
    const std::optional<int> status = WaitForExitWithin(pid_, kStall);
    if (status) pid_ = -1;
    return status;
  }

 private:
  void CloseInput() {
    if (toHost_ >= 0) ::close(toHost_);
    toHost_ = -1;
  }

  pid_t pid_ = -1;
  int toHost_ = -1;
  int fromHost_ = -1;
};

class BadgeHostTest : public ::testing::Test {
 protected:
  // A bundle's Resources with the host linked in; `config` is its launcher.json.
  std::string Host(const std::string& config) {
    const std::string resources = tmp_ / "X.app/Contents/Resources";
    fs::create_directories(resources);
    fs::create_directories(home_);
    WriteFile(resources + "/launcher.json", config);
    if (!Exists(resources + "/badgehost")) fs::create_symlink(BinPath("badgehost"), resources + "/badgehost");
    return resources + "/badgehost";
  }

  RunResult Feed(const std::string& host, const std::string& input,
                 const std::vector<std::string>& switches = {},
                 const std::string& bus = "disabled:",
                 const std::map<std::string, std::string>& moreEnv = {}) {
    RunOptions o;
    o.env = Environment(bus);
    o.env.insert(moreEnv.begin(), moreEnv.end());
    o.stdinText = input;
    std::vector<std::string> argv = {host};
    argv.insert(argv.end(), switches.begin(), switches.end());
    argv.push_back(kOrigin);
    return velmorant::testing::Run(argv, o);
  }

  std::map<std::string, std::string> Environment(const std::string& bus) const {
    return {{"HOME", home_}, {"DBUS_SESSION_BUS_ADDRESS", bus}};
  }

  // Whether anything was stored for the app.
  bool Stored() const { return Exists(StoreFile()); }

  // The count in the app's badge store, read by a program of its own.
  std::string StoredCount() const {
    RunResult r = velmorant::testing::Run(
        {"/usr/bin/python3", "-c",
         "import plistlib, sys\n"
         "print(plistlib.load(open(sys.argv[1], 'rb'))['badgeCount'], end='')",
         StoreFile()});
    return r.exitStatus == 0 ? r.out : "unreadable: " + r.err;
  }

  std::string StoreFile() const { return home_ + "/Library/Preferences/com.example.mail.plist"; }

  TempDir tmp_;
  const std::string home_ = tmp_ / "home";
};

constexpr char kBadgeConfig[] = R"({"BUNDLE_ID": "com.example.mail", "ENABLE_BADGE": true})";

TEST_F(BadgeHostTest, AnswersEachTitleAndEndsWithItsInput) {
  RunResult r = Feed(Host(kBadgeConfig), TitleMessage("(3) Inbox") + TitleMessage("Inbox"));
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.out, Framed("{}") + Framed("{}"));
  EXPECT_TRUE(Stored());
}

TEST_F(BadgeHostTest, RefusesWhatIsNotATitleMessage) {
  const std::string host = Host(kBadgeConfig);
  struct Case {
    std::string name;
    std::string input;
  } cases[] = {
      {"count instead of title", Framed(R"({"count":3})")},
      {"not JSON", Framed("(3) Inbox")},
      {"empty body", Framed("")},
      {"over the limit", std::string("\xff\xff\x00\x00", 4) + std::string(70000, ' ')},
      {"cut short", std::string("\x20\x00\x00\x00", 4) + R"({"title":)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult r = Feed(host, c.input);
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(Stored());
  }
  // A bad message after a good one ends the host; the good one was published.
  RunResult r = Feed(host, TitleMessage("(2) Chat") + Framed("[]"));
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(r.out, Framed("{}"));
  EXPECT_TRUE(Stored());
}

TEST_F(BadgeHostTest, DoesNothingForAppsWithoutBadges) {
  for (const std::string config :
       {R"({"BUNDLE_ID": "com.example.mail"})", R"({"BUNDLE_ID": "com.example.mail", "ENABLE_BADGE": false})",
        R"({"BUNDLE_ID": "com.example.mail", "ENABLE_BADGE": "true"})", R"({"ENABLE_BADGE": true})", "[]"}) {
    SCOPED_TRACE(config);
    RunResult r = Feed(Host(config), TitleMessage("(3) Inbox"));
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(Stored());
  }
}

TEST_F(BadgeHostTest, HandsAddressesOfOtherSitesToTheDefaultBrowserWithoutTheAppsIdentity) {
  const RecordingDefaultBrowser browser(tmp_ / "browser");
  std::map<std::string, std::string> env = browser.Environment();
  env["CHROME_DESKTOP"] = "com.example.mail.desktop";
  env["DISPLAY"] = ":0";
  const std::string links = R"({"BUNDLE_ID": "com.example.mail", "LINKS": "browser"})";

  // An app that keeps its links opens nothing, badge or not.
  for (const std::string config : {R"({"BUNDLE_ID": "com.example.mail", "ENABLE_BADGE": true})",
                                   R"({"BUNDLE_ID": "com.example.mail", "ENABLE_BADGE": true, "LINKS": "app"})"}) {
    RunResult r = Feed(Host(config), OpenMessage("https://kept.example/"), {}, "disabled:", env);
    EXPECT_EQ(r.exitStatus, 0) << config << r.err;
    EXPECT_EQ(r.out, Framed("{}")) << config;
  }
  // Addresses the host must not open are answered and dropped, titles too
  // when the app shows no badge.
  RunResult r = Feed(Host(links),
                     OpenMessage("file:///etc/passwd") + OpenMessage("https://news.example/a?b=c&d") +
                         TitleMessage("(3) Inbox") + OpenMessage("javascript:alert(1)") +
                         OpenMessage("--new-window") + OpenMessage("https://news.example/b"),
                     {}, "disabled:", env);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.out, Framed("{}") + Framed("{}") + Framed("{}") + Framed("{}") + Framed("{}") + Framed("{}"));
  EXPECT_FALSE(Stored());
  // Each opener runs on its own: in either order.
  ASSERT_TRUE(WaitUntil([&] { return browser.Opened().size() >= 2; }));
  std::vector<std::string> opened = browser.Opened();
  std::sort(opened.begin(), opened.end());
  EXPECT_EQ(opened, (std::vector<std::string>{"https://news.example/a?b=c&d", "https://news.example/b"}));
  const std::string started = browser.LastEnvironment();
  EXPECT_EQ(started.find("CHROME_DESKTOP="), std::string::npos) << started;
  EXPECT_NE(started.find("DISPLAY=:0"), std::string::npos) << started;
}

TEST_F(BadgeHostTest, RefusesABadPublishInterval) {
  const std::string host = Host(kBadgeConfig);
  for (const std::string value : {"", "x", "-1", "1.5"}) {
    RunResult r = Feed(host, TitleMessage("(3) Inbox"), {"--publish-interval-ms=" + value});
    EXPECT_EQ(r.exitStatus, 1) << value;
    EXPECT_NE(r.err.find("--publish-interval-ms takes a number of milliseconds"), std::string::npos)
        << r.err;
    EXPECT_FALSE(Stored());
  }
}

TEST_F(BadgeHostTest, AFloodOfTitlesGivesAFewPublicationsEndingWithTheLastCount) {
  PrivateBus bus;
  ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
  NotificationMonitor monitor(bus.address(), tmp_ / "monitor.log");
  ASSERT_TRUE(monitor.Ready());

  constexpr int kTitles = 3000;
  std::string input;
  for (int i = 0; i < kTitles; ++i) input += TitleMessage(i % 2 == 0 ? "(1) Inbox" : "(2) Inbox");
  RunResult r = Feed(Host(kBadgeConfig), input, {kHourInterval}, bus.address());
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  std::string answers;
  for (int i = 0; i < kTitles; ++i) answers += Framed("{}");
  EXPECT_EQ(r.out, answers);

  // The first change at once, then nothing until input ended, then the last.
  EXPECT_EQ(monitor.CountsEndingWith(2), (std::vector<int64_t>{1, 2}));
  EXPECT_EQ(StoredCount(), "2");
}

TEST_F(BadgeHostTest, AnswersAtOncePublishesAfterQuietAtOnceAndHeldCountsWhenDue) {
  PrivateBus bus;
  ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
  NotificationMonitor monitor(bus.address(), tmp_ / "monitor.log");
  ASSERT_TRUE(monitor.Ready());
  const std::string host = Host(kBadgeConfig);

  {
    SCOPED_TRACE("held for an hour");
    RunningHost running({host, kHourInterval, kOrigin}, Environment(bus.address()));
    EXPECT_EQ(running.Ask("(3) Inbox"), Framed("{}"));
    // Published while the page is still open, not at the end.
    EXPECT_EQ(monitor.CountsEndingWith(3), std::vector<int64_t>{3});
    EXPECT_TRUE(running.Alive());
    EXPECT_EQ(StoredCount(), "3");
    // Held counts are answered at once all the same.
    EXPECT_EQ(running.Ask("(4) Inbox"), Framed("{}"));
    EXPECT_EQ(running.Ask("(5) Inbox"), Framed("{}"));
    EXPECT_EQ(running.End(), 0);
    EXPECT_EQ(monitor.CountsEndingWith(5), (std::vector<int64_t>{3, 5}));
    EXPECT_EQ(StoredCount(), "5");
  }
  {
    SCOPED_TRACE("held for a moment");
    RunningHost running({host, "--publish-interval-ms=200", kOrigin}, Environment(bus.address()));
    EXPECT_EQ(running.Ask("Inbox"), Framed("{}"));
    EXPECT_EQ(running.Ask("(6) Inbox"), Framed("{}"));
    // Falls due with no further title, while the page stays open.
    EXPECT_EQ(monitor.CountsEndingWith(6).back(), 6);
    EXPECT_TRUE(running.Alive());
    EXPECT_EQ(StoredCount(), "6");
  }
}

}  // namespace
}  // namespace velmorant::testing
