/*
 * Encodes byte by byte, so a character of several UTF-8 bytes becomes several %XX groups.
 */
#include "common/percent_encode.h"

namespace velmorant {

std::string PercentEncode(std::string_view text, std::string_view alsoKept) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char c : text) {
    const bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                            (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
    // NUL is encoded even when alsoKept lists it.
    if (unreserved || (c != 0 && alsoKept.find(static_cast<char>(c)) != std::string_view::npos)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // High half first: '@' is 0x40 and becomes %40.
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace velmorant
