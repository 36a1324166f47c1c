// picture_limits.h - how much a picture may cost mkpicture, declared once:
// the file's size, its pixels, the memory its decoding takes and the time
// an SVG drawing may take.  Together they keep any one picture under 1 GB
// of memory and 10 s of one core; the README names each.
#pragma once

#include "tools/picture/budgeted_child.h"

#include <cstdint>

namespace picture {

// A picture file is read only up to this size.  Cameras' JPEGs are tens
// of megabytes; an uncompressed TIFF of 8000 x 6000 is 144 MB.
inline constexpr std::uint64_t kMostFileBytes = 250'000'000;

// Larger than any camera's picture.
inline constexpr std::uint64_t kMostSourcePixels = 250'000'000;

// What decoding holds at its worst, estimated from the header before a
// pixel is decoded (inspect_picture): the picture at full size, every
// sample at its stored width, plus what its decoder keeps besides.  An
// 8000 x 6000 JPEG needs 144 MB, a 16-bit TIFF of that size 288 MB.  Some
// readers hold a little more than they decode (bench/limits.sh), and a
// fuzzing build with AddressSanitizer much more, so it stays well below
// the 1 GB promised.
inline constexpr std::uint64_t kMostDecodedBytes = 400'000'000;

// An SVG drawing is parsed and drawn in a child process that is stopped at
// this much processor time or memory (svg_draw.h).
inline constexpr double kMostDrawingSeconds = 5;
inline constexpr std::uint64_t kMostDrawingBytes = 1'000'000'000;

// The limits as the readers take them: these, unless a test asks for a
// quicker drawing budget.
struct Limits {
    std::uint64_t most_pixels = kMostSourcePixels;
    std::uint64_t most_decoded_bytes = kMostDecodedBytes;
    Budget drawing = {kMostDrawingSeconds, kMostDrawingBytes};
};

}  // namespace picture
