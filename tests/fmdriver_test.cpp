// Our FM driver in the simulated PC, through the loader's wrappers and by
// raw far calls: its functions, results and status byte, its interrupt
// hooks and timer, and what it plays from a music block.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>

#include "fmdriver/host/driver_host.h"
#include "tests/fm_test_support.h"
#include "fmdriver/cmf_layout.h"
#include "platform/vectors.h"

namespace {

using fmdrv::abi::Function;
namespace abi = fmdrv::abi;

constexpr sim::Nanoseconds kTick = sim::kSecond / 96;

// A music block: delta times and events, then the end of the track.
std::vector<uint8_t> block(std::vector<uint8_t> events, bool end = true) {
    if (end) events.insert(events.end(), {0x00, midi::kMeta, midi::meta::kEndOfTrack, 0x00});
    return events;
}

// Started, at 96 ticks a second.
struct Started : DriverPc {
    explicit Started(const sim::SoundConfig& card = card_at(0x220)) : DriverPc(card) {
        EXPECT_EQ(fm_init(), 1);
        fm_reset();
        fm_set_clock_rate(12428);
    }
};

TEST(FmDriver, TheStatusByteFromRegistrationToTheSongsEnd) {
    Started d;
    // Registered: 0 at once, and no song yet.
    EXPECT_EQ(sound_state.music_status, abi::kStatusStopped);
    EXPECT_EQ(fm_poll_status(), abi::kStatusStopped);
    // A note, a marker (05h) at tick 10, the end at tick 30.
    FarPtr music = d.place(block({0x00, midi::kNoteOn, 60, 100, 10, midi::kController, cmf::kMarkerController, 0x05, 20,
                                  midi::kNoteOff, 60, 0}));
    EXPECT_EQ(fm_play(music), abi::kOk);
    EXPECT_EQ(fm_poll_status(), abi::kStatusPlaying);
    EXPECT_EQ(fm_poll_status(), abi::kStatusPlaying);
    EXPECT_EQ(fm_play(music), abi::kAlreadyPlaying);  // nothing changes
    d.wait(12 * kTick);
    EXPECT_EQ(fm_poll_status(), 0x05);  // the marker, once
    EXPECT_EQ(fm_poll_status(), abi::kStatusPlaying);
    d.wait(20 * kTick);
    EXPECT_EQ(fm_poll_status(), abi::kStatusStopped);
    EXPECT_EQ(fm_poll_status(), abi::kStatusStopped);
    EXPECT_EQ(fm_stop(), abi::kNotPlaying);
    // Played again from the start; stopped by function 7.
    EXPECT_EQ(fm_play(music), abi::kOk);
    EXPECT_EQ(fm_poll_status(), abi::kStatusPlaying);
    EXPECT_EQ(fm_stop(), abi::kOk);
    EXPECT_EQ(sound_state.music_status, abi::kStatusStopped);
    fm_shutdown();
}

TEST(FmDriver, FunctionOneHandsBackTheByteItHeldBefore) {
    DriverPc d;
    FarPtr entry = sound_state.fm_driver_entry;
    ASSERT_EQ(fm_init(), 1);
    // The driver's own byte lies in its copy.
    EXPECT_EQ(sound_state.saved_status_address.segment, entry.segment);
    platform::Regs r = d.call(Function::set_status_address, 0x0123, 0, 0x4567);
    EXPECT_EQ(FarPtr({r.ax, r.dx}), platform::data_address(const_cast<uint8_t*>(&sound_state.music_status), 1));
    EXPECT_EQ(d.machine().memory.read8(far_ptr(0x4567, 0x0123)), 0);
}

TEST(FmDriver, BusyAndUnknownCallsAndTheRegistersThatComeBack) {
    DriverPc d;
    for (int f : {-4, 9, 10, 11, 0x7FFF, -0x8000}) EXPECT_EQ(d.call(Function(f)).ax, abi::kNoSuchFunction) << f;

    // A call made while another runs (from an interrupt) does nothing.
    uint16_t nested = 0;
    d.machine().clock.schedule(d.machine().clock.now() + 200 * sim::kMicrosecond,
                               [&] { nested = d.call(Function::reset).ax; });
    EXPECT_EQ(d.call(Function::start).ax, 1);
    EXPECT_EQ(nested, abi::kBusy);

    // Only AX (and DX for function 1) change; interrupts are on inside a
    // call and as they were after it.
    bool on_inside = false;
    d.machine().ports.set_watch([&](const sim::PortAccess& a) {
        if (a.port == 0x229) on_inside = d.machine().cpu.interrupt_flag();
    });
    platform::irq_disable();
    platform::Regs r{};
    r = {0x1111, uint16_t(Function::reset), 0x3333, 0x4444, 0x5555, 0x6666, 0x7777, 0x8888, 0};
    platform::far_call(sound_state.fm_driver_entry, r);
    EXPECT_FALSE(d.machine().cpu.interrupt_flag());
    platform::irq_enable();
    EXPECT_TRUE(on_inside);
    EXPECT_EQ(r.ax, abi::kOk);
    EXPECT_EQ(r.bx, uint16_t(Function::reset));
    EXPECT_EQ(r.cx, 0x3333);
    EXPECT_EQ(r.dx, 0x4444);
    EXPECT_EQ(r.si, 0x5555);
    EXPECT_EQ(r.di, 0x6666);
    EXPECT_EQ(r.ds, 0x7777);
    EXPECT_EQ(r.es, 0x8888);
    d.call(Function::shutdown);
}

TEST(FmDriver, StartingHooksTheVectorsAndStoppingGivesThemAndTheTimerBack) {
    DriverPc d;
    auto& m = d.machine();
    FarPtr int8 = m.vector(8), int9 = m.vector(9);
    ASSERT_EQ(d.call(Function::set_base_port, 0x220).ax, abi::kOk);
    ASSERT_EQ(d.call(Function::start).ax, 1);
    EXPECT_EQ(m.vector(8).segment, sound_state.fm_driver_entry.segment);
    EXPECT_EQ(m.vector(9).segment, sound_state.fm_driver_entry.segment);
    unsigned reloads = d.pc.timer.reloads();
    d.call(Function::set_clock, 12428);  // at once
    EXPECT_EQ(d.pc.timer.divisor(), 12428u);
    EXPECT_EQ(d.pc.timer.reloads(), reloads + 1);
    d.call(Function::shutdown);
    EXPECT_TRUE(m.vector(8) == int8);
    EXPECT_TRUE(m.vector(9) == int9);
    EXPECT_EQ(d.pc.timer.divisor(), 65536u);
    EXPECT_EQ(d.chip().hurried_writes(), 0u);
}

TEST(FmDriver, WithoutAnAnsweringChipNothingIsHooked) {
    struct Case {
        const char* name;
        void (*fault)(sim::SoundConfig&);
    };
    for (Case c : {Case{"no FM chip", [](sim::SoundConfig& s) { s.no_fm_chip = true; }},
                   Case{"status never clears", [](sim::SoundConfig& s) { s.fm.status_never_clears = true; }},
                   Case{"timer never runs out", [](sim::SoundConfig& s) { s.fm.timers_never_fire = true; }}}) {
        SCOPED_TRACE(c.name);
        sim::SoundConfig card = card_at(0x220);
        c.fault(card);
        DriverPc d(card);
        FarPtr int8 = d.machine().vector(8), int9 = d.machine().vector(9);
        EXPECT_EQ(fm_init(), 0);
        EXPECT_TRUE(d.machine().vector(8) == int8);
        EXPECT_TRUE(d.machine().vector(9) == int9);
        EXPECT_TRUE(sound_state.saved_status_address == FarPtr({0, 0}));
    }
}

TEST(FmDriver, TheKeyboardHandlerPassesEveryKeyOn) {
    DriverPc d;
    ASSERT_EQ(fm_init(), 1);
    d.pc.typist.press(d.machine().clock.now() + sim::kMillisecond, "a");
    d.pc.typist.press(d.machine().clock.now() + 100 * sim::kMillisecond, "esc");
    d.wait(300 * sim::kMillisecond);
    EXPECT_EQ(d.pc.keyboard_bios.buffered(), (std::vector<uint16_t>{0x1E61, 0x011B}));
    fm_shutdown();
}

// 96 ticks a second for a minute: the BIOS still counts 18.2 a second.
TEST(FmDriver, TheBiosClockKeepsItsRateAtTheSongsClock) {
    Started d;
    uint32_t before = d.pc.timer_bios.ticks();
    sim::Nanoseconds start = d.machine().clock.now();
    d.wait(60 * sim::kSecond);
    double seconds = double(d.machine().clock.now() - start) / double(sim::kSecond);
    EXPECT_NEAR(double(d.pc.timer_bios.ticks() - before), seconds * 1193182.0 / 65536.0, 1.0);
    EXPECT_NEAR(double(d.pc.timer.interrupts()), seconds * 96.0, 2.0);
    // The ticks it did not pass on it ended itself.
    EXPECT_EQ(d.machine().pic.in_service(), 0);
    fm_shutdown();
}

TEST(FmDriver, NotesSoundAtTheirPitchOnTheirTick) {
    Started d;
    // Running status, a velocity-0 off, and events passed over by their
    // length: sysex, a text meta event, aftertouch, pressure, pitch wheel.
    // clang-format off
    FarPtr music = d.place(block({
        0x00, midi::kNoteOn, 69, 100,                         // A4 at tick 0
        0x00, midi::kSysEx, 0x03, 0x7E, 0x01, midi::kSysExContinued,
        0x00, midi::kMeta, midi::meta::kText, 0x02, 'h', 'i',
        0x00, midi::kKeyPressure, 69, 10,
        0x00, midi::kChannelPressure, 5,
        0x00, midi::kPitchBend, 0, 0x40,
        0x60, midi::kNoteOn, 60, 0,                           // at tick 96, offs (velocity 0 too)
        0x00, midi::kNoteOff | 1, 72, 0,                      // for notes not playing
        0x00, midi::kNoteOn, 72, 90,                          // C5 at 96
        0x81, 0x40, 60, 127,                                  // running status: C4 at 96 + 192
        0x00, midi::kNoteOff, 69, 0,
    }));
    // clang-format on
    sim::Nanoseconds start = d.machine().clock.now();
    fm_play(music);
    d.wait(300 * kTick);
    auto k = d.key_ons();
    ASSERT_EQ(k.size(), 3u);
    EXPECT_EQ(k[0].block_fnum, block_fnum(4, 580));
    EXPECT_EQ(k[1].block_fnum, block_fnum(5, 345));
    EXPECT_EQ(k[2].block_fnum, block_fnum(4, 345));
    EXPECT_LT(k[0].time - start, kTick);
    EXPECT_NEAR(double(k[1].time - start), 96.0 * double(kTick), double(kTick));
    EXPECT_NEAR(double(k[2].time - start), 288.0 * double(kTick), double(kTick));
    EXPECT_EQ(d.chip().hurried_writes(), 0u);
    fm_shutdown();
}

TEST(FmDriver, PitchesAcrossTheRangeAndBends) {
    struct Case {
        uint8_t note;
        std::vector<uint8_t> bend;  // a controller event before the note
        uint16_t want;
    };
    // clang-format off
    const Case cases[] = {
        {69, {}, block_fnum(4, 580)},
        {21, {}, block_fnum(0, 580)},            // A0
        {9, {}, block_fnum(0, 290)},             // below block 0: half the F-number
        {117, {}, block_fnum(7, 1023)},          // above block 7: as high as it goes
        {69, {midi::kController, cmf::kBendUpController, 64}, block_fnum(4, 597)},  // half a semitone up
        {69, {midi::kController, cmf::kBendDownController, 64}, block_fnum(4, 563)},  // half a semitone down
    };
    // clang-format on
    for (const Case& c : cases) {
        Started d;
        std::vector<uint8_t> events;
        if (!c.bend.empty()) {
            events.push_back(0);
            events.insert(events.end(), c.bend.begin(), c.bend.end());
        }
        events.insert(events.end(), {0x00, midi::kNoteOn, c.note, 100, 0x10, midi::kNoteOff, c.note, 0});
        fm_play(d.place(block(events)));
        d.wait(4 * kTick);
        auto k = d.key_ons();
        ASSERT_EQ(k.size(), 1u) << int(c.note);
        EXPECT_EQ(k[0].block_fnum, c.want) << int(c.note);
        fm_shutdown();
    }
}

TEST(FmDriver, ABendMovesTheNotesAlreadySounding) {
    Started d;
    fm_play(d.place(block({0x00, midi::kNoteOn, 69, 100, 0x04, midi::kController, cmf::kBendUpController, 127, 0x10,
                           midi::kNoteOff, 69, 0})));
    d.wait(8 * kTick);
    uint8_t voice = d.key_ons().at(0).voice;
    // Still keyed on, 127/128 of a semitone up: 580 + 35 * 127 / 128.
    EXPECT_EQ(d.chip().reg(uint8_t(ym3812::kFnumberLow + voice)), uint8_t(614));
    EXPECT_EQ(d.chip().reg(uint8_t(ym3812::kKeyBlock + voice)), ym3812::kKeyOn | (4 << 2) | (614 >> 8));
    fm_shutdown();
}

TEST(FmDriver, TenNotesOnNineVoicesTheOldestGivesWay) {
    Started d;
    std::vector<uint8_t> events;
    for (uint8_t i = 0; i < 10; ++i)
        events.insert(events.end(), {uint8_t(i ? 2 : 0), midi::kNoteOn, uint8_t(50 + i), 100});
    events.insert(events.end(), {0x10, midi::kNoteOff, 50, 0});
    fm_play(d.place(block(events)));
    d.wait(40 * kTick);
    auto k = d.key_ons();
    ASSERT_EQ(k.size(), 10u);
    std::set<uint8_t> voices;
    for (size_t i = 0; i < abi::kVoices; ++i) voices.insert(k[i].voice);
    EXPECT_EQ(voices.size(), abi::kVoices);
    EXPECT_EQ(k[9].voice, k[0].voice);
    fm_shutdown();
}

TEST(FmDriver, ProgramChangesTakeTheSongsInstrumentsOrTheBuiltInOnes) {
    Started d;
    constexpr uint16_t kRecord = cmf::kInstrumentBytes;
    std::vector<uint8_t> table(2 * kRecord, 0);
    for (uint8_t i = 0; i < cmf::kInstrumentRegisters; ++i) {
        table[i] = uint8_t(0x10 + i);
        table[kRecord + i] = uint8_t(0x30 + i);
    }
    table[10] = 0x05;
    table[kRecord + 10] = 0x07;
    fm_set_instruments(d.place(table), 2);
    // Program 1 from the table; program 9 is past it: the built-in one.
    // clang-format off
    fm_play(d.place(block({0x00, midi::kProgram, 1,
                           0x00, midi::kNoteOn, 60, 127,
                           0x00, midi::kProgram | 1, 9,
                           0x00, midi::kNoteOn | 1, 62, 127,
                           0x08, midi::kNoteOff, 60, 0,
                           0x00, midi::kNoteOff | 1, 62, 0})));
    // clang-format on
    d.wait(4 * kTick);
    auto k = d.key_ons();
    ASSERT_EQ(k.size(), 2u);
    using namespace ym3812;
    uint8_t op = kModulatorOffset[k[0].voice], carrier = uint8_t(op + kCarrierAfterModulator);
    EXPECT_EQ(d.chip().reg(uint8_t(kCharacter + op)), 0x30);
    EXPECT_EQ(d.chip().reg(uint8_t(kCharacter + carrier)), 0x31);
    EXPECT_EQ(d.chip().reg(uint8_t(kAttackDecay + op)), 0x34);
    EXPECT_EQ(d.chip().reg(uint8_t(kSustainRelease + carrier)), 0x37);
    EXPECT_EQ(d.chip().reg(uint8_t(kWaveform + carrier)), 0x39);
    EXPECT_EQ(d.chip().reg(uint8_t(kFeedbackConnection + k[0].voice)), 0x07);
    // Full velocity keeps the carrier's level.
    EXPECT_EQ(d.chip().reg(uint8_t(kLevel + carrier)), 0x33);
    uint8_t op2 = kModulatorOffset[k[1].voice];
    EXPECT_EQ(d.chip().reg(uint8_t(kCharacter + op2)), 0x01);  // piano and mallets
    fm_shutdown();
}

TEST(FmDriver, RhythmModeTurnsTheLastFiveChannelsIntoDrums) {
    Started d;
    std::vector<uint8_t> bd_writes;
    constexpr uint8_t kBassDrumChannel = abi::kFirstRhythmChannel + abi::kBassDrum;
    constexpr uint8_t kHiHatChannel = abi::kFirstRhythmChannel + abi::kHiHat;
    // clang-format off
    FarPtr music = d.place(block({
        0x00, midi::kController, cmf::kRhythmModeController, 1,
        0x00, midi::kNoteOn | kBassDrumChannel, 36, 100,
        0x00, midi::kNoteOn | kHiHatChannel, 42, 100,
        0x04, midi::kNoteOff | kBassDrumChannel, 36, 0,
        0x00, midi::kController, cmf::kRhythmModeController, 0,  // melodic again
    }));
    // clang-format on
    fm_play(music);
    d.wait(2 * kTick);
    EXPECT_EQ(d.chip().reg(ym3812::kRhythm), ym3812::kRhythmOn | ym3812::kBassDrumKey | ym3812::kHiHatKey);
    d.wait(4 * kTick);
    EXPECT_EQ(d.chip().reg(ym3812::kRhythm), 0x00);
    for (auto& k : d.key_ons()) EXPECT_LT(k.voice, abi::kMelodicVoicesInRhythmMode);
    fm_shutdown();
}

TEST(FmDriver, RhythmModeLeavesSixMelodicVoices) {
    Started d;
    std::vector<uint8_t> events = {0x00, midi::kController, cmf::kRhythmModeController, 1};
    for (uint8_t i = 0; i < 8; ++i) events.insert(events.end(), {0x00, midi::kNoteOn, uint8_t(60 + i), 100});
    fm_play(d.place(block(events)));
    d.wait(2 * kTick);
    for (auto& k : d.key_ons()) EXPECT_LT(k.voice, abi::kMelodicVoicesInRhythmMode);
    fm_shutdown();
}

// Damaged blocks stop the song (status 0) instead of reading on.
TEST(FmDriver, AMalformedBlockStopsTheSong) {
    struct Case {
        const char* name;
        std::vector<uint8_t> events;
    };
    const Case cases[] = {
        {"unknown status byte", {0x00, midi::kNoteOn, 60, 100, 0x02, 0xF4, 0x00}},
        {"data byte without a status", {0x00, 60, 100}},
        {"delta time of five bytes",
         {0x00, midi::kNoteOn, 60, 100, 0x81, 0x81, 0x81, 0x81, 0x01, midi::kNoteOff, 60, 0}},
        {"sysex longer than the segment", {0x00, midi::kNoteOn, 60, 100, 0x02, midi::kSysEx, 0x83, 0xFF, 0x7F, 0x00}},
        {"meta event longer than the segment",
         {0x00, midi::kNoteOn, 60, 100, 0x02, midi::kMeta, midi::meta::kText, 0x84, 0x00, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Started d;
        fm_play(d.place(block(c.events, false)));
        d.wait(6 * kTick);
        EXPECT_EQ(fm_poll_status(), abi::kStatusStopped);
        for (uint8_t v = 0; v < abi::kVoices; ++v)
            EXPECT_EQ(d.chip().reg(uint8_t(ym3812::kKeyBlock + v)) & ym3812::kKeyOn, 0) << int(v);
        fm_shutdown();
    }
}

TEST(FmDriver, ABlockThatRunsToTheEndOfItsSegmentStopsThere) {
    Started d;
    FarPtr b = d.place(std::vector<uint8_t>(64, 0));
    // Four bytes at FFFCh-FFFFh of a segment: a note, and nothing after.
    FarPtr music = far_ptr(uint16_t(b.segment - 0x0FFF), 0xFFFC);
    uint32_t at = linear_address(music);
    for (uint8_t i = 0; i < 4; ++i)
        d.machine().memory.write8(at + i, std::array<uint8_t, 4>{0x00, midi::kNoteOn, 60, 100}[i]);
    fm_play(music);
    d.wait(2 * kTick);
    EXPECT_EQ(d.key_ons().size(), 1u);
    EXPECT_EQ(fm_poll_status(), abi::kStatusStopped);
    fm_shutdown();
}

}  // namespace
