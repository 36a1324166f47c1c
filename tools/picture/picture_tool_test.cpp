// Tests of mkpicture: the band layout, palettes, quantizing and its errors.
// Pictures are made here; the program under test is the built mkpicture.
#include "tools/picture/png_write.h"
#include "tools/picture/test_support.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using picture_test::indexed_png;
using picture_test::read_file;
using picture_test::run;
using picture_test::ScratchDir;
using picture_test::stb_png;
using picture_test::write_file;

constexpr int kW = 640;
constexpr int kH = 480;
constexpr std::size_t kBand = 61440;

using Palette8 = std::vector<std::array<std::uint8_t, 3>>;

struct Output {
    std::vector<std::uint8_t> bands;
    std::vector<std::uint8_t> palette;
};

// Converts `png` with the program, `options` first; fails the test if it
// does not succeed, or if it warns but for one warning that starts with
// `warning` (after the file's name).
Output convert(const ScratchDir& dir, const std::vector<std::uint8_t>& png,
               std::vector<std::string> options = {}, const std::string& warning = "") {
    write_file(dir.path("in.png"), png);
    for (const char* arg : {"in.png", "bands.bin", "palette.bin"}) options.push_back(dir.path(arg));
    const auto result = run(MKPICTURE_PATH, options);
    EXPECT_EQ(result.exit_code, 0) << result.error_output;
    if (warning.empty()) {
        EXPECT_EQ(result.error_output, "");
    } else {
        const std::string line = "mkpicture: warning: " + dir.path("in.png") + ": " + warning;
        EXPECT_EQ(result.error_output.rfind(line, 0), 0u) << result.error_output;
        EXPECT_EQ(std::count(result.error_output.begin(), result.error_output.end(), '\n'), 1);
    }
    if (result.exit_code != 0) return {};
    return {read_file(dir.path("bands.bin")), read_file(dir.path("palette.bin"))};
}

// The index each pixel of the layout picture holds: neighbours across a
// row end or a band edge always differ.
std::uint8_t position_index(int x, int y) { return static_cast<std::uint8_t>((x + 7 * y) & 0xFF); }

std::vector<std::uint8_t> layout_picture() {
    std::vector<std::uint8_t> indices(static_cast<std::size_t>(kW) * kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            indices[static_cast<std::size_t>(y) * kW + x] = position_index(x, y);
    Palette8 palette(256);
    for (int i = 0; i < 256; ++i) {
        palette[static_cast<std::size_t>(i)] = {static_cast<std::uint8_t>(i),
                                                static_cast<std::uint8_t>(255 - i),
                                                static_cast<std::uint8_t>(i * 3)};
    }
    // Black first, as the loader's palette starts, so no index is renumbered.
    palette[0] = {0, 0, 0};
    return indexed_png(kW, kH, indices, palette);
}

class BandLayout : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new ScratchDir;
        out_ = new Output(convert(*dir_, layout_picture()));
    }
    static void TearDownTestSuite() {
        delete out_;
        delete dir_;
    }
    // Byte `offset` of band `band`, cut out of the file as the loader does.
    static std::uint8_t band_byte(int band, std::size_t offset) {
        return out_->bands.at(static_cast<std::size_t>(band) * kBand + offset);
    }
    static ScratchDir* dir_;
    static Output* out_;
};
ScratchDir* BandLayout::dir_ = nullptr;
Output* BandLayout::out_ = nullptr;

TEST_F(BandLayout, FileIsFiveBandsAndAPalette) {
    EXPECT_EQ(out_->bands.size(), 5 * kBand);
    EXPECT_EQ(out_->bands.size(), 307200u);
    EXPECT_EQ(out_->palette.size(), 768u);
}

TEST_F(BandLayout, EdgeRowsLandInTheirBands) {
    struct Case {
        const char* what;
        int band;
        std::size_t first_byte;
        int picture_row;
    };
    // clang-format off
    const Case cases[] = {
        {"row 0 opens band 0", 0, 0, 0},
        {"row 95 closes band 0", 0, 60800, 95},
        {"row 96 opens band 1", 1, 0, 96},
        {"row 191 closes band 1", 1, 60800, 191},
        {"row 192 opens band 2", 2, 0, 192},
        {"row 384 opens band 4", 4, 0, 384},
        {"row 479 closes band 4", 4, 60800, 479},
    };
    // clang-format on
    ASSERT_EQ(out_->bands.size(), 5 * kBand);
    for (const Case& c : cases) {
        for (int x = 0; x < kW; ++x) {
            ASSERT_EQ(band_byte(c.band, c.first_byte + static_cast<std::size_t>(x)),
                      position_index(x, c.picture_row))
                << c.what << ", column " << x;
        }
    }
}

TEST_F(BandLayout, RowEndIsFollowedByTheNextRowStart) {
    ASSERT_EQ(out_->bands.size(), 5 * kBand);
    for (const int band_row : {0, 1, 47, 94}) {
        for (int band = 0; band < 5; ++band) {
            const std::size_t last = static_cast<std::size_t>(band_row) * kW + 639;
            const int y = band * 96 + band_row;
            EXPECT_EQ(band_byte(band, last), position_index(639, y));
            EXPECT_EQ(band_byte(band, last + 1), position_index(0, y + 1));
        }
    }
    // The last byte of one band and the first of the next.
    for (int band = 0; band < 4; ++band) {
        EXPECT_EQ(band_byte(band, kBand - 1), position_index(639, band * 96 + 95));
        EXPECT_EQ(band_byte(band + 1, 0), position_index(0, band * 96 + 96));
    }
}

TEST_F(BandLayout, EveryPixelIsAtItsBandOffset) {
    ASSERT_EQ(out_->bands.size(), 5 * kBand);
    int wrong = 0;
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            const std::size_t offset = static_cast<std::size_t>(y % 96) * kW + x;
            if (band_byte(y / 96, offset) != position_index(x, y)) ++wrong;
        }
    }
    EXPECT_EQ(wrong, 0);
}

TEST_F(BandLayout, IndexedPaletteIsScaledToSixBits) {
    ASSERT_EQ(out_->palette.size(), 768u);
    // Entry i was (i, 255 - i, 3i mod 256), entry 0 black; spot values
    // worked out by hand.
    struct Case {
        int entry, component, dac;
    };
    // clang-format off
    const Case cases[] = {
        {0, 0, 0},    {0, 1, 0},    {255, 0, 63}, {255, 1, 0},  {2, 0, 0},
        {3, 0, 1},    {127, 0, 31}, {128, 0, 32}, {252, 0, 62}, {253, 0, 63},
        {250, 1, 1},  {85, 2, 63},  {86, 2, 0},   {50, 2, 37},
    };
    // clang-format on
    for (const Case& c : cases) {
        EXPECT_EQ(out_->palette[static_cast<std::size_t>(c.entry * 3 + c.component)], c.dac)
            << "entry " << c.entry << " component " << c.component;
    }
    for (std::size_t i = 0; i < out_->palette.size(); ++i) {
        EXPECT_LE(out_->palette[i], 63) << "byte " << i;
    }
}

// Palette pictures of every depth, black first, keep their indices;
// entries past the PLTE chunk are black.
TEST(IndexedInput, AllDepthsAndInterlacingKeepTheIndices) {
    struct Case {
        int depth;
        bool interlaced;
    };
    for (const Case c :
         {Case{1, false}, Case{2, false}, Case{4, false}, Case{4, true}, Case{8, true}}) {
        SCOPED_TRACE("depth " + std::to_string(c.depth) + (c.interlaced ? ", interlaced" : ""));
        const int colours = 1 << c.depth;
        std::vector<std::uint8_t> indices(static_cast<std::size_t>(kW) * kH);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                indices[static_cast<std::size_t>(y) * kW + x] =
                    static_cast<std::uint8_t>((x / 3 + y * 5) % colours);
        Palette8 palette(static_cast<std::size_t>(colours), {255, 255, 255});
        for (int i = 1; i < colours; ++i)
            palette[std::size_t(i)][1] = static_cast<std::uint8_t>(i * 255 / (colours - 1));
        palette[0] = {0, 0, 0};
        ScratchDir dir;
        const Output out =
            convert(dir, indexed_png(kW, kH, indices, palette, c.depth, c.interlaced), {},
                    colours == 2 ? "the picture comes out in two colours only, black and white."
                                 : "");
        ASSERT_EQ(out.bands, indices);
        ASSERT_EQ(out.palette.size(), 768u);
        for (int i = 0; i < 256; ++i) {
            for (int k = 0; k < 3; ++k) {
                const int want =
                    i < colours ? picture_test::dac(palette[std::size_t(i)][std::size_t(k)]) : 0;
                ASSERT_EQ(out.palette[static_cast<std::size_t>(i * 3 + k)], want) << "entry " << i;
            }
        }
    }
}

// The colour the screen shows for a pixel, in 6-bit levels.
std::array<int, 3> shown(const Output& out, int x, int y) {
    const std::size_t index = out.bands.at(static_cast<std::size_t>(y) * kW + x);
    return {out.palette[index * 3], out.palette[index * 3 + 1], out.palette[index * 3 + 2]};
}

double level(double eight_bit) { return eight_bit * 63.0 / 255.0; }

void expect_palette_is_vga(const Output& out) {
    ASSERT_EQ(out.palette.size(), 768u);
    for (std::size_t i = 0; i < out.palette.size(); ++i)
        ASSERT_LE(out.palette[i], 63) << "byte " << i;
}

// A colourful gradient with a solid block in it.
TEST(TrueColourInput, GradientQuantizesAndSolidBlockStaysItsColour) {
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(kW) * kH * 3);
    auto in_block = [](int x, int y) { return x >= 400 && x < 560 && y >= 300 && y < 420; };
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * kW + x) * 3];
            if (in_block(x, y)) {
                p[0] = 200, p[1] = 100, p[2] = 40;
            } else {
                p[0] = static_cast<std::uint8_t>(x * 255 / 639);
                p[1] = static_cast<std::uint8_t>(y * 255 / 479);
                p[2] = static_cast<std::uint8_t>(255 - (x + y) * 255 / 1118);
            }
        }
    }
    ScratchDir dir;
    const Output out = convert(dir, stb_png(kW, kH, 3, rgb));
    ASSERT_EQ(out.bands.size(), 307200u);
    expect_palette_is_vga(out);

    const double want[3] = {level(200), level(100), level(40)};
    double sum[3] = {0, 0, 0};
    int count = 0;
    // Two pixels in from the edges: error diffused from the gradient may
    // reach just inside.
    for (int y = 302; y < 418; ++y) {
        for (int x = 402; x < 558; ++x) {
            const auto c = shown(out, x, y);
            for (int k = 0; k < 3; ++k) {
                ASSERT_LE(std::abs(c[static_cast<std::size_t>(k)] - want[k]), 1.0)
                    << "pixel " << x << "," << y << " component " << k;
                sum[k] += c[static_cast<std::size_t>(k)];
            }
            ++count;
        }
    }
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(sum[k] / count, want[k], 0.75) << "component " << k;
}

std::vector<std::uint8_t> grey_ramp() {
    std::vector<std::uint8_t> grey(static_cast<std::size_t>(kW) * kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            grey[static_cast<std::size_t>(y) * kW + x] = static_cast<std::uint8_t>(x * 255 / 639);
    return grey;
}

// Dithering against the 6-bit palette keeps a ramp's local average true, so
// no steps appear between the DAC's levels. A palette chosen at 8 bits and
// rounded afterwards leaves stretches of the ramp up to half a step off
// (about 0.16 of a step on average here).  An 8-bit grey picture has at
// most 256 colours, so dithering is asked for.
TEST(TrueColourInput, GreyRampDitheredKeepsItsLocalAverage) {
    const std::vector<std::uint8_t> grey = grey_ramp();
    ScratchDir dir;
    const Output out = convert(dir, stb_png(kW, kH, 1, grey), {"--dither", "on"});
    ASSERT_EQ(out.bands.size(), 307200u);
    expect_palette_is_vga(out);

    // Four-column strips, each spanning under half a DAC step of the ramp.
    constexpr int kStrip = 4;
    double worst = 0, total = 0;
    int tinted = 0;
    for (int x0 = 0; x0 < kW; x0 += kStrip) {
        double source = 0, screen = 0;
        for (int y = 0; y < kH; ++y) {
            for (int x = x0; x < x0 + kStrip; ++x) {
                source += level(grey[static_cast<std::size_t>(y) * kW + x]);
                const auto c = shown(out, x, y);
                if (c[0] != c[1] || c[1] != c[2]) ++tinted;
                screen += c[0];
            }
        }
        const double error = std::abs(source - screen) / (kStrip * kH);
        worst = std::max(worst, error);
        total += error;
    }
    EXPECT_EQ(tinted, 0);
    EXPECT_LT(total / (kW / kStrip), 0.13);
    EXPECT_LT(worst, 0.5);
}

// Without --dither on the same ramp is kept as it is: each grey at its
// nearest DAC level, every pixel, no noise.
TEST(TrueColourInput, GreyRampIsKeptExactlyByDefault) {
    const std::vector<std::uint8_t> grey = grey_ramp();
    ScratchDir dir;
    const Output out = convert(dir, stb_png(kW, kH, 1, grey));
    ASSERT_EQ(out.bands.size(), 307200u);
    int wrong = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const int want = (grey[static_cast<std::size_t>(y) * kW + x] * 63 + 127) / 255;
            if (shown(out, x, y) != std::array<int, 3>{want, want, want}) ++wrong;
        }
    EXPECT_EQ(wrong, 0);
}

// Solid pictures of each PNG colour type; alpha goes over black.
TEST(TrueColourInput, ColourTypesAndAlphaGiveTheExpectedColour) {
    struct Case {
        const char* what;
        int channels;  // 1 grey, 2 grey+alpha, 3 RGB, 4 RGBA; 0: 16-bit RGB
        std::vector<int> sample;
        std::array<double, 3> want;  // 8-bit colour after compositing
    };
    // clang-format off
    const Case cases[] = {
        {"RGB", 3, {200, 100, 40}, {200, 100, 40}},
        {"RGBA half covered", 4, {240, 160, 80, 128}, {240 * 128 / 255.0, 160 * 128 / 255.0, 80 * 128 / 255.0}},
        {"RGBA transparent", 4, {255, 255, 255, 0}, {0, 0, 0}},
        {"grey", 1, {128}, {128, 128, 128}},
        {"grey with alpha", 2, {200, 64}, {200 * 64 / 255.0, 200 * 64 / 255.0, 200 * 64 / 255.0}},
        {"16-bit RGB", 0, {200 * 257, 100 * 257, 40 * 257}, {200, 100, 40}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::uint8_t> png;
        if (c.channels == 0) {
            std::vector<std::uint8_t> rows;
            for (int i = 0; i < kW * kH; ++i)
                for (const int s : c.sample) {
                    rows.push_back(static_cast<std::uint8_t>(s >> 8));
                    rows.push_back(static_cast<std::uint8_t>(s & 0xFF));
                }
            picture::PngLayout layout;
            layout.width = kW;
            layout.height = kH;
            layout.color_type = PNG_COLOR_TYPE_RGB;
            layout.bit_depth = 16;
            png = picture::encode_png(layout, rows);
        } else {
            std::vector<std::uint8_t> samples;
            for (int i = 0; i < kW * kH; ++i)
                for (const int s : c.sample) samples.push_back(static_cast<std::uint8_t>(s));
            png = stb_png(kW, kH, c.channels, samples);
        }
        ScratchDir dir;
        const Output out = convert(dir, png, {}, "the picture comes out in one colour, ");
        ASSERT_EQ(out.bands.size(), 307200u);
        expect_palette_is_vga(out);
        for (const auto& [x, y] : {std::pair{0, 0}, std::pair{320, 240}, std::pair{639, 479}}) {
            const auto shown_colour = shown(out, x, y);
            for (std::size_t k = 0; k < 3; ++k) {
                EXPECT_LE(std::abs(shown_colour[k] - level(c.want[k])), 1.0)
                    << "pixel " << x << "," << y << " component " << k;
            }
        }
    }
}

// PNG wants tRNS after PLTE; libpng still takes an RGB file with them the
// other way round, so mkpicture must as well.
TEST(TrueColourInput, TransparencyBeforeThePaletteChunkIsRead) {
    std::vector<std::uint8_t> rgb;
    for (int i = 0; i < kW * kH; ++i) {
        const bool left = i % kW < kW / 2;
        for (const int c : left ? std::array{200, 100, 40} : std::array{10, 140, 60})
            rgb.push_back(static_cast<std::uint8_t>(c));
    }
    const picture_test::Chunk trns{"tRNS", {0, 200, 0, 100, 0, 40}};  // the left colour
    const picture_test::Chunk plte{"PLTE", {0, 0, 0, 255, 255, 255}};
    const std::vector<std::uint8_t> png =
        picture_test::edit_chunks(stb_png(kW, kH, 3, rgb), [&](const picture_test::Chunk& c) {
            if (c.type == "IHDR") return std::vector{c, trns, plte};
            return std::vector{c};
        });
    ScratchDir dir;
    const Output out = convert(dir, png, {}, "the picture comes out in two colours only, ");
    ASSERT_EQ(out.bands.size(), 307200u);
    expect_palette_is_vga(out);
    const auto right = shown(out, 600, 300);
    EXPECT_NEAR(right[1], level(140), 1.0);
    // libpng drops a tRNS met before PLTE; black would be it kept.
    const auto left = shown(out, 20, 300);
    EXPECT_TRUE(std::abs(left[0] - level(200)) <= 1.0 || left[0] == 0.0) << left[0];
}

TEST(TrueColourInput, SamePictureGivesTheSameBytes) {
    // Busy enough to need the whole palette and many k-means rounds.
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(kW) * kH * 3);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * kW + x) * 3];
            p[0] = static_cast<std::uint8_t>(128 + 127 * std::sin(x * 0.031 + y * 0.011));
            p[1] = static_cast<std::uint8_t>(128 + 127 * std::sin(y * 0.023 - x * 0.007));
            p[2] = static_cast<std::uint8_t>((x * y) >> 9);
        }
    ScratchDir first_dir, second_dir;
    const Output first = convert(first_dir, stb_png(kW, kH, 3, rgb));
    const Output second = convert(second_dir, stb_png(kW, kH, 3, rgb));
    ASSERT_EQ(first.bands.size(), 307200u);
    EXPECT_TRUE(first.bands == second.bands);
    EXPECT_TRUE(first.palette == second.palette);
    EXPECT_GT(std::set<std::uint8_t>(first.bands.begin(), first.bands.end()).size(), 200u);
}

TEST(RawInput, PixelsAndPaletteArePassedThrough) {
    ScratchDir dir;
    std::vector<std::uint8_t> pixels(307200), palette(768);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<std::uint8_t>(i * 31 / 7);
    for (std::size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<std::uint8_t>(i % 64);
    write_file(dir.path("pixels.bin"), pixels);
    write_file(dir.path("pal.bin"), palette);
    const auto result = run(MKPICTURE_PATH, {"--raw", dir.path("pixels.bin"), dir.path("pal.bin"),
                                             dir.path("bands.bin"), dir.path("palette.bin")});
    ASSERT_EQ(result.exit_code, 0) << result.error_output;
    EXPECT_TRUE(read_file(dir.path("bands.bin")) == pixels);
    EXPECT_TRUE(read_file(dir.path("palette.bin")) == palette);
}

// --- Errors: a sentence naming the file, a failing exit, no output. ---

struct ErrorCase {
    const char* what;
    // Makes the inputs in `dir`; returns the arguments and the file the
    // message must name.
    std::function<std::vector<std::string>(const ScratchDir&, std::string& named)> setup;
    std::string message_part;  // after "mkpicture: <named>: "
};

std::vector<std::uint8_t> solid_rgb(int width, int height) {
    return stb_png(width, height, 3,
                   std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 3, 90));
}

// A PNG of the wrong size, once refused, is scaled to fit: one colour, so
// kept exactly, with black bands where the screen is left over.
TEST(TrueColourInput, AWrongSizeIsScaledNotRefused) {
    struct Case {
        int width, height;
        int top, rows;  // the picture's rows on the screen
    };
    for (const Case c : {Case{320, 200, 40, 400}, Case{640, 479, 0, 479}}) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        ScratchDir dir;
        const Output out =
            convert(dir, solid_rgb(c.width, c.height), {}, "the picture comes out in one colour, ");
        ASSERT_EQ(out.bands.size(), 307200u);
        const std::array<int, 3> grey = {22, 22, 22}, black = {0, 0, 0};  // 90 of 255
        int wrong = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                if (shown(out, x, y) != (y >= c.top && y < c.top + c.rows ? grey : black)) ++wrong;
        EXPECT_EQ(wrong, 0);
    }
}

// Every pixel a colour of its own.
std::vector<std::uint8_t> noise_rgba(int width, int height) {
    std::vector<std::uint8_t> rgba;
    for (int i = 0; i < width * height; ++i) {
        rgba.insert(rgba.end(), {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i >> 8),
                                 static_cast<std::uint8_t>(i >> 16 | (i * 7) << 3), 255});
    }
    return rgba;
}

std::vector<std::string> png_args(const ScratchDir& dir, const std::string& input) {
    return {input, dir.path("bands.bin"), dir.path("palette.bin")};
}

std::vector<std::string> raw_args(const ScratchDir& dir) {
    return {"--raw", dir.path("pixels.bin"), dir.path("pal.bin"), dir.path("bands.bin"),
            dir.path("palette.bin")};
}

void write_raw(const ScratchDir& dir, std::size_t pixel_bytes, std::vector<std::uint8_t> palette) {
    write_file(dir.path("pixels.bin"), std::vector<std::uint8_t>(pixel_bytes, 1));
    write_file(dir.path("pal.bin"), palette);
}

const std::vector<ErrorCase>& error_cases() {
    static const std::vector<ErrorCase> cases = {
        {"not a PNG",
         [](const ScratchDir& dir, std::string& named) {
             named = dir.path("notes.png");
             const std::string text = "this is a text file, not a picture\n";
             write_file(named, std::vector<std::uint8_t>(text.begin(), text.end()));
             return png_args(dir, named);
         },
         "this is not a picture mkpicture reads (PNG, JPEG, GIF, BMP, TIFF, WebP or SVG)."},
        {"empty file",
         [](const ScratchDir& dir, std::string& named) {
             named = dir.path("empty.png");
             write_file(named, {});
             return png_args(dir, named);
         },
         "the file is empty."},
        {"cut short",
         [](const ScratchDir& dir, std::string& named) {
             named = dir.path("cut.png");
             std::vector<std::uint8_t> png = layout_picture();
             png.resize(png.size() / 2);
             write_file(named, png);
             return png_args(dir, named);
         },
         "the PNG file is damaged ("},
        {"indexed pixel past the palette",
         [](const ScratchDir& dir, std::string& named) {
             named = dir.path("short-palette.png");
             std::vector<std::uint8_t> indices(static_cast<std::size_t>(kW) * kH, 3);
             indices[2 * kW + 5] = 4;  // the first one past the four colours
             indices[9 * kW + 1] = 200;
             const std::vector<std::uint8_t> png = picture_test::edit_chunks(
                 indexed_png(kW, kH, indices, Palette8(256, {10, 20, 30})),
                 [](const picture_test::Chunk& c) {
                     if (c.type != "PLTE") return std::vector{c};
                     return std::vector<picture_test::Chunk>{
                         {"PLTE", std::vector<std::uint8_t>(12, 90)}};
                 });
             write_file(named, png);
             return png_args(dir, named);
         },
         "the pixel at x 5, y 2 (from 0 at the top left) is colour 4, but the palette has only 4 "
         "colours (0 to 3)."},
        {"a JPEG cut short",
         [](const ScratchDir& dir, std::string& named) {
             named = dir.path("cut.jpg");
             std::vector<std::uint8_t> jpeg = picture_test::jpeg_file(kW, kH, noise_rgba(kW, kH));
             jpeg.resize(jpeg.size() / 2);
             write_file(named, jpeg);
             return png_args(dir, named);
         },
         "the JPEG file cannot be read ("},
        {"a GIF that ends in its header",
         [](const ScratchDir& dir, std::string& named) {
             named = dir.path("cut.gif");
             write_file(named, {'G', 'I', 'F', '8', '9', 'a', 16, 0, 16, 0});
             return png_args(dir, named);
         },
         "the GIF file cannot be read ("},
        {"a TIFF cut short",
         [](const ScratchDir& dir, std::string& named) {
             named = dir.path("cut.tif");
             std::vector<std::uint8_t> tiff = picture_test::tiff_file(kW, kH, noise_rgba(kW, kH));
             tiff.resize(tiff.size() / 2);
             write_file(named, tiff);
             return png_args(dir, named);
         },
         "the TIFF file cannot be read ("},
        {"a WebP cut short",
         [](const ScratchDir& dir, std::string& named) {
             named = dir.path("cut.webp");
             std::vector<std::uint8_t> webp = picture_test::webp_file(kW, kH, noise_rgba(kW, kH));
             webp.resize(webp.size() / 2);
             write_file(named, webp);
             return png_args(dir, named);
         },
         "the WebP file cannot be read ("},
        {"a BMP cut short",
         [](const ScratchDir& dir, std::string& named) {
             named = dir.path("cut.bmp");
             std::vector<std::uint8_t> bmp = picture_test::bmp_file(kW, kH, noise_rgba(kW, kH));
             bmp.resize(54 + 3 * kW * 100);  // the bottom 100 rows
             write_file(named, bmp);
             return png_args(dir, named);
         },
         "the BMP file ends after 100 of its 480 rows."},
        {"a BMP header of no BMP",
         [](const ScratchDir& dir, std::string& named) {
             named = dir.path("odd.bmp");
             std::vector<std::uint8_t> bmp = picture_test::bmp_file(4, 4, noise_rgba(4, 4));
             bmp[14] = 7;
             write_file(named, bmp);
             return png_args(dir, named);
         },
         "the BMP file is damaged (its header is 7 bytes long, which no BMP has)."},
        {"a BMP claiming a palette of 16 million colours",
         [](const ScratchDir& dir, std::string& named) {
             named = dir.path("palette.bmp");
             std::vector<std::uint8_t> bmp = picture_test::bmp_file(4, 4, noise_rgba(4, 4));
             bmp[48] = 0xFF;  // colours used: 00FF0000h
             write_file(named, bmp);
             return png_args(dir, named);
         },
         "the BMP file is damaged (its header and a palette of 16711680 colours would end past the "
         "file's 102 "
         "bytes)."},
        {"a BMP whose pixels start past its end",
         [](const ScratchDir& dir, std::string& named) {
             named = dir.path("offset.bmp");
             std::vector<std::uint8_t> bmp = picture_test::bmp_file(4, 4, noise_rgba(4, 4));
             bmp[13] = 0xF4;  // pixels at F4000036h
             write_file(named, bmp);
             return png_args(dir, named);
         },
         "the BMP file is damaged (its pixels would start at byte 4093640758, past the file's 102 "
         "bytes)."},
        {"an SVG that is not XML",
         [](const ScratchDir& dir, std::string& named) {
             named = dir.path("broken.svg");
             const std::string svg =
                 "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"><rect";
             write_file(named, std::vector<std::uint8_t>(svg.begin(), svg.end()));
             return png_args(dir, named);
         },
         "the SVG file cannot be read ("},
        {"a PNG that claims 20000 x 20000 pixels",
         [](const ScratchDir& dir, std::string& named) {
             named = dir.path("huge.png");
             write_file(named, picture_test::edit_chunks(
                                   solid_rgb(2, 2), [](const picture_test::Chunk& c) {
                                       picture_test::Chunk out = c;
                                       if (c.type == "IHDR") {
                                           // Width and height, big-endian: 20000 is 4E20h.
                                           for (const std::size_t at : {2u, 6u})
                                               out.data[at] = 0x4E, out.data[at + 1] = 0x20;
                                       }
                                       return std::vector{out};
                                   }));
             return png_args(dir, named);
         },
         "the picture is 20000 x 20000 pixels, more than the 250 million mkpicture takes."},
        {"--strict and a picture to scale",
         [](const ScratchDir& dir, std::string& named) {
             named = dir.path("wide.png");
             write_file(named, solid_rgb(1600, 900));
             return std::vector<std::string>{"--strict", named, dir.path("bands.bin"),
                                             dir.path("palette.bin")};
         },
         "the picture is 1600 x 900 pixels, and --strict takes only 640 x 480."},
        {"--strict and a picture to quantize",
         [](const ScratchDir& dir, std::string& named) {
             named = dir.path("photo.png");
             write_file(named, stb_png(kW, kH, 4, noise_rgba(kW, kH)));
             return std::vector<std::string>{"--strict", named, dir.path("bands.bin"),
                                             dir.path("palette.bin")};
         },
         "the picture has 307,200 colours, and --strict takes at most 256 (the screen shows 256 at "
         "once)."},
        {"missing file",
         [](const ScratchDir& dir, std::string& named) {
             named = dir.path("nowhere.png");
             return png_args(dir, named);
         },
         "cannot be read (No such file or directory)."},
        {"raw palette byte over 63",
         [](const ScratchDir& dir, std::string& named) {
             named = dir.path("pal.bin");
             std::vector<std::uint8_t> palette(768, 63);
             palette[17 * 3 + 1] = 70;
             palette[40 * 3 + 2] = 200;  // only the first is reported
             write_raw(dir, 307200, palette);
             return raw_args(dir);
         },
         "entry 17 has a green component of 70; VGA colours go from 0 to 63."},
        {"raw palette last byte over 63",
         [](const ScratchDir& dir, std::string& named) {
             named = dir.path("pal.bin");
             std::vector<std::uint8_t> palette(768, 0);
             palette[767] = 64;
             write_raw(dir, 307200, palette);
             return raw_args(dir);
         },
         "entry 255 has a blue component of 64; VGA colours go from 0 to 63."},
        {"raw pixels too short",
         [](const ScratchDir& dir, std::string& named) {
             named = dir.path("pixels.bin");
             write_raw(dir, 307199, std::vector<std::uint8_t>(768, 0));
             return raw_args(dir);
         },
         "the pixel file is 307199 bytes; it must be 307200 bytes (640 x 480 palette indices)."},
        {"raw palette too long",
         [](const ScratchDir& dir, std::string& named) {
             named = dir.path("pal.bin");
             write_raw(dir, 307200, std::vector<std::uint8_t>(769, 0));
             return raw_args(dir);
         },
         "the palette file is 769 bytes; it must be 768 bytes (256 entries of red, green, blue)."},
        {"raw pixels missing",
         [](const ScratchDir& dir, std::string& named) {
             named = dir.path("pixels.bin");
             write_file(dir.path("pal.bin"), std::vector<std::uint8_t>(768, 0));
             return raw_args(dir);
         },
         "cannot be read (No such file or directory)."},
        {"palette output cannot be written",
         [](const ScratchDir& dir, std::string& named) {
             named = dir.path("no-such-dir/palette.bin");
             write_file(dir.path("in.png"), layout_picture());
             return std::vector<std::string>{dir.path("in.png"), dir.path("bands.bin"), named};
         },
         "cannot create a file in its directory (No such file or directory)."},
    };
    return cases;
}

TEST(Errors, MessageNamesTheFileAndNoOutputIsCreated) {
    for (const ErrorCase& c : error_cases()) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        std::string named;
        const std::vector<std::string> args = c.setup(dir, named);
        const std::set<std::string> before = dir.entries();
        const auto result = run(MKPICTURE_PATH, args);
        EXPECT_EQ(result.exit_code, 1);
        const std::string prefix = "mkpicture: " + named + ": ";
        EXPECT_EQ(result.error_output.rfind(prefix + c.message_part, 0), 0u) << result.error_output;
        EXPECT_EQ(result.error_output.back(), '\n');
        EXPECT_EQ(dir.entries(), before);
    }
}

TEST(Errors, ExistingOutputsAreLeftAlone) {
    const std::vector<std::uint8_t> old_bands = {'o', 'l', 'd', 'b'};
    const std::vector<std::uint8_t> old_palette = {'o', 'l', 'd', 'p'};
    for (const ErrorCase& c : error_cases()) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        std::string named;
        const std::vector<std::string> args = c.setup(dir, named);
        write_file(dir.path("bands.bin"), old_bands);
        write_file(dir.path("palette.bin"), old_palette);
        const std::set<std::string> before = dir.entries();
        EXPECT_NE(run(MKPICTURE_PATH, args).exit_code, 0);
        EXPECT_TRUE(read_file(dir.path("bands.bin")) == old_bands);
        EXPECT_TRUE(read_file(dir.path("palette.bin")) == old_palette);
        EXPECT_EQ(dir.entries(), before);
    }
}

TEST(Errors, SameFileForBothOutputsIsRefused) {
    ScratchDir dir;
    write_file(dir.path("in.png"), layout_picture());
    const auto result =
        run(MKPICTURE_PATH, {dir.path("in.png"), dir.path("out.bin"), dir.path("./out.bin")});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_NE(result.error_output.find("the same file is named for two outputs."),
              std::string::npos)
        << result.error_output;
    EXPECT_EQ(dir.entries(), std::set<std::string>{"in.png"});
}

TEST(Errors, AnOutputThatIsAnInputIsRefused) {
    ScratchDir dir;
    const std::vector<std::uint8_t> png = layout_picture();
    write_file(dir.path("in.png"), png);
    write_raw(dir, 307200, std::vector<std::uint8_t>(768, 0));
    struct Case {
        const char* program;
        std::vector<std::string> args;
        std::string named;
    };
    // clang-format off
    const Case cases[] = {
        {MKPICTURE_PATH, {dir.path("in.png"), dir.path("./in.png"), dir.path("palette.bin")},
         dir.path("./in.png")},
        {MKPICTURE_PATH,
         {"--raw", dir.path("pixels.bin"), dir.path("pal.bin"), dir.path("bands.bin"), dir.path("pal.bin")},
         dir.path("pal.bin")},
        {MKTITLE_PATH, {dir.path("in.png"), dir.path("in.png")}, dir.path("in.png")},
    };
    // clang-format on
    const std::set<std::string> before = dir.entries();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[1]);
        const auto result = run(c.program, c.args);
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_NE(result.error_output.find(c.named + ": this is also the input"), std::string::npos)
            << result.error_output;
    }
    EXPECT_EQ(dir.entries(), before);
    EXPECT_TRUE(read_file(dir.path("in.png")) == png);
}

TEST(Errors, WrongArgumentsPrintUsage) {
    struct Case {
        std::vector<std::string> args;
        std::string says;  // the line before the usage, if any
    };
    // clang-format off
    const Case cases[] = {
        {{}, ""},
        {{"a.png", "b.bin"}, ""},
        {{"--raw", "a", "b", "c"}, ""},
        {{"a.png", "b", "c", "d"}, ""},
        {{"--", "a.png", "b", "c", "--strict"}, ""},  // after --, a fourth file
        {{"--fit", "fill", "a.png", "b", "c"}, "--fit takes contain, cover or stretch, not \"fill\"."},
        {{"--dither", "yes", "a.png", "b", "c"}, "--dither takes auto, on or off, not \"yes\"."},
        {{"--background", "#12345", "a.png", "b", "c"}, "--background takes black, white or #RRGGBB, not \"#12345\"."},
        {{"--raw", "--background", "white", "a", "b", "c", "d"},
         "--raw takes no --fit, --dither, --background or --strict: its picture is already the screen's."},
        {{"a.png", "b", "c", "--fit"}, "the option --fit needs a value after it."},
        {{"--fit", "cover", "--fit", "stretch", "a.png", "b", "c"}, "the option --fit is given twice."},
        {{"--raw", "--fit", "cover", "a", "b", "c", "d"},
         "--raw takes no --fit, --dither, --background or --strict: its picture is already the "
         "screen's."},
        {{"--strict", "--dither", "on", "a.png", "b", "c"},
         "--strict keeps the picture as it is, so --dither on cannot apply."},
        {{"--scale", "a.png", "b", "c"}, "there is no option --scale (a file of that name goes after --)."},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        const auto result = run(MKPICTURE_PATH, c.args);
        EXPECT_EQ(result.exit_code, 2);
        const std::string first =
            c.says.empty() ? "usage: mkpicture" : "mkpicture: " + c.says + "\nusage: mkpicture";
        EXPECT_EQ(result.error_output.rfind(first, 0), 0u) << result.error_output;
        EXPECT_EQ(result.output, "");
    }
}

}  // namespace
