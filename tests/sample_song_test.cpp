// sample_song_test.cpp - MIDI files in the manner of the ones people have
// (our sample songs: many tracks, drums, controllers, more notes at once
// than voices, five minutes long) made into songs by mksong and played by
// our driver in the simulated PC: the pitch classes of the sound agree with
// the file's notes, and the drums sound where the file strikes them.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <memory>
#include <set>

#include "fmdriver/abi.h"
#include "fmdriver/host/driver_host.h"
#include "fmdriver/ym3812.h"
#include "loader/loader_state.h"
#include "sim/sound/fm_audio.h"
#include "sound/song.h"
#include "tests/cmf_notes.h"
#include "tests/fm_test_support.h"
#include "tools/song/convert/convert.h"
#include "tools/song/convert/drums.h"
#include "tools/song/readers/instruments.h"
#include "tools/song/fixtures/sample_songs.h"

namespace {

constexpr double kRate = sim::FmAudio::kSampleRate;

struct Recording {
    std::vector<int16_t> sound;
    std::vector<int16_t> drums;  // the same writes with every melodic key-on left out
    std::vector<ChipWrite> writes;
    sim::Nanoseconds start = 0;  // function 6: the song's tick 0
    double tick = 0;             // one tick of the driver's clock, in seconds
    // Seconds of playing for a time in the file: its tick, at the driver's clock.
    double played(double file_seconds) const { return std::round(file_seconds * song::kTicksPerSecond) * tick; }
};

// Plays one pass of the song through the driver (and `extra_ticks` more),
// started as the loader starts it, recording the sound unless `quiet`.
Recording play(const song::Bytes& cmf, bool quiet = false, uint64_t extra_ticks = 0) {
    const song::CmfInfo info = song::check_cmf(cmf, "the converted song");
    Recording r;
    r.tick = song_tick_seconds(info);
    DriverPc d;
    if (!quiet) d.pc.listen();
    // A second chip, told what the first is, but never a melodic voice's
    // key-on: what it sounds is the rhythm instruments alone.
    auto drum_chip = std::make_shared<sim::Ym3812>(d.machine().clock);
    auto drum_audio = std::make_shared<sim::FmAudio>(d.machine().clock, *drum_chip);
    d.chip().add_listener([drum_chip](uint8_t reg, uint8_t value) {
        if (reg >= ym3812::kKeyBlock && reg < ym3812::kKeyBlock + fmdrv::abi::kMelodicVoicesInRhythmMode)
            value &= uint8_t(~ym3812::kKeyOn);
        drum_chip->write_index(reg);
        drum_chip->write_data(value);
    });
    EXPECT_EQ(fm_init(), 1);
    loader_state.song = d.place(cmf);
    fmdrv::host::set_call_observer([&](const platform::Regs& in, const platform::Regs* out) {
        if (!out && fmdrv::abi::Function(in.bx) == fmdrv::abi::Function::play) r.start = d.machine().clock.now();
    });
    start_song();
    fmdrv::host::set_call_observer(nullptr);
    EXPECT_GT(r.start, 0u) << "start_song called function 6";
    // Time on in steps well under a tick, each ending in a port access that
    // lets the timer's interrupt in.
    sim::Nanoseconds end = r.start + sim::Nanoseconds((double(info.end_tick + extra_ticks) * r.tick + 0.5) * 1e9);
    while (d.machine().clock.now() < end) {
        platform::busy_wait(4000);
        platform::port_in8(0x61);
    }
    fm_shutdown();
    if (!quiet) r.sound = d.pc.audio->samples();
    r.drums = drum_audio->samples();
    r.writes = d.writes;
    return r;
}

// Pitch-class strengths of 4096 samples centred on a time, from 200 Hz to
// 5 kHz (below that a window this short cannot tell semitones apart).
class Chroma {
public:
    Chroma() : window_(kSize), twiddle_(kSize / 2) {
        for (size_t i = 0; i < kSize; ++i) window_[i] = 0.5 - 0.5 * std::cos(2 * M_PI * double(i) / kSize);
        for (size_t i = 0; i < kSize / 2; ++i) twiddle_[i] = std::polar(1.0, -2 * M_PI * double(i) / kSize);
        for (size_t k = 1; k < kSize / 2; ++k) {
            double hz = double(k) * kRate / kSize;
            if (hz < 200 || hz > 5000) continue;
            int pc = int(std::lround(69 + 12 * std::log2(hz / 440.0))) % 12;
            bins_.push_back({k, pc});
        }
    }

    // The strongest pitch class, or -1 for silence.
    int strongest(const std::vector<int16_t>& s, double at_seconds) {
        long centre = long(at_seconds * kRate);
        std::vector<std::complex<double>> x(kSize);
        for (size_t i = 0; i < kSize; ++i) {
            long j = centre - long(kSize / 2) + long(i);
            x[i] = j >= 0 && size_t(j) < s.size() ? s[size_t(j)] * window_[i] : 0.0;
        }
        fft(x);
        double pc[12] = {};
        for (auto [k, p] : bins_) pc[p] += std::abs(x[k]);
        int best = 0;
        for (int p = 1; p < 12; ++p)
            if (pc[p] > pc[best]) best = p;
        return pc[best] > 0 ? best : -1;
    }

private:
    static constexpr size_t kSize = 4096;
    void fft(std::vector<std::complex<double>>& x) const {
        for (size_t i = 1, j = 0; i < kSize; ++i) {
            size_t bit = kSize >> 1;
            for (; j & bit; bit >>= 1) j ^= bit;
            j ^= bit;
            if (i < j) std::swap(x[i], x[j]);
        }
        for (size_t len = 2; len <= kSize; len <<= 1) {
            size_t step = kSize / len;
            for (size_t i = 0; i < kSize; i += len)
                for (size_t k = 0; k < len / 2; ++k) {
                    std::complex<double> u = x[i + k], v = x[i + k + len / 2] * twiddle_[k * step];
                    x[i + k] = u + v;
                    x[i + k + len / 2] = u - v;
                }
        }
    }
    std::vector<double> window_;
    std::vector<std::complex<double>> twiddle_;
    std::vector<std::pair<size_t, int>> bins_;
};

// Of the 50 ms frames in which the file sounds notes (drums aside), the
// share whose strongest pitch class is one the file sounds then or has
// just let go (a note dies away after its end).
double agreement(const song::samples::Sample& sample, const Recording& r, double seconds, size_t* frames_out) {
    Chroma chroma;
    double start = double(r.start) / 1e9;
    size_t frames = 0, agree = 0;
    size_t first = 0;  // notes sorted by start
    for (double t = 0; t + 0.05 <= seconds; t += 0.05) {
        std::set<int> now, recent;
        while (first < sample.notes.size() && sample.notes[first].end < t - 2) ++first;
        for (size_t i = first; i < sample.notes.size() && sample.notes[i].start < t + 0.05; ++i) {
            const song::samples::Heard& n = sample.notes[i];
            if (n.end > t)
                now.insert(n.key % 12);
            else if (n.end > t - 0.1)
                recent.insert(n.key % 12);
        }
        if (now.empty()) continue;
        ++frames;
        int pc = chroma.strongest(r.sound, start + r.played(t + 0.025));
        agree += now.count(pc) || recent.count(pc);
    }
    *frames_out = frames;
    return frames ? double(agree) / double(frames) : 0;
}

song::MadeCmf converted(const song::samples::Sample& s) {
    return song::midi_to_cmf(s.midi, s.name, song::builtin_instruments(), {});
}

TEST(SampleSongs, ThePitchClassesOfTheSoundAgreeWithTheFile) {
    for (const song::samples::Sample& s : song::samples::all()) {
        SCOPED_TRACE(s.name);
        song::MadeCmf made = converted(s);
        double seconds = double(made.summary.ticks) / song::kTicksPerSecond;
        // More notes at once than voices, but in the game tune.
        if (s.name != "chiptune.mid") {
            EXPECT_GT(s.most_at_once, made.summary.voices);
        }
        Recording r = play(made.cmf);
        size_t frames = 0;
        double share = agreement(s, r, seconds, &frames);
        EXPECT_GT(frames, size_t(seconds * 10)) << "frames with notes";
        EXPECT_GE(share, 0.85) << frames << " frames with notes";
        std::printf("%s: %.1f %% of %zu frames agree\n", s.name.c_str(), 100 * share, frames);
    }
    EXPECT_GE(song::samples::band().seconds, 300.0) << "five minutes";
}

TEST(SampleSongs, TheDrumsSoundWhereTheFileStrikesThem) {
    for (const song::samples::Sample& s : {song::samples::band(), song::samples::chiptune()}) {
        SCOPED_TRACE(s.name);
        song::MadeCmf made = converted(s);
        ASSERT_TRUE(made.summary.rhythm);
        double seconds = double(made.summary.ticks) / song::kTicksPerSecond;
        Recording r = play(made.cmf);
        // When each rhythm instrument's key in the rhythm register went from
        // off to on.
        std::vector<std::vector<double>> struck(song::kRhythmInstruments);
        uint8_t bd = 0;
        for (const ChipWrite& w : r.writes) {
            if (w.reg != ym3812::kRhythm || w.time < r.start) continue;
            for (int i = 0; i < song::kRhythmInstruments; ++i) {
                uint8_t bit = fmdrv::abi::drum_key(uint8_t(i));
                if ((w.value & bit) && !(bd & bit)) struck[size_t(i)].push_back(double(w.time - r.start) / 1e9);
            }
            bd = w.value;
        }
        size_t strokes = 0, keyed = 0, heard = 0;
        for (const song::samples::Stroke& d : s.drums) {
            const song::DrumSound* sound = song::drum_for_key(d.key);
            if (!sound || d.time >= seconds) continue;
            ++strokes;
            double at = r.played(d.time);
            const auto& times = struck[size_t(sound->rhythm)];
            auto it = std::lower_bound(times.begin(), times.end(), at - 0.002);
            keyed += it != times.end() && *it < at + r.tick + 0.002;
            // The drums alone: sound in the 40 ms after the stroke.
            size_t from = size_t((double(r.start) / 1e9 + at) * kRate), n = size_t(0.04 * kRate);
            double sum = 0;
            for (size_t i = from; i < from + n && i < r.drums.size(); ++i) sum += double(r.drums[i]) * r.drums[i];
            heard += std::sqrt(sum / double(n)) > 200;
        }
        EXPECT_GT(strokes, size_t(seconds)) << "strokes";
        EXPECT_EQ(keyed, strokes) << "strokes keyed on their rhythm instrument on their tick";
        EXPECT_GE(double(heard), 0.98 * double(strokes)) << heard << " of " << strokes << " strokes heard";
        // No melodic voice leaks into the drums' recording, and the whole mix
        // is not the drums alone.
        double melodic = 0, drums = 0;
        for (size_t i = 0; i < r.sound.size() && i < r.drums.size(); ++i)
            melodic += double(r.sound[i]) * r.sound[i], drums += double(r.drums[i]) * r.drums[i];
        EXPECT_GT(melodic, drums);
    }
}

// A song too long for one segment, cut to fit it by default: it ends on a
// bar line with every note ended there, so that it loops without a seam or
// a hanging note.  Played with its end-of-track a few ticks later, so that
// the driver's own silencing at the end cannot hide a note left on.
TEST(SampleSongs, ALongOneIsCutToFitOneSegmentAndLoopsWithNoNoteHanging) {
    const song::samples::Sample s = song::samples::chiptune(400);
    song::MadeCmf made = converted(s);
    ASSERT_TRUE(made.summary.cut_to_fit);
    ASSERT_LE(made.cmf.size(), 65536u);
    const song::CmfInfo info = song::check_cmf(made.cmf, "the cut song");
    EXPECT_EQ(info.end_tick, made.summary.ticks);
    EXPECT_GT(double(info.end_tick) / song::kTicksPerSecond, 300.0) << "most of it kept";
    // 150 quarter notes a minute in 4/4: a bar every 1.6 s, from the start.
    const double bars = double(info.end_tick) / song::kTicksPerSecond / 1.6;
    EXPECT_NEAR(bars, std::round(bars), 0.01);

    // The end-of-track's delta time (one byte, after an event's last data
    // byte) made 8 ticks longer.
    song::Bytes later = made.cmf;
    const size_t n = later.size();
    ASSERT_TRUE(later[n - 3] == midi::kMeta && later[n - 2] == midi::meta::kEndOfTrack && later[n - 1] == 0);
    ASSERT_LT(later[n - 4], 0x78);
    ASSERT_LT(later[n - 5], 0x80);
    later[n - 4] = uint8_t(later[n - 4] + 8);
    Recording r = play(later, true, 4);
    const sim::Nanoseconds end = r.start + sim::Nanoseconds((double(info.end_tick) + 2) * r.tick * 1e9);
    std::array<bool, ym3812::kVoices> keyed{};
    uint8_t drums = 0;
    for (const ChipWrite& w : r.writes) {
        if (w.time < r.start || w.time > end) continue;
        if (w.reg >= ym3812::kKeyBlock && w.reg < ym3812::kKeyBlock + ym3812::kVoices)
            keyed[size_t(w.reg - ym3812::kKeyBlock)] = w.value & ym3812::kKeyOn;
        if (w.reg == ym3812::kRhythm) drums = w.value & ym3812::kDrumKeys;
    }
    for (size_t v = 0; v < keyed.size(); ++v) EXPECT_FALSE(keyed[v]) << "voice " << v << " still keyed at the end";
    EXPECT_EQ(drums, 0) << "a drum still keyed at the end";
}

}  // namespace
