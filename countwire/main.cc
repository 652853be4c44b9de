// countwire <count> <bundleId>: publishes an app's badge count. The count is
// stored as the preference the Dock tile plug-in reads, then a notification
// wakes the plug-in so it re-reads it at once.
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/badge_protocol.h"
#include "common/int_parse.h"
#include "platform/notification_center.h"
#include "platform/pref_store.h"

namespace {

constexpr char kUsage[] = "Usage: countwire <count> <bundleId>\n";

int Usage() {
  ssize_t ignored = ::write(STDERR_FILENO, kUsage, sizeof kUsage - 1);
  (void)ignored;
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace velmorant;
  if (argc < 3) return Usage();
  const std::string_view countText = argv[1];
  if (countText.empty()) return Usage();
  const std::optional<int64_t> count = ParseInt64(countText);
  if (!count) return Usage();
  const std::string bundleId = argv[2];

  // A count that cannot be stored or posted is picked up, or not, by the
  // plug-in's next poll. A domain file that cannot be read whole is the
  // exception: it is left alone rather than replaced by the count alone, and
  // as no badge can follow until someone mends it, that ends with status 1.
  platform::AppPreferences prefs(bundleId);
  prefs.SetValue(badge::kPreferenceKey, *count);
  if (prefs.Synchronize() == platform::SyncResult::kFileLeftUnreadable) {
    const std::string message =
        "countwire: " + prefs.path() + " cannot be read whole; left as it is, count not stored\n";
    ssize_t ignored = ::write(STDERR_FILENO, message.data(), message.size());
    (void)ignored;
    return 1;
  }

  // Distributed notifications on the desktop bus have no delivery suspension
  // to override; flushing the signal to the bus before exiting is all that
  // "deliver immediately" can mean here.
  const std::string notificationName = badge::kNotificationPrefix + bundleId;
  platform::PostDistributedNotification(notificationName, {{badge::kUserInfoCountKey, *count}});
  return 0;
}
