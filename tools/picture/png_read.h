// Reading a PNG picture of a required size with libpng. Palette pictures keep
// their indices and 8-bit palette untouched; every other kind comes back as
// 8-bit RGBA so it can be composited and quantized.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace picture {

struct PngPicture {
    int width = 0;
    int height = 0;
    bool indexed = false;
    // Indexed: one index per pixel. Otherwise: r, g, b, a per pixel.
    std::vector<std::uint8_t> pixels;
    // Indexed only: the PLTE entries (1 to 256 of them), 8 bits a component.
    std::vector<std::array<std::uint8_t, 3>> palette;
};

// Throws PictureError naming the file if it is missing, is not a PNG, is
// damaged, or is not width x height pixels.
PngPicture read_png(const std::string& path, int width, int height);

// The same for a file already in memory; `name` is only used in messages.
PngPicture read_png(std::span<const std::uint8_t> bytes, const std::string& name, int width,
                    int height);

}  // namespace picture
