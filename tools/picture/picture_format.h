// The loader's picture format: a 640 x 480 screen of 8-bit palette indices,
// stored as five 96-row bands (one 64 KiB bank window each), plus a palette
// of 256 VGA DAC colours with 6-bit components.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace picture {

inline constexpr int kWidth = 640;
inline constexpr int kHeight = 480;
inline constexpr int kBandRows = 96;
inline constexpr int kBandCount = kHeight / kBandRows;
inline constexpr std::size_t kBandBytes = std::size_t{kBandRows} * kWidth;
inline constexpr std::size_t kPixelBytes = std::size_t{kWidth} * kHeight;
inline constexpr int kPaletteEntries = 256;
inline constexpr std::size_t kPaletteBytes = kPaletteEntries * 3;
inline constexpr std::uint8_t kDacMax = 63;

static_assert(kBandCount * kBandRows == kHeight, "bands must tile the screen");
static_assert(kBandBytes <= 65536, "a band must fit one bank window");

// Pixels are row-major, so the five bands laid end to end are exactly the
// pixel array: band y/96 starts at byte (y/96)*61440, row y%96 inside it.
struct Picture {
    std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(kPixelBytes, 0);
    std::array<std::uint8_t, kPaletteBytes> palette{};  // r,g,b per entry, 0..63
};

}  // namespace picture
