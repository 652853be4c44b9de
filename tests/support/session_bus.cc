/*
 * Gives tests a private session bus and deadline-bound waits for GLib events. The waits share one
 * loop, RunMainContextUntil, which dispatches the thread-default context on the calling thread
 * between looks at the condition.
 */
#include "tests/support/session_bus.h"

#include <cstdlib>
#include <thread>

#include "platform/notification_center.h"

namespace velmorant::testing {

void PrivateHome::SetUp() { ::setenv("HOME", home_.path().c_str(), 1); }

void PrivateSessionBus::SetUp() {
  bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
  g_test_dbus_up(bus_);
}

void PrivateSessionBus::TearDown() {
  g_test_dbus_down(bus_);
  g_object_unref(bus_);
}

bool RunMainContextUntil(const std::function<bool()>& condition,
                         std::chrono::milliseconds deadline) {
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

void RunMainContextFor(std::chrono::milliseconds span) {
  auto end = std::chrono::steady_clock::now() + span;
  // The condition ends the run: a span of 50 ms stops at about 50, and the doubled deadline of 100
  // is only an upper bound.
  RunMainContextUntil([end] { return std::chrono::steady_clock::now() >= end; }, span * 2);
}

bool SettleNotifications() {
  bool seen = false;
  // Must be observing before the post below, or its own notification could be missed.
  platform::NotificationObserver marker("test.settle", [&seen](const platform::Notification&) {
    seen = true;
  });
  platform::PostDistributedNotification("test.settle", {});
  return marker.active() && RunMainContextUntil([&seen] { return seen; });
}

}  // namespace velmorant::testing
