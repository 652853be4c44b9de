// Icon fixtures: a PNG encoder (stored deflate, no zlib needed) and an image
// of four flat quadrants whose colours survive scaling at the quadrant centres.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace velmorant::testing {

inline uint32_t Crc32(const std::string& bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char b : bytes) {
    crc ^= b;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

inline void AppendBigEndian(std::string& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(v >> shift));
}

// An 8-bit RGBA PNG of `width` x `height` pixels given as 0xAARRGGBB, row by row.
inline std::string EncodePng(uint32_t width, uint32_t height, const std::vector<uint32_t>& argb) {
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
  uint32_t a = 1, b = 0;
  for (unsigned char c : raw) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  for (size_t pos = 0; pos < raw.size(); pos += 65535) {
    size_t len = std::min<size_t>(65535, raw.size() - pos);
    z.push_back(pos + len >= raw.size() ? '\x01' : '\x00');
    z.push_back(static_cast<char>(len & 0xFF));
    z.push_back(static_cast<char>(len >> 8));
    z.push_back(static_cast<char>(~len & 0xFF));
    z.push_back(static_cast<char>((~len >> 8) & 0xFF));
    z.append(raw, pos, len);
  }
  AppendBigEndian(z, (b << 16) | a);

  auto chunk = [](const std::string& type, const std::string& body) {
    std::string c;
    AppendBigEndian(c, static_cast<uint32_t>(body.size()));
    c += type + body;
    AppendBigEndian(c, Crc32(type + body));
    return c;
  };
  std::string ihdr;
  AppendBigEndian(ihdr, width);
  AppendBigEndian(ihdr, height);
  ihdr += std::string("\x08\x06\x00\x00\x00", 5);
  return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", z) +
         chunk("IEND", "");
}

// Top-left, top-right, bottom-left, bottom-right.
using Quadrants = std::array<uint32_t, 4>;
inline constexpr Quadrants kQuadrantColours = {0xFFD02010, 0xFF10A040, 0xFF2040E0, 0xFFF0C000};

inline std::string QuadrantPng(uint32_t width, uint32_t height,
                               const Quadrants& colours = kQuadrantColours) {
  std::vector<uint32_t> px(width * height);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x)
      px[y * width + x] = colours[(y >= height / 2 ? 2 : 0) + (x >= width / 2 ? 1 : 0)];
  return EncodePng(width, height, px);
}

// Whether an image (0xAARRGGBB, row by row) shows `colours` at its quadrant centres.
inline bool ShowsQuadrants(uint32_t width, uint32_t height, const std::vector<uint32_t>& argb,
                           const Quadrants& colours = kQuadrantColours) {
  if (width < 4 || height < 4 || argb.size() < size_t{width} * height) return false;
  const uint32_t xs[2] = {width / 4, width * 3 / 4}, ys[2] = {height / 4, height * 3 / 4};
  for (int q = 0; q < 4; ++q)
    if (argb[ys[q / 2] * width + xs[q % 2]] != colours[q]) return false;
  return true;
}

}  // namespace velmorant::testing
