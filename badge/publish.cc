#include "badge/publish.h"

#include "common/badge_protocol.h"
#include "platform/notification_center.h"
#include "platform/pref_store.h"

namespace velmorant::badge {

std::optional<std::string> PublishCount(const std::string& bundleId, int64_t count) {
  platform::AppPreferences prefs(bundleId);
  prefs.SetValue(kPreferenceKey, count);
  if (prefs.Synchronize() == platform::SyncResult::kFileLeftUnreadable) return prefs.path();

  // Distributed notifications on the desktop bus have no delivery suspension
  // to override; flushing the signal to the bus before exiting is all that
  // "deliver immediately" can mean here.
  const std::string notificationName = kNotificationPrefix + bundleId;
  platform::PostDistributedNotification(notificationName, {{kUserInfoCountKey, count}},
                                        kDockHostBusName);
  return std::nullopt;
}

}  // namespace velmorant::badge
