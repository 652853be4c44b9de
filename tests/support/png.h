// Icon fixtures: a PNG encoder (stored deflate, no zlib needed), an ICNS
// container, and an image of four flat quadrants whose colours survive scaling
// at the quadrant centres.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace velmorant::testing {

// An 8-bit RGBA PNG of `width` x `height` pixels given as 0xAARRGGBB, row by row.
std::string EncodePng(uint32_t width, uint32_t height, const std::vector<uint32_t>& argb);

// An ICNS file holding the PNG as its one entry, as bundles carry their icon.
std::string IcnsOf(const std::string& png);

// Top-left, top-right, bottom-left, bottom-right.
using Quadrants = std::array<uint32_t, 4>;
inline constexpr Quadrants kQuadrantColours = {0xFFD02010, 0xFF10A040, 0xFF2040E0, 0xFFF0C000};

std::string QuadrantPng(uint32_t width, uint32_t height,
                        const Quadrants& colours = kQuadrantColours);

// Whether an image (0xAARRGGBB, row by row) shows `colours` at its quadrant centres.
bool ShowsQuadrants(uint32_t width, uint32_t height, const std::vector<uint32_t>& argb,
                    const Quadrants& colours = kQuadrantColours);

}  // namespace velmorant::testing
