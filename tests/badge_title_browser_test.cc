// An app made with --badge shows its page title's unread count as its badge:
// the extension the bundle carries hands the title to the badge host, which
// stores and announces the count as countwire does. Remote control stays off.
#include <signal.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/badge_protocol.h"
#include "common/profile_layout.h"
#include "platform/pref_store.h"
#include "tests/support/browser_fixture.h"
#include "tests/support/bus_monitor.h"

namespace velmorant::testing {
namespace {

namespace layout = ::velmorant::profile;

constexpr char kBundleId[] = "com.velmorant.e2e";

class BadgeTitleBrowserTest : public BrowserTest {
 protected:
  // Records the session's notifications into `log`.
  void Monitor(const std::string& log) {
    monitor_.emplace(bus_.address(), kNotificationInterface, log);
    ASSERT_TRUE(monitor_->Ready(10s));
  }

  // The counts of the badge notifications for kBundleId so far.
  std::vector<int64_t> NotifiedCounts() const {
    return testing::NotifiedCounts(monitor_->Text(),
                                   std::string(badge::kNotificationPrefix) + kBundleId);
  }

  std::optional<BusMonitor> monitor_;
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

  std::vector<int64_t> counts;
  EXPECT_TRUE(PollUntil([&] {
    counts = NotifiedCounts();
    return counts.size() >= 2 && counts[counts.size() - 2] == 3 && counts.back() == 0;
  }, 60s)) << ::testing::PrintToString(counts) << "\n" << ReadFile(log);

  const auto stored =
      platform::AppPreferences(kBundleId, home_).CopyValue(badge::kPreferenceKey);
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(std::get<int64_t>(*stored), 0);

  // No DevTools port: nothing else on the machine can drive this browser.
  EXPECT_FALSE(Exists(profile_ + "/" + layout::kDevToolsPortFile));
  for (const ProcessInfo& p : ProfileProcesses())
    for (const std::string& arg : p.argv)
      EXPECT_EQ(arg.find("--remote-debugging"), std::string::npos) << arg;
}

}  // namespace
}  // namespace velmorant::testing
