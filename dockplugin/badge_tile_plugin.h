// The Dock tile badge plug-in: shows the count an app published (see
// common/badge_protocol.h) as the badge of the app's Dock tile. It re-reads the
// count on each badge update notification and on a poll timer, so a missed
// notification only delays the badge.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "common/dock_tile_plugin_abi.h"

struct _GSource;

namespace velmorant::platform {
class NotificationObserver;
struct Notification;
}  // namespace velmorant::platform

namespace velmorant::dockplugin {

class BadgeTilePlugin {
 public:
  static constexpr std::chrono::milliseconds kPollInterval{10000};

  struct Settings {
    std::string bundleId;  // preference domain and notification suffix
    std::chrono::milliseconds pollInterval = kPollInterval;  // shorter only in tests
  };

  // The app's bundle identifier from the plug-in bundle that holds this code.
  BadgeTilePlugin();
  explicit BadgeTilePlugin(Settings settings);
  ~BadgeTilePlugin();
  BadgeTilePlugin(const BadgeTilePlugin&) = delete;
  BadgeTilePlugin& operator=(const BadgeTilePlugin&) = delete;

  // Shows the current count on `tile` (null: no tile) and keeps it following
  // the count. Called again, it keeps the one notification registration and
  // replaces the poll timer, so each update still happens once.
  void setDockTile(const VelmorantDockTile* tile);
  void onBadgeUpdate(const platform::Notification& notification);
  void updateBadge();

  const std::string& bundleId() const { return settings_.bundleId; }

 private:
  struct WeakRef;

  void startPollTimer();
  void stopPollTimer();

  const Settings settings_;
  std::optional<VelmorantDockTile> dockTile_;
  _GSource* pollTimer_ = nullptr;  // the newest timer
  std::shared_ptr<WeakRef> self_;  // what the timer holds instead of this
  std::unique_ptr<platform::NotificationObserver> observer_;
};

}  // namespace velmorant::dockplugin
