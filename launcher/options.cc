/*
 * Turns the command line into Options in one pass, letting arguments it does not know go by
 * without an error.
 */
#include "launcher/options.h"

#include "common/int_parse.h"
#include "common/profile_layout.h"

namespace velmorant {
namespace {

constexpr std::string_view kAccountOption = "--velmorant-account=";
constexpr std::string_view kProfilePrefix = profile::kAccountPrefix;

}  // namespace

bool IsValidAccountName(std::string_view name) {
  if (name == profile::kDefaultAccount) return true;
  if (!name.starts_with(kProfilePrefix)) return false;
  // The number is just checked, not stored: "Profile 007" stays spelled that way, while
  // 9223372036854775808 does not fit and is refused.
  std::optional<int64_t> n = ParseInt64(name.substr(kProfilePrefix.size()));
  return n && *n > 0;
}

Options ParseOptions(const std::vector<std::string>& args) {
  Options o;
  for (size_t i = 1; i < args.size(); ++i) {
    std::string_view a = args[i];
    if (a == "--velmorant-no-activate") o.NO_ACTIVATE = true;
    if (a == "--no-startup-window") o.NO_STARTUP_WINDOW = true;
    // The first valid name wins. An invalid one leaves the field empty, so "Profile 0" followed by
    // "Profile 5" gives "Profile 5".
    if (!o.REQUESTED_ACCOUNT && a.starts_with(kAccountOption)) {
      std::string_view name = a.substr(kAccountOption.size());
      if (IsValidAccountName(name)) o.REQUESTED_ACCOUNT = std::string(name);
    }
    if (!o.OPEN_ARGUMENT && !a.empty() && !a.starts_with('-')) o.OPEN_ARGUMENT = std::string(a);
  }
  return o;
}

}  // namespace velmorant
