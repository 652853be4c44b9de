/*
 * Sends notifications through a real session bus and checks what observers in the same process
 * receive. Callbacks run only while the GLib main context is iterated, so a test creates its
 * observer, posts, runs the context, and only then looks at its Recorder.
 */
#include "platform/notification_center.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/session_bus.h"

namespace velmorant::platform {
namespace {

// Initialising a namespace-scope variable registers the environment before the tests run; gtest
// takes ownership of the object.
const auto* const kBus =
    ::testing::AddGlobalTestEnvironment(new velmorant::testing::PrivateSessionBus);

using velmorant::testing::RunMainContextUntil;
using velmorant::testing::SettleNotifications;

// The callback captures this, so a Recorder must stay at its address and outlive its observer. The
// tests declare it first, which makes it the last to be destroyed.
struct Recorder {
  std::vector<Notification> received;
  NotificationObserver::Callback callback() {
    return [this](const Notification& n) { received.push_back(n); };
  }
};

TEST(NotificationCenterTest, ObserverGetsNameAndUserInfo) {
  Recorder recorder;
  NotificationObserver observer("com.velmorant.badgeUpdate.B", recorder.callback());
  ASSERT_TRUE(observer.active());
  // One entry for each alternative of NotificationValue. Comparing variants also compares which
  // alternative is held, so the types must survive the trip too.
  const NotificationUserInfo info = {{"count", int64_t{-9}},
                                     {"ratio", 2.5},
                                     {"flag", true},
                                     {"text", std::string("héllo")}};
  PostDistributedNotification("com.velmorant.badgeUpdate.B", info);
  ASSERT_TRUE(RunMainContextUntil([&] { return !recorder.received.empty(); }));
  EXPECT_EQ(recorder.received[0].name, "com.velmorant.badgeUpdate.B");
  EXPECT_EQ(recorder.received[0].userInfo, info);
}

TEST(NotificationCenterTest, ObserversSeeOnlyTheirOwnName) {
  // Some names are prefixes of others, and one holds an apostrophe, which has to be quoted in the
  // match rule.
  const std::vector<std::string> names = {"com.velmorant.badgeUpdate.B",
                                          "com.velmorant.badgeUpdate.B2",
                                          "com.velmorant.badgeUpdate.",
                                          "it's",
                                          "it"};
  // Sized once up front: growing the vector later would move the recorders away from the addresses
  // the callbacks hold.
  std::vector<Recorder> recorders(names.size());
  std::vector<std::unique_ptr<NotificationObserver>> observers;
  for (size_t i = 0; i < names.size(); ++i) {
    observers.push_back(
        std::make_unique<NotificationObserver>(names[i], recorders[i].callback()));
    ASSERT_TRUE(observers.back()->active()) << names[i];
  }
  for (const std::string& name : names) PostDistributedNotification(name, {});
  ASSERT_TRUE(SettleNotifications());
  for (size_t i = 0; i < names.size(); ++i) {
    ASSERT_EQ(recorders[i].received.size(), 1u) << names[i];
    EXPECT_EQ(recorders[i].received[0].name, names[i]);
  }
}

TEST(NotificationCenterTest, NothingArrivesAfterTheObserverEnds) {
  Recorder recorder;
  auto observer = std::make_unique<NotificationObserver>("test.gone", recorder.callback());
  PostDistributedNotification("test.gone", {});
  // Delivered to this process but not yet dispatched when the observer ends.
  observer.reset();
  ASSERT_TRUE(SettleNotifications());
  EXPECT_TRUE(recorder.received.empty());
}

TEST(NotificationCenterTest, NamesD_BusCannotCarryAreDroppedQuietly) {
  const std::string invalid = "bad\xff";
  Recorder recorder;
  NotificationObserver observer(invalid, recorder.callback());
  // The constructor returns before it subscribes, so the observer stays inactive.
  EXPECT_FALSE(observer.active());
  PostDistributedNotification(invalid, {});
  PostDistributedNotification("test.ok", {{"bad\xfekey", int64_t{1}}});
  ASSERT_TRUE(SettleNotifications());
  EXPECT_TRUE(recorder.received.empty());
}

}  // namespace
}  // namespace velmorant::platform
