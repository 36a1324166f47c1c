// The song in the whole show: the driver started, the song started and
// started again, what the chip was told against the song's own notes, the
// sound itself, the music through the fade, and the machine given back:
// vectors, the timer, the BIOS clock.  Without a card, with one whose FM
// chip does not answer, and when DOS has no block for the driver, the show
// is silent and makes no driver call it should not.
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <map>
#include <set>
#include <string>

#include "tests/cmf_notes.h"
#include "fmdriver/abi.h"
#include "fmdriver/host/driver_host.h"
#include "tests/embedded_song.h"
#include "tests/fm_test_support.h"
#include "fmdriver/cmf_layout.h"
#include "loader/loader_state.h"
#include "tests/note_pitch.h"
#include "sound/song.h"

namespace {

constexpr sim::Nanoseconds kSecond = sim::kSecond;

// The song the loader was built with, whichever it is: what these tests
// expect is read from it.
const song::CmfInfo& the_song() {
    static const song::CmfInfo info = embedded_song(loader_far_image, size_t(loader_far_image_end - loader_far_image));
    return info;
}

const std::vector<CmfNote>& the_notes() {
    static const std::vector<CmfNote> notes = cmf_notes(the_song());
    return notes;
}

// The ticks of a pass in the wait: to the first marker of 0, which the
// driver writes to the status byte, so the wait loop takes it for the
// song's end and starts the song again; else to the end-of-track.
uint64_t pass_ticks() { return the_song().restart_tick.value_or(the_song().end_tick); }

// One tick of the song's clock, and one pass of the song, in seconds.
double song_tick() { return song_tick_seconds(the_song()); }
double song_pass() { return double(pass_ticks()) * song_tick(); }

sim::Nanoseconds at_seconds(double s) { return sim::Nanoseconds(s * double(kSecond)); }

using fmdrv::abi::Function;

struct DriverCall {
    sim::Nanoseconds time;  // when it came in
    platform::Regs in, out;
    Function function() const { return Function(in.bx); }
};

// One whole show in a PC with the given card, Esc at `esc`, with what a
// test may want to look at recorded on the way.
struct ShowRun {
    explicit ShowRun(const sim::SoundConfig& card, sim::Nanoseconds esc, bool listen = false)
        : pc(sim::PcConfig{*sim::personality("vesa"), card}) {
        auto& m = pc.machine;
        vectors_before = {m.vector(8), m.vector(9)};
        if (listen) pc.listen();
        if (auto* fm = pc.sound_blaster ? pc.sound_blaster->fm() : nullptr)
            fm->add_listener([this](uint8_t r, uint8_t v) { writes.push_back({pc.machine.clock.now(), r, v}); });
        fmdrv::host::set_call_observer([this](const platform::Regs& in, const platform::Regs* out) {
            if (!out) {
                calls.push_back({pc.machine.clock.now(), in, {}});
                if (Function(in.bx) == Function::stop) {
                    dac_black_at_stop = true;
                    for (auto& c : pc.video.dac()) dac_black_at_stop &= c == sim::DacEntry{0, 0, 0};
                }
            } else {
                for (auto it = calls.rbegin(); it != calls.rend(); ++it)
                    if (it->in.bx == in.bx && it->in.ax == in.ax) {
                        it->out = *out;
                        break;
                    }
            }
        });
        m.ports.set_watch([this](const sim::PortAccess& a) {
            // A divisor loaded into timer channel 0: the second byte to 40h.
            if (a.port == 0x43 && a.kind == sim::PortAccess::Out8) pit_bytes = 0;
            if (a.port == 0x40 && a.kind == sim::PortAccess::Out8 && ++pit_bytes == 2) timer_loads.push_back(a.time);
            if (a.port == 0x3C7 && !fade_start) fade_start = a.time;
        });
        pc.typist.press(esc, "esc");
        ticks_before = pc.timer_bios.ticks();
    }
    ~ShowRun() { fmdrv::host::set_call_observer(nullptr); }

    int run(const std::function<void(platform::host::Session&)>& before = {}) {
        auto& m = pc.machine;
        platform::host::Session session(m, loader_image());
        program_segment = session.near_segment;
        if (before) before(session);
        // Vectors 8 and 9 as they change, and the status byte's writes.
        status_address = linear_address(platform::data_address(const_cast<uint8_t*>(&sound_state.music_status), 1));
        auto watch_status = [this, &m](uint32_t linear, uint8_t value) {
            // A vector is whole once its segment's high byte is written (the
            // watch sees a write before it lands).
            if (linear == 0x23 || linear == 0x27) {
                uint8_t n = linear == 0x23 ? 8 : 9;
                FarPtr v = m.vector(n);
                v.segment = uint16_t((v.segment & 0x00FF) | (value << 8));
                auto& list = n == 8 ? vector8 : vector9;
                if (list.empty() || !(list.back().second == v)) list.push_back({m.clock.now(), v});
            }
            if (linear == status_address) status_writes.push_back({m.clock.now(), value});
        };
        m.memory.set_write_watch(watch_status);
        int status = session.run(&loader_main);
        m.memory.set_write_watch(nullptr);
        end = m.clock.now();
        song = loader_state.song;
        return status;
    }

    std::vector<DriverCall> calls_of(Function function) const {
        std::vector<DriverCall> out;
        for (auto& c : calls)
            if (c.function() == function) out.push_back(c);
        return out;
    }

    sim::Pc pc;
    std::pair<FarPtr, FarPtr> vectors_before;
    // Each vector's values as they changed, and when.
    std::vector<std::pair<sim::Nanoseconds, FarPtr>> vector8, vector9;
    std::vector<ChipWrite> writes;
    std::vector<DriverCall> calls;
    std::vector<std::pair<sim::Nanoseconds, uint8_t>> status_writes;
    uint32_t status_address = 0;
    sim::Nanoseconds fade_start = 0, end = 0;
    std::vector<sim::Nanoseconds> timer_loads;
    int pit_bytes = 0;
    uint16_t program_segment = 0;
    bool dac_black_at_stop = false;
    uint32_t ticks_before = 0;
    FarPtr song{0, 0};
};

std::vector<Function> functions(const std::vector<DriverCall>& calls) {
    std::vector<Function> out;
    for (auto& c : calls) out.push_back(c.function());
    return out;
}

// A show on this card, Esc at 2 s: when the song starts (after the picture,
// the same time whenever Esc comes later) and how long the fade takes (its
// 130 retraces; from its first DAC read to fm_stop).
struct Timings {
    sim::Nanoseconds song_start;
    double fade_seconds;
};

const Timings& timings() {
    static const Timings t = [] {
        ShowRun show(card_at(0x220), 2 * kSecond);
        show.run();
        return Timings{show.calls_of(Function::play).at(0).time,
                       double(show.calls_of(Function::stop).at(0).time - show.fade_start) / double(kSecond)};
    }();
    return t;
}

sim::Nanoseconds song_start() { return timings().song_start; }

// Whether the song holds a note (not a drum) through the stretch from..to,
// in seconds of its first pass.
bool song_holds_a_note(double from, double to) {
    for (auto& n : the_notes())
        if (!n.drum && double(n.tick) * song_tick() <= from && double(n.tick + n.length) * song_tick() >= to)
            return true;
    return false;
}

double rms(const std::vector<int16_t>& sound, size_t from, size_t count) {
    double sum = 0;
    for (size_t i = from; i < from + count && i < sound.size(); ++i) sum += double(sound[i]) * sound[i];
    return std::sqrt(sum / double(count));
}

// A held note sounds far above this, however soft; the chip's silence is 0.
constexpr double kAudible = 30.0;

TEST(SongPlayback, StartingStoppingAndTheCallsBetween) {
    // Esc before the song's first pass is over, however short the song.
    ShowRun show(card_at(0x220), song_start() + at_seconds(std::min(1.0, song_pass() / 2)));
    EXPECT_EQ(show.run(), 0);
    const uint16_t seg = show.song.segment;
    ASSERT_EQ(show.song.offset, 0);
    const song::CmfInfo& song = the_song();
    struct Want {
        Function function;
        uint16_t ax, cx, dx;
    };
    // fm_init; start_song with the embedded song's clock, its instruments
    // (when it has a block of them: the count's low byte) and its music
    // block; then the end.
    std::vector<Want> want = {{Function::set_base_port, 0x220, 0, 0},
                              {Function::start, 0, 0, 0},
                              {Function::set_status_address, 0, 0, 0},
                              {Function::reset, 0, 0, 0},
                              {Function::set_clock, song_divisor(song), 0, 0}};
    if (song.instrument_offset != 0)
        want.push_back(
            {Function::set_instruments, song.instrument_offset, uint16_t(song.instrument_count & 0xFF), seg});
    for (Want w : {Want{Function::play, song.music_offset, 0, seg}, Want{Function::stop, 0, 0, 0},
                   Want{Function::shutdown, 0, 0, 0}, Want{Function::set_status_address, 0, 0, 0}})
        want.push_back(w);
    ASSERT_EQ(show.calls.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& c = show.calls[i];
        EXPECT_EQ(c.function(), want[i].function);
        if (want[i].function == Function::set_status_address) continue;
        EXPECT_EQ(c.in.ax, want[i].ax);
        if (want[i].function == Function::set_instruments || want[i].function == Function::play) {
            EXPECT_EQ(c.in.dx, want[i].dx);
        }
        if (want[i].function == Function::set_instruments) {
            EXPECT_EQ(c.in.cx & 0xFF, want[i].cx);
        }
    }
    // The status byte: registered (0), the song (FFh), its stop (0); a song
    // with markers writes theirs between.
    std::vector<uint8_t> statuses;
    for (auto& [t, v] : show.status_writes) statuses.push_back(v);
    if (song.has_marker) {
        ASSERT_GE(statuses.size(), 3u);
        statuses.erase(statuses.begin() + 2, statuses.end() - 1);
    }
    using fmdrv::abi::kStatusPlaying, fmdrv::abi::kStatusStopped;
    EXPECT_EQ(statuses, (std::vector<uint8_t>{kStatusStopped, kStatusPlaying, kStatusStopped}));
    // The driver gets its own byte back: the address it held first.
    EXPECT_EQ(show.calls.back().in.ax, show.calls[2].out.ax);
    EXPECT_EQ(show.calls.back().in.dx, show.calls[2].out.dx);
}

TEST(SongPlayback, TheSongStartsAgainTheMomentItEnds) {
    // Esc half-way through the second pass.
    ShowRun show(card_at(0x220), song_start() + at_seconds(1.5 * song_pass()), true);
    EXPECT_EQ(show.run(), 0);
    auto plays = show.calls_of(Function::play);
    ASSERT_GE(plays.size(), 2u);
    // One pass: the song's ticks at its clock.
    double pass = double(plays[1].time - plays[0].time) / double(kSecond);
    EXPECT_NEAR(pass, song_pass(), 1.5 * song_tick());
    // The driver wrote 0 at the end-of-track (or a marker of 0, after which
    // fm_reset stops the song and writes it again); the next pass of the
    // wait loop started the song again with the same calls, once the
    // driver's interrupt was over (its last chip write in that tick: a
    // marker's tick may hold more events).
    sim::Nanoseconds ended = 0;
    for (auto& [t, v] : show.status_writes)
        if (v == fmdrv::abi::kStatusStopped && t > plays[0].time && t < plays[1].time && !ended) ended = t;
    ASSERT_GT(ended, 0u);
    auto resets = show.calls_of(Function::reset);
    ASSERT_GE(resets.size(), 2u);
    sim::Nanoseconds handled = ended;
    for (auto& w : show.writes)
        if (w.time > handled && w.time < resets[1].time && w.time < ended + at_seconds(song_tick() / 2))
            handled = w.time;
    EXPECT_LT(resets[1].time - handled, 100 * sim::kMicrosecond);
    std::vector<DriverCall> restart;
    for (auto& c : show.calls)
        if (c.time >= ended && c.time <= plays[1].time) restart.push_back(c);
    std::vector<Function> again = {Function::reset, Function::set_clock, Function::set_instruments, Function::play};
    if (the_song().instrument_offset == 0) again = {Function::reset, Function::set_clock, Function::play};
    EXPECT_EQ(functions(restart), again);
    // No gap in the sound across the seam: every 20 ms of the 200 ms either
    // side in which the song holds a note has sound.
    const std::vector<int16_t>& sound = show.pc.audio->samples();
    size_t seam = size_t(double(plays[1].time) / double(kSecond) * 44100);
    for (int w = -10; w < 10; ++w) {
        double from = w < 0 ? song_pass() + w * 0.02 : w * 0.02;
        if (from < 0 || !song_holds_a_note(from, from + 0.02)) continue;
        EXPECT_GT(rms(sound, size_t(long(seam) + w * 882), 882), kAudible)
            << "the 20 ms from " << w * 20 << " ms after the seam";
    }
    // Meanwhile the BIOS clock went on at 18.2 Hz.
    double seconds = double(show.end) / double(kSecond);
    EXPECT_NEAR(double(show.pc.timer_bios.ticks() - show.ticks_before), seconds * 1193182.0 / 65536.0, 2.0);
    EXPECT_EQ(show.pc.timer.divisor(), 65536u);
}

// What the chip was told, against the song's notes: every note of a pass
// keyed on at its pitch, on its tick.  Ticks with a drum (which keys no
// voice of its own) or a note under a pitch controller (which moves it
// from the note's pitch) are left out.
TEST(SongPlayback, TheChipPlaysTheSongsNotesOnTheirTicks) {
    const uint64_t end_tick = pass_ticks();
    ShowRun show(card_at(0x220), song_start() + at_seconds(song_pass() + 1.0));
    EXPECT_EQ(show.run(), 0);
    // The ticks of the song's clock: from the timer's last load before
    // the song started; tick 0 is function 6 itself.
    sim::Nanoseconds start = show.calls_of(Function::play).at(0).time, load = 0;
    for (auto t : show.timer_loads)
        if (t < start) load = t;
    double period = song_tick() * 1e9;
    double phase = std::fmod(double(start - load), period) / period;
    std::map<uint64_t, std::multiset<uint16_t>> played, wanted;
    std::set<uint64_t> left_out;
    for (auto& note : the_notes()) {
        if (note.tick >= end_tick) continue;
        if (note.drum || note.bent) left_out.insert(note.tick);
        wanted[note.tick].insert(expected_pitch(note.note));
    }
    for (auto& k : key_ons(show.writes)) {
        if (k.time < start) continue;
        // Each tick's notes are played within the tick, one after another.
        uint64_t n = uint64_t(std::floor(double(k.time - start) / period + phase));
        if (n < end_tick) played[n].insert(k.block_fnum);
    }
    for (uint64_t t : left_out) played.erase(t), wanted.erase(t);
    EXPECT_EQ(played.size(), wanted.size());
    size_t wrong = 0;
    for (auto& [t, pitches] : wanted)
        if (played[t] != pitches) ++wrong;
    EXPECT_EQ(wrong, 0u) << "of " << wanted.size() << " ticks with notes";
}

// The sound itself: where a note can be heard on its own, the recording is
// loudest at that note's pitch class, not a quarter tone either side.
TEST(SongPlayback, TheSoundIsAtTheSongsPitches) {
    const double heard = std::min(song_pass(), 40.0);
    ShowRun show(card_at(0x220), song_start() + at_seconds(heard + 0.5), true);
    EXPECT_EQ(show.run(), 0);
    const std::vector<int16_t>& sound = show.pc.audio->samples();
    double start = double(show.calls_of(Function::play).at(0).time) / double(kSecond);
    unsigned checked = 0, right = 0;
    for (auto& w : listening_windows(the_notes(), song_tick(), pass_ticks(), 0.03, 0.1, 0.2)) {
        if (w.to > heard) continue;
        size_t at = size_t((start + w.from) * 44100), count = size_t((w.to - w.from) * 44100);
        ASSERT_LE(at + count, sound.size());
        ++checked;
        right += sounds_at_pitch(sound.data() + at, count, w.note, 44100);
    }
    if (checked == 0) GTEST_SKIP() << "the song holds no note long enough, on its own, to hear its pitch";
    EXPECT_GE(right, checked * 9 / 10) << right << " of " << checked;
}

// Song time, 0.5 s or more after the song's start, of the start of the
// fade's length of a pass with the most notes starting in it: in the first
// pass where it can be, a later one for a song too short.
double busiest_stretch() {
    const double fade = timings().fade_seconds;
    double best = 0.5;
    size_t most = 0;
    for (auto& n : the_notes()) {
        double from = double(n.tick) * song_tick();
        size_t count = 0;
        for (auto& m : the_notes()) {
            double t = double(m.tick) * song_tick();
            count += !m.drum && t >= from && t < from + fade;
        }
        if (from < 0.5 && song_pass() > 0) from += std::ceil((0.5 - from) / song_pass()) * song_pass();
        if (count > most || (count == most && from < best)) most = count, best = from;
    }
    return best;
}

TEST(SongPlayback, TheMusicPlaysThroughTheFadeAndStopsAfterIt) {
    // Esc where the song is busiest, so the fade has notes to play through.
    ShowRun show(card_at(0x220), song_start() + at_seconds(busiest_stretch()), true);
    EXPECT_EQ(show.run(), 0);
    ASSERT_GT(show.fade_start, 0u);
    auto stop = show.calls_of(Function::stop);
    ASSERT_EQ(stop.size(), 1u);
    EXPECT_TRUE(show.dac_black_at_stop);
    // The pass the fade began in is the last: the wait loop, which starts
    // the song again, is over, so the song plays on past a marker of 0, and
    // one that ends during the fade stays silent until the stop.
    auto plays = show.calls_of(Function::play);
    ASSERT_FALSE(plays.empty());
    EXPECT_LT(plays.back().time, show.fade_start);
    // The fade had made every colour black when fm_stop came, and every note
    // of that pass between the fade's start and the stop was keyed on, none
    // after its end (a tick's slack either end).
    const double start = double(plays.back().time) / double(kSecond);
    const double fade = double(show.fade_start) / double(kSecond) - start;
    const double stopped = double(stop[0].time) / double(kSecond) - start;
    const double slack = 2 * song_tick();
    size_t during = 0, surely = 0, at_most = 0;
    for (auto& k : key_ons(show.writes))
        if (k.time > show.fade_start && k.time < stop[0].time) ++during;
    for (auto& n : the_notes()) {
        double t = double(n.tick) * song_tick();
        if (n.drum || n.tick >= the_song().end_tick) continue;
        surely += t > fade + slack && t < stopped - slack;
        at_most += t > fade - slack && t < stopped + slack;
    }
    EXPECT_GE(during, surely);
    EXPECT_LE(during, at_most);
    // The sound stays up to the stop where the song still holds a note.
    const double end = double(the_song().end_tick) * song_tick();
    if (stopped > 0.1 && stopped < end && song_holds_a_note(stopped - 0.1, stopped)) {
        const std::vector<int16_t>& sound = show.pc.audio->samples();
        size_t to = size_t(double(stop[0].time) / double(kSecond) * 44100);
        EXPECT_GT(rms(sound, to - 4410, 4410), kAudible);
    }
}

TEST(SongPlayback, VectorsGoInAndOutLastInFirstOut) {
    ShowRun show(card_at(0x220), 2 * kSecond);
    EXPECT_EQ(show.run(), 0);
    FarPtr bios8 = show.vectors_before.first, bios9 = show.vectors_before.second;
    uint16_t driver = sound_state.fm_driver_entry.segment;
    // INT 9: the filter, the driver in front of it, the filter, the BIOS's.
    ASSERT_EQ(show.vector9.size(), 4u);
    EXPECT_EQ(show.vector9[0].second.segment, show.program_segment);
    EXPECT_EQ(show.vector9[1].second.segment, driver);
    EXPECT_TRUE(show.vector9[2].second == show.vector9[0].second);
    EXPECT_TRUE(show.vector9[3].second == bios9);
    // INT 8: the driver's from its start to its end.
    ASSERT_EQ(show.vector8.size(), 2u);
    EXPECT_EQ(show.vector8[0].second.segment, driver);
    EXPECT_TRUE(show.vector8[1].second == bios8);
    // Last in, first out: the filter before the driver, the driver out first.
    EXPECT_LT(show.vector9[0].first, show.vector8[0].first);
    EXPECT_LE(show.vector8[1].first, show.vector9[2].first);
    EXPECT_EQ(show.pc.timer.divisor(), 65536u);
}

TEST(SongPlayback, SilentShowsMakeNoCallTheyShouldNot) {
    struct Case {
        const char* name;
        sim::SoundConfig card;
        std::vector<Function> calls;
        bool take_all_memory;
    };
    sim::SoundConfig dsp_only = card_at(0x220);
    dsp_only.no_fm_chip = true;
    const Case cases[] = {
        {"no card", {}, {}, false},
        {"card at 280h", card_at(0x280), {}, false},
        {"no FM chip", dsp_only, {Function::set_base_port, Function::start}, false},
        {"no memory for the driver", card_at(0x220), {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShowRun show(c.card, 2 * kSecond);
        uint32_t grabbed_from = 0, grabbed_to = 0;
        int status = show.run([&](platform::host::Session&) {
            if (!c.take_all_memory) return;
            platform::Regs r{};
            r.ax = 0x4800;
            r.bx = 0xFFFF;
            platform::interrupt<0x21>(r);  // refused: BX is the largest block
            r.ax = 0x4800;
            platform::interrupt<0x21>(r);
            ASSERT_FALSE(r.carry());
            grabbed_from = uint32_t(r.ax) * 16;
            grabbed_to = grabbed_from + uint32_t(r.bx) * 16;
        });
        EXPECT_EQ(status, 0);
        EXPECT_EQ(functions(show.calls), c.calls);
        EXPECT_TRUE(key_ons(show.writes).empty());
        EXPECT_TRUE(show.pc.machine.vector(8) == show.vectors_before.first);
        EXPECT_TRUE(show.pc.machine.vector(9) == show.vectors_before.second);
        EXPECT_EQ(show.pc.keyboard_bios.buffered(), std::vector<uint16_t>{0x011B});
        if (c.take_all_memory) {
            // Not a byte of the driver went where DOS had not given it.
            bool copied = false;
            for (uint32_t a = grabbed_from; a + 16 < grabbed_to && !copied; a += 16)
                copied = show.pc.machine.memory.read8(a) == 0xE9 && show.pc.machine.memory.read8(a + 3) == 'F' &&
                         show.pc.machine.memory.read8(a + 4) == 'M';
            EXPECT_FALSE(copied);
        }
    }
}

TEST(SongPlayback, ADivideErrorMidSongGivesTheMachineBack) {
    ShowRun show(card_at(0x220), 20 * kSecond);
    show.pc.machine.clock.schedule(3 * kSecond, [&] {
        platform::Regs regs{};
        show.pc.machine.cpu.interrupt(0x00, regs);
    });
    EXPECT_EQ(show.run(), 0xFF);
    EXPECT_TRUE(show.pc.machine.vector(8) == show.vectors_before.first);
    EXPECT_TRUE(show.pc.machine.vector(9) == show.vectors_before.second);
    EXPECT_EQ(show.pc.timer.divisor(), 65536u);
    // The driver was shut down, then given its own status byte back.
    ASSERT_GE(show.calls.size(), 2u);
    EXPECT_EQ(show.calls[show.calls.size() - 2].function(), Function::shutdown);
    EXPECT_EQ(show.calls.back().function(), Function::set_status_address);
}

// start_song on songs other than ours: no instrument block, and a count
// byte of 80h or more.
TEST(SongPlayback, StartSongReadsOnlyItsFourFields) {
    struct Case {
        const char* name;
        uint16_t instrument_offset;
        uint8_t count;
        std::vector<Function> calls;
        uint16_t cx;
    };
    const std::vector<Function> kWithout = {Function::reset, Function::set_clock, Function::play};
    const std::vector<Function> kWith = {Function::reset, Function::set_clock, Function::set_instruments,
                                         Function::play};
    const Case cases[] = {
        {"no instrument block", 0, 7, kWithout, 0},
        {"count byte 80h", cmf::kOurInstrumentBlock, 0x80, kWith, 0xFF80},
        {"count byte FFh", cmf::kOurInstrumentBlock, 0xFF, kWith, 0xFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DriverPc d;
        ASSERT_EQ(fm_init(), 1);
        uint32_t song = linear_address(loader_state.song);
        d.machine().memory.write16(song + cmf::kInstrumentBlock, c.instrument_offset);
        d.machine().memory.write8(song + cmf::kInstrumentCount, c.count);
        std::vector<DriverCall> calls;
        fmdrv::host::set_call_observer([&](const platform::Regs& in, const platform::Regs* out) {
            if (out) calls.push_back({0, in, *out});
        });
        start_song();
        fmdrv::host::set_call_observer(nullptr);
        EXPECT_EQ(functions(calls), c.calls);
        for (auto& call : calls) {
            if (call.function() == Function::set_instruments) {
                EXPECT_EQ(call.in.cx, c.cx);
            }
        }
        fm_shutdown();
    }
}

}  // namespace
