// The private X server and session bus some benchmarks need.
#pragma once

#include <sys/types.h>

#include <string>

namespace velmorant::bench {

struct Service {
  pid_t pid = -1;
  std::string address;  // the display name, or the bus address
};

// Xvfb on a free display, without resets; pid -1 when it did not start.
Service StartXvfb();
// A private session bus (dbus-daemon --session --fork); pid -1 on failure.
Service StartSessionBus();

void Stop(const Service& service);

}  // namespace velmorant::bench
