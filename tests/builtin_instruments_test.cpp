// builtin_instruments_test.cpp - mksong's built-in General MIDI set on the
// chip emulator: each program's patch played as our driver plays a note,
// heard through the simulated card's YM3812 (AdPlug's emulator).  Every
// patch must sound at its note's pitch, stay within one operator's full
// level, have the envelope of its kind (a piano dies away, an organ holds,
// a woodblock is gone at once, a pad swells), stop once released, and
// sound unlike the other seven of its family.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "fmdriver/ym3812.h"
#include "sim/sound/fm_audio.h"
#include "tools/song/readers/instruments.h"
#include "sim/sound/ym3812.h"

namespace {

constexpr double kRate = sim::FmAudio::kSampleRate;
constexpr double kHold = 1.0, kRelease = 1.0;  // seconds

// A note on voice 0 as our driver plays it (fmdriver/voices.cpp): the
// patch's operators, the carrier's level (and the modulator's in an
// additive patch) lowered by (127 - velocity) / 8 steps, then the pitch
// with the key bit; the key bit cleared after `kHold`.
std::vector<int16_t> play(const song::Patch& p, int note, int velocity) {
    sim::Clock clock;
    sim::Ym3812 chip(clock);
    sim::FmAudio audio(clock, chip);
    auto out = [&](int reg, int value) {
        chip.write_index(uint8_t(reg));
        clock.advance(4 * sim::kMicrosecond);
        chip.write_data(uint8_t(value));
        clock.advance(23 * sim::kMicrosecond);
    };
    using namespace ym3812;
    out(kTest, kWaveformSelectEnable);
    const int base[5] = {kCharacter, kLevel, kAttackDecay, kSustainRelease, kWaveform};
    for (int half = 0; half < 2; ++half)
        for (int i = 0; i < 5; ++i) {
            int value = p[std::size_t(2 * i + half)];
            if (i == 1 && (half == 1 || (p[10] & kAdditive)))
                value =
                    (value & kKeyScaleMask) | std::min<int>(kMostLevel, (value & kLevelMask) + ((127 - velocity) >> 3));
            out(base[i] + kCarrierAfterModulator * half, value);
        }
    out(kFeedbackConnection, p[10]);
    // f = F * 49716 / 2^(20 - block), with F below 1024.
    const double rate = kSampleRate;
    double f = 440.0 * std::pow(2.0, (note - 69) / 12.0);
    int block = 0;
    while (block < kMostBlock && f * std::pow(2.0, 20 - block) / rate >= 1023.5) ++block;
    int fnum = int(f * std::pow(2.0, 20 - block) / rate + 0.5);
    out(kFnumberLow, fnum & 0xFF);
    out(kKeyBlock, kKeyOn | block << 2 | fnum >> 8);
    clock.advance(sim::Nanoseconds(kHold * sim::kSecond));
    out(kKeyBlock, block << 2 | fnum >> 8);
    clock.advance(sim::Nanoseconds(kRelease * sim::kSecond));
    return audio.samples();
}

double rms(const std::vector<int16_t>& s, double from, double to) {
    std::size_t a = std::size_t(from * kRate), b = std::min(s.size(), std::size_t(to * kRate));
    double e = 0;
    for (std::size_t i = a; i < b; ++i) e += double(s[i]) * s[i];
    return b > a ? std::sqrt(e / double(b - a)) : 0;
}

double db(double x, double reference) { return x > 0 ? 20 * std::log10(x / reference) : -200; }

int peak(const std::vector<int16_t>& s) {
    int most = 0;
    for (int16_t v : s) most = std::max(most, std::abs(int(v)));
    return most;
}

// What a sound is measured by: its level in 20 ms frames, and in two
// windows (10-110 ms, the attack; 600-800 ms, while held) the level of
// each multiple of half the note's frequency and the mean level between
// them (noise), all in dB, floored at -50.
struct Measure {
    std::vector<double> frames;  // dB under the loudest frame
    double loudest = 0;          // RMS of the loudest frame
    double loudest_at = 0;       // seconds
    std::vector<double> partials[2];
    double noise[2] = {0, 0};
    int strongest_partial = 0;  // of the attack window, in half harmonics

    double at(double t) const { return frames[std::size_t(t / 0.02)]; }
};

Measure measure(const std::vector<int16_t>& s, int note) {
    Measure m;
    for (double t = 0; t < kHold + kRelease - 1e-9; t += 0.02) {
        double level = rms(s, t, t + 0.02);
        m.frames.push_back(level);
        if (level > m.loudest) {
            m.loudest = level;
            m.loudest_at = t;
        }
    }
    for (double& f : m.frames) f = std::max(-100.0, db(f, m.loudest));
    double f0 = 440.0 * std::pow(2.0, (note - 69) / 12.0);
    const double windows[2][2] = {{0.01, 0.11}, {0.6, 0.8}};
    for (int w = 0; w < 2; ++w) {
        std::size_t a = std::size_t(windows[w][0] * kRate), b = std::size_t(windows[w][1] * kRate);
        auto level_at = [&](double hz) {
            std::complex<double> sum = 0;
            for (std::size_t i = a; i < b; ++i) {
                double hann = 0.5 - 0.5 * std::cos(2 * M_PI * double(i - a) / double(b - a));
                sum += hann * double(s[i]) * std::polar(1.0, -2 * M_PI * hz * double(i) / kRate);
            }
            return std::abs(sum);
        };
        std::vector<double> levels;
        for (int k = 1; k <= 32; ++k) levels.push_back(level_at(f0 * k / 2));
        double top = *std::max_element(levels.begin(), levels.end());
        if (w == 0) m.strongest_partial = int(std::max_element(levels.begin(), levels.end()) - levels.begin()) + 1;
        double between = 0;
        for (int k = 0; k < 32; ++k) between += std::max(-50.0, db(level_at(f0 * (2 * k + 1) / 4), top));
        m.noise[w] = between / 32;
        for (double& l : levels) l = std::max(-50.0, db(l, top));
        m.partials[w] = levels;
    }
    return m;
}

double mean_difference(const std::vector<double>& a, const std::vector<double>& b) {
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) sum += std::fabs(a[i] - b[i]);
    return sum / double(a.size());
}

// How far apart two sounds are: the largest of the mean differences, in
// dB, of their envelopes, of their partials in either window, and of their
// noise.  3 dB in the mean is plainly heard.
double difference(const Measure& a, const Measure& b) {
    return std::max({mean_difference(a.frames, b.frames), mean_difference(a.partials[0], b.partials[0]),
                     mean_difference(a.partials[1], b.partials[1]), std::fabs(a.noise[0] - b.noise[0]),
                     std::fabs(a.noise[1] - b.noise[1])});
}
constexpr double kAudiblyDifferent = 3.0;

enum Kind {
    kDies,    // struck or plucked: loudest at once, still sounding at 0.25 s, 6 dB down by 1 s
    kShort,   // percussive: loudest at once, 30 dB down by 0.5 s
    kHolds,   // bowed, blown, electronic: within 12 dB of its loudest after 1 s
    kSwells,  // holds, and is loudest 150 ms or more after the note starts
};

struct Program {
    const char* name;  // General MIDI's
    Kind kind;
};

// clang-format off
const Program kGeneralMidi[128] = {
    {"Acoustic Grand Piano", kDies}, {"Bright Acoustic Piano", kDies}, {"Electric Grand Piano", kDies},
    {"Honky-tonk Piano", kDies}, {"Electric Piano 1", kDies}, {"Electric Piano 2", kDies},
    {"Harpsichord", kDies}, {"Clavi", kDies},
    {"Celesta", kDies}, {"Glockenspiel", kDies}, {"Music Box", kDies}, {"Vibraphone", kDies},
    {"Marimba", kDies}, {"Xylophone", kShort}, {"Tubular Bells", kDies}, {"Dulcimer", kDies},
    {"Drawbar Organ", kHolds}, {"Percussive Organ", kHolds}, {"Rock Organ", kHolds}, {"Church Organ", kHolds},
    {"Reed Organ", kHolds}, {"Accordion", kHolds}, {"Harmonica", kHolds}, {"Tango Accordion", kHolds},
    {"Acoustic Guitar (nylon)", kDies}, {"Acoustic Guitar (steel)", kDies}, {"Electric Guitar (jazz)", kDies},
    {"Electric Guitar (clean)", kDies}, {"Electric Guitar (muted)", kShort}, {"Overdriven Guitar", kHolds},
    {"Distortion Guitar", kHolds}, {"Guitar harmonics", kDies},
    {"Acoustic Bass", kDies}, {"Electric Bass (finger)", kDies}, {"Electric Bass (pick)", kDies},
    {"Fretless Bass", kDies}, {"Slap Bass 1", kDies}, {"Slap Bass 2", kDies}, {"Synth Bass 1", kHolds},
    {"Synth Bass 2", kHolds},
    {"Violin", kHolds}, {"Viola", kHolds}, {"Cello", kHolds}, {"Contrabass", kHolds}, {"Tremolo Strings", kHolds},
    {"Pizzicato Strings", kShort}, {"Orchestral Harp", kDies}, {"Timpani", kDies},
    {"String Ensemble 1", kHolds}, {"String Ensemble 2", kSwells}, {"SynthStrings 1", kHolds},
    {"SynthStrings 2", kHolds}, {"Choir Aahs", kHolds}, {"Voice Oohs", kHolds}, {"Synth Voice", kHolds},
    {"Orchestra Hit", kShort},
    {"Trumpet", kHolds}, {"Trombone", kHolds}, {"Tuba", kHolds}, {"Muted Trumpet", kHolds}, {"French Horn", kHolds},
    {"Brass Section", kHolds}, {"SynthBrass 1", kHolds}, {"SynthBrass 2", kHolds},
    {"Soprano Sax", kHolds}, {"Alto Sax", kHolds}, {"Tenor Sax", kHolds}, {"Baritone Sax", kHolds}, {"Oboe", kHolds},
    {"English Horn", kHolds}, {"Bassoon", kHolds}, {"Clarinet", kHolds},
    {"Piccolo", kHolds}, {"Flute", kHolds}, {"Recorder", kHolds}, {"Pan Flute", kHolds}, {"Blown Bottle", kHolds},
    {"Shakuhachi", kHolds}, {"Whistle", kHolds}, {"Ocarina", kHolds},
    {"Lead 1 (square)", kHolds}, {"Lead 2 (sawtooth)", kHolds}, {"Lead 3 (calliope)", kHolds},
    {"Lead 4 (chiff)", kHolds}, {"Lead 5 (charang)", kHolds}, {"Lead 6 (voice)", kHolds},
    {"Lead 7 (fifths)", kHolds}, {"Lead 8 (bass + lead)", kHolds},
    {"Pad 1 (new age)", kHolds}, {"Pad 2 (warm)", kHolds}, {"Pad 3 (polysynth)", kHolds}, {"Pad 4 (choir)", kSwells},
    {"Pad 5 (bowed)", kSwells}, {"Pad 6 (metallic)", kHolds}, {"Pad 7 (halo)", kHolds}, {"Pad 8 (sweep)", kHolds},
    {"FX 1 (rain)", kDies}, {"FX 2 (soundtrack)", kSwells}, {"FX 3 (crystal)", kDies}, {"FX 4 (atmosphere)", kHolds},
    {"FX 5 (brightness)", kHolds}, {"FX 6 (goblins)", kHolds}, {"FX 7 (echoes)", kHolds}, {"FX 8 (sci-fi)", kHolds},
    {"Sitar", kDies}, {"Banjo", kDies}, {"Shamisen", kDies}, {"Koto", kDies}, {"Kalimba", kDies},
    {"Bag pipe", kHolds}, {"Fiddle", kHolds}, {"Shanai", kHolds},
    {"Tinkle Bell", kDies}, {"Agogo", kShort}, {"Steel Drums", kDies}, {"Woodblock", kShort},
    {"Taiko Drum", kShort}, {"Melodic Tom", kShort}, {"Synth Drum", kShort}, {"Reverse Cymbal", kSwells},
    {"Guitar Fret Noise", kShort}, {"Breath Noise", kHolds}, {"Seashore", kSwells}, {"Bird Tweet", kHolds},
    {"Telephone Ring", kHolds}, {"Helicopter", kHolds}, {"Applause", kHolds}, {"Gunshot", kShort},
};
// clang-format on

// Programs 112 on (percussion and sound effects) need no pitch of their own.
constexpr int kFirstUnpitched = 112;

class BuiltInInstruments : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // One operator at full level: a sine on the carrier, the modulator
        // silent, at the loudest velocity.
        song::Patch sine{0x20, 0x20, 0x3F, 0x00, 0xF0, 0xF0, 0x00, 0x00, 0x00, 0x00, 0x00};
        std::vector<int16_t> full = play(sine, 60, 127);
        full_peak_ = peak(full);
        full_rms_ = rms(full, 0.1, 0.9);
        for (int p = 0; p < 128; ++p) {
            const song::Patch& patch = song::builtin_instruments().by_program.at(p).patch;
            sounds_.push_back(play(patch, 60, 100));
            measures_.push_back(measure(sounds_.back(), 60));
        }
    }
    static void TearDownTestSuite() {
        sounds_.clear();
        measures_.clear();
    }

    static inline int full_peak_ = 0;
    static inline double full_rms_ = 0;
    static inline std::vector<std::vector<int16_t>> sounds_;
    static inline std::vector<Measure> measures_;
};

TEST_F(BuiltInInstruments, EveryProgramHasAPatchUnderItsGeneralMidiName) {
    const song::InstrumentSet& set = song::builtin_instruments();
    ASSERT_EQ(set.by_program.size(), 128u);
    EXPECT_TRUE(set.by_drum_key.empty());
    for (int p = 0; p < 128; ++p) {
        const song::Instrument& i = set.by_program.at(p);
        EXPECT_EQ(i.name, kGeneralMidi[p].name) << "program " << p;
        EXPECT_EQ(i.note_offset, 0);
        EXPECT_EQ(i.fixed_note, -1);
    }
}

TEST_F(BuiltInInstruments, EachSoundsAtItsPitchWithinFullLevelWithTheEnvelopeOfItsKind) {
    ASSERT_GT(full_peak_, 1000);
    for (int p = 0; p < 128; ++p) {
        SCOPED_TRACE(std::to_string(p) + " " + kGeneralMidi[p].name);
        const Measure& m = measures_[std::size_t(p)];
        EXPECT_GE(db(m.loudest, full_rms_), -12.0) << "too quiet beside the others";
        EXPECT_LE(peak(sounds_[std::size_t(p)]), full_peak_) << "louder than one operator at full level";
        switch (kGeneralMidi[p].kind) {
        case kDies:
            EXPECT_LE(m.loudest_at, 0.1);
            EXPECT_GE(m.at(0.25), -30.0) << "gone too soon";
            EXPECT_LE(m.at(0.95), -6.0) << "does not die away";
            break;
        case kShort:
            EXPECT_LE(m.loudest_at, 0.05);
            EXPECT_LE(m.at(0.5), -30.0) << "rings on";
            break;
        case kSwells: EXPECT_GE(m.loudest_at, 0.15) << "starts at full level"; [[fallthrough]];
        case kHolds: EXPECT_GE(m.at(0.95), -12.0) << "does not hold"; break;
        }
        // Released: 20 dB down a second later, or silent.
        double off = m.at(kHold - 0.02), later = m.at(kHold + kRelease - 0.02);
        EXPECT_TRUE(later <= off - 20.0 || later <= -60.0)
            << "at the release " << off << " dB, a second later " << later << " dB";
        if (p < kFirstUnpitched) {
            int h = m.strongest_partial;
            EXPECT_TRUE(h == 2 || h == 4 || h == 8 || h == 16)
                << "its loudest partial is " << h / 2.0 << " times the note's frequency, not its pitch class";
        }
        // The low and high ends of the keyboard.
        for (int note : {36, 84}) {
            std::vector<int16_t> s = play(song::builtin_instruments().by_program.at(p).patch, note, 100);
            EXPECT_LE(peak(s), full_peak_) << "note " << note;
            double loudest = 0;
            for (double t = 0; t < kHold; t += 0.02) loudest = std::max(loudest, rms(s, t, t + 0.02));
            EXPECT_GE(db(loudest, full_rms_), -24.0) << "note " << note << " is nearly silent";
        }
    }
}

TEST_F(BuiltInInstruments, EachSoundsUnlikeTheOthersOfItsFamily) {
    for (int family = 0; family < 16; ++family)
        for (int a = 8 * family; a < 8 * family + 8; ++a)
            for (int b = a + 1; b < 8 * family + 8; ++b)
                EXPECT_GE(difference(measures_[std::size_t(a)], measures_[std::size_t(b)]), kAudiblyDifferent)
                    << kGeneralMidi[a].name << " and " << kGeneralMidi[b].name << " sound alike";
}

}  // namespace
