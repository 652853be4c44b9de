/*
 * Converts between integers and byte strings that start with the most significant byte.
 */
#include "tests/support/big_endian.h"

namespace velmorant::testing {

void AppendBigEndian(std::string& out, uint64_t value, int width) {
  // With value 0x1234 and width 2, the shifts are 8 and then 0, which appends 0x12 and 0x34.
  for (int i = width - 1; i >= 0; --i) out.push_back(static_cast<char>(value >> (8 * i) & 0xff));
}

std::string BigEndian32(uint32_t value) {
  std::string out;
  AppendBigEndian(out, value, 4);
  return out;
}

uint32_t ReadBigEndian32(const std::string& bytes, size_t at) {
  uint32_t v = 0;
  // The unsigned cast keeps a byte of 0x80 or more from being sign-extended over the bits already
  // in v.
  for (size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
  return v;
}

}  // namespace velmorant::testing
