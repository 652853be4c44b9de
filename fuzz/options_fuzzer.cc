// The launcher's own options, the account names they carry, and the decimal
// integer rule under them, each against a reference built on std::from_chars.
#include <cstdint>
#include <string>
#include <vector>

#include "common/int_parse.h"
#include "fuzz/fuzz_support.h"
#include "launcher/options.h"

namespace velmorant::fuzz {
namespace {

bool ReferenceValidAccount(std::string_view name) {
  if (name == "Default") return true;
  if (!name.starts_with("Profile ")) return false;
  std::optional<int64_t> n = ReferenceParseInt<int64_t>(name.substr(8));
  return n && *n > 0;
}

Options ReferenceOptions(const std::vector<std::string>& args) {
  Options o;
  for (size_t i = 1; i < args.size(); ++i) {
    o.NO_ACTIVATE |= args[i] == "--velmorant-no-activate";
    o.NO_STARTUP_WINDOW |= args[i] == "--no-startup-window";
    constexpr std::string_view kPrefix = "--velmorant-account=";
    if (!o.REQUESTED_ACCOUNT && args[i].starts_with(kPrefix) &&
        ReferenceValidAccount(std::string_view(args[i]).substr(kPrefix.size())))
      o.REQUESTED_ACCOUNT = args[i].substr(kPrefix.size());
  }
  return o;
}

void CheckNumber(std::string_view text) {
  FUZZ_CHECK(ParseInt64(text) == ReferenceParseInt<int64_t>(text));
  FUZZ_CHECK(ParseInt32(text) == ReferenceParseInt<int32_t>(text));
  FUZZ_CHECK(IsValidAccountName(text) == ReferenceValidAccount(text));
}

}  // namespace
}  // namespace velmorant::fuzz

// The input is an argument vector, elements separated by NUL bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velmorant;
  using namespace velmorant::fuzz;
  const std::string_view text = AsText(data, size);
  CheckNumber(text);
  const std::vector<std::string> args = SplitAtNul(text);
  for (const std::string& a : args) CheckNumber(a);

  const Options got = ParseOptions(args);
  const Options want = ReferenceOptions(args);
  FUZZ_CHECK(got.NO_ACTIVATE == want.NO_ACTIVATE);
  FUZZ_CHECK(got.NO_STARTUP_WINDOW == want.NO_STARTUP_WINDOW);
  FUZZ_CHECK(got.REQUESTED_ACCOUNT == want.REQUESTED_ACCOUNT);
  return 0;
}
