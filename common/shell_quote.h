// Quoting for /bin/sh command texts.
#pragma once

#include <string>
#include <string_view>

namespace velmorant {

// One single-quoted shell word that /bin/sh reads back as exactly `value`,
// whatever bytes it holds ("'" becomes '\'').
std::string ShellQuote(std::string_view value);

}  // namespace velmorant
