// For tests of code that talks over the session bus: a private bus for the
// whole test program, and running the GLib main context until something holds.
#pragma once

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "platform/notification_center.h"
#include "tests/support/test_support.h"

namespace velmorant::testing {

// Starts a private session bus before the first test and stops it after the
// last; meanwhile DBUS_SESSION_BUS_ADDRESS names it, for children too.
// Register it with ::testing::AddGlobalTestEnvironment(new PrivateSessionBus).
// A temporary $HOME for the preference store, set once, before the bus
// starts its threads.
class PrivateHome : public ::testing::Environment {
 public:
  void SetUp() override { ::setenv("HOME", home_.path().c_str(), 1); }

 private:
  TempDir home_;
};

class PrivateSessionBus : public ::testing::Environment {
 public:
  void SetUp() override {
    bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(bus_);
  }
  void TearDown() override {
    g_test_dbus_down(bus_);
    g_object_unref(bus_);
  }

 private:
  GTestDBus* bus_ = nullptr;
};

// Dispatches whatever is due on the thread-default main context until
// `condition` holds or `deadline` passes; returns the final `condition`.
inline bool RunMainContextUntil(const std::function<bool()>& condition,
                                std::chrono::milliseconds deadline = std::chrono::seconds(10)) {
  GMainContext* context = g_main_context_get_thread_default();
  auto end = std::chrono::steady_clock::now() + deadline;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    while (g_main_context_iteration(context, FALSE)) {
    }
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Dispatches whatever falls due on the thread-default main context for `span`.
inline void RunMainContextFor(std::chrono::milliseconds span) {
  auto end = std::chrono::steady_clock::now() + span;
  RunMainContextUntil([end] { return std::chrono::steady_clock::now() >= end; }, span * 2);
}

// Posts a notification of its own and waits for it: by then every notification
// this process posted earlier has been delivered and dispatched.
inline bool SettleNotifications() {
  bool seen = false;
  platform::NotificationObserver marker("test.settle", [&seen](const platform::Notification&) {
    seen = true;
  });
  platform::PostDistributedNotification("test.settle", {});
  return marker.active() && RunMainContextUntil([&seen] { return seen; });
}

}  // namespace velmorant::testing
