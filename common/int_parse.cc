/*
 * Takes the sign off, gathers the digits in an unsigned magnitude and applies the signed range
 * last; the 32-bit form narrows the 64-bit result.
 */
#include "common/int_parse.h"

#include <limits>

namespace velmorant {

std::optional<int64_t> ParseInt64(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  uint64_t magnitude = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    unsigned digit = static_cast<unsigned>(c - '0');
    // Tested before multiplying, so that magnitude * 10 + digit cannot wrap around.
    if (magnitude > (std::numeric_limits<uint64_t>::max() - digit) / 10) return std::nullopt;
    magnitude = magnitude * 10 + digit;
  }
  const uint64_t maxPositive = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  if (negative) {
    // The negative side reaches one further: 9223372036854775808 is accepted here and returned as
    // the minimum directly, since an int64_t cannot hold it as a positive number to negate.
    if (magnitude > maxPositive + 1) return std::nullopt;
    return magnitude == maxPositive + 1 ? std::numeric_limits<int64_t>::min()
                                        : -static_cast<int64_t>(magnitude);
  }
  if (magnitude > maxPositive) return std::nullopt;
  return static_cast<int64_t>(magnitude);
}

std::optional<int32_t> ParseInt32(std::string_view text) {
  std::optional<int64_t> v = ParseInt64(text);
  if (!v || *v < std::numeric_limits<int32_t>::min() || *v > std::numeric_limits<int32_t>::max())
    return std::nullopt;
  return static_cast<int32_t>(*v);
}

}  // namespace velmorant
