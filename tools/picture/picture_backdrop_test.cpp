// Tests of what the screen shows where the picture shows nothing: black at
// palette entry 0, which the screen shows until the wipe reaches it (in
// loader-sim too), each pixel keeping its colour when entries are
// renumbered; transparent parts laid on the background given or the one
// that shows the rest better; and the warning for a picture that comes out
// in one or two colours.  Pictures are made here; the program under test
// is the built mkpicture (picture_screen_test.cpp has the loader show it).
#include "tools/picture/test_support.h"

#include <gtest/gtest.h>
#include <png.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

using picture_test::dac;
using picture_test::Palette8;
using picture_test::read_file;
using picture_test::run;
using picture_test::ScratchDir;
using picture_test::shows;
using picture_test::write_file;
using Bytes = std::vector<std::uint8_t>;
using Rgba = std::array<std::uint8_t, 4>;

// The bands file holds one palette index for each screen pixel, so a good one is kW * kH bytes
// long.
constexpr int kW = 640;
constexpr int kH = 480;

// The weights add up to 1000 and are kept as integers, so colours compare without rounding. Full
// DAC red, 63, gives 18837 and full blue 7182. Only the order of the results matters.
int luma(const std::array<int, 3>& c) { return 299 * c[0] + 587 * c[1] + 114 * c[2]; }

// What one run of mkpicture left behind. The palette is flat, three bytes an entry, in the DAC's
// 6-bit values, so colours taken from it must be compared with DAC values and not with 8-bit ones.
struct Screen {
    Bytes bands, palette;
    std::string said, warned;  // standard output and standard error
    std::array<int, 3> entry(std::size_t i) const {
        return {palette[i * 3], palette[i * 3 + 1], palette[i * 3 + 2]};
    }
    // Goes through the index to the palette, so a test sees the colour on the screen and does not
    // depend on how the entries are numbered. A bands file cut short throws here.
    std::array<int, 3> at(int x, int y) const { return entry(bands.at(std::size_t(y) * kW + std::size_t(x))); }
};

// Writes the picture, runs the built program on it and reads both results back. After a failed run
// the Screen is empty, so callers must assert the size of bands before they look at an entry or a
// pixel.
Screen convert(const ScratchDir& dir, const std::string& name, const Bytes& file,
               std::vector<std::string> options = {}) {
    write_file(dir.path(name), file);
    // The caller's options have to come before "--", which ends them; the picture, the bands file
    // and the palette file follow in that order. The dash, the space and the dollar sign in the
    // names must reach the program unchanged.
    for (const std::string& arg : {std::string("--"), dir.path(name), dir.path("-bands.bin"), dir.path("pal $.bin")})
        options.push_back(arg);
    const auto result = run(MKPICTURE_PATH, options);
    EXPECT_EQ(result.exit_code, 0) << result.error_output;
    // An ASSERT cannot be used in a function that returns a value, so the failure is recorded
    // above and the function leaves by hand.
    if (result.exit_code != 0) return {};
    return {read_file(dir.path("-bands.bin")), read_file(dir.path("pal $.bin")), result.output,
            result.error_output};
}

// A picture as a function of the pixel, `width` x `height`.
using Draw = std::function<Rgba(int x, int y)>;

// Rows run from top to bottom with four bytes a pixel, alpha last.
Bytes rgba_of(int width, int height, const Draw& draw) {
    Bytes out;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const Rgba p = draw(x, y);
            out.insert(out.end(), p.begin(), p.end());
        }
    return out;
}

Bytes png(int width, int height, const Draw& draw) {
    return picture_test::stb_png(width, height, 4, rgba_of(width, height, draw));
}

// --- Entry 0 ---

TEST(FirstEntry, BlackOrTheDarkestColourWithEveryPixelItsColour) {
    Palette8 red_first_black_fifth(16);
    // Red sits at entry 0 and black at entry 5, so a palette passed on unchanged would fail the
    // test. Green runs from 20 to 230 and stays within a byte.
    for (int i = 0; i < 16; ++i) red_first_black_fifth[std::size_t(i)] = {200, std::uint8_t(20 + 14 * i), 60};
    red_first_black_fifth[5] = {0, 0, 0};
    Palette8 no_black(16);
    // Blue runs from 0 to 225 while red and green stay high, so none is black, and 240 entries are
    // left to make black from.
    for (int i = 0; i < 16; ++i) no_black[std::size_t(i)] = {230, 200, std::uint8_t(15 * i)};
    // Every entry used, the darkest last.
    Palette8 full(256);
    // Entry 0 is (255, 250, 90) and entry 255 is (0, 123, 90). The darkest colour has to come all
    // the way from the last entry, and no entry is free for black.
    for (int i = 0; i < 256; ++i) full[std::size_t(i)] = {std::uint8_t(255 - i), std::uint8_t(250 - i / 2), 90};
    // The first eight columns are red, so red is the first colour met. Black first appears at (9,
    // 0), after the blue at (8, 0).
    const Draw red_then_black = [](int x, int y) {
        return x < 8 ? Rgba{220, 40, 40, 255} : (x + y) % 3 == 0 ? Rgba{0, 0, 0, 255} : Rgba{40, 90, 220, 255};
    };
    const Draw yellow_and_blue = [](int x, int y) {
        return (x / 4 + y / 4) % 2 ? Rgba{230, 210, 40, 255} : Rgba{40, 90, 220, 255};
    };
    struct Case {
        const char* what;
        Bytes file;
        // The colour each pixel of the screen must show, for a kept picture.
        std::function<std::array<int, 3>(int x, int y)> shown;
        // Only the end is compared, since the line starts with the scratch file's name.
        std::string says;  // the line's end
        bool black = true;  // else the darkest colour on the screen
    };
    const std::array<int, 3> black = {0, 0, 0};
    const Case cases[] = {
        {"a palette PNG, black at entry 5",
         picture_test::stripes_png(kW, kH, red_first_black_fifth),
         [&](int x, int y) { return picture_test::stripes_dac(red_first_black_fifth, x, y); },
         "its 16-colour palette kept exactly, renumbered to put black at entry 0.\n"},
        {"a palette PNG with no black, a spare entry made black",
         picture_test::stripes_png(kW, kH, no_black),
         [&](int x, int y) { return picture_test::stripes_dac(no_black, x, y); },
         "its 16-colour palette kept exactly, renumbered to put black at entry 0.\n"},
        {"a palette PNG of 256 colours, none black", picture_test::stripes_png(kW, kH, full),
         [&](int x, int y) { return picture_test::stripes_dac(full, x, y); },
         "its 256-colour palette kept exactly, renumbered to put its darkest colour at entry 0.\n",
         false},
        {"a palette PNG letterboxed", picture_test::stripes_png(320, 200, no_black),
         [&](int x, int y) {
             // 320 x 200 doubles to 640 x 400, which leaves 80 rows: 40 black ones above and 40
             // below. Screen pixel (3, 43) comes from source pixel (1, 1).
             return y < 40 || y >= 440 ? black
                                       : picture_test::stripes_dac(no_black, x / 2, (y - 40) / 2);
         },
         "its 16-colour palette kept exactly, renumbered to put black at entry 0.\n"},
        {"kept colours, red first", png(kW, kH, red_then_black),
         [&](int x, int y) {
             const Rgba p = red_then_black(x, y);
             return std::array<int, 3>{dac(p[0]), dac(p[1]), dac(p[2])};
         },
         "its 3 colours kept exactly.\n"},
        {"kept colours, none black", png(kW, kH, yellow_and_blue),
         [&](int x, int y) {
             const Rgba p = yellow_and_blue(x, y);
             return std::array<int, 3>{dac(p[0]), dac(p[1]), dac(p[2])};
         },
         "its 2 colours kept exactly.\n"},
        {"quantized, no black",
         png(kW, kH,
             [](int x, int y) {
                 // Each channel tops out at 219 (60 + 159, 60 + 159, 120 + 99), so nothing wraps
                 // round to a dark value. Red and green alone make 160 x 160 pairs, far too many
                 // for the palette to keep.
                 return Rgba{std::uint8_t(60 + x / 4), std::uint8_t(60 + y / 3),
                             std::uint8_t(120 + (x ^ y) % 100), 255};
             }),
         nullptr, "quantized to 256 with dithering.\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh directory for each case keeps one case from reading the files of another.
        ScratchDir dir;
        const Screen screen = convert(dir, "in.png", c.file);
        ASSERT_EQ(screen.bands.size(), std::size_t(kW * kH));
        // The min keeps the start position from going below zero, where substr would throw, when
        // the program said less than expected; the whole of its output is compared then.
        EXPECT_EQ(screen.said.substr(screen.said.size() - std::min(screen.said.size(), c.says.size())), c.says)
            << screen.said;
        std::array<bool, 256> used{};
        for (const std::uint8_t i : screen.bands) used[i] = true;
        if (c.black) {
            EXPECT_EQ(screen.entry(0), black);
        } else {
            // Equal brightness passes, as several entries may be equally dark.
            for (std::size_t i = 1; i < 256; ++i)
                EXPECT_LE(luma(screen.entry(0)), luma(screen.entry(i))) << "entry " << i;
        }
        if (!c.shown) {
            // libimagequant's palette: black when one of its entries is spare.
            const bool spare = std::find(used.begin(), used.end(), false) != used.end();
            // With all 256 entries in use there is no room for black, and the darkest-entry check
            // above is the only demand.
            if (spare) {
                EXPECT_EQ(screen.entry(0), black);
            }
            continue;
        }
        // Mismatches are counted rather than checked one by one, so a wrong picture gives one
        // failure and not up to 307200.
        int wrong = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) wrong += screen.at(x, y) != c.shown(x, y);
        EXPECT_EQ(wrong, 0);
    }
}

// --- Transparency ---

// 64 x 48, shown 10 x 10: ink in stripes on a see-through ground.
Bytes inked(Rgba ink, Rgba ground = {255, 0, 255, 0}) {
    // At ten times its size the picture fills the screen without bands, and each 8-pixel square
    // becomes 80 pixels wide. The default ground is magenta with alpha 0, so a program that
    // ignored alpha would show magenta.
    return png(64, 48, [=](int x, int y) { return (x / 8 + y / 8) % 2 ? ink : ground; });
}

TEST(Transparency, LaidOnTheBackgroundThatShowsTheInk) {
    struct Case {
        const char* what;
        Bytes file;
        std::vector<std::string> options;
        // Ink that is partly transparent is given as mixed: red at alpha 128 over white lets 127
        // of the white's green and blue through, hence {255, 127, 127}.
        std::array<int, 3> ink, ground;  // 8-bit colours, as laid
        std::string says;                // in the line
        std::string warns;               // the warning's start, or ""
    };
    Palette8 logo = {{255, 0, 255}, {0, 0, 0}, {20, 30, 120}};
    Bytes logo_png = picture_test::edit_chunks(
        picture_test::indexed_png(64, 48, [] {
            Bytes indices;
            // Rows 0 to 23 have ink of entry 1 and rows 24 to 47 ink of entry 2. That makes three
            // colours on the screen, one too many for the warning.
            for (int y = 0; y < 48; ++y)
                for (int x = 0; x < 64; ++x) indices.push_back(std::uint8_t((x / 8 + y / 8) % 2 ? 1 + y / 24 : 0));
            return indices;
        }(), logo),
        [](const picture_test::Chunk& c) {
            // The other chunks pass through as they are. PNG wants tRNS after PLTE and before the
            // image data, so it goes in directly behind PLTE. Entries that tRNS does not reach are
            // opaque.
            std::vector<picture_test::Chunk> out{c};
            if (c.type == "PLTE") out.push_back({"tRNS", {0}});  // entry 0 see-through
            return out;
        });
    // The first rectangle covers x 80 to 320 and y 0 to 160 on the screen, which takes in the ink
    // sample below and leaves the ground sample outside.
    const std::string svg =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"48\"><rect x=\"8\" y=\"0\" "
        "width=\"24\" height=\"16\" fill=\"#000000\"/><rect x=\"40\" y=\"24\" width=\"16\" height=\"16\" "
        "fill=\"#102060\"/></svg>";
    // clang-format off
    const Case cases[] = {
        {"black ink", inked({0, 0, 0, 255}), {}, {0, 0, 0}, {255, 255, 255},
         "; its transparent parts laid on white, which shows the rest better than black;",
         "the picture comes out in two colours only, white and black. Its transparent parts are laid on white; "
         "--background COLOUR lays them on another.\n"},
        {"pale ink", inked({250, 230, 80, 255}), {}, {250, 230, 80}, {0, 0, 0},
         "; its transparent parts laid on black, which shows the rest better than white;",
         "the picture comes out in two colours only, "},
        {"black ink on black, as asked", inked({0, 0, 0, 255}), {"--background", "black"}, {0, 0, 0}, {0, 0, 0},
         "; its transparent parts laid on black;",
         "the picture comes out in one colour, black. Its transparent parts are laid on black; --background "
         "COLOUR lays them on another.\n"},
        {"dark ink on a colour of one's own", inked({20, 30, 120, 255}), {"--background", "#336699"},
         {20, 30, 120}, {0x33, 0x66, 0x99}, "; its transparent parts laid on #336699;",
         "the picture comes out in two colours only, "},
        {"half-transparent red on white", inked({255, 0, 0, 128}, {0, 0, 0, 0}), {"--background", "white"},
         {255, 127, 127}, {255, 255, 255}, "; its transparent parts laid on white;",
         "the picture comes out in two colours only, "},
        {"a palette PNG's see-through entry", logo_png, {}, {0, 0, 0}, {255, 255, 255},
         "; its transparent parts laid on white, which shows the rest better than black; its 3-colour palette "
         "kept exactly, renumbered to put black at entry 0.", ""},
        {"an SVG drawing of dark ink", Bytes(svg.begin(), svg.end()), {}, {0, 0, 0}, {255, 255, 255},
         "; its transparent parts laid on white, which shows the rest better than black;", ""},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        // The SVG case goes under this .png name too, so the format has to be told from the bytes.
        const Screen screen = convert(dir, "logo (1).png", c.file, c.options);
        ASSERT_EQ(screen.bands.size(), std::size_t(kW * kH));
        EXPECT_NE(screen.said.find(c.says), std::string::npos) << screen.said;
        const std::string prefix = "mkpicture: warning: " + dir.path("logo (1).png") + ": ";
        // No expected warning means that standard error must be empty, not merely free of this
        // one.
        if (c.warns.empty()) {
            EXPECT_EQ(screen.warned, "");
        } else {
            // rfind from position 0 can match only at the very start, which makes this a test of
            // how the text begins.
            EXPECT_EQ(screen.warned.rfind(prefix + c.warns, 0), 0u) << screen.warned;
        }
        // The ink in a stripe (or rectangle), the ground beside it.
        EXPECT_TRUE(shows(c.ink, screen.at(120, 60))) << "ink";
        // Screen (120, 60) is source (12, 6), where 12 / 8 + 6 / 8 = 1 means ink; (40, 40) is
        // source (4, 4), where the sum is 0 and means ground.
        EXPECT_TRUE(shows(c.ground, screen.at(40, 40))) << "ground";
    }
}

}  // namespace
