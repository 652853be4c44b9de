/*
 * Parses account names strictly, so that each accepted number has exactly one spelling.
 */
#include "common/profile_layout.h"

#include <algorithm>

namespace velmorant::profile {

std::optional<uint64_t> AccountNumber(std::string_view name) {
  constexpr size_t kMaxDigits = 18;  // fits in 64 bits
  const std::string_view prefix = kAccountPrefix;
  if (!name.starts_with(prefix)) return std::nullopt;
  const std::string_view digits = name.substr(prefix.size());
  // Refusing a leading zero also refuses "Profile 0".
  if (digits.empty() || digits.size() > kMaxDigits || digits[0] == '0' ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  uint64_t n = 0;
  // At most 18 digits keep n below 10^18, so this cannot wrap.
  for (char c : digits) n = n * 10 + static_cast<uint64_t>(c - '0');
  return n;
}

bool IsAccountName(std::string_view name) {
  return name == kDefaultAccount || AccountNumber(name).has_value();
}

}  // namespace velmorant::profile
