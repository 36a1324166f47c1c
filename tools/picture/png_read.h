// Reading a PNG picture with libpng, for picture_read.cpp. Palette pictures
// keep their indices and 8-bit palette untouched; every other kind comes
// back as 8-bit RGBA so it can be composited and quantized.
#pragma once

#include "tools/picture/picture_read.h"

#include <cstdint>
#include <span>
#include <string>

namespace picture {

// A Raster (picture_read.h): a palette PNG as its indices, its PLTE
// entries (1 to 256 of them, 8 bits a component) and their opacity from
// tRNS, any other as r, g, b, a.
// Throws PictureError naming the file if it is not a PNG or is damaged.
// The caller has checked its size (read_png_header) is one it can hold.
Raster read_png(std::span<const std::uint8_t> bytes, const std::string& name);

// Only the size: width and height, nothing else filled in.
Raster read_png_header(std::span<const std::uint8_t> bytes, const std::string& name);

}  // namespace picture
