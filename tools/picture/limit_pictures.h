// Pictures that cost far more to decode than their files' sizes say, made
// on the spot in a few milliseconds: zeros deflated by hand, a lossless
// WebP whose every pixel takes no bits, a GIF of one colour in long LZW
// runs, SVG documents that expand or filter without end.  For the tests of
// mkpicture's limits, the limits benchmark and the fuzz target's seeds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace picture_test {

using Bytes = std::vector<std::uint8_t>;

// A zlib stream of `count` zero bytes: about a byte for every 1,000.
Bytes zlib_zeros(std::uint64_t count);

// A PNG of zeros (black, or transparent black with alpha); `colour_type`
// and `depth` as in its header.
Bytes png_of_zeros(int width, int height, int colour_type, int depth, bool interlaced);

// A TIFF of `samples` 32-bit float samples a pixel, all 0, deflated in
// strips of `rows_per_strip` rows that all point at one block of the file.
// `height` must be a multiple of `rows_per_strip`.
Bytes float_tiff(int width, int height, int samples, int rows_per_strip);

// A lossless WebP of one colour, 0xAARRGGBB, in a few bytes however large.
Bytes one_colour_webp(int width, int height, std::uint32_t argb);

// `data` as GIF sub-blocks of at most 255 bytes, then the empty block
// that ends them.
void put_gif_sub_blocks(Bytes& out, const Bytes& data);

// A GIF of one colour, its pixels in ever longer LZW runs.
Bytes one_colour_gif(int width, int height);

// A JPEG of a grey ramp, which libjpeg stores in a few bits a block, as
// a camera's size would be stored.
Bytes ramp_jpeg(int width, int height, bool progressive);

// An SVG with an entity of `entity_bytes` letters used `uses` times.
std::string svg_entity_bomb(std::size_t entity_bytes, int uses);

// An SVG filled with turbulence of `octaves` octaves.
std::string svg_turbulence(int width, int height, int octaves);

struct LimitPicture {
    const char* name;  // a file name, with an extension that fits
    Bytes bytes;
};

// The pictures of each kind above, at the sizes that once took gigabytes
// or minutes, and real pictures' sizes (a camera's 4000 x 3000 and 8000 x
// 6000 JPEGs, a 1920 x 1080 PNG) for comparison.
std::vector<LimitPicture> limit_pictures();

// The largest picture of each of those kinds that the limits let in, for
// what decoding within them costs at its worst.
std::vector<LimitPicture> bound_pictures();

}  // namespace picture_test
