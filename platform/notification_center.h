// Notifications between the processes of the user's session, carried as a
// D-Bus signal on the session bus (the names below), body (s name, a{sv}
// userInfo). Observers match on the name (arg0).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

namespace velmorant::platform {

inline constexpr char kNotificationPath[] = "/com/velmorant/DistributedNotificationCenter";
inline constexpr char kNotificationInterface[] = "com.velmorant.DistributedNotificationCenter";
inline constexpr char kNotificationMember[] = "Notification";

using NotificationValue = std::variant<int64_t, double, bool, std::string>;
using NotificationUserInfo = std::map<std::string, NotificationValue>;

struct Notification {
  std::string name;
  // Entries of other D-Bus types than those of NotificationValue are left out.
  NotificationUserInfo userInfo;
};

// Posts `name` to every observer of the session and returns once the signal
// has been handed to the bus. Fails silently when there is no session bus or
// when `name` or a key is not UTF-8 (D-Bus carries nothing else).
//
// A non-empty `startService` is a bus name whose service the bus is then asked
// to start when nothing holds the name (D-Bus activation): an observer that
// runs on demand, and reads on starting what the notification announced. The
// request waits for no answer, so it costs no round trip; a bus that cannot
// start the service drops it.
void PostDistributedNotification(std::string_view name, const NotificationUserInfo& userInfo,
                                 std::string_view startService = {});

// Observes the notifications named `name`, from any sender, until destroyed.
// The bus knows of the registration when the constructor returns. `callback`
// runs on the thread-default GLib main context of the constructing thread, and
// never after the destructor has run.
class NotificationObserver {
 public:
  using Callback = std::function<void(const Notification&)>;

  NotificationObserver(std::string_view name, Callback callback);
  ~NotificationObserver();
  NotificationObserver(const NotificationObserver&) = delete;
  NotificationObserver& operator=(const NotificationObserver&) = delete;

  // False when there was no session bus or `name` cannot travel over D-Bus.
  bool active() const { return subscription_ != 0; }

 private:
  struct Bus;
  std::unique_ptr<Bus> bus_;
  unsigned subscription_ = 0;
  std::string matchRule_;
};

}  // namespace velmorant::platform
