#include "launcher/singleton_entry.h"

#include <cstdint>

#include "common/int_parse.h"

namespace velmorant {

std::optional<pid_t> SingletonOwnerPid(std::string_view linkTarget) {
  std::string_view last;
  size_t start = 0;
  while (start <= linkTarget.size()) {
    size_t dash = linkTarget.find('-', start);
    if (dash == std::string_view::npos) dash = linkTarget.size();
    if (dash > start) last = linkTarget.substr(start, dash - start);
    start = dash + 1;
  }
  if (last.empty()) return std::nullopt;
  // No part holds a "-", so of the signs only "+" can reach the parser.
  std::optional<int32_t> pid = ParseInt32(last);
  if (!pid) return std::nullopt;
  return static_cast<pid_t>(*pid);
}

}  // namespace velmorant
