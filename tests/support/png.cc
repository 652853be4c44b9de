/*
 * Writes PNG and ICNS bytes directly, and paints and recognises a four-colour test image.
 * EncodePng turns pixels into filtered rows, wraps them in an uncompressed zlib stream and packs
 * that into checksummed chunks. QuadrantPng and ShowsQuadrants share one colour order, so an image
 * made by the first can be checked by the second after scaling.
 */
#include "tests/support/png.h"

#include <algorithm>

#include "tests/support/big_endian.h"

namespace velmorant::testing {
namespace {

uint32_t Crc32(const std::string& bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char b : bytes) {
    crc ^= b;
    // The subtraction gives all ones when the low bit is set and zero otherwise, so the polynomial
    // is applied without a branch.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

}  // namespace

std::string EncodePng(uint32_t width, uint32_t height, const std::vector<uint32_t>& argb) {
  std::string raw;
  for (uint32_t y = 0; y < height; ++y) {
    raw.push_back('\0');  // filter: none
    for (uint32_t x = 0; x < width; ++x) {
      uint32_t p = argb[y * width + x];
      raw.push_back(static_cast<char>(p >> 16));
      raw.push_back(static_cast<char>(p >> 8));
      raw.push_back(static_cast<char>(p));
      raw.push_back(static_cast<char>(p >> 24));
    }
  }
  std::string z = "\x78\x01";  // zlib header, stored blocks follow
  // Adler-32 of the uncompressed bytes, which ends the zlib stream.
  uint32_t a = 1, b = 0;
  for (unsigned char c : raw) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  // A stored block has a 16-bit length, so 70000 bytes become blocks of 65535 and 4465, only the
  // second flagged as final. The length is followed by its complement.
  for (size_t pos = 0; pos < raw.size(); pos += 65535) {
    size_t len = std::min<size_t>(65535, raw.size() - pos);
    z.push_back(pos + len >= raw.size() ? '\x01' : '\x00');
    z.push_back(static_cast<char>(len & 0xFF));
    z.push_back(static_cast<char>(len >> 8));
    z.push_back(static_cast<char>(~len & 0xFF));
    z.push_back(static_cast<char>((~len >> 8) & 0xFF));
    z.append(raw, pos, len);
  }
  AppendBigEndian(z, (b << 16) | a, 4);

  auto chunk = [](const std::string& type, const std::string& body) {
    std::string c;
    // The length counts the body alone, while the CRC covers the type as well.
    AppendBigEndian(c, body.size(), 4);
    c += type + body;
    AppendBigEndian(c, Crc32(type + body), 4);
    return c;
  };
  std::string ihdr;
  AppendBigEndian(ihdr, width, 4);
  AppendBigEndian(ihdr, height, 4);
  // 8 bits per channel, colour type 6 (RGBA). The explicit size keeps the NULs in the literal.
  ihdr += std::string("\x08\x06\x00\x00\x00", 5);
  return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", z) +
         chunk("IEND", "");
}

std::string IcnsOf(const std::string& png) {
  // Both sizes include their own 8-byte header: a 100-byte PNG gives 108 here and 116 for the
  // file.
  const std::string entry = "ic08" + BigEndian32(static_cast<uint32_t>(png.size() + 8)) + png;
  return "icns" + BigEndian32(static_cast<uint32_t>(entry.size() + 8)) + entry;
}

std::string QuadrantPng(uint32_t width, uint32_t height, const Quadrants& colours) {
  std::vector<uint32_t> px(width * height);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x)
      px[y * width + x] = colours[(y >= height / 2 ? 2 : 0) + (x >= width / 2 ? 1 : 0)];
  return EncodePng(width, height, px);
}

bool ShowsQuadrants(uint32_t width, uint32_t height, const std::vector<uint32_t>& argb,
                    const Quadrants& colours) {
  if (width < 4 || height < 4 || argb.size() < size_t{width} * height) return false;
  // For width 100 the sampled columns are 25 and 75, far from the edges that scaling blurs.
  const uint32_t xs[2] = {width / 4, width * 3 / 4}, ys[2] = {height / 4, height * 3 / 4};
  for (int q = 0; q < 4; ++q)
    if (argb[ys[q / 2] * width + xs[q % 2]] != colours[q]) return false;
  return true;
}

}  // namespace velmorant::testing
