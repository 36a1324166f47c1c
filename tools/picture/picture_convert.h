// Turning a picture of any common kind and size, or raw indices plus a 6-bit
// palette, into the loader's picture, and writing that as the band file and
// the palette file.
#pragma once

#include "tools/picture/backdrop.h"
#include "tools/picture/picture_format.h"
#include "tools/picture/picture_read.h"
#include "tools/picture/placement.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace picture {

enum class Dither {
    automatic,  // a picture of at most 256 colours kept exactly, others dithered
    on,         // every picture quantized with dithering, even one that could be kept
    off,        // quantized without dithering; kept exactly where it can be
};

// Parses "auto", "on" or "off".
bool parse_dither(const std::string& text, Dither& dither);

struct ConvertOptions {
    Fit fit = Fit::contain;
    Dither dither = Dither::automatic;
    // What transparent parts are laid on; unset, black or white, whichever
    // shows the rest better.
    std::optional<Rgb8> background;
    // Refuses anything but a 640 x 480 picture of at most 256 colours.
    bool strict = false;
    // What a picture may cost (picture_limits.h).
    Limits limits;
    // libimagequant's speed, 1 (the best palette) to 10 (the quickest, for
    // the fuzz target).
    int quantize_speed = 1;
};

struct Conversion {
    Picture picture;
    SourceInfo source;  // the file's kind and size, upright
    // One line, no line end, starting with the file's name: what was done.
    std::string summary;
    // Sentences starting with the file's name: what may not be what was
    // meant (a picture that comes out in one or two colours).
    std::vector<std::string> warnings;
};

// A picture (PNG, JPEG, GIF, BMP, TIFF, WebP, SVG) placed on the screen as
// options.fit says.  Kept exactly when it has at most 256 colours and needs
// no scaling (or only whole-number enlarging, each pixel repeated); else
// scaled with Lanczos filtering and quantized.  Transparent parts are laid
// on options.background, and palette entry 0 is black (backdrop.h).
// Throws PictureError naming the file (tools::InputError when it cannot be
// read).
Conversion convert_picture(const std::string& path, const ConvertOptions& options = {});

// The same for a file already in memory; `name` names it in messages.
Conversion convert_picture(std::span<const std::uint8_t> bytes, const std::string& name,
                           const ConvertOptions& options = {});

// The distinct colours the screen shows: the palette's colours among the
// entries the pixels use.
unsigned colours_on_screen(const Picture& picture);

// pixels_path: 640 x 480 row-major indices; palette_path: 256 entries of
// 6-bit r, g, b. Throws PictureError naming the file (tools::InputError
// when it cannot be read).
Picture convert_raw(const std::string& pixels_path, const std::string& palette_path);

// Five 61,440-byte bands, band 0 first, and the 768-byte palette; both
// files are replaced together or not at all, and neither may be one of
// `inputs`.
void write_picture(const Picture& picture, const std::string& bands_path,
                   const std::string& palette_path, const std::vector<std::string>& inputs);

}  // namespace picture
