/*
 * Starts a dbus-daemon that forks into the background, and reads its address and then its pid from
 * the two lines it prints. The destructor signals that pid, as the daemon is not a direct child.
 */
#include "tests/support/private_bus.h"

#include <signal.h>

#include "tests/support/process.h"

namespace velmorant::testing {

PrivateBus::PrivateBus(const std::string& configFile,
                       const std::map<std::string, std::string>& env) {
  RunOptions options;
  options.env = env;
  RunResult r = Run({"/usr/bin/dbus-daemon",
                     configFile.empty() ? "--session" : "--config-file=" + configFile, "--fork",
                     "--print-address=1", "--print-pid=1"},
                    options);
  const size_t newline = r.out.find('\n');
  // Leaves pid_ at -1, so ok() is false and the destructor signals nothing.
  if (r.exitStatus != 0 || newline == std::string::npos) return;
  address_ = r.out.substr(0, newline);
  pid_ = std::stoi(r.out.substr(newline + 1));
}

PrivateBus::~PrivateBus() {
  if (pid_ > 0) ::kill(pid_, SIGTERM);
}

}  // namespace velmorant::testing
