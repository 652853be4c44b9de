/*
 * Runs the plug-in against counts written to the preference store and notifications posted on the
 * bus, and compares the labels that reach a recording tile. A fresh identifier, used as both
 * preference domain and notification suffix, keeps one case's count out of the next. Tests about
 * notifications set a one-hour poll, so that no tick can stand in for one; tests about ticks poll
 * every 20 or 50 ms. Where nothing may change, the test gives late events time to arrive before it
 * checks the whole label list.
 */
#include "dockplugin/badge_tile_plugin.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "common/badge_protocol.h"
#include "platform/notification_center.h"
#include "platform/pref_store.h"
#include "tests/support/session_bus.h"
#include "tests/support/test_support.h"

namespace velmorant::dockplugin {
namespace {

using platform::PrefValue;
using std::chrono::milliseconds;
using velmorant::testing::RunMainContextUntil;
using velmorant::testing::SettleNotifications;

// GoogleTest owns both environments, sets them up in the order registered here and tears them down
// in reverse.
const auto* const kHome = ::testing::AddGlobalTestEnvironment(new velmorant::testing::PrivateHome);
const auto* const kBus =
    ::testing::AddGlobalTestEnvironment(new velmorant::testing::PrivateSessionBus);

// Records every label the plug-in sets.
struct RecordingTile {
  std::vector<std::optional<std::string>> labels;
  // The plug-in copies this struct but keeps `this` as its context, so a RecordingTile must stay
  // in place and outlive the plug-in; the tests declare it first.
  VelmorantDockTile tile{this, [](void* self, const char* label) {
                           static_cast<RecordingTile*>(self)->labels.push_back(
                               label ? std::optional<std::string>(label) : std::nullopt);
                         }};
  // "(unset)" means no call yet, as distinct from nullopt, a call that cleared the badge.
  std::optional<std::string> last() const { return labels.empty() ? "(unset)" : labels.back(); }
};

// A fresh domain for each test, so that tests never see each other's counts.
std::string UniqueBundleId() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  // The test name alone would repeat where one test asks for several identifiers, as the label
  // cases do.
  static int serial = 0;
  return std::string("test.") + info->name() + "." + std::to_string(++serial);
}

void Store(const std::string& bundleId, PrefValue value) {
  platform::AppPreferences prefs(bundleId);
  prefs.SetValue(badge::kPreferenceKey, std::move(value));
  // A failed ASSERT leaves only this function; the calling test runs on.
  ASSERT_EQ(prefs.Synchronize(), platform::SyncResult::kStored);
}

void Notify(const std::string& bundleId, int64_t count) {
  platform::PostDistributedNotification(badge::kNotificationPrefix + bundleId,
                                        {{badge::kUserInfoCountKey, count}});
}

// Long enough that only notifications can explain a change.
constexpr milliseconds kNoPoll = std::chrono::hours(1);

// Runs the main context until a plug-in of its own, polling as often as
// `poll`, has ticked `ticks` times: timers started earlier with that period
// have then fired as often, however slowly the machine runs.
void RunTicks(const std::string& bundleId, milliseconds poll, size_t ticks) {
  RecordingTile witness;
  BadgeTilePlugin plugin({bundleId, poll});
  plugin.setDockTile(&witness.tile);
  // The first label comes from setDockTile itself, not from a tick, so 5 ticks mean waiting for 6
  // labels.
  EXPECT_TRUE(RunMainContextUntil([&] { return witness.labels.size() > ticks; }));
}

struct LabelCase {
  std::optional<PrefValue> stored;
  std::optional<std::string> label;
};

TEST(BadgeTilePluginTest, LabelFollowsTheStoredCount) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<LabelCase> cases = {
      {std::nullopt, std::nullopt},
      {PrefValue(int64_t{3}), "3"},
      {PrefValue(int64_t{150}), "150"},
      {PrefValue(int64_t{1}), "1"},
      {PrefValue(int64_t{0}), std::nullopt},
      {PrefValue(int64_t{-2}), std::nullopt},
      {PrefValue(std::numeric_limits<int64_t>::max()), "9223372036854775807"},
      {PrefValue(std::numeric_limits<uint64_t>::max()), "18446744073709551615"},
      {PrefValue(2.9), "2"},
      {PrefValue(0.5), std::nullopt},
      {PrefValue(-0.5), std::nullopt},
      {PrefValue(1e20), "100000000000000000000"},
      {PrefValue(inf), std::nullopt},
      {PrefValue(std::nan("")), std::nullopt},
      {PrefValue(std::string("5")), std::nullopt},
      {PrefValue(true), std::nullopt},
  };
  for (const LabelCase& c : cases) {
    std::string id = UniqueBundleId();
    SCOPED_TRACE(id);
    if (c.stored) Store(id, *c.stored);
    RecordingTile tile;
    BadgeTilePlugin plugin({id});
    plugin.setDockTile(&tile.tile);
    // Exactly one label: setDockTile updates once before it returns, and the default 10 s poll is
    // not yet due.
    EXPECT_EQ(tile.labels, std::vector<std::optional<std::string>>{c.label});
  }
}

TEST(BadgeTilePluginTest, ANotificationRereadsTheStoredCount) {
  std::string id = UniqueBundleId();
  Store(id, int64_t{3});
  RecordingTile tile;
  BadgeTilePlugin plugin({id, kNoPoll});
  plugin.setDockTile(&tile.tile);
  ASSERT_EQ(tile.last(), "3");

  // Store comes before Notify because the wake-up makes the plug-in read the store; with no poll
  // to help, reading too early would leave "3" showing.
  Store(id, int64_t{4});
  Notify(id, 99);  // the count it carries is not the truth
  EXPECT_TRUE(RunMainContextUntil([&] { return tile.last() == "4"; }));
  Store(id, int64_t{0});
  Notify(id, 0);
  EXPECT_TRUE(RunMainContextUntil([&] { return tile.last() == std::nullopt; }));
}

TEST(BadgeTilePluginTest, NotificationsForOtherIdentifiersChangeNothing) {
  std::string id = UniqueBundleId();
  Store(id, int64_t{1});
  RecordingTile tile;
  BadgeTilePlugin plugin({id, kNoPoll});
  plugin.setDockTile(&tile.tile);

  Store(id, int64_t{5});
  Notify(id + "2", 5);
  // One identifier is a character longer and one a character shorter, so matching by prefix in
  // either direction would re-read the count and add a "5".
  Notify(id.substr(0, id.size() - 1), 5);
  platform::PostDistributedNotification(id, {});  // no prefix
  ASSERT_TRUE(SettleNotifications());
  EXPECT_EQ(tile.labels, std::vector<std::optional<std::string>>{"1"});
}

TEST(BadgeTilePluginTest, ACountStoredWithoutNotificationShowsAtTheNextTick) {
  std::string id = UniqueBundleId();
  RecordingTile tile;
  BadgeTilePlugin plugin({id, milliseconds(50)});
  plugin.setDockTile(&tile.tile);
  ASSERT_EQ(tile.last(), std::nullopt);

  Store(id, int64_t{7});
  EXPECT_TRUE(RunMainContextUntil([&] { return tile.last() == "7"; }));
}

TEST(BadgeTilePluginTest, WithoutATileNothingChanges) {
  std::string id = UniqueBundleId();
  RecordingTile tile;
  BadgeTilePlugin plugin({id, milliseconds(20)});
  plugin.setDockTile(&tile.tile);
  // This drops the tile but restarts the timer and keeps the observer, so updates still run and
  // must stop at the missing tile.
  plugin.setDockTile(nullptr);

  Store(id, int64_t{8});
  Notify(id, 8);
  ASSERT_TRUE(SettleNotifications());
  RunTicks(id, milliseconds(20), 5);
  EXPECT_EQ(tile.labels, std::vector<std::optional<std::string>>{std::nullopt});
}

TEST(BadgeTilePluginTest, ARepeatedSetDockTileKeepsOneRegistration) {
  std::string id = UniqueBundleId();
  RecordingTile first;
  RecordingTile second;
  BadgeTilePlugin plugin({id, kNoPoll});
  plugin.setDockTile(&first.tile);
  plugin.setDockTile(&second.tile);
  plugin.setDockTile(&second.tile);

  Store(id, int64_t{2});
  Notify(id, 2);
  ASSERT_TRUE(SettleNotifications());
  EXPECT_EQ(first.labels.size(), 1u);
  // Two empty labels come from the two setDockTile calls and one "2" from the notification; a
  // second registration would add another "2".
  EXPECT_EQ(second.labels,
            (std::vector<std::optional<std::string>>{std::nullopt, std::nullopt, "2"}));
}

TEST(BadgeTilePluginTest, NothingArrivesAfterDestruction) {
  std::string id = UniqueBundleId();
  RecordingTile tile;
  auto plugin = std::make_unique<BadgeTilePlugin>(BadgeTilePlugin::Settings{id, milliseconds(20)});
  plugin->setDockTile(&tile.tile);
  plugin->setDockTile(&tile.tile);  // an earlier timer as well as the newest
  Store(id, int64_t{9});
  Notify(id, 9);
  // Destroyed before the main context runs again, with a notification just posted and a timer
  // pending.
  plugin.reset();

  ASSERT_TRUE(SettleNotifications());
  RunTicks(id, milliseconds(20), 5);
  EXPECT_EQ(tile.labels, (std::vector<std::optional<std::string>>{std::nullopt, std::nullopt}));
}

}  // namespace
}  // namespace velmorant::dockplugin
