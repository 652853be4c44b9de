// The one decimal-integer rule shared by every parser of outside text: an
// optional "+" or "-", then one or more ASCII digits and nothing else, with no
// overflow. No spaces, no other characters.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace velmorant {

std::optional<int64_t> ParseInt64(std::string_view text);
std::optional<int32_t> ParseInt32(std::string_view text);

}  // namespace velmorant
