// Palette load and the fade: what reaches the DAC, in which order, timed by
// which retraces.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "assets/assets.h"
#include "tests/embedded_assets.h"
#include "tests/loader_pc.h"
#include "video/palette.h"
#include "video/svga.h"

namespace {

using sim::PortAccess;

struct Faded {
    // The DAC holds `start` (256 x RGB); the fade runs with the log on.
    explicit Faded(const std::vector<uint8_t>& start) : pc("et4000") {
        detect_svga();
        set_svga_mode();
        auto& ports = pc.machine().ports;
        ports.out8(0x3C8, 0);
        for (uint8_t v : start) ports.out8(0x3C9, v);
        begin = pc.machine().clock.now();
        ports.set_recording(true);
        fade_to_black();
        ports.set_recording(false);
        end = pc.machine().clock.now();
    }

    // The values written for each half in each step: steps[s][half] = 384 bytes.
    std::vector<std::array<std::vector<uint8_t>, 2>> steps() const {
        std::vector<std::array<std::vector<uint8_t>, 2>> out;
        const auto& log = pc.machine().ports.log();
        for (size_t i = 0; i < log.size(); ++i) {
            if (log[i].kind != PortAccess::Out8 || log[i].port != 0x3C8) continue;
            int half = log[i].value == 0x80;
            if (half == 0) out.emplace_back();
            for (size_t j = i + 1; j < log.size() && log[j].port == 0x3C9; ++j)
                out.back()[half].push_back(uint8_t(log[j].value));
        }
        return out;
    }

    // Retrace ends seen by the waits: a 3DAh read with bit 3 after one without.
    size_t retrace_ends() const {
        size_t n = 0;
        bool in_retrace = false;
        for (auto& a : pc.machine().ports.log()) {
            if (a.port != 0x3DA) continue;
            bool now = a.value & 0x08;
            n += in_retrace && !now;
            in_retrace = now;
        }
        return n;
    }

    mutable LoaderPc pc;
    sim::Nanoseconds begin = 0, end = 0;
};

std::vector<uint8_t> ramp() {
    std::vector<uint8_t> dac(768);
    for (size_t i = 0; i < dac.size(); ++i) dac[i] = uint8_t((i * 7) % 64);
    dac[0] = dac[1] = dac[2] = 63;       // register 0: white
    dac[3] = 1, dac[4] = 0, dac[5] = 0;  // register 1: the darkest red
    return dac;
}

TEST(Fade, EveryComponentFallsOneUnitAStepAndStopsAtZero) {
    auto start = ramp();
    Faded f(start);
    auto steps = f.steps();
    ASSERT_EQ(steps.size(), 64u);
    for (size_t s = 0; s < 64; ++s) {
        ASSERT_EQ(steps[s][0].size(), 384u);
        ASSERT_EQ(steps[s][1].size(), 384u);
        for (size_t i = 0; i < 768; ++i) {
            uint8_t got = i < 384 ? steps[s][0][i] : steps[s][1][i - 384];
            int want = std::max(0, int(start[i]) - int(s + 1));
            ASSERT_EQ(got, want) << "step " << s + 1 << " byte " << i;
        }
    }
    // White is (62, 62, 62) after step 1 and black from step 63 on.
    EXPECT_EQ(steps[0][0][0], 62);
    EXPECT_EQ(steps[62][0][0], 0);
    EXPECT_EQ(steps[0][0][3], 0);
    for (auto& entry : f.pc.video().dac())
        for (uint8_t c : entry) EXPECT_EQ(c, 0);
    EXPECT_TRUE(std::all_of(std::begin(fade_buffer), std::end(fade_buffer), [](uint8_t b) { return b == 0; }));
}

TEST(Fade, SpansOneHundredThirtyRetracesEachHalfRightAfterOne) {
    Faded f(ramp());
    EXPECT_EQ(f.retrace_ends(), 130u);
    uint64_t frames = f.pc.video().retraces_until(f.end) - f.pc.video().retraces_until(f.begin);
    EXPECT_NEAR(double(frames), 130.0, 1.0);

    // Every index write, read or write, follows straight on a retrace end,
    // and each half moves as one run of 384 data accesses.
    const auto& log = f.pc.machine().ports.log();
    size_t halves = 0;
    for (size_t i = 0; i < log.size(); ++i) {
        if (log[i].kind != PortAccess::Out8 || (log[i].port != 0x3C7 && log[i].port != 0x3C8)) continue;
        ++halves;
        ASSERT_GE(i, 2u);
        EXPECT_EQ(log[i - 1].port, 0x3DA);
        EXPECT_FALSE(log[i - 1].value & 0x08);
        EXPECT_TRUE(log[i - 2].port == 0x3DA && (log[i - 2].value & 0x08));
        size_t run = 0;
        while (i + 1 + run < log.size() && log[i + 1 + run].port == 0x3C9) ++run;
        EXPECT_EQ(run, 384u);
    }
    EXPECT_EQ(halves, 130u);
}

TEST(Fade, AlreadyBlackStillWritesSixtyFourTimes) {
    Faded f(std::vector<uint8_t>(768, 0));
    auto steps = f.steps();
    ASSERT_EQ(steps.size(), 64u);
    for (auto& s : steps) EXPECT_TRUE(std::all_of(s[1].begin(), s[1].end(), [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(f.retrace_ends(), 130u);
}

TEST(LoadPalette, OneBiosCallSetsTheFirstCountRegisters) {
    const std::vector<uint8_t> palette = embedded_asset(asset_format::kPalette);
    ASSERT_EQ(palette.size(), 768u);
    for (uint16_t count : {256, 16}) {
        LoaderPc pc("vesa");
        detect_svga();
        set_svga_mode();
        auto before = pc.video().dac();
        size_t calls = pc.video().int10_log().size();
        load_palette(picture_palette(), count);
        EXPECT_EQ(pc.video().int10_log().size(), calls + 1);
        auto& call = pc.video().int10_log().back();
        EXPECT_EQ(call.ax, 0x1012);
        EXPECT_EQ(call.bx, 0);
        EXPECT_EQ(call.cx, count);
        for (size_t r = 0; r < 256; ++r)
            for (size_t c = 0; c < 3; ++c) {
                uint8_t want = r < count ? palette[r * 3 + c] : before[r][c];
                ASSERT_EQ(pc.video().dac()[r][c], want) << "register " << r;
            }
    }
}

}  // namespace
