// Sound Blaster detection: the scan order, where it stops, and what each
// kind of card (or fault) yields, with the port traffic that proves it.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "tests/loader_pc.h"
#include "fmdriver/ym3812.h"
#include "sound/soundblaster.h"

namespace {

using sim::PortAccess;

struct Probe {
    uint16_t result;
    std::vector<uint16_t> bases;  // in the order their DSP reset was first written
    std::vector<PortAccess> log;
};

Probe detect(const sim::SoundConfig& card) {
    LoaderPc pc("vesa", card);
    pc.machine().ports.set_recording(true);
    Probe p;
    p.result = detect_sound_card();
    p.log = pc.machine().ports.log();
    for (auto& a : p.log) {
        if (a.kind != PortAccess::Out8 || (a.port & 0x0F) != 0x06 || a.port < 0x200 || a.port > 0x28F) continue;
        uint16_t base = uint16_t(a.port & 0xFFF0);
        if (std::find(p.bases.begin(), p.bases.end(), base) == p.bases.end()) p.bases.push_back(base);
    }
    EXPECT_EQ(sound_state.sb_base_port, p.bases.empty() ? 0 : p.bases.back());
    return p;
}

bool touched(const std::vector<PortAccess>& log, uint16_t base) {
    return std::any_of(log.begin(), log.end(), [&](auto& a) { return a.port >= base && a.port <= base + 0x0F; });
}

// The FM register writes made at `base`, as (register, value).
std::vector<std::pair<uint8_t, uint8_t>> fm_writes(const std::vector<PortAccess>& log, uint16_t base) {
    std::vector<std::pair<uint8_t, uint8_t>> out;
    std::optional<uint8_t> index;
    for (auto& a : log) {
        if (a.kind != PortAccess::Out8) continue;
        if (a.port == base + 8) index = uint8_t(a.value);
        if (a.port == base + 9 && index) out.push_back({*index, uint8_t(a.value)});
    }
    return out;
}

const std::vector<uint16_t> kAllPorts = {0x220, 0x230, 0x240, 0x250, 0x260, 0x210};

// The FM chip's timer test, as register writes: up to the first status
// read (both timers masked, the flags cleared), up to the second (timer 1
// started, timer 2 masked), and the whole test (masked and cleared again).
using W = std::pair<uint8_t, uint8_t>;
const W kMaskBoth{ym3812::kTimerControl, ym3812::kMaskTimer1 | ym3812::kMaskTimer2};
const W kClearFlags{ym3812::kTimerControl, ym3812::kTimerIrqReset};
const std::vector<W> kFmTestToFirstRead = {{ym3812::kTest, 0}, kMaskBoth, kClearFlags};
const std::vector<W> kFmTestToSecondRead = {{ym3812::kTest, 0},
                                            kMaskBoth,
                                            kClearFlags,
                                            {ym3812::kTimer1, 0xFF},
                                            {ym3812::kTimerControl, ym3812::kMaskTimer2 | ym3812::kStartTimer1}};
const std::vector<W> kFmTest = {{ym3812::kTest, 0},
                                kMaskBoth,
                                kClearFlags,
                                {ym3812::kTimer1, 0xFF},
                                {ym3812::kTimerControl, ym3812::kMaskTimer2 | ym3812::kStartTimer1},
                                kMaskBoth,
                                kClearFlags};

TEST(SoundDetection, ScanOrderAndWhereItStops) {
    struct Case {
        std::optional<uint16_t> base;
        uint16_t result;
        std::vector<uint16_t> probed;
    };
    const Case cases[] = {
        {std::nullopt, 0, kAllPorts},
        {0x280, 0, kAllPorts},  // not one of ours
        {0x220, 6, {0x220}},
        {0x240, 6, {0x220, 0x230, 0x240}},
        {0x260, 6, {0x220, 0x230, 0x240, 0x250, 0x260}},
        {0x210, 6, kAllPorts},
    };
    for (auto& c : cases) {
        sim::SoundConfig card;
        card.base = c.base;
        Probe p = detect(card);
        SCOPED_TRACE(c.base ? *c.base : 0);
        EXPECT_EQ(p.result, c.result);
        EXPECT_EQ(p.bases, c.probed);
        for (uint16_t port : kAllPorts) {
            if (std::find(c.probed.begin(), c.probed.end(), port) == c.probed.end()) {
                EXPECT_FALSE(touched(p.log, port)) << std::hex << port;
            }
        }
    }
}

TEST(SoundDetection, TheFullTestOnAGoodCard) {
    Probe p = detect(card_at(0x220));
    EXPECT_EQ(fm_writes(p.log, 0x220), kFmTest);
    // The identification: E0h, then C6h, answered by 39h.
    std::vector<uint16_t> dsp_bytes;
    for (auto& a : p.log)
        if (a.kind == PortAccess::Out8 && a.port == 0x22C) dsp_bytes.push_back(a.value);
    EXPECT_EQ(dsp_bytes, (std::vector<uint16_t>{0xE0, 0xC6}));
}

TEST(SoundDetection, FaultsGiveTheBitsThatStillHold) {
    struct Case {
        const char* name;
        void (*fault)(sim::SoundConfig&);
        uint16_t result;
        std::vector<W> fm;
    };
    // clang-format off
    const Case cases[] = {
        {"wrong identification byte", [](sim::SoundConfig& c) { c.identify_answer = 0xC6; }, 2, kFmTest},
        {"AAh on the 32nd read", [](sim::SoundConfig& c) { c.reset_answer_read = 32; }, 6, kFmTest},
        {"AAh on the 33rd read: too late", [](sim::SoundConfig& c) { c.reset_answer_read = 33; }, 2, kFmTest},
        {"FM status never clears", [](sim::SoundConfig& c) { c.fm.status_never_clears = true; }, 4,
         kFmTestToFirstRead},
        {"FM timer never runs out", [](sim::SoundConfig& c) { c.fm.timers_never_fire = true; }, 4,
         kFmTestToSecondRead},
    };
    // clang-format on
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim::SoundConfig card = card_at(0x220);
        c.fault(card);
        Probe p = detect(card);
        EXPECT_EQ(p.result, c.result);
        EXPECT_EQ(p.bases, std::vector<uint16_t>{0x220});
        EXPECT_EQ(fm_writes(p.log, 0x220), c.fm);
    }
}

TEST(SoundDetection, ADspWithoutAnFmChipCountsAsFound) {
    sim::SoundConfig card = card_at(0x230);
    card.no_fm_chip = true;
    Probe p = detect(card);
    EXPECT_EQ(p.result, 4);
    EXPECT_EQ(p.bases, (std::vector<uint16_t>{0x220, 0x230}));
}

// Every wait is a count of port reads.  An empty bus reads FFh: each reset
// attempt sees "data waiting" and reads a byte that is not AAh, and the FM
// status never reads 00h.
TEST(SoundDetection, AnEmptyScanIsBoundedByItsReadCounts) {
    Probe p = detect({});
    size_t reads = std::count_if(p.log.begin(), p.log.end(), [](auto& a) { return a.kind == PortAccess::In8; });
    EXPECT_EQ(reads, 6u * (32 * 2 + 64));
}

}  // namespace
