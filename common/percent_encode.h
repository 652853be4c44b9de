// Percent-encoding for URLs built from arbitrary bytes.
#pragma once

#include <string>
#include <string_view>

namespace velmorant {

// `text` with every byte but RFC 3986's unreserved characters (letters,
// digits, "-._~") and those of `alsoKept` written as %XX.
std::string PercentEncode(std::string_view text, std::string_view alsoKept = {});

}  // namespace velmorant
