// fuzz_seeds.cpp - writes the picture fuzz target's seeds: the kinds of PNG
// the tests build (every colour type and depth, interlaced, tRNS in both
// places, a short palette, a wrong size), small enough to mutate quickly.
//
// Usage: picture_fuzz_seeds DIRECTORY
#include "picture_format.h"
#include "png_write.h"
#include "test_support.h"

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
    const int channels = color_type == PNG_COLOR_TYPE_RGB ? 3 : color_type == PNG_COLOR_TYPE_RGBA ? 4 :
                         color_type == PNG_COLOR_TYPE_GRAY_ALPHA ? 2 : 1;
    return picture::encode_png(layout, pattern(channels, bit_depth));
}

Bytes indexed(int bit_depth, bool interlaced = false, int colours = 256) {
    std::vector<std::array<std::uint8_t, 3>> palette;
    for (int i = 0; i < colours; ++i) palette.push_back({std::uint8_t(i), std::uint8_t(255 - i), std::uint8_t(i * 3)});
    return picture_test::indexed_png(kW, kH, pattern(1, bit_depth), palette, bit_depth, interlaced);
}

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
        };
        for (const auto& [name, png] : seeds) picture_test::write_file(dir + "/" + name, png);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "picture_fuzz_seeds: %s\n", e.what());
        return 1;
    }
    return 0;
}
