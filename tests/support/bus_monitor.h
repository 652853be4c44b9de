// dbus-monitor on a test's bus, and the signals read back from what it wrote:
// what a dock or another client on the bus would see.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/notification_center.h"

namespace velmorant::testing {

using platform::kNotificationInterface;

class BusMonitor {
 public:
  // Records the signals of `interface` on the bus at `address` into `log`.
  BusMonitor(const std::string& address, const std::string& interface, const std::string& log);
  ~BusMonitor();
  BusMonitor(const BusMonitor&) = delete;
  BusMonitor& operator=(const BusMonitor&) = delete;

  // Whether it listens by the deadline: a monitor announces itself by losing
  // its own name.
  bool Ready(std::chrono::milliseconds deadline) const;
  std::string Text() const;  // what it has written so far

 private:
  std::string log_;
  pid_t pid_ = -1;
};

// A LauncherEntry Update signal, its values as dbus-monitor prints them.
struct LauncherUpdate {
  std::string appUri;
  std::string count;
  std::string visible;  // "true" or "false"
  bool operator==(const LauncherUpdate&) const = default;
};

// The LauncherEntry Update signals in dbus-monitor's output, in order.
std::vector<LauncherUpdate> LauncherUpdates(const std::string& monitorText);

// The "count" of every notification named `name` in dbus-monitor's output,
// in order.
std::vector<int64_t> NotifiedCounts(const std::string& monitorText, const std::string& name);

}  // namespace velmorant::testing
