// Big-endian integers, as PNG, ICNS and binary property lists store them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace velmorant::testing {

// The low `width` bytes of `value`, most significant first.
void AppendBigEndian(std::string& out, uint64_t value, int width);
std::string BigEndian32(uint32_t value);
// The four bytes of `bytes` at `at`; the caller checks the length.
uint32_t ReadBigEndian32(const std::string& bytes, size_t at);

}  // namespace velmorant::testing
