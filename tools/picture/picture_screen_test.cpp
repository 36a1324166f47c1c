// The picture on the simulated screen: until the wipe reaches a column the
// screen shows palette entry 0, so a picture whose own first colour is red
// shows black ahead of the wipe and its colours behind it.  The picture is
// made here, the loader by the built mkloader, the show by loader-sim.
#include "tools/picture/png_read.h"
#include "tools/picture/test_support.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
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

constexpr int kW = 640;
constexpr int kH = 480;

// The screen before the wipe is entry 0 everywhere: in loader-sim, a
// picture whose own entry 0 is red shows black ahead of the wipe, and its
// own colours behind it.
TEST(Wipe, TheScreenAheadOfItIsBlack) {
    Palette8 palette = {{220, 40, 40}, {40, 200, 60}, {40, 60, 220}, {0, 0, 0}};
    ScratchDir dir;
    const std::string picture = dir.path("red first.png"), exe = dir.path("-RED $1.EXE");
    write_file(picture, picture_test::stripes_png(kW, kH, palette));
    const auto made = run(MKLOADER_PATH, {"--picture", picture, "-o", exe});
    ASSERT_EQ(made.exit_code, 0) << made.error_output;
    const std::string shot = dir.path("wipe 'half'.png");
    const auto shown = run(LOADER_SIM_PATH, {"--exe", exe, "--svga", "et4000", "--key", "1:esc",
                                             "--screenshot", "0.2:" + shot});
    ASSERT_EQ(shown.exit_code, 0) << shown.error_output;
    const picture::Raster screen = picture::read_png(read_file(shot), shot);
    ASSERT_EQ(screen.width, kW);
    ASSERT_EQ(screen.height, kH);
    auto pixel = [&](int x, int y) {
        const std::uint8_t* p = &screen.pixels[(std::size_t(y) * kW + std::size_t(x)) * 4];
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    // Columns are drawn from the left: the first that differs from the
    // picture is the wipe's front, somewhere in the middle at 0.2 s.
    auto drawn = [&](int x) {
        for (int y = 0; y < kH; ++y)
            if (!shows(pixel(x, y), picture_test::stripes_dac(palette, x, y))) return false;
        return true;
    };
    int front = 0;
    while (front < kW && drawn(front)) ++front;
    ASSERT_GT(front, 50) << "the wipe has hardly begun at 0.2 s";
    ASSERT_LT(front, kW - 50) << "the wipe is over at 0.2 s";
    // Ahead of it (past the column it is drawing) only black, where the
    // picture has colour in every column.
    int not_black = 0;
    for (int x = front + 1; x < kW; ++x)
        for (int y = 0; y < kH; ++y) not_black += pixel(x, y) != std::array<int, 3>{0, 0, 0};
    EXPECT_EQ(not_black, 0);
}

}  // namespace
