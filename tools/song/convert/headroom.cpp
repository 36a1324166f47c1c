// headroom.cpp - the song's level against what a card can take: DOSBox
// plays the chip about 5.5 dB louder than the chip's own level, so that
// about four voices at full level in phase reach full scale, and the loud
// chords of a busy song clip there.  The loudest moment is estimated from
// the song's events (every sounding note at its attack's level: an upper
// bound), and a song above the budget has all its notes made softer by
// whole steps of the chip's attenuation, which the driver takes from the
// velocity; a song within it stays as it is.
#include <cmath>

#include "fmdriver/ym3812.h"
#include "tools/song/convert/stages.h"

namespace song::stages {
namespace {

// The estimate above is about 1.45 times what the emulated chip's peaks
// reach (our sample songs and our own song in loader-sim), and DOSBox
// reaches full scale at about four voices at full level in phase
// (bench/song/headroom.py measures it); this budget keeps the loudest
// moment near 3.4 of them, 1.5 dB below.
constexpr double kBudget = 4.9;
// The driver adds (127 - velocity) / 8 steps of 0.75 dB to a note's level.
constexpr int kVelocityStep = 8;
constexpr double kDbPerStep = 0.75;

double amplitude(int level_byte, int velocity) {
    int steps = std::min((level_byte & ym3812::kLevelMask) + ((127 - velocity) >> 3), int(ym3812::kMostLevel));
    return std::pow(10.0, -kDbPerStep * steps / 20);
}

// What one note adds at its attack, in full-level voices: the carrier, and
// the modulator where the voice adds the operators; a single-operator drum
// sounds its patch's modulator half.
double note_amplitude(const Patch& p, int velocity, bool single_operator) {
    if (single_operator) return amplitude(p[kModulatorLevel], velocity);
    double a = amplitude(p[kCarrierLevel], velocity);
    if (p[kFeedbackConnection] & ym3812::kAdditive) a += amplitude(p[kModulatorLevel], velocity);
    return a;
}

}  // namespace

double loudest_moment(const MidiSong& song) {
    std::array<int, midi::kChannels> instrument{};
    std::map<int, double> sounding;  // channel << 8 | key -> its amplitude
    bool rhythm = false;
    double now = 0, most = 0;
    for (const SongEvent& e : song.events) {
        int kind = midi::kind_of(e.status), c = midi::channel_of(e.status);
        if (kind == midi::kProgram) instrument[std::size_t(c)] = e.data1;
        if (kind == midi::kController && e.data1 == cmf::kRhythmModeController) rhythm = e.data2 != 0;
        if (kind != midi::kNoteOn) continue;
        int id = c << 8 | e.data1;
        if (auto it = sounding.find(id); it != sounding.end()) {
            now -= it->second;
            sounding.erase(it);
        }
        if (!e.data2 || std::size_t(instrument[std::size_t(c)]) >= song.instruments.size()) continue;
        bool drum = rhythm && c >= kFirstRhythmChannel;
        bool single = drum && c != kFirstRhythmChannel + fmdrv::abi::kBassDrum;
        double a = note_amplitude(song.instruments[std::size_t(instrument[std::size_t(c)])], e.data2, single);
        sounding[id] = a;
        now += a;
        most = std::max(most, now);
    }
    return most;
}

Headroom leave_headroom(MidiSong& song) {
    Headroom h;
    h.loudest = loudest_moment(song);
    if (h.loudest <= kBudget) return h;
    h.steps = int(std::ceil(20 * std::log10(h.loudest / kBudget) / kDbPerStep - 1e-9));
    for (SongEvent& e : song.events)
        if (midi::kind_of(e.status) == midi::kNoteOn && e.data2)
            e.data2 = std::uint8_t(std::max(1, e.data2 - kVelocityStep * h.steps));
    return h;
}

}  // namespace song::stages
