// Decoding another process's argument record (/proc/PID/cmdline): one string
// per NUL-terminated element, always valid UTF-8, well-formed text unchanged.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "launcher/single_instance.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velmorant::fuzz;
  const std::string_view bytes = AsText(data, size);
  const std::vector<std::string> args = velmorant::DecodeCmdline(bytes);
  const std::vector<std::string> raw = SplitAtNul(bytes);
  FUZZ_CHECK(args.size() == raw.size());
  for (size_t i = 0; i < args.size(); ++i) {
    FUZZ_CHECK(IsValidUtf8(args[i]));
    FUZZ_CHECK(args[i].find('\0') == std::string::npos);
    if (IsValidUtf8(raw[i])) {
      FUZZ_CHECK(args[i] == raw[i]);
    } else {
      // Each ill-formed byte becomes at most one U+FFFD (three bytes).
      FUZZ_CHECK(args[i].find("\xEF\xBF\xBD") != std::string::npos);
      FUZZ_CHECK(args[i].size() <= 3 * raw[i].size());
    }
  }
  return 0;
}
