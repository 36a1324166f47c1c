// fuzz_seeds.cpp - writes the picture fuzz target's seeds: the kinds of PNG
// the tests build (every colour type and depth, interlaced, tRNS in both
// places, a short palette, a wrong size) and pictures of every other kind
// mkpicture reads (JPEG with and without an orientation tag, GIF of two
// frames with a see-through index, BMP of 24 and 8 bits, TIFF of one page
// and of two, lossless WebP with alpha, SVG), small enough to mutate
// quickly; and the pictures that once took gigabytes or minutes
// (limit_pictures.h), each a few bytes to a few megabytes.
//
// Usage: picture_fuzz_seeds DIRECTORY
#include "tools/picture/picture_format.h"
#include "tools/picture/limit_pictures.h"
#include "tools/picture/png_write.h"
#include "tools/picture/test_support.h"

#include <png.h>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace {

using picture_test::Chunk;
using Bytes = std::vector<std::uint8_t>;

constexpr int kW = picture::kWidth;
constexpr int kH = picture::kHeight;

// Samples that repeat every row, so the files stay a few KiB.
Bytes pattern(int channels, int bits, int width = kW, int height = kH) {
    Bytes b;
    const int levels = 1 << bits;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c) {
                const int v = ((x / 16) * 37 + c * 71 + (y / 96) * 5) % levels;
                if (bits == 16) b.push_back(std::uint8_t(v >> 8));
                b.push_back(std::uint8_t(bits == 16 ? v & 0xFF : v));
            }
    return b;
}

Bytes encoded(int color_type, int bit_depth, bool interlaced = false) {
    picture::PngLayout layout;
    layout.width = kW;
    layout.height = kH;
    layout.color_type = color_type;
    layout.bit_depth = bit_depth;
    layout.interlaced = interlaced;
    const int channels = color_type == PNG_COLOR_TYPE_RGB          ? 3
                         : color_type == PNG_COLOR_TYPE_RGBA       ? 4
                         : color_type == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                                   : 1;
    return picture::encode_png(layout, pattern(channels, bit_depth));
}

Bytes indexed(int bit_depth, bool interlaced = false, int colours = 256) {
    std::vector<std::array<std::uint8_t, 3>> palette;
    for (int i = 0; i < colours; ++i)
        palette.push_back({std::uint8_t(i), std::uint8_t(255 - i), std::uint8_t(i * 3)});
    return picture_test::indexed_png(kW, kH, pattern(1, bit_depth), palette, bit_depth, interlaced);
}

// A small picture with alpha: a ramp, a hole, every pixel near its
// neighbours, as photos are.
Bytes small_rgba(int width, int height) {
    Bytes rgba;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const bool hole = x > width / 3 && x < width / 2 && y > height / 3 && y < height / 2;
            rgba.insert(rgba.end(), {std::uint8_t(x * 255 / width), std::uint8_t(y * 255 / height),
                                     std::uint8_t((x + y) * 3), std::uint8_t(hole ? 0 : 255)});
        }
    return rgba;
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// `extra` goes right after IHDR.
Bytes with_chunks(const Bytes& png, const std::vector<Chunk>& extra) {
    return picture_test::edit_chunks(png, [&](const Chunk& c) {
        std::vector<Chunk> out{c};
        if (c.type == "IHDR") out.insert(out.end(), extra.begin(), extra.end());
        return out;
    });
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: picture_fuzz_seeds DIRECTORY\n", stderr);
        return 2;
    }
    try {
        const std::string dir = argv[1];
        const Chunk plte{"PLTE", {0, 0, 0, 255, 255, 255}};
        const Chunk rgb_trns{"tRNS", {0, 37, 0, 71, 0, 86}};
        // clang-format off
        const std::vector<std::pair<std::string, Bytes>> seeds = {
            {"indexed-1.png", indexed(1, false, 2)},
            {"indexed-2.png", indexed(2, false, 4)},
            {"indexed-4.png", indexed(4, false, 16)},
            {"indexed-8.png", indexed(8)},
            {"indexed-8-interlaced.png", indexed(8, true)},
            {"indexed-short-palette.png", picture_test::edit_chunks(indexed(8), [](const Chunk& c) {
                 if (c.type != "PLTE") return std::vector<Chunk>{c};
                 return std::vector<Chunk>{{"PLTE", Bytes(c.data.begin(), c.data.begin() + 300)}};
             })},
            {"indexed-trns.png", picture_test::edit_chunks(indexed(8), [](const Chunk& c) {
                 std::vector<Chunk> out{c};
                 if (c.type == "PLTE") out.push_back({"tRNS", {0, 128, 255}});
                 return out;
             })},
            {"grey-8.png", encoded(PNG_COLOR_TYPE_GRAY, 8)},
            {"grey-4.png", encoded(PNG_COLOR_TYPE_GRAY, 4)},
            {"grey-16.png", encoded(PNG_COLOR_TYPE_GRAY, 16)},
            {"grey-alpha.png", encoded(PNG_COLOR_TYPE_GRAY_ALPHA, 8)},
            {"rgb.png", encoded(PNG_COLOR_TYPE_RGB, 8)},
            {"rgb-16.png", encoded(PNG_COLOR_TYPE_RGB, 16)},
            {"rgb-interlaced.png", encoded(PNG_COLOR_TYPE_RGB, 8, true)},
            {"rgba.png", encoded(PNG_COLOR_TYPE_RGBA, 8)},
            {"rgb-trns.png", with_chunks(encoded(PNG_COLOR_TYPE_RGB, 8), {plte, rgb_trns})},
            {"rgb-trns-before-plte.png", with_chunks(encoded(PNG_COLOR_TYPE_RGB, 8), {rgb_trns, plte})},
            {"wrong-size.png", picture_test::stb_png(320, 200, 3, pattern(3, 8, 320, 200))},
            {"photo.jpg", picture_test::jpeg_file(64, 48, small_rgba(64, 48))},
            {"camera-turned.jpg", picture_test::jpeg_file(48, 32, small_rgba(48, 32), 6)},
            {"frames.gif", picture_test::gif_file(40, 30, {Bytes(40 * 30, 1), pattern(1, 2, 40, 30)},
                                                  {{0, 0, 0}, {200, 30, 30}, {30, 200, 30}, {30, 30, 200}}, 0)},
            {"rgb.bmp", picture_test::bmp_file(40, 30, small_rgba(40, 30))},
            {"indexed.bmp", picture_test::bmp_indexed_file(32, 24, pattern(1, 4, 32, 24),
                                                           {{0, 0, 0}, {255, 255, 255}, {200, 30, 30}, {30, 200, 30},
                                                            {30, 30, 200}, {200, 200, 30}, {30, 200, 200},
                                                            {200, 30, 200}, {90, 90, 90}, {160, 160, 160},
                                                            {120, 60, 0}, {0, 60, 120}, {60, 120, 0}, {0, 0, 90},
                                                            {90, 0, 0}, {0, 90, 0}})},
            {"rgba.tif", picture_test::tiff_file(40, 30, small_rgba(40, 30))},
            {"pages.tif", picture_test::tiff_file(20, 30, small_rgba(20, 30), 15)},
            {"rgba.webp", picture_test::webp_file(40, 30, small_rgba(40, 30))},
            {"drawing.svg", text("<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"48\" "
                                 "height=\"32\" viewBox=\"0 0 48 32\">\n<rect x=\"2\" y=\"2\" width=\"20\" "
                                 "height=\"12\" fill=\"#c04020\"/>\n<circle cx=\"32\" cy=\"18\" r=\"10\" "
                                 "fill=\"#2080c0\" opacity=\"0.6\"/>\n<path d=\"M0 30 L48 20 L48 32 Z\" "
                                 "fill=\"#40a040\"/>\n</svg>\n")},
        };
        // clang-format on
        for (const auto& [name, png] : seeds) picture_test::write_file(dir + "/" + name, png);
        for (const picture_test::LimitPicture& p : picture_test::limit_pictures())
            picture_test::write_file(dir + "/limit-" + p.name, p.bytes);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "picture_fuzz_seeds: %s\n", e.what());
        return 1;
    }
    return 0;
}
