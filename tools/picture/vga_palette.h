// VGA DAC colours: 6-bit components from 8-bit ones, and checking palettes
// that already are 6-bit.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace picture {

// Nearest 6-bit level of an 8-bit component (halves round up).
constexpr std::uint8_t dac_from_8bit(std::uint8_t value) {
    return static_cast<std::uint8_t>((value * 63 + 127) / 255);
}

// Throws PictureError naming the file, the entry and the component of the
// first byte above 63.
void check_dac_palette(const std::string& path, std::span<const std::uint8_t> palette);

}  // namespace picture
