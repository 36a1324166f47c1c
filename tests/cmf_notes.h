// cmf_notes.h - a song's notes, from the song tool's own reading of its
// music block, and the pitch the FM chip should be given for each, for tests
// that check what the driver played against the song.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "fmdriver/abi.h"
#include "fmdriver/midi.h"
#include "tools/song/cmf/cmf.h"

struct CmfNote {
    uint64_t tick;  // from the start of the block
    uint8_t channel;
    uint8_t note;
    uint64_t length;    // ticks until its note off, or until the end-of-track
    bool drum = false;  // channels 12-16 with rhythm mode on: a drum, not a pitch
    bool bent = false;  // played with its channel's pitch moved (controllers 68h, 69h)
};

// Every note on, with its length from the note off that ends it; a note
// still sounding at the end-of-track lasts to it.
inline std::vector<CmfNote> cmf_notes(const song::CmfInfo& info) {
    std::vector<CmfNote> notes;
    std::vector<size_t> open[midi::kChannels][128];
    bool rhythm = false;
    bool bent[midi::kChannels] = {};
    for (const song::CmfEvent& e : info.events) {
        uint8_t kind = midi::kind_of(e.status), ch = midi::channel_of(e.status);
        if (kind == midi::kController && e.data1 == cmf::kRhythmModeController) rhythm = e.data2 != 0;
        if (kind == midi::kController && (e.data1 == cmf::kBendUpController || e.data1 == cmf::kBendDownController))
            bent[ch] = e.data2 != 0;
        if (kind == midi::kNoteOn && e.data2) {
            open[ch][e.data1].push_back(notes.size());
            notes.push_back({e.tick, ch, e.data1, 0, rhythm && ch >= fmdrv::abi::kFirstRhythmChannel, bent[ch]});
        } else if ((kind == midi::kNoteOff || kind == midi::kNoteOn) && !open[ch][e.data1].empty()) {
            CmfNote& n = notes[open[ch][e.data1].front()];
            n.length = e.tick - n.tick;
            open[ch][e.data1].erase(open[ch][e.data1].begin());
        }
    }
    for (auto& channel : open)
        for (auto& key : channel)
            for (size_t i : key) notes[i].length = info.end_tick - notes[i].tick;
    return notes;
}

// The timer divisor the loader sets for the song's clock (the timer's
// 1,193,180 Hz over the ticks a second), and one tick of it in seconds at
// the timer's true input of 14.31818 MHz / 12.
inline uint16_t song_divisor(const song::CmfInfo& info) { return uint16_t(1193180 / int32_t(info.ticks_per_second)); }
inline double song_tick_seconds(const song::CmfInfo& info) { return song_divisor(info) * 12.0 / 14318180.0; }

// The block and F-number of a MIDI note's frequency (A4 = 440 Hz), from
// f = F * 49716 / 2^(20 - block), packed as in the key-on log: block in
// bits 10-12.  Octave n/12 - 1 is the block, kept to 0-7 with F halved or
// doubled (and F at most 1023).
inline uint16_t expected_pitch(uint8_t note) {
    int block = note / 12 - 1;
    double f = 440.0 * std::pow(2.0, (note - 69) / 12.0);
    int clamped = block < 0 ? 0 : block > 7 ? 7 : block;
    long fnum = std::lround(f * std::pow(2.0, 20 - clamped) / 49716.0);
    if (fnum > 1023) fnum = 1023;
    return uint16_t((clamped << 10) | fnum);
}
