// Text mode and the rising end screen: 22 copies, one a frame, to the
// offsets that leave the image's rows 0-22 on screen rows 2-24.
#include <gtest/gtest.h>

#include <string>

#include "tests/embedded_assets.h"
#include "tests/loader_pc.h"
#include "video/svga.h"
#include "video/textscreen.h"

namespace {

std::vector<uint8_t> end_screen_bytes() { return embedded_asset(asset_format::kEndScreen); }

struct Revealed {
    Revealed() : pc("paradise") {
        detect_svga();
        set_svga_mode();
        set_text_mode();
        set_text_mode();
        auto& m = pc.machine();
        m.memory.set_write_watch([this](uint32_t linear, uint8_t) {
            if (linear < 0xB8000 || linear >= 0xC0000) return;
            uint32_t offset = linear - 0xB8000;
            if (runs.empty() || offset != last + 1) {
                // A new copy begins: the screen as the last one left it.
                if (runs.size() == 1) after_first = text();
                runs.push_back({offset, 0});
            }
            ++runs.back().second;
            last = offset;
        });
        m.ports.set_recording(true);
        reveal_end_screen();
        m.ports.set_recording(false);
        m.memory.set_write_watch(nullptr);
    }

    std::vector<uint8_t> text() {
        std::vector<uint8_t> t(4000);
        for (uint32_t i = 0; i < t.size(); ++i) t[i] = pc.machine().memory.read8(0xB8000 + i);
        return t;
    }

    size_t retrace_ends() {
        size_t n = 0;
        bool in_retrace = false;
        for (auto& a : pc.machine().ports.log()) {
            if (a.port != 0x3DA) continue;
            n += in_retrace && !(a.value & 0x08);
            in_retrace = a.value & 0x08;
        }
        return n;
    }

    LoaderPc pc;
    std::vector<std::pair<uint32_t, uint32_t>> runs;  // offset, bytes
    uint32_t last = 0;
    std::vector<uint8_t> after_first;
};

bool blank_row(const std::vector<uint8_t>& t, int row) {
    for (int c = 0; c < 80; ++c)
        if (t[row * 160 + c * 2] != 0x20 || t[row * 160 + c * 2 + 1] != 0x07) return false;
    return true;
}

TEST(Reveal, TwentyTwoWholeCopiesOneAFrame) {
    Revealed r;
    ASSERT_EQ(r.runs.size(), 22u);
    for (size_t k = 0; k < r.runs.size(); ++k) {
        EXPECT_EQ(r.runs[k].first, 3680u - 160u * k) << "step " << k;
        EXPECT_EQ(r.runs[k].second, 4000u);
    }
    EXPECT_EQ(r.retrace_ends(), 22u);
}

TEST(Reveal, RisesFromTheBottomAndStopsAtRowTwo) {
    auto image = end_screen_bytes();
    ASSERT_EQ(image.size(), 4000u);
    Revealed r;
    // After the first step: image rows 0 and 1 on screen rows 23 and 24.
    for (int row = 0; row < 23; ++row) EXPECT_TRUE(blank_row(r.after_first, row)) << row;
    EXPECT_TRUE(std::equal(image.begin(), image.begin() + 320, r.after_first.begin() + 23 * 160));

    auto screen = r.text();
    EXPECT_TRUE(blank_row(screen, 0));
    EXPECT_TRUE(blank_row(screen, 1));
    EXPECT_TRUE(std::equal(image.begin(), image.begin() + 23 * 160, screen.begin() + 2 * 160));
    // The cursor stays where the mode set put it.
    EXPECT_EQ(r.pc.machine().memory.read16(0x450), 0);
}

TEST(TextMode, TwoModeSetsLeaveWhatOneLeaves) {
    LoaderPc pc("et3000");
    detect_svga();
    set_svga_mode();
    set_text_mode();
    auto once_dac = pc.video().dac();
    pc.machine().memory.write8(0xB8000, 'X');
    set_text_mode();
    std::vector<uint8_t> t(4000);
    for (uint32_t i = 0; i < t.size(); ++i) t[i] = pc.machine().memory.read8(0xB8000 + i);
    for (int row = 0; row < 25; ++row) EXPECT_TRUE(blank_row(t, row)) << row;
    EXPECT_EQ(pc.video().dac(), once_dac);
    EXPECT_EQ(pc.video().mode(), 0x03);
    EXPECT_EQ(pc.machine().memory.read16(0x450), 0);
}

}  // namespace
