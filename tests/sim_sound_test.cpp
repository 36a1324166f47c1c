// The simulated timer, BIOS clock, Sound Blaster and FM chip.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fmdriver/ym3812.h"
#include "sim/pc.h"

namespace {

// Lets simulated time pass with interrupts on, as a program polling would.
void run_for(sim::Machine& m, sim::Nanoseconds t) {
    sim::Nanoseconds end = m.clock.now() + t;
    while (m.clock.now() < end) {
        m.clock.advance(10 * sim::kMicrosecond);
        m.cpu.deliver_pending();
    }
}

TEST(SimTimer, TheDivisorSetsTheRateOfInt8AndTheBiosCountsTicks) {
    sim::Pc pc;
    auto& m = pc.machine;
    run_for(m, 10 * sim::kSecond);
    // 1,193,182 / 65,536 = 18.2065 Hz.
    EXPECT_EQ(pc.timer_bios.ticks(), 182u);
    EXPECT_EQ(pc.timer.interrupts(), 182u);
    EXPECT_EQ(m.pic.eoi_count(0), 182u);

    // Channel 0, low then high byte, mode 3: 12428 gives 96.0 Hz.
    m.ports.out8(0x43, 0x36);
    m.ports.out8(0x40, 12428 & 0xFF);
    m.ports.out8(0x40, 12428 >> 8);
    EXPECT_EQ(pc.timer.divisor(), 12428u);
    uint32_t before = pc.timer_bios.ticks();
    run_for(m, 10 * sim::kSecond);
    EXPECT_EQ(pc.timer_bios.ticks() - before, 960u);

    // Divisor 0 is 65536 again.
    m.ports.out8(0x43, 0x36);
    m.ports.out8(0x40, 0);
    m.ports.out8(0x40, 0);
    EXPECT_EQ(pc.timer.divisor(), 65536u);
}

TEST(SimTimer, ALatchedCountReadsLowThenHighAndCountsDown) {
    sim::Pc pc;
    auto& m = pc.machine;
    auto read_count = [&] {
        m.ports.out8(0x43, 0x00);
        uint8_t lo = m.ports.in8(0x40);
        return uint16_t(lo | (m.ports.in8(0x40) << 8));
    };
    m.clock.advance(sim::kMillisecond);
    uint16_t a = read_count();
    m.clock.advance(sim::kMillisecond);
    uint16_t b = read_count();
    // About 1193 input ticks a millisecond.
    EXPECT_NEAR(double(a - b), 1193.0, 2.0);
}

TEST(SimTimer, MidnightWrapsTheCountAndSetsTheFlag) {
    sim::Pc pc;
    auto& m = pc.machine;
    m.memory.write16(0x46C, uint16_t(sim::TimerBios::kTicksPerDay - 1));
    m.memory.write16(0x46E, uint16_t((sim::TimerBios::kTicksPerDay - 1) >> 16));
    run_for(m, 60 * sim::kMillisecond);
    EXPECT_EQ(pc.timer_bios.ticks(), 0u);
    EXPECT_EQ(m.memory.read8(0x470), 1);
}

sim::PcConfig with_card(uint16_t base) {
    sim::PcConfig c;
    c.sound.base = base;
    return c;
}

void fm(sim::Machine& m, uint8_t reg, uint8_t value) {
    m.ports.out8(0x228, reg);
    m.ports.out8(0x229, value);
}

// Sets up a voice as a steady sine at full level: the modulator silent,
// the carrier a sine that holds while the key is on.
void steady_sine(sim::Machine& m, int voice) {
    using namespace ym3812;
    uint8_t op = kModulatorOffset[voice], carrier = uint8_t(op + kCarrierAfterModulator);
    for (auto [r, v] : {std::pair{kCharacter + op, 0x21},
                        {kCharacter + carrier, 0x21},
                        {kLevel + op, kMostLevel},
                        {kLevel + carrier, 0x00},
                        {kAttackDecay + op, 0xF0},
                        {kAttackDecay + carrier, 0xF0},
                        {kSustainRelease + op, 0x00},
                        {kSustainRelease + carrier, 0x00}})
        fm(m, uint8_t(r), uint8_t(v));
    fm(m, uint8_t(kFeedbackConnection + voice), 0x00);
}

TEST(SimSoundBlaster, DspResetIdentificationAndVersion) {
    sim::Pc pc(with_card(0x220));
    auto& m = pc.machine;
    m.ports.out8(0x226, 1);
    m.ports.out8(0x226, 0);
    EXPECT_EQ(m.ports.in8(0x22E) & 0x80, 0);  // not at once
    m.clock.advance(sim::SoundBlaster::kResetTime);
    EXPECT_EQ(m.ports.in8(0x22E) & 0x80, 0x80);
    EXPECT_EQ(m.ports.in8(0x22A), 0xAA);
    EXPECT_EQ(m.ports.in8(0x22E) & 0x80, 0);
    EXPECT_EQ(m.ports.in8(0x22C) & 0x80, 0);
    m.ports.out8(0x22C, 0xE0);
    m.ports.out8(0x22C, 0x5A);
    EXPECT_EQ(m.ports.in8(0x22A), 0xA5);
    m.ports.out8(0x22C, 0xE1);
    EXPECT_EQ(m.ports.in8(0x22A), 4);
    EXPECT_EQ(m.ports.in8(0x22A), 5);
    // Nothing at another base.
    EXPECT_EQ(m.ports.in8(0x24E), 0xFF);
}

TEST(SimSoundBlaster, FmTimersRunInSimulatedTimeAndTheStatusShowsThem) {
    sim::Pc pc(with_card(0x220));
    auto& m = pc.machine;
    using namespace ym3812;
    EXPECT_EQ(m.ports.in8(0x228), 0x06);
    fm(m, kTimer1, 0xFE);                               // two 80 us steps
    fm(m, kTimer2, 0xFF);                               // one 320 us step
    fm(m, kTimerControl, kStartTimer1 | kStartTimer2);  // neither masked
    m.clock.advance(159 * sim::kMicrosecond);
    EXPECT_EQ(m.ports.in8(0x228) & kStatusTimerBits, 0x00);
    m.clock.advance(1 * sim::kMicrosecond);
    EXPECT_EQ(m.ports.in8(0x228) & kStatusTimerBits, kStatusIrq | kStatusTimer1);
    m.clock.advance(160 * sim::kMicrosecond);
    EXPECT_EQ(m.ports.in8(0x388) & kStatusTimerBits, kStatusTimerBits);  // the AdLib address too
    fm(m, kTimerControl, kTimerIrqReset);
    EXPECT_EQ(m.ports.in8(0x228) & kStatusTimerBits, 0x00);
    // A masked timer sets no flag.
    fm(m, kTimerControl, 0x00);
    fm(m, kTimerControl, kMaskTimer1 | kStartTimer1);
    m.clock.advance(sim::kMillisecond);
    EXPECT_EQ(m.ports.in8(0x228) & kStatusTimerBits, 0x00);
}

// Reads a 16-bit mono WAV file's samples, checking its header.
std::vector<int16_t> read_wav(const std::string& path, unsigned& rate) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> b{std::istreambuf_iterator<char>(in), {}};
    EXPECT_GE(b.size(), 44u);
    auto u16 = [&](size_t at) { return unsigned(b[at] | (b[at + 1] << 8)); };
    auto u32 = [&](size_t at) { return u16(at) | (u16(at + 2) << 16); };
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
    EXPECT_EQ(u16(20), 1u);
    EXPECT_EQ(u16(22), 1u);
    EXPECT_EQ(u16(34), 16u);
    rate = u32(24);
    EXPECT_EQ(u32(40), b.size() - 44);
    std::vector<int16_t> s((b.size() - 44) / 2);
    for (size_t i = 0; i < s.size(); ++i) s[i] = int16_t(u16(44 + 2 * i));
    return s;
}

// The F-number and block give the pitch: f = fnum * 49716 / 2^(20 - block).
TEST(SimFmAudio, AKeyedOnVoiceSoundsAtItsFrequency) {
    struct Case {
        uint16_t fnum;
        uint8_t block;
    };
    for (Case c : {Case{580, 4}, Case{0x244, 3}, Case{0x2AE, 5}}) {
        sim::Pc pc(with_card(0x220));
        auto& m = pc.machine;
        ASSERT_NE(pc.listen(), nullptr);
        steady_sine(m, 0);
        m.clock.advance(100 * sim::kMillisecond);  // silence first
        fm(m, ym3812::kFnumberLow, uint8_t(c.fnum));
        fm(m, ym3812::kKeyBlock, uint8_t(ym3812::kKeyOn | (c.block << 2) | (c.fnum >> 8)));
        m.clock.advance(sim::kSecond);
        fm(m, ym3812::kKeyBlock, uint8_t((c.block << 2) | (c.fnum >> 8)));
        m.clock.advance(200 * sim::kMillisecond);

        std::string path = testing::TempDir() + "/tone.wav";
        pc.audio->write_wav(path);
        unsigned rate = 0;
        auto s = read_wav(path, rate);
        std::remove(path.c_str());
        ASSERT_EQ(rate, 44100u);
        ASSERT_EQ(s.size(), size_t(1.3 * 44100));
        // Silent before the key-on; a tone during the second that follows.
        int quiet = 0;
        for (size_t i = 0; i < 4000; ++i) quiet = std::max(quiet, std::abs(int(s[i])));
        EXPECT_LT(quiet, 50);
        size_t from = 4410 + 4410, to = from + 44100 / 2;
        int crossings = 0, peak = 0;
        for (size_t i = from + 1; i < to; ++i) {
            crossings += (s[i - 1] < 0) != (s[i] < 0);
            peak = std::max(peak, std::abs(int(s[i])));
        }
        double want = c.fnum * double(ym3812::kSampleRate) / double(1u << (20 - c.block));
        EXPECT_NEAR(crossings / 2.0 / 0.5, want, want * 0.01) << c.fnum << " block " << int(c.block);
        EXPECT_GT(peak, 1000);
    }
}

// Voices as steady sines at full level (the modulator silent), keyed on
// together after 100 ms of silence, sounding for a second: the samples of
// the second.
std::vector<int16_t> sines(const std::vector<int>& voices) {
    // C, E and G at blocks 3, 4 and 5.
    static constexpr uint16_t kFnum[3] = {345, 435, 517};
    sim::Pc pc(with_card(0x220));
    auto& m = pc.machine;
    EXPECT_NE(pc.listen(), nullptr);
    fm(m, ym3812::kTest, ym3812::kWaveformSelectEnable);
    for (int v : voices) steady_sine(m, v);
    m.clock.advance(100 * sim::kMillisecond);
    for (int v : voices) {
        uint16_t fnum = kFnum[v % 3];
        fm(m, uint8_t(ym3812::kFnumberLow + v), uint8_t(fnum));
        fm(m, uint8_t(ym3812::kKeyBlock + v), uint8_t(ym3812::kKeyOn | (3 + v / 3) << 2 | fnum >> 8));
    }
    m.clock.advance(sim::kSecond);
    const std::vector<int16_t>& all = pc.audio->samples();
    return std::vector<int16_t>(all.end() - 44100, all.end());
}

// Nine voices at full level add up as the chip adds them: each at the
// chip's own level (a full-level voice peaks at 4096 of 32768), the chord
// with no sample at the 16-bit limit and none held flat at a level of its
// own, and every sample the sum of what the voices make alone.
TEST(SimFmAudio, ANineVoiceChordAtFullLevelSoundsAsTheSumOfItsVoices) {
    std::vector<int16_t> chord = sines({0, 1, 2, 3, 4, 5, 6, 7, 8});
    std::vector<int32_t> sum(chord.size(), 0);
    for (int v = 0; v < ym3812::kVoices; ++v) {
        SCOPED_TRACE(v);
        std::vector<int16_t> alone = sines({v});
        int peak = 0;
        for (size_t i = 0; i < alone.size(); ++i) {
            peak = std::max(peak, std::abs(int(alone[i])));
            sum[i] += alone[i];
        }
        EXPECT_GE(peak, 4000);
        EXPECT_LE(peak, 4096);
    }
    int peak = 0, worst = 0;
    size_t longest_flat = 0, run = 0;
    for (size_t i = 0; i < chord.size(); ++i) {
        peak = std::max(peak, std::abs(int(chord[i])));
        worst = std::max(worst, std::abs(chord[i] - sum[i]));
        run = i && chord[i] == chord[i - 1] && std::abs(int(chord[i])) > 12000 ? run + 1 : 0;
        longest_flat = std::max(longest_flat, run);
    }
    EXPECT_GT(peak, 20000) << "the voices meet near their peaks";
    EXPECT_LT(peak, 32767);
    EXPECT_LE(worst, 16) << "a sample away from the sum of the voices alone";
    EXPECT_LE(longest_flat, 2u) << "samples held at one loud level";
}

}  // namespace
