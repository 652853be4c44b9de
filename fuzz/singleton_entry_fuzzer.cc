// The owner process id at the end of a browser singleton link's target.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "launcher/singleton_entry.h"

namespace velmorant::fuzz {
namespace {

std::optional<pid_t> ReferenceOwnerPid(std::string_view target) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (size_t i = 0; i <= target.size(); ++i) {
    if (i == target.size() || target[i] == '-') {
      if (i > start) parts.push_back(target.substr(start, i - start));
      start = i + 1;
    }
  }
  if (parts.empty()) return std::nullopt;
  std::optional<int32_t> n = ReferenceParseInt<int32_t>(parts.back());
  if (!n) return std::nullopt;
  return static_cast<pid_t>(*n);
}

}  // namespace
}  // namespace velmorant::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velmorant::fuzz;
  const std::string_view target = AsText(data, size);
  const std::optional<pid_t> pid = velmorant::SingletonOwnerPid(target);
  FUZZ_CHECK(pid == ReferenceOwnerPid(target));
  // The parts hold no "-", so a negative id can never come out.
  FUZZ_CHECK(!pid || *pid >= 0);
  return 0;
}
