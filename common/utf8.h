// UTF-8 decoding and encoding for text that comes from outside (files,
// process arguments). Well-formed means RFC 3629: no overlong forms, no
// surrogates, nothing above U+10FFFF.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velmorant {

inline constexpr char32_t kInvalidCodePoint = 0xFFFFFFFF;
inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// Decodes the code point at `s[i]` (i < s.size()) and returns its length. An
// ill-formed sequence yields kInvalidCodePoint and the length of its maximal
// subpart, so that each one can become a single U+FFFD. Inline: validators
// call it for every non-ASCII character of large documents.
inline size_t NextCodePoint(std::string_view s, size_t i, char32_t* cp) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) {
    *cp = lead;
    return 1;
  }
  size_t need;
  unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    if (lead == 0xE0) lo = 0xA0;  // overlong
    if (lead == 0xED) hi = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    if (lead == 0xF0) lo = 0x90;  // overlong
    if (lead == 0xF4) hi = 0x8F;  // beyond U+10FFFF
  } else {
    *cp = kInvalidCodePoint;
    return 1;
  }
  char32_t value = lead & (0x3F >> need);
  for (size_t k = 1; k <= need; ++k) {
    const unsigned char min = k == 1 ? lo : 0x80;
    const unsigned char max = k == 1 ? hi : 0xBF;
    if (i + k >= s.size() || byte(i + k) < min || byte(i + k) > max) {
      *cp = kInvalidCodePoint;
      return k;
    }
    value = (value << 6) | (byte(i + k) & 0x3F);
  }
  *cp = value;
  return need + 1;
}

// Appends the UTF-8 form of `cp`, a scalar value.
void AppendUtf8(std::string& out, char32_t cp);

// `bytes` with each ill-formed sequence (maximal subpart) replaced by U+FFFD.
std::string ReplaceInvalidUtf8(std::string_view bytes);

}  // namespace velmorant
