// Small helpers shared by the fuzz targets: a failing check that libFuzzer
// reports as a crash, and reference parsers written independently of the code
// under test, so that a target can compare the two.
#pragma once

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace velmorant::fuzz {

[[noreturn]] inline void Fail(const char* file, int line, const char* what) {
  std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, what);
  std::abort();
}

#define FUZZ_CHECK(cond) \
  ((cond) ? (void)0 : ::velmorant::fuzz::Fail(__FILE__, __LINE__, #cond))

inline std::string_view AsText(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The code points of `bytes` when they are well-formed UTF-8 (no overlong
// forms, no surrogates, nothing above U+10FFFF). Decodes first and checks the
// value afterwards, unlike the range tables of the code under test.
inline std::optional<std::u32string> DecodeUtf8Strict(std::string_view bytes) {
  std::u32string out;
  for (size_t i = 0; i < bytes.size();) {
    const unsigned char lead = static_cast<unsigned char>(bytes[i]);
    size_t n;
    char32_t cp;
    char32_t min;
    if (lead < 0x80) {
      n = 1, cp = lead, min = 0;
    } else if ((lead & 0xE0) == 0xC0) {
      n = 2, cp = lead & 0x1F, min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      n = 3, cp = lead & 0x0F, min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      n = 4, cp = lead & 0x07, min = 0x10000;
    } else {
      return std::nullopt;
    }
    if (i + n > bytes.size()) return std::nullopt;
    for (size_t k = 1; k < n; ++k) {
      const unsigned char c = static_cast<unsigned char>(bytes[i + k]);
      if ((c & 0xC0) != 0x80) return std::nullopt;
      cp = (cp << 6) | (c & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
    out.push_back(cp);
    i += n;
  }
  return out;
}

inline bool IsValidUtf8(std::string_view bytes) { return DecodeUtf8Strict(bytes).has_value(); }

// An optional "+" or "-", then one or more ASCII digits and nothing else, in
// the range of T; std::from_chars does the digits and the range.
template <typename T>
std::optional<T> ReferenceParseInt(std::string_view text) {
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('-')) return std::nullopt;  // from_chars would take it
  }
  if (text.empty()) return std::nullopt;
  T value{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// `bytes` cut at every NUL, as an argument vector is stored; a final NUL ends
// the last element rather than starting an empty one.
inline std::vector<std::string> SplitAtNul(std::string_view bytes) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t nul = bytes.find('\0', start);
    if (nul == std::string_view::npos) nul = bytes.size();
    parts.emplace_back(bytes.substr(start, nul - start));
    start = nul + 1;
  }
  return parts;
}

}  // namespace velmorant::fuzz
