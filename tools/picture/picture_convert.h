// Turning a PNG, or raw indices plus a 6-bit palette, into the loader's
// picture, and writing that as the band file and the palette file.
#pragma once

#include "picture_format.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace picture {

// Palette PNGs keep their indices; anything else is quantized. Throws
// PictureError naming the file.
Picture convert_png(const std::string& path);

// The same for a PNG file already in memory; `name` names it in messages.
Picture convert_png(std::span<const std::uint8_t> png, const std::string& name);

// pixels_path: 640 x 480 row-major indices; palette_path: 256 entries of
// 6-bit r, g, b. Throws PictureError naming the file.
Picture convert_raw(const std::string& pixels_path, const std::string& palette_path);

// Five 61,440-byte bands, band 0 first, and the 768-byte palette; both
// files are replaced together or not at all, and neither may be one of
// `inputs`.
void write_picture(const Picture& picture, const std::string& bands_path,
                   const std::string& palette_path, const std::vector<std::string>& inputs);

}  // namespace picture
