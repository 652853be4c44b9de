// A dbus-daemon of the test's own, stopped when the test ends.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <map>
#include <string>

#include "tests/support/test_support.h"

namespace velmorant::testing {

class PrivateBus {
 public:
  // The session configuration, or `configFile`; `env` changes the bus's own
  // environment, which the services it starts inherit.
  explicit PrivateBus(const std::string& configFile = "",
                      const std::map<std::string, std::string>& env = {}) {
    RunOptions options;
    options.env = env;
    RunResult r = Run({"/usr/bin/dbus-daemon",
                       configFile.empty() ? "--session" : "--config-file=" + configFile, "--fork",
                       "--print-address=1", "--print-pid=1"},
                      options);
    const size_t newline = r.out.find('\n');
    if (r.exitStatus != 0 || newline == std::string::npos) return;
    address_ = r.out.substr(0, newline);
    pid_ = std::stoi(r.out.substr(newline + 1));
  }
  ~PrivateBus() {
    if (pid_ > 0) ::kill(pid_, SIGTERM);
  }
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  const std::string& address() const { return address_; }

 private:
  std::string address_;
  pid_t pid_ = -1;
};

}  // namespace velmorant::testing
