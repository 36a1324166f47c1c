// drums.h - General MIDI's percussion (channel 10) on the FM chip's five
// rhythm instruments: which instrument each drum key plays, at what pitch,
// with which of our drum patches, and a bank's own drum sounds made fit for
// the operator a rhythm instrument sounds on.
//
// In rhythm mode the FM driver plays MIDI channels 12 to 16 as the bass
// drum, snare, tom-tom, cymbal and hi-hat, each with the instrument its
// channel's program selects.  The bass drum sounds on both operators of the
// seventh voice, the others on one operator each, from the modulator half of
// their patch; the snare and the hi-hat share the eighth voice's pitch, the
// tom-tom and the cymbal the ninth's.  Depends on instruments.h for a bank's sounds.
#pragma once

#include "fmdriver/abi.h"
#include "tools/song/readers/instruments.h"
#include "tools/song/song_types.h"

namespace song {

// The rhythm instruments in the driver's order (abi.h), channel 12 first.
using Rhythm = fmdrv::abi::Drum;
using enum fmdrv::abi::Drum;
constexpr int kRhythmInstruments = fmdrv::abi::kDrums;

// "bass drum", "snare", "tom-tom", "cymbal", "hi-hat".
const char* rhythm_name(int rhythm);

struct DrumSound {
    int rhythm;  // Rhythm
    int note;    // the pitch the driver is given
    int patch;   // one of our drum patches
};

// The sound for a percussion key, or nullptr for a key General MIDI (with
// its common extensions, keys 27 to 87) has no drum on.
const DrumSound* drum_for_key(int key);

struct DrumPatch {
    const char* name;
    Patch patch;
};
constexpr int kDrumPatches = 14;
const DrumPatch& drum_patch(int number);

// A bank's percussion sound as the rhythm instrument plays it: the bass
// drum takes the patch whole; the others sound on one operator, from the
// modulator half, so the carrier's registers (what a two-operator voice
// lets you hear) move there.
Patch rhythm_patch_from_bank(const Instrument& drum, int rhythm);

}  // namespace song
