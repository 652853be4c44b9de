/*
 * Compares PercentEncode's output with exact strings for plain, reserved, non-ASCII and NUL bytes.
 */
#include "common/percent_encode.h"

#include <gtest/gtest.h>

#include <string>

namespace velmorant {
namespace {

TEST(PercentEncode, KeepsOnlyUnreservedAndWhatIsAsked) {
  EXPECT_EQ(PercentEncode("aZ09-._~"), "aZ09-._~");
  EXPECT_EQ(PercentEncode("mailto:a@b.example?s=x y"), "mailto%3Aa%40b.example%3Fs%3Dx%20y");
  EXPECT_EQ(PercentEncode("j\xc3\xb6rg%"), "j%C3%B6rg%25");
  // The explicit length keeps the NUL and what follows, which a plain literal would lose.
  EXPECT_EQ(PercentEncode(std::string("a\0b", 3)), "a%00b");
  EXPECT_EQ(PercentEncode("/tmp/a b/c", "/"), "/tmp/a%20b/c");
  EXPECT_EQ(PercentEncode(std::string("\0", 1), std::string("\0", 1)), "%00");  // never kept raw
}

}  // namespace
}  // namespace velmorant
