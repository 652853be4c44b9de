// What a property list's bytes hold, found before libplist parses them:
// libplist recurses once per nesting level, and its readers drop what follows
// a U+0000 in a string.
#pragma once

#include <optional>
#include <string_view>

namespace velmorant::platform {

// Far beyond any property list of ours, far below what the stack survives.
inline constexpr int kMaxPlistDepth = 256;

struct PlistShape {
  bool binary = false;
  // A string holds U+0000 where libplist's reader cuts it short: a document
  // read from these bytes must never be written back.
  bool stringWithNul = false;
};

// Nothing when the bytes nest more than `maxDepth` levels deep, or are binary
// and not a well-formed object table (cyclic, references out of range). XML is
// only measured: whatever else is wrong with it is libplist's to find.
std::optional<PlistShape> CheckPlistShape(std::string_view bytes, int maxDepth = kMaxPlistDepth);

}  // namespace velmorant::platform
