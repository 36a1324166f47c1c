// cmf_notes.h - a song's notes, from the song tool's own reading of its
// music block, and the pitch the FM chip should be given for each, for tests
// that check what the driver played against the song.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "cmf.h"

struct CmfNote {
    uint64_t tick;  // from the start of the block
    uint8_t channel;
    uint8_t note;
    uint64_t length;  // ticks until its note off
};

// Every note on, with its length from the note off that ends it.
inline std::vector<CmfNote> cmf_notes(const song::CmfInfo& info) {
    std::vector<CmfNote> notes;
    std::vector<size_t> open[16][128];
    for (const song::CmfEvent& e : info.events) {
        uint8_t kind = e.status & 0xF0, ch = e.status & 0x0F;
        if (kind == 0x90 && e.data2) {
            open[ch][e.data1].push_back(notes.size());
            notes.push_back({e.tick, ch, e.data1, 0});
        } else if ((kind == 0x80 || kind == 0x90) && !open[ch][e.data1].empty()) {
            CmfNote& n = notes[open[ch][e.data1].front()];
            n.length = e.tick - n.tick;
            open[ch][e.data1].erase(open[ch][e.data1].begin());
        }
    }
    return notes;
}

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
