// Tests of mkpicture with pictures of every kind and size: where each fit
// puts them and how true their colours stay, pixel art kept exactly, the
// one-line summary, --strict, and file names that are awkward to pass.
// Pictures are made here; the program under test is the built mkpicture.
#include "tools/picture/placement.h"
#include "tools/picture/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

using picture_test::dac;
using picture_test::Palette8;
using picture_test::read_file;
using picture_test::run;
using picture_test::ScratchDir;
using picture_test::write_file;
using Bytes = std::vector<std::uint8_t>;

constexpr int kW = 640;
constexpr int kH = 480;

// The DAC's level for an 8-bit component, and back to 8 bits.
double eight_bit(int level) { return level * 255.0 / 63.0; }

struct Screen {
    Bytes bands, palette;
    std::string summary;  // what mkpicture printed
    std::array<int, 3> dac_at(int x, int y) const {
        const std::size_t i = bands.at(std::size_t(y) * kW + std::size_t(x));
        return {palette[i * 3], palette[i * 3 + 1], palette[i * 3 + 2]};
    }
    bool black(int x, int y) const { return dac_at(x, y) == std::array<int, 3>{0, 0, 0}; }
};

// mkpicture's options, "--", the input and two outputs in `dir`.
picture_test::RunResult run_mkpicture(const ScratchDir& dir, const std::string& input,
                                      std::vector<std::string> options = {}) {
    options.push_back("--");
    options.push_back(input);
    options.push_back(dir.path("bands.bin"));
    options.push_back(dir.path("palette.bin"));
    return run(MKPICTURE_PATH, options);
}

// Fails the test unless mkpicture succeeds with no warning, or with one
// that starts with `warning` (after the file's name).
Screen convert(const ScratchDir& dir, const std::string& input,
               const std::vector<std::string>& options = {}, const std::string& warning = "") {
    const auto result = run_mkpicture(dir, input, options);
    EXPECT_EQ(result.exit_code, 0) << result.error_output;
    if (warning.empty()) {
        EXPECT_EQ(result.error_output, "");
    } else {
        EXPECT_EQ(result.error_output.rfind("mkpicture: warning: " + input + ": " + warning, 0), 0u)
            << result.error_output;
    }
    if (result.exit_code != 0) return {};
    Screen screen{read_file(dir.path("bands.bin")), read_file(dir.path("palette.bin")),
                  result.output};
    EXPECT_EQ(screen.bands.size(), 307200u);
    EXPECT_EQ(screen.palette.size(), 768u);
    EXPECT_LE(*std::max_element(screen.palette.begin(), screen.palette.end()), 63);
    return screen;
}

// --- Test pictures ---

// Ramps of red across and green down with a wave of blue over both: never
// near black, and a part shown in the wrong place or at the wrong size
// moves the wave by much more than any filter or dither would.
std::array<double, 3> smooth_colour(double u, double v) {
    const double pi = 3.14159265358979;
    return {40 + 170 * u, 40 + 170 * v,
            128 + 90 * std::sin(2 * pi * 6 * u + 1) * std::cos(2 * pi * 4.5 * v)};
}

// Eight by six cells of flat colours, for the kinds that hold few colours.
std::array<double, 3> grid_colour(double u, double v) {
    const int i = std::clamp(int(u * 8), 0, 7), j = std::clamp(int(v * 6), 0, 5);
    return {double(60 + 22 * i), double(50 + 30 * j), double(70 + (i * 37 + j * 53) % 150)};
}

int grid_index(int x, int y, int width, int height) { return (y * 6 / height) * 8 + x * 8 / width; }

Palette8 grid_palette() {
    Palette8 palette;
    for (int j = 0; j < 6; ++j)
        for (int i = 0; i < 8; ++i) {
            const auto c = grid_colour((i + 0.5) / 8, (j + 0.5) / 6);
            palette.push_back({std::uint8_t(c[0]), std::uint8_t(c[1]), std::uint8_t(c[2])});
        }
    return palette;
}

Bytes rgba_of(int width, int height,
              const std::function<std::array<double, 3>(double, double)>& colour) {
    Bytes rgba;
    rgba.reserve(std::size_t(width) * std::size_t(height) * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const auto c = colour((x + 0.5) / width, (y + 0.5) / height);
            for (const double s : c)
                rgba.push_back(std::uint8_t(std::lround(std::clamp(s, 0.0, 255.0))));
            rgba.push_back(255);
        }
    return rgba;
}

Bytes rgb_of(const Bytes& rgba) {
    Bytes rgb;
    for (std::size_t i = 0; i < rgba.size(); i += 4)
        rgb.insert(rgb.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});
    return rgb;
}

std::string grid_svg(int width, int height) {
    std::string svg =
        "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
        std::to_string(width) + "\" height=\"" + std::to_string(height) + "\">\n";
    for (int j = 0; j < 6; ++j)
        for (int i = 0; i < 8; ++i) {
            const auto c = grid_colour((i + 0.5) / 8, (j + 0.5) / 6);
            char rect[160];
            std::snprintf(
                rect, sizeof rect,
                "<rect x=\"%g\" y=\"%g\" width=\"%g\" height=\"%g\" fill=\"#%02x%02x%02x\"/>\n",
                i * width / 8.0, j * height / 6.0, width / 8.0, height / 6.0, int(c[0]), int(c[1]),
                int(c[2]));
            svg += rect;
        }
    return svg + "</svg>\n";
}

enum class Kind { png, jpeg, gif, bmp, tiff, webp, svg };
const char* kind_name(Kind kind) {
    constexpr const char* names[] = {"PNG", "JPEG", "GIF", "BMP", "TIFF", "WebP", "SVG"};
    return names[int(kind)];
}
bool holds_the_grid(Kind kind) { return kind == Kind::gif || kind == Kind::svg; }

Bytes picture_file(Kind kind, int width, int height) {
    if (kind == Kind::svg) {
        const std::string svg = grid_svg(width, height);
        return Bytes(svg.begin(), svg.end());
    }
    if (kind == Kind::gif) {
        std::vector<std::uint8_t> indices;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                indices.push_back(std::uint8_t(grid_index(x, y, width, height)));
        return picture_test::gif_file(width, height, {indices}, grid_palette());
    }
    const Bytes rgba = rgba_of(width, height, smooth_colour);
    switch (kind) {
    case Kind::png: return picture_test::stb_png(width, height, 4, rgba);
    case Kind::jpeg: return picture_test::jpeg_file(width, height, rgba);
    case Kind::bmp: return picture_test::bmp_file(width, height, rgba);
    case Kind::tiff: return picture_test::tiff_file(width, height, rgba);
    default: return picture_test::webp_file(width, height, rgba);
    }
}

// --- Where each fit puts a picture, worked out by hand ---

struct Shape {
    const char* name;
    int width, height;
    // Per fit (contain, cover, stretch): the part shown, and where it goes.
    picture::Placement placed[3];
};

// {source x, y, width, height, screen x, y, width, height}
// clang-format off
const Shape kShapes[] = {
    {"screen", 640, 480,
     {{0, 0, 640, 480, 0, 0, 640, 480}, {0, 0, 640, 480, 0, 0, 640, 480}, {0, 0, 640, 480, 0, 0, 640, 480}}},
    {"wide", 1600, 900,
     {{0, 0, 1600, 900, 0, 60, 640, 360}, {200, 0, 1200, 900, 0, 0, 640, 480}, {0, 0, 1600, 900, 0, 0, 640, 480}}},
    {"tall", 450, 800,
     // 450 x 480 / 800 = 270 across; cover shows 450 x 337.5 of it, rounded up.
     {{0, 0, 450, 800, 185, 0, 270, 480}, {0, 231, 450, 338, 0, 0, 640, 480}, {0, 0, 450, 800, 0, 0, 640, 480}}},
    {"tiny", 40, 30,
     {{0, 0, 40, 30, 0, 0, 640, 480}, {0, 0, 40, 30, 0, 0, 640, 480}, {0, 0, 40, 30, 0, 0, 640, 480}}},
    // A camera's 3:2: 4000 x 640 / 6000 = 426.7 rows, the odd band row at
    // the bottom; cover shows 5333.3 columns, rounded down.
    {"huge", 6000, 4000,
     {{0, 0, 6000, 4000, 0, 26, 640, 427}, {333, 0, 5333, 4000, 0, 0, 640, 480},
      {0, 0, 6000, 4000, 0, 0, 640, 480}}},
};
// clang-format on
using Quad = std::array<int, 4>;
using Triple = std::array<int, 3>;
constexpr picture::Fit kFits[] = {picture::Fit::contain, picture::Fit::cover,
                                  picture::Fit::stretch};

TEST(Placement, EachFitPlacesEachShapeAsWorkedOut) {
    for (const Shape& shape : kShapes) {
        for (int f = 0; f < 3; ++f) {
            SCOPED_TRACE(std::string(shape.name) + " " + picture::fit_name(kFits[f]));
            const picture::Placement got = picture::place(shape.width, shape.height, kFits[f]);
            const picture::Placement& want = shape.placed[f];
            EXPECT_EQ((Quad{got.source_x, got.source_y, got.source_width, got.source_height}),
                      (Quad{want.source_x, want.source_y, want.source_width, want.source_height}));
            EXPECT_EQ((Quad{got.x, got.y, got.width, got.height}),
                      (Quad{want.x, want.y, want.width, want.height}));
        }
    }
}

TEST(Placement, ExtremeShapesKeepAtLeastOnePixelAndWholeScalesAreFound) {
    const picture::Placement line = picture::place(100000, 1, picture::Fit::contain);
    EXPECT_EQ((Quad{line.width, line.height, line.x, line.y}), (Quad{640, 1, 0, 239}));
    const picture::Placement post = picture::place(1, 100000, picture::Fit::cover);
    EXPECT_EQ((Triple{post.source_width, post.source_height, post.source_y}),
              (Triple{1, 1, 49999}));
    struct Case {
        int width, height;
        picture::Fit fit;
        int scale;
    };
    // clang-format off
    const Case cases[] = {
        {640, 480, picture::Fit::contain, 1}, {640, 480, picture::Fit::stretch, 1},
        {320, 200, picture::Fit::contain, 2},  // 640 x 400, letterboxed
        {213, 160, picture::Fit::contain, 3},  // 639 x 480, one column of band
        {200, 120, picture::Fit::cover, 4},    // its middle 160 x 120
        {160, 100, picture::Fit::cover, 0},    // its middle 133 x 100
        {320, 480, picture::Fit::stretch, 0}, {300, 200, picture::Fit::contain, 0},
        {1280, 960, picture::Fit::contain, 0},  // halving is filtered, never dropped pixels
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        EXPECT_EQ(picture::place(c.width, c.height, c.fit).whole_scale(), c.scale);
    }
}

// --- Every kind, every shape, every fit: placement and colour ---

struct FormatCase {
    Kind kind;
    int shape;  // into kShapes
};

std::string case_name(const ::testing::TestParamInfo<FormatCase>& info) {
    return std::string(kind_name(info.param.kind)) + "_" + kShapes[info.param.shape].name;
}

class EveryKindAndShape : public ::testing::TestWithParam<FormatCase> {};

// Peak signal to noise, in dB of 8-bit levels, of the shown part against
// the test picture's colour at each screen pixel's place in the source,
// pixel by pixel and (`block` 4) over averages of 4 x 4 pixels, which leave
// out the dither's noise and keep what a misplaced part would cost.
double psnr_of_part(const Screen& screen, const Shape& shape, const picture::Placement& p,
                    bool grid, int block = 1) {
    double squared = 0;
    int blocks = 0;
    for (int y0 = p.y; y0 + block <= p.y + p.height; y0 += block) {
        for (int x0 = p.x; x0 + block <= p.x + p.width; x0 += block) {
            std::array<double, 3> got{}, want{};
            for (int y = y0; y < y0 + block; ++y)
                for (int x = x0; x < x0 + block; ++x) {
                    const double u =
                        (p.source_x + (x - p.x + 0.5) * p.source_width / p.width) / shape.width;
                    const double v =
                        (p.source_y + (y - p.y + 0.5) * p.source_height / p.height) / shape.height;
                    const auto colour = grid ? grid_colour(u, v) : smooth_colour(u, v);
                    const auto shown = screen.dac_at(x, y);
                    for (std::size_t c = 0; c < 3; ++c) {
                        got[c] += eight_bit(shown[c]);
                        want[c] += std::clamp(colour[c], 0.0, 255.0);
                    }
                }
            for (std::size_t c = 0; c < 3; ++c) {
                const double d = (got[c] - want[c]) / (block * block);
                squared += d * d;
            }
            ++blocks;
        }
    }
    const double mse = squared / (3.0 * blocks);
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

TEST_P(EveryKindAndShape, EachFitPlacesItWithItsColours) {
    const FormatCase c = GetParam();
    const Shape& shape = kShapes[c.shape];
    ScratchDir dir;
    const std::string input = dir.path(std::string("picture.") + kind_name(c.kind));
    write_file(input, picture_file(c.kind, shape.width, shape.height));
    for (int f = 0; f < 3; ++f) {
        SCOPED_TRACE(picture::fit_name(kFits[f]));
        const Screen screen = convert(dir, input, {"--fit", picture::fit_name(kFits[f])});
        ASSERT_EQ(screen.bands.size(), 307200u);
        const picture::Placement& p = shape.placed[f];

        // Bands: black all through; the picture: no black row or column at
        // its edges (the test pictures have none), so it is its full size.
        int band_pixels_not_black = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const bool inside = x >= p.x && x < p.x + p.width && y >= p.y && y < p.y + p.height;
                if (!inside && !screen.black(x, y)) ++band_pixels_not_black;
            }
        EXPECT_EQ(band_pixels_not_black, 0);
        for (int x = p.x; x < p.x + p.width; ++x) {
            ASSERT_FALSE(screen.black(x, p.y)) << "top row, x " << x;
            ASSERT_FALSE(screen.black(x, p.y + p.height - 1)) << "bottom row, x " << x;
        }
        for (int y = p.y; y < p.y + p.height; ++y) {
            ASSERT_FALSE(screen.black(p.x, y)) << "left column, y " << y;
            ASSERT_FALSE(screen.black(p.x + p.width - 1, y)) << "right column, y " << y;
        }

        // Pixel by pixel, the dither holds the smooth picture to about 29 dB
        // (the same unscaled: its colours fill the colour cube); over 4 x 4
        // averages, which leave the dither's noise out, 36.5 to 44 dB.  A
        // shift of a few levels in every colour (a colour profile wrongly
        // applied) costs the averages 10 dB, and the picture 8 pixels out of
        // place (half a source pixel of the tiny one) 8 to 20 dB.  The grid's
        // cell edges, filtered, cost it a little.
        const bool grid = holds_the_grid(c.kind);
        const double psnr = psnr_of_part(screen, shape, p, grid);
        const double averaged = psnr_of_part(screen, shape, p, grid, 4);
        EXPECT_GT(psnr, grid ? 30.0 : 27.5) << screen.summary;
        EXPECT_GT(averaged, 36.0) << screen.summary;

        const std::string head = input + ": " + std::to_string(shape.width) + " x " +
                                 std::to_string(shape.height) + " " + kind_name(c.kind);
        EXPECT_EQ(screen.summary.rfind("mkpicture: " + head, 0), 0u) << screen.summary;
        EXPECT_EQ(std::count(screen.summary.begin(), screen.summary.end(), '\n'), 1)
            << screen.summary;
    }
}

std::vector<FormatCase> format_cases() {
    std::vector<FormatCase> cases;
    for (const Kind kind :
         {Kind::png, Kind::jpeg, Kind::gif, Kind::bmp, Kind::tiff, Kind::webp, Kind::svg})
        for (int shape = 0; shape < 4; ++shape) cases.push_back({kind, shape});
    cases.push_back({Kind::jpeg, 4});  // a camera's picture
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Pictures, EveryKindAndShape, ::testing::ValuesIn(format_cases()),
                         case_name);

// --- Pixel art: at most 256 colours, kept exactly ---

// Pixels of `colours` distinct colours, none black, in an irregular
// pattern: any pixel out of place or any colour changed shows.
struct Art {
    int width = 0, height = 0;
    Palette8 palette;
    Bytes indices;
    int see_through = -1;    // an index drawn transparent, or none
    bool odd_pixel = false;  // pixel (5, 5) in a colour of its own

    Art(int w, int h, int colours) : width(w), height(h) {
        for (int i = 0; i < colours; ++i)
            palette.push_back(
                {std::uint8_t(i * 37), std::uint8_t(i * 91 + 5), std::uint8_t(i * 53 + 17)});
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                indices.push_back(std::uint8_t(((x / 3) * 7 + (y / 2) * 13 + x * y % 5) % colours));
    }
    std::array<std::uint8_t, 4> rgba(int x, int y) const {
        const std::uint8_t i = indices[std::size_t(y) * std::size_t(width) + std::size_t(x)];
        if (odd_pixel && x == 5 && y == 5) return {250, 250, 250, 255};
        if (i == see_through) return {255, 255, 255, 0};
        return {palette[i][0], palette[i][1], palette[i][2], 255};
    }
    Bytes rgba() const {
        Bytes out;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const auto p = rgba(x, y);
                out.insert(out.end(), p.begin(), p.end());
            }
        return out;
    }
};

struct ArtCase {
    const char* what;
    Art art;
    std::function<Bytes(const Art&)> file;
    std::vector<std::string> options;
    // The source pixel at screen (x, y): ((x - left) / scale + source_x, ...)
    int scale, left, top, source_x;
    bool kept;
};

Bytes png_rgb(const Art& a) {
    return picture_test::stb_png(a.width, a.height, 3, rgb_of(a.rgba()));
}
Bytes png_rgba(const Art& a) { return picture_test::stb_png(a.width, a.height, 4, a.rgba()); }
Bytes png_indexed(const Art& a) {
    return picture_test::indexed_png(a.width, a.height, a.indices, a.palette);
}
Bytes gif_indexed(const Art& a) {
    return picture_test::gif_file(a.width, a.height, {a.indices}, a.palette, a.see_through);
}
Bytes bmp_indexed(const Art& a) {
    return picture_test::bmp_indexed_file(a.width, a.height, a.indices, a.palette);
}
Bytes bmp_rgb(const Art& a) { return picture_test::bmp_file(a.width, a.height, a.rgba()); }
Bytes webp_rgba(const Art& a) { return picture_test::webp_file(a.width, a.height, a.rgba()); }
Bytes tiff_rgba(const Art& a) { return picture_test::tiff_file(a.width, a.height, a.rgba()); }

Art with_see_through(Art art, int index) {
    art.see_through = index;
    return art;
}

Art with_odd_pixel(Art art) {
    art.odd_pixel = true;
    return art;
}

TEST(PixelArt, AtMost256ColoursAreKeptPixelForPixel) {
    // clang-format off
    const ArtCase cases[] = {
        {"RGB PNG, 200 colours", Art(640, 480, 200), png_rgb, {}, 1, 0, 0, 0, true},
        {"GIF, 16 colours", Art(640, 480, 16), gif_indexed, {}, 1, 0, 0, 0, true},
        {"8-bit BMP, 256 colours", Art(640, 480, 256), bmp_indexed, {}, 1, 0, 0, 0, true},
        {"24-bit BMP, 100 colours", Art(640, 480, 100), bmp_rgb, {}, 1, 0, 0, 0, true},
        {"lossless WebP, 256 colours", Art(640, 480, 256), webp_rgba, {}, 1, 0, 0, 0, true},
        {"TIFF, 64 colours", Art(640, 480, 64), tiff_rgba, {}, 1, 0, 0, 0, true},
        {"RGBA PNG, see-through pixels black", with_see_through(Art(640, 480, 100), 3), png_rgba,
         {"--background", "black"}, 1, 0, 0, 0, true},
        {"RGB PNG, --dither off changes nothing", Art(640, 480, 200), png_rgb, {"--dither", "off"}, 1, 0, 0, 0,
         true},
        // Enlarged by whole numbers, each pixel repeated.
        {"GIF 320 x 200: 2 x 2, letterboxed", Art(320, 200, 16), gif_indexed, {}, 2, 0, 40, 0, true},
        {"palette PNG 213 x 160: 3 x 3, a column of band", Art(213, 160, 40), png_indexed, {}, 3, 0, 0, 0, true},
        {"BMP 200 x 120, cover: its middle 160 columns 4 x 4", Art(200, 120, 30), bmp_rgb, {"--fit", "cover"}, 4,
         0, 0, 20, true},
        {"GIF 40 x 30 with a see-through index: 16 x 16", with_see_through(Art(40, 30, 12), 5), gif_indexed,
         {"--background", "black"}, 16, 0, 0, 0, true},
        // Not kept: one colour too many, no room for the bands' black, or
        // dithering asked for.
        {"RGB PNG, 257 colours", with_odd_pixel(Art(640, 480, 256)), png_rgb, {}, 1, 0, 0, 0, false},
        {"RGB PNG 320 x 200, 256 colours and bands", Art(320, 200, 256), png_rgb, {}, 2, 0, 40, 0, false},
        {"RGB PNG, --dither on", Art(640, 480, 200), png_rgb, {"--dither", "on"}, 1, 0, 0, 0, false},
    };
    // clang-format on
    for (const ArtCase& c : cases) {
        SCOPED_TRACE(c.what);
        const Art& art = c.art;
        ScratchDir dir;
        write_file(dir.path("art"), c.file(art));
        const Screen screen = convert(dir, dir.path("art"), c.options);
        ASSERT_EQ(screen.bands.size(), 307200u);
        EXPECT_EQ(screen.summary.find("kept exactly") != std::string::npos, c.kept)
            << screen.summary;
        EXPECT_EQ(screen.summary.find(" quantized to ") != std::string::npos, !c.kept)
            << screen.summary;

        const int width = (art.width - 2 * c.source_x) * c.scale, height = art.height * c.scale;
        int wrong = 0, bands_not_black = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                if (x < c.left || x >= c.left + width || y < c.top || y >= c.top + height) {
                    if (!screen.black(x, y)) ++bands_not_black;
                    continue;
                }
                const auto p = art.rgba((x - c.left) / c.scale + c.source_x, (y - c.top) / c.scale);
                const std::array<int, 3> want = {dac(p[0] * p[3] / 255), dac(p[1] * p[3] / 255),
                                                 dac(p[2] * p[3] / 255)};
                if (screen.dac_at(x, y) != want) ++wrong;
            }
        EXPECT_EQ(bands_not_black, 0);
        if (c.kept) {
            EXPECT_EQ(wrong, 0);
        } else {
            EXPECT_GT(wrong, 0);  // dithered: some pixels differ
        }
    }
}

// --- What mkpicture says ---

// Pictures in one colour each, for frames and pages told apart.
Bytes solid_rgba(int width, int height, std::array<std::uint8_t, 3> rgb) {
    Bytes rgba;
    for (int i = 0; i < width * height; ++i) rgba.insert(rgba.end(), {rgb[0], rgb[1], rgb[2], 255});
    return rgba;
}

// "#" in `pattern` stands for a count ("16,670"); the rest is literal.
bool says(const std::string& summary, const std::string& name, const std::string& pattern) {
    std::string re;
    for (const char ch : "mkpicture: " + name + ": " + pattern) {
        if (ch == '#') {
            re += "[0-9,]+";
        } else {
            if (std::strchr("\\^$.|?*+()[]{}", ch) != nullptr) re += '\\';
            re += ch;
        }
    }
    return std::regex_match(summary, std::regex(re + "\n"));
}

TEST(Summary, OneLineSaysWhatWasDone) {
    struct Case {
        const char* what;
        std::function<Bytes()> file;
        std::vector<std::string> options;
        std::string says;              // after "mkpicture: NAME: "
        Triple centre = {-1, -1, -1};  // the colour shown there, when it matters
        std::string warning = "";      // how a warning starts, if there is one
    };
    const Art art(640, 480, 256);
    // clang-format off
    const Case cases[] = {
        {"a palette PNG as it is", [&] { return png_indexed(art); }, {},
         "640 x 480 PNG; its 256-colour palette and its indices kept exactly."},
        {"a photo, contain", [] { return picture_file(Kind::jpeg, 1600, 900); }, {},
         "1600 x 900 JPEG scaled to 640 x 360 and letterboxed (black bands of 60 rows at the top and 60 at the "
         "bottom); its # colours quantized to # with dithering."},
        {"a photo, cover", [] { return picture_file(Kind::jpeg, 1600, 900); }, {"--fit", "cover"},
         "1600 x 900 JPEG, the middle 1200 x 900 scaled to 640 x 480 (200 columns cut off at the left and 200 at "
         "the right); its # colours quantized to # with dithering."},
        {"a tall photo, cover", [] { return picture_file(Kind::webp, 450, 800); }, {"--fit", "cover"},
         "450 x 800 WebP, the middle 450 x 338 scaled to 640 x 480 (231 rows cut off at the top and 231 at the "
         "bottom); its # colours quantized to # with dithering."},
        {"a photo, stretch, no dither", [] { return picture_file(Kind::tiff, 1600, 900); },
         {"--fit", "stretch", "--dither", "off"},
         "1600 x 900 TIFF stretched to 640 x 480 (its shape not kept); its # colours quantized to # without "
         "dithering."},
        {"a drawing, pillarboxed", [] { return picture_file(Kind::svg, 450, 800); }, {},
         "450 x 800 SVG drawn at 270 x 480 and pillarboxed (black bands of 185 columns at the left and 185 at "
         "the right); its transparent parts laid on black, which shows the rest better than white; its # colours "
         "kept exactly."},
        {"a drawing, stretch", [] { return picture_file(Kind::svg, 40, 30); }, {"--fit", "stretch"},
         "40 x 30 SVG drawn at 640 x 480; its 48 colours kept exactly."},
        {"one column too many, cover", [] { return png_rgb(Art(641, 480, 16)); }, {"--fit", "cover"},
         "641 x 480 PNG, the middle 640 x 480 (1 column cut off at the right); its 16 colours kept exactly."},
        {"pixel art, 3 x 3", [] { return png_indexed(Art(213, 160, 40)); }, {},
         "213 x 160 PNG scaled to 639 x 480 by repeating each pixel 3 x 3 and pillarboxed (a black band of 1 "
         "column at the right); its 40-colour palette kept exactly, renumbered to put black at entry 0."},
        {"the first of two frames",
         [] {
             return picture_test::gif_file(64, 48, {Bytes(64 * 48, 0), Bytes(64 * 48, 1)},
                                           {{200, 30, 30}, {30, 30, 200}});
         },
         {}, "64 x 48 GIF (the first of 2 frames) scaled to 640 x 480 by repeating each pixel 10 x 10; its one "
             "colour kept exactly.", {dac(200), dac(30), dac(30)}, "the picture comes out in one colour, #C61C1C."},
        {"the first of three pages",
         [] {
             Bytes pages = solid_rgba(64, 48, {30, 200, 30});
             for (int i = 0; i < 2; ++i) {
                 const Bytes other = solid_rgba(64, 48, {30, 30, 200});
                 pages.insert(pages.end(), other.begin(), other.end());
             }
             return picture_test::tiff_file(64, 48 * 3, pages, 48);
         },
         {}, "64 x 48 TIFF (the first of 3 pages) scaled to 640 x 480 by repeating each pixel 10 x 10; its one "
             "colour kept exactly.", {dac(30), dac(200), dac(30)}, "the picture comes out in one colour, #1CC61C."},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        write_file(dir.path("in"), c.file());
        const Screen screen = convert(dir, dir.path("in"), c.options, c.warning);
        EXPECT_TRUE(says(screen.summary, dir.path("in"), c.says)) << screen.summary;
        if (c.centre[0] >= 0) {
            EXPECT_EQ(screen.dac_at(320, 240), c.centre);
        }
    }
}

// --- Pictures as cameras, browsers and editors leave them ---

// A camera stores its picture as the sensor lay and tags how to turn it.
TEST(Sources, ACameraPictureIsTurnedUpright) {
    // Stored 400 x 300: red, green over blue, yellow; tagged "turn a
    // quarter clockwise", so shown 300 x 400: blue, red over yellow, green.
    Bytes rgba;
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 400; ++x) {
            const int quadrant = (y >= 150) * 2 + (x >= 200);
            constexpr std::array<std::array<std::uint8_t, 3>, 4> colours = {
                {{200, 40, 40}, {40, 200, 40}, {40, 40, 200}, {200, 200, 40}}};
            const auto& c = colours[std::size_t(quadrant)];
            rgba.insert(rgba.end(), {c[0], c[1], c[2], 255});
        }
    ScratchDir dir;
    write_file(dir.path("camera.jpg"), picture_test::jpeg_file(400, 300, rgba, 6));
    const Screen screen = convert(dir, dir.path("camera.jpg"));
    EXPECT_TRUE(says(screen.summary, dir.path("camera.jpg"),
                     "300 x 400 JPEG scaled to 360 x 480 and pillarboxed (black bands of 140 "
                     "columns at the left "
                     "and 140 at the right); its # colours kept exactly."))
        << screen.summary;
    struct Spot {
        int x, y;
        Triple rgb;
    };
    for (const Spot s : {Spot{230, 120, {40, 40, 200}}, Spot{410, 120, {200, 40, 40}},
                         Spot{230, 360, {200, 200, 40}}, Spot{410, 360, {40, 200, 40}}}) {
        const Triple got = screen.dac_at(s.x, s.y);
        for (std::size_t c = 0; c < 3; ++c)
            EXPECT_NEAR(got[c], dac(s.rgb[c]), 2)
                << "at " << s.x << ", " << s.y << " component " << c;
    }
}

// See-through parts, scaled with their alpha, come out black; the rest
// keeps its colour to the edge of the see-through part.
TEST(Sources, TransparentPartsAreShownOverBlack) {
    Bytes rgba;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 300; ++x) {
            if (x < 150) {
                rgba.insert(rgba.end(), {255, 255, 255, 0});
            } else {
                rgba.insert(rgba.end(), {200, 100, 40, 255});
            }
        }
    const struct {
        const char* what;
        Bytes file;
    } cases[] = {{"PNG", picture_test::stb_png(300, 200, 4, rgba)},
                 {"WebP", picture_test::webp_file(300, 200, rgba)},
                 {"TIFF", picture_test::tiff_file(300, 200, rgba)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        write_file(dir.path("in"), c.file);
        const Screen screen = convert(dir, dir.path("in"));
        // 640 x 427 from row 26; the see-through half ends at column 320.
        for (const int y : {30, 240, 450}) {
            for (const int x : {5, 200, 310}) EXPECT_TRUE(screen.black(x, y)) << x << ", " << y;
            for (const int x : {330, 500, 635}) {
                EXPECT_EQ(screen.dac_at(x, y), (Triple{dac(200), dac(100), dac(40)}))
                    << x << ", " << y;
            }
        }
    }
}

// A wide-gamut camera's JPEG holds Display P3 samples and says so in its
// profile: shown as they are, its colours would come out washed out.
TEST(Sources, AColourProfileOfItsOwnIsApplied) {
    struct Case {
        const char* what;
        const Shape& shape;  // the screen (read whole) or wide (scaled)
    };
    for (const Case c : {Case{"as it is", kShapes[0]}, Case{"scaled", kShapes[1]}}) {
        SCOPED_TRACE(c.what);
        const Bytes rgba = rgba_of(c.shape.width, c.shape.height, smooth_colour);
        ScratchDir dir;
        write_file(dir.path("p3.jpg"),
                   picture_test::jpeg_p3_file(c.shape.width, c.shape.height, rgba));
        write_file(dir.path("p3-no-profile.jpg"),
                   picture_test::jpeg_p3_file(c.shape.width, c.shape.height, rgba, false));
        const Screen with = convert(dir, dir.path("p3.jpg"));
        const Screen without = convert(dir, dir.path("p3-no-profile.jpg"));
        const double applied = psnr_of_part(with, c.shape, c.shape.placed[0], false, 4);
        const double ignored = psnr_of_part(without, c.shape, c.shape.placed[0], false, 4);
        EXPECT_GT(applied, 36.0);
        EXPECT_LT(ignored, applied - 6) << "the test picture is not saturated enough to tell";
    }
}

// Without dithering a smooth picture falls into flat stretches of its
// nearest colours; with it neighbours differ all through.
TEST(Sources, DitherOffLeavesFlatStretches) {
    ScratchDir dir;
    write_file(dir.path("smooth.png"), picture_file(Kind::png, 640, 480));
    const Screen on = convert(dir, dir.path("smooth.png"));
    const Screen off = convert(dir, dir.path("smooth.png"), {"--dither", "off"});
    ASSERT_EQ(on.bands.size(), 307200u);
    ASSERT_EQ(off.bands.size(), 307200u);
    auto changes = [](const Screen& screen) {
        int n = 0;
        for (std::size_t i = 1; i < screen.bands.size(); ++i)
            n += screen.bands[i] != screen.bands[i - 1];
        return n;
    };
    EXPECT_LT(changes(off) * 3, changes(on)) << changes(off) << " against " << changes(on);
}

// The same picture gives the same bytes, whatever libvips's threads did.
TEST(Sources, AScaledPictureGivesTheSameBytesEachTime) {
    ScratchDir dir;
    write_file(dir.path("photo.jpg"), picture_file(Kind::jpeg, 1600, 900));
    const Screen first = convert(dir, dir.path("photo.jpg"), {"--fit", "cover"});
    for (int i = 0; i < 2; ++i) {
        const Screen again = convert(dir, dir.path("photo.jpg"), {"--fit", "cover"});
        EXPECT_TRUE(again.bands == first.bands);
        EXPECT_TRUE(again.palette == first.palette);
    }
}

// --- --strict ---

TEST(Strict, TakesOnlyAScreenOfAtMost256Colours) {
    ScratchDir dir;
    write_file(dir.path("art.gif"), gif_indexed(Art(640, 480, 16)));
    const Screen kept = convert(dir, dir.path("art.gif"), {"--strict"});
    EXPECT_TRUE(
        says(kept.summary, dir.path("art.gif"), "640 x 480 GIF; its 16 colours kept exactly."))
        << kept.summary;
    // Its refusals are with the other errors (picture_tool_test.cpp).
}

// --- File names: data, never options or code ---

TEST(FileNames, AwkwardNamesAreTakenAsTheyAre) {
    const std::string names[] = {
        "my picture.gif", "it's \"here\".gif", "rock&roll (1).gif", "$HOME;`id`*?.gif", "-x.gif",
        "photo[0].gif",  // libvips would read "[0]" as options in a file name it opened
        "tab\there.gif",  "ünïcødé.gif",
    };
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        ScratchDir dir;
        write_file(dir.path(name), gif_indexed(Art(320, 240, 8)));
        const std::string bands = dir.path("-bands (1).bin"), palette = dir.path("pal $x'.bin");
        const auto result =
            run(MKPICTURE_PATH, {"--fit", "cover", "--", dir.path(name), bands, palette});
        EXPECT_EQ(result.exit_code, 0) << result.error_output;
        EXPECT_TRUE(says(
            result.output, dir.path(name),
            "320 x 240 GIF scaled to 640 x 480 by repeating each pixel 2 x 2; its 8 colours kept "
            "exactly."))
            << result.output;
        EXPECT_EQ(read_file(bands).size(), 307200u);
        EXPECT_EQ(read_file(palette).size(), 768u);
        EXPECT_EQ(dir.entries(), (std::set<std::string>{name, "-bands (1).bin", "pal $x'.bin"}));
    }
}

TEST(FileNames, ALeadingDashNeedsTheEndOfOptions) {
    ScratchDir dir;
    write_file(dir.path("-x.gif"), gif_indexed(Art(64, 48, 8)));
    // Given as it is, "-x.gif" would be taken for an option; relative to the
    // directory it is an unknown one, and nothing is written.
    const auto result = run(MKPICTURE_PATH, {"-x.gif", dir.path("b.bin"), dir.path("p.bin")});
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.error_output.rfind(
                  "mkpicture: there is no option -x.gif (a file of that name goes after --).\n", 0),
              0u)
        << result.error_output;
    EXPECT_EQ(dir.entries(), std::set<std::string>{"-x.gif"});
}

// The first bytes tell the kind, whatever the name says.
TEST(FileNames, TheKindComesFromTheBytesNotTheName) {
    const struct {
        const char* name;
        Bytes file;
        const char* kind;
    } cases[] = {
        {"photo.png", picture_file(Kind::jpeg, 64, 48), "JPEG"},
        {"drawing", picture_file(Kind::svg, 64, 48), "SVG"},
        {"picture.JPG", picture_file(Kind::webp, 64, 48), "WebP"},
        {"scan.bmp.tif", picture_file(Kind::tiff, 64, 48), "TIFF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        write_file(dir.path(c.name), c.file);
        const Screen screen = convert(dir, dir.path(c.name));
        EXPECT_EQ(
            screen.summary.rfind("mkpicture: " + dir.path(c.name) + ": 64 x 48 " + c.kind + " ", 0),
            0u)
            << screen.summary;
    }
}

}  // namespace
