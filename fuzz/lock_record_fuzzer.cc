// The lock file's record: UTF-8, white space and line breaks around a signed
// 32-bit decimal number.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "launcher/single_instance.h"

namespace velmorant::fuzz {
namespace {

// White space and line breaks: the Unicode separators (Zs, Zl, Zp), tab to
// carriage return, and NEL.
bool IsSpaceOrLineBreak(char32_t c) {
  static constexpr char32_t kSeparators[] = {0x20,   0xA0,   0x1680, 0x202F, 0x205F,
                                             0x3000, 0x2028, 0x2029, 0x85};
  for (char32_t s : kSeparators)
    if (c == s) return true;
  return (c >= 0x2000 && c <= 0x200A) || (c >= 0x09 && c <= 0x0D);
}

std::optional<int32_t> ReferenceLockRecord(std::string_view bytes) {
  std::optional<std::u32string> text = DecodeUtf8Strict(bytes);
  if (!text) return std::nullopt;
  size_t begin = 0, end = text->size();
  while (begin < end && IsSpaceOrLineBreak((*text)[begin])) ++begin;
  while (end > begin && IsSpaceOrLineBreak((*text)[end - 1])) --end;
  if (begin == end) return std::nullopt;
  std::string ascii;
  for (size_t i = begin; i < end; ++i) {
    if ((*text)[i] >= 0x80) return std::nullopt;
    ascii.push_back(static_cast<char>((*text)[i]));
  }
  return ReferenceParseInt<int32_t>(ascii);
}

}  // namespace
}  // namespace velmorant::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velmorant::fuzz;
  const std::string_view bytes = AsText(data, size);
  const std::optional<int32_t> got = velmorant::ParseLockRecord(bytes);
  FUZZ_CHECK(got == ReferenceLockRecord(bytes));
  // What a launcher writes reads back as the same number.
  if (got) FUZZ_CHECK(velmorant::ParseLockRecord(std::to_string(*got)) == got);
  return 0;
}
