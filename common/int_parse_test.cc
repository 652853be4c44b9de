/*
 * Checks both parsers at the edges of their integer types, and the 64-bit one also on text that
 * breaks the digit rule.
 */
#include "common/int_parse.h"

#include <gtest/gtest.h>

namespace velmorant {
namespace {

TEST(IntParseTest, Int64) {
  // An empty value means that the text must be refused. The long run of zeros shows that the limit
  // is on the number and not on the count of digits, and the row of nines overflows even the
  // unsigned magnitude.
  struct Case {
    const char* text;
    std::optional<int64_t> value;
  } cases[] = {
      {"5", 5},          {"+7", 7},          {"007", 7},     {"-3", -3},   {"0", 0},
      {"-0", 0},         {"+0", 0},          {"5x", {}},     {" 5", {}},   {"5 ", {}},
      {"+", {}},         {"-", {}},          {"", {}},       {"1.5", {}},  {"+-1", {}},
      {"--1", {}},       {"1e3", {}},        {"0x10", {}},   {"١", {}},
      {"9223372036854775807", INT64_MAX},
      {"9223372036854775808", {}},
      {"-9223372036854775808", INT64_MIN},
      {"-9223372036854775809", {}},
      {"000000000000000000000000009223372036854775807", INT64_MAX},
      {"99999999999999999999999999", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseInt64(c.text), c.value) << c.text;
}

TEST(IntParseTest, Int32) {
  EXPECT_EQ(ParseInt32("2147483647"), 2147483647);
  EXPECT_EQ(ParseInt32("-2147483648"), INT32_MIN);
  EXPECT_FALSE(ParseInt32("2147483648"));
  EXPECT_FALSE(ParseInt32("-2147483649"));
  // This is 2^32 + 1, whose low 32 bits alone are 1.
  EXPECT_FALSE(ParseInt32("4294967297"));  // must not wrap around to 1
  EXPECT_EQ(ParseInt32("+12"), 12);
}

}  // namespace
}  // namespace velmorant
