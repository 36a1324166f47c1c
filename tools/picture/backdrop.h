// backdrop.h - what the screen shows where the picture shows nothing.  The
// screen has no transparency, so transparent parts are laid on a colour:
// one given, or black or white, whichever shows the rest better.  And the
// mode set leaves display memory at 0, so until the wipe reaches a column
// the screen shows palette entry 0: black goes there (the picture's own,
// or a spare entry made black), or, when all 256 entries are the picture's
// colours and none is black, its darkest colour.  Pure arithmetic on
// pictures in memory.
#pragma once

#include "tools/picture/picture_format.h"
#include "tools/picture/picture_read.h"

#include <array>
#include <cstdint>
#include <string>

namespace picture {

using Rgb8 = std::array<std::uint8_t, 3>;

// "black", "white" or "#RRGGBB".
bool parse_colour(const std::string& text, Rgb8& colour);
// "black", "white" or "#RRGGBB".
std::string colour_name(const Rgb8& colour);

// Whether any pixel is less than opaque (a palette picture: any pixel of
// an entry its tRNS makes so).
bool has_transparency(const Raster& raster);

// Black or white, whichever more of the picture (by its opacity) stands
// out against more: what would show better on white is what is darker
// than a luminance of 0.179, where the two contrasts are equal.
Rgb8 best_background(const Raster& raster);

// Every pixel laid on `background` and made opaque; a palette picture's
// entries, so that it keeps its indices.
void lay_on(Raster& raster, const Rgb8& background);

enum class FirstEntry {
    kept,     // entry 0 as it was: black, or already the darkest
    black,    // black put at entry 0 (the picture's, or a spare entry)
    darkest,  // no black and no spare entry: the darkest colour put there
};

// Entry 0 made black (or the darkest colour) by swapping it with another
// and renumbering the pixels of both, so every pixel keeps its colour.
FirstEntry put_black_first(Picture& picture);

// The DAC colours of the pixels in the rectangle, at most `most` of them.
std::vector<std::array<std::uint8_t, 3>> colours_shown(const Picture& picture, int x, int y,
                                                       int width, int height, std::size_t most);

}  // namespace picture
