// An app made with --badge shows its page title's unread count as its badge:
// the extension the bundle carries hands the title to the badge host, which
// stores and announces the count as countwire does. Remote control stays off.
#include <signal.h>

#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/shell_quote.h"
#include "platform/pref_store.h"
#include "tests/e2e/browser_fixture.h"

namespace velmorant::testing {
namespace {

constexpr char kBundleId[] = "com.velmorant.e2e";

// The counts of the badge notifications for kBundleId in dbus-monitor's output.
std::vector<std::string> NotifiedCounts(const std::string& monitorLog) {
  static const std::regex notification(
      "member=Notification\\n"
      "\\s*string \"com\\.velmorant\\.badgeUpdate\\.com\\.velmorant\\.e2e\"\\n"
      "\\s*array \\[\\n"
      "\\s*dict entry\\(\\n\\s*string \"count\"\\n\\s*variant\\s+int64 (-?\\d+)\\n");
  std::vector<std::string> out;
  const std::string text = ReadFile(monitorLog);
  for (std::sregex_iterator it(text.begin(), text.end(), notification), end; it != end; ++it)
    out.push_back((*it)[1]);
  return out;
}

class BadgeTitleBrowserTest : public BrowserTest {
 protected:
  void TearDown() override {
    BrowserTest::TearDown();
    if (monitor_ > 0) ::kill(monitor_, SIGTERM);
  }

  // Records the session's notifications into `log`.
  void Monitor(const std::string& log) {
    const std::string command =
        "exec /usr/bin/dbus-monitor --address " + ShellQuote(bus_.address()) +
        " \"type='signal',interface='com.velmorant.DistributedNotificationCenter'\" >" +
        ShellQuote(log) + " 2>&1";
    monitor_ = Start({"/bin/sh", "-c", command});
    ASSERT_TRUE(PollUntil([&] { return !ReadFile(log).empty(); }, 10s, 50ms));
  }

  pid_t monitor_ = -1;
};

TEST_F(BadgeTitleBrowserTest, TitleCountIsPublishedThenClearedWithoutRemoteControl) {
  // The page shows three unread messages, then reads them.
  server_.SetPage("/app",
                  "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>(3) Inbox</title>"
                  "</head><body><script>setTimeout(() => { document.title = 'Inbox'; }, 1500);"
                  "</script></body></html>");
  BuildBundle(QuadrantPng(256, 256), "{}", {"--badge"});
  const std::string log = tmp_ / "monitor.log";
  Monitor(log);

  ASSERT_EQ(Launch().exitStatus, 0) << LaunchLog();
  ASSERT_NE(WaitForBrowser(), 0) << LaunchLog();

  std::vector<std::string> counts;
  EXPECT_TRUE(PollUntil([&] {
    counts = NotifiedCounts(log);
    return counts.size() >= 2 && counts[counts.size() - 2] == "3" && counts.back() == "0";
  }, 60s)) << ::testing::PrintToString(counts) << "\n" << ReadFile(log);

  const auto stored =
      platform::AppPreferences(kBundleId, home_).CopyValue("badgeCount");
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(std::get<int64_t>(*stored), 0);

  // No DevTools port: nothing else on the machine can drive this browser.
  EXPECT_FALSE(Exists(profile_ + "/DevToolsActivePort"));
  for (const ProcessInfo& p : ProfileProcesses())
    for (const std::string& arg : p.argv)
      EXPECT_EQ(arg.find("--remote-debugging"), std::string::npos) << arg;
}

}  // namespace
}  // namespace velmorant::testing
