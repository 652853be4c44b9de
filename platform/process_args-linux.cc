#include "platform/process_args.h"

#include "common/atomic_file.h"

namespace velmorant::platform {

std::optional<std::string> ProcessArgumentBytes(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  return ReadWholeFile("/proc/" + std::to_string(pid) + "/cmdline");
}

}  // namespace velmorant::platform
