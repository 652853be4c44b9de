/*
 * Builds one single-quoted shell word; an inner quote closes, escapes and reopens it, so a'b
 * becomes 'a'\''b'.
 */
#include "common/shell_quote.h"

namespace velmorant {

std::string ShellQuote(std::string_view value) {
  std::string out;
  out.reserve(value.size() + 2);
  out.push_back('\'');
  for (char c : value) {
    if (c == '\'')
      out += "'\\''";
    else
      out.push_back(c);
  }
  out.push_back('\'');
  return out;
}

}  // namespace velmorant
