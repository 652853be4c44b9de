// For tests of code that talks over the session bus: a private bus for the
// whole test program, and running the GLib main context until something holds.
#pragma once

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "tests/support/test_support.h"

namespace velmorant::testing {

// A temporary $HOME for the preference store, set once, before the bus
// starts its threads.
class PrivateHome : public ::testing::Environment {
 public:
  void SetUp() override;

 private:
  TempDir home_;
};

// Starts a private session bus before the first test and stops it after the
// last; meanwhile DBUS_SESSION_BUS_ADDRESS names it, for children too.
// Register it with ::testing::AddGlobalTestEnvironment(new PrivateSessionBus).
class PrivateSessionBus : public ::testing::Environment {
 public:
  void SetUp() override;
  void TearDown() override;

 private:
  GTestDBus* bus_ = nullptr;
};

// Dispatches whatever is due on the thread-default main context until
// `condition` holds or `deadline` passes; returns the final `condition`.
bool RunMainContextUntil(const std::function<bool()>& condition,
                         std::chrono::milliseconds deadline = std::chrono::seconds(10));

// Dispatches whatever falls due on the thread-default main context for `span`.
void RunMainContextFor(std::chrono::milliseconds span);

// Posts a notification of its own and waits for it: by then every notification
// this process posted earlier has been delivered and dispatched.
bool SettleNotifications();

}  // namespace velmorant::testing
