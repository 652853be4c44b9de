// A dbus-daemon of the test's own, stopped when the test ends.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>

namespace velmorant::testing {

class PrivateBus {
 public:
  // The session configuration, or `configFile`; `env` changes the bus's own
  // environment, which the services it starts inherit.
  explicit PrivateBus(const std::string& configFile = "",
                      const std::map<std::string, std::string>& env = {});
  ~PrivateBus();
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  bool ok() const { return pid_ > 0 && !address_.empty(); }
  const std::string& address() const { return address_; }

 private:
  std::string address_;
  pid_t pid_ = -1;
};

}  // namespace velmorant::testing
