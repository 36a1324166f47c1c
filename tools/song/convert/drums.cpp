// drums.cpp - the percussion keys on the rhythm instruments, and our drum
// patches.
//
// Pitches: the snare and the hi-hat share one voice's pitch, and so do the
// tom-tom and the cymbal, and the driver sets that pitch at each stroke.  So
// every snare and hi-hat sound is played at one note (a hi-hat does not
// retune a snare still ringing), and the cymbals at a note inside the
// toms' range (a ringing tom retuned by a cymbal stays a tom); the
// cymbal's and hi-hat's own brightness comes from their operators'
// frequency multiples instead.  Toms, congas, bongos, timbales and blocks
// keep General MIDI's order of pitch from low to high.
#include "tools/song/convert/drums.h"

#include <iterator>

namespace song {
namespace {

enum : int {
    kKick,
    kSnarePatch,
    kRim,
    kClap,
    kTom,
    kCrash,
    kRide,
    kClosedHat,
    kPedalHat,
    kOpenHat,
    kShaker,
    kBlock,
    kTriangle,
    kWhistle
};

// Registers 20h 23h 40h 43h 60h 63h 80h 83h E0h E3h C0h.  The levels set
// each drum beside a melodic voice at full strength: the snare's noise at
// full level would drown a chord.  Only the bass
// drum uses both halves; the single-operator sounds carry the same values
// in the carrier half, so a player that takes the other half hears them
// too.  All but the whistle are percussive (no sustain bit): they die
// away at their decay rate while the key is held, and release at the same
// rate, so a short note does not choke them.
constexpr DrumPatch kPatches[kDrumPatches] = {
    // A bright modulator that dies within a few milliseconds over a
    // low sine: the click of the beater, then the thump.
    {"kick", {0x01, 0x01, 0x0E, 0x00, 0xFA, 0xF7, 0xFF, 0xF7, 0x00, 0x00, 0x04}},
    {"snare", {0x01, 0x01, 0x0C, 0x0C, 0xF7, 0xF7, 0xF7, 0xF7, 0x00, 0x00, 0x00}},
    {"rim", {0x01, 0x01, 0x10, 0x10, 0xFA, 0xFA, 0xFA, 0xFA, 0x00, 0x00, 0x00}},
    // A little slower onset than the snare: hands, not a stick.
    {"clap", {0x02, 0x02, 0x0C, 0x0C, 0xE8, 0xE8, 0xF8, 0xF8, 0x00, 0x00, 0x00}},
    {"tom", {0x01, 0x01, 0x02, 0x02, 0xF6, 0xF6, 0xF6, 0xF6, 0x00, 0x00, 0x00}},
    {"crash", {0x04, 0x04, 0x02, 0x02, 0xF5, 0xF5, 0xF5, 0xF5, 0x00, 0x00, 0x00}},
    {"ride", {0x06, 0x06, 0x08, 0x08, 0xF6, 0xF6, 0xF6, 0xF6, 0x00, 0x00, 0x00}},
    {"closed-hat", {0x02, 0x02, 0x06, 0x06, 0xF9, 0xF9, 0xF9, 0xF9, 0x00, 0x00, 0x00}},
    {"pedal-hat", {0x02, 0x02, 0x0A, 0x0A, 0xFA, 0xFA, 0xFA, 0xFA, 0x00, 0x00, 0x00}},
    {"open-hat", {0x02, 0x02, 0x04, 0x04, 0xF7, 0xF7, 0xF7, 0xF7, 0x00, 0x00, 0x00}},
    // A softer attack for things shaken and scraped.
    {"shaker", {0x03, 0x03, 0x0C, 0x0C, 0xC9, 0xC9, 0xF9, 0xF9, 0x00, 0x00, 0x00}},
    // A half sine dying fast: wood and cowbells, high up.
    {"block", {0x01, 0x01, 0x04, 0x04, 0xF9, 0xF9, 0xF9, 0xF9, 0x01, 0x01, 0x00}},
    {"triangle", {0x01, 0x01, 0x08, 0x08, 0xF4, 0xF4, 0xF4, 0xF4, 0x00, 0x00, 0x00}},
    // Held while the key is: a whistle is a tone.
    {"whistle", {0x21, 0x21, 0x0A, 0x0A, 0x86, 0x86, 0x06, 0x06, 0x00, 0x00, 0x00}},
};

constexpr int kSnareNote = 60;   // the snare's and the hi-hats' voice
constexpr int kCymbalNote = 50;  // among the toms

constexpr int kFirstKey = 27;
// clang-format off
constexpr DrumSound kKeys[] = {
    {kTomTom, 84, kBlock},                // 27 high Q
    {kSnare, kSnareNote, kClap},          // 28 slap
    {kHiHat, kSnareNote, kShaker},        // 29 scratch push
    {kHiHat, kSnareNote, kShaker},        // 30 scratch pull
    {kSnare, kSnareNote, kRim},           // 31 sticks
    {kTomTom, 88, kBlock},                // 32 square click
    {kTomTom, 84, kBlock},                // 33 metronome click
    {kTomTom, 91, kTriangle},             // 34 metronome bell
    {kBassDrum, 31, kKick},               // 35 acoustic bass drum
    {kBassDrum, 33, kKick},               // 36 bass drum 1
    {kSnare, kSnareNote, kRim},           // 37 side stick
    {kSnare, kSnareNote, kSnarePatch},    // 38 acoustic snare
    {kSnare, kSnareNote, kClap},          // 39 hand clap
    {kSnare, kSnareNote, kSnarePatch},    // 40 electric snare
    {kTomTom, 40, kTom},                  // 41 low floor tom
    {kHiHat, kSnareNote, kClosedHat},     // 42 closed hi-hat
    {kTomTom, 43, kTom},                  // 43 high floor tom
    {kHiHat, kSnareNote, kPedalHat},      // 44 pedal hi-hat
    {kTomTom, 47, kTom},                  // 45 low tom
    {kHiHat, kSnareNote, kOpenHat},       // 46 open hi-hat
    {kTomTom, 50, kTom},                  // 47 low-mid tom
    {kTomTom, 53, kTom},                  // 48 hi-mid tom
    {kCymbal, kCymbalNote, kCrash},       // 49 crash cymbal 1
    {kTomTom, 57, kTom},                  // 50 high tom
    {kCymbal, kCymbalNote, kRide},        // 51 ride cymbal 1
    {kCymbal, kCymbalNote, kCrash},       // 52 Chinese cymbal
    {kCymbal, kCymbalNote, kRide},        // 53 ride bell
    {kHiHat, kSnareNote, kShaker},        // 54 tambourine
    {kCymbal, kCymbalNote, kRide},        // 55 splash cymbal
    {kTomTom, 79, kBlock},                // 56 cowbell
    {kCymbal, kCymbalNote, kCrash},       // 57 crash cymbal 2
    {kHiHat, kSnareNote, kShaker},        // 58 vibraslap
    {kCymbal, kCymbalNote, kRide},        // 59 ride cymbal 2
    {kTomTom, 69, kTom},                  // 60 high bongo
    {kTomTom, 64, kTom},                  // 61 low bongo
    {kTomTom, 62, kBlock},                // 62 mute high conga
    {kTomTom, 62, kTom},                  // 63 open high conga
    {kTomTom, 57, kTom},                  // 64 low conga
    {kTomTom, 67, kTom},                  // 65 high timbale
    {kTomTom, 62, kTom},                  // 66 low timbale
    {kTomTom, 79, kBlock},                // 67 high agogo
    {kTomTom, 74, kBlock},                // 68 low agogo
    {kHiHat, kSnareNote, kShaker},        // 69 cabasa
    {kHiHat, kSnareNote, kShaker},        // 70 maracas
    {kTomTom, 84, kWhistle},              // 71 short whistle
    {kTomTom, 81, kWhistle},              // 72 long whistle
    {kHiHat, kSnareNote, kShaker},        // 73 short guiro
    {kHiHat, kSnareNote, kShaker},        // 74 long guiro
    {kTomTom, 86, kBlock},                // 75 claves
    {kTomTom, 81, kBlock},                // 76 high wood block
    {kTomTom, 76, kBlock},                // 77 low wood block
    {kTomTom, 72, kBlock},                // 78 mute cuica
    {kTomTom, 67, kTom},                  // 79 open cuica
    {kTomTom, 93, kBlock},                // 80 mute triangle
    {kTomTom, 93, kTriangle},             // 81 open triangle
    {kHiHat, kSnareNote, kShaker},        // 82 shaker
    {kHiHat, kSnareNote, kOpenHat},       // 83 jingle bell
    {kCymbal, kCymbalNote, kRide},        // 84 bell tree
    {kSnare, kSnareNote, kRim},           // 85 castanets
    {kTomTom, 36, kTom},                  // 86 mute surdo
    {kTomTom, 36, kTom},                  // 87 open surdo
};
// clang-format on

}  // namespace

const char* rhythm_name(int rhythm) {
    static const char* const kNames[kRhythmInstruments] = {"bass drum", "snare", "tom-tom", "cymbal", "hi-hat"};
    return rhythm >= 0 && rhythm < kRhythmInstruments ? kNames[rhythm] : "?";
}

const DrumSound* drum_for_key(int key) {
    if (key < kFirstKey || key >= kFirstKey + int(std::size(kKeys))) return nullptr;
    return &kKeys[key - kFirstKey];
}

const DrumPatch& drum_patch(int number) { return kPatches[number]; }

Patch rhythm_patch_from_bank(const Instrument& drum, int rhythm) {
    Patch p = drum.patch;
    if (rhythm == kBassDrum) return p;
    for (int reg = 0; reg < 5; ++reg) p[std::size_t(2 * reg)] = p[std::size_t(2 * reg + 1)];
    return p;
}

}  // namespace song
