// cmf_notes.h - the notes of a Creative Music File's music block, read the
// plain way, for tests that check what the driver played against the song.
#pragma once

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <vector>

struct CmfNote {
    uint32_t tick;  // from the start of the block
    uint8_t channel;
    uint8_t note;
    uint32_t length;  // ticks until its note off
};

struct CmfSong {
    uint16_t instrument_offset, music_offset, ticks_per_second, instruments;
    uint32_t end_tick;  // of the end-of-track event
    std::vector<CmfNote> notes;
    bool markers = false;
};

inline CmfSong read_cmf(const std::vector<uint8_t>& b) {
    auto u16 = [&](size_t at) { return uint16_t(b.at(at) | (b.at(at + 1) << 8)); };
    CmfSong s{u16(6), u16(8), u16(0x0C), b.at(0x24), 0, {}};
    size_t at = s.music_offset;
    uint32_t tick = 0;
    uint8_t running = 0;
    auto number = [&] {
        uint32_t v = 0;
        for (;;) {
            uint8_t c = b.at(at++);
            v = (v << 7) | (c & 0x7F);
            if (!(c & 0x80)) return v;
        }
    };
    std::vector<size_t> open[16][128];
    for (;;) {
        tick += number();
        uint8_t status = b.at(at);
        if (status & 0x80) {
            ++at;
        } else {
            status = running;
        }
        if (status == 0xFF) {
            uint8_t type = b.at(at++);
            uint32_t length = number();
            if (type == 0x2F) break;
            at += length;
            continue;
        }
        if (status == 0xF0 || status == 0xF7) {
            at += number();
            continue;
        }
        running = status;
        uint8_t ch = status & 15, kind = status & 0xF0;
        uint8_t d1 = b.at(at++);
        uint8_t d2 = (kind == 0xC0 || kind == 0xD0) ? 0 : b.at(at++);
        if (kind == 0xB0 && d1 == 0x66) s.markers = true;
        bool on = kind == 0x90 && d2 != 0;
        bool off = kind == 0x80 || (kind == 0x90 && d2 == 0);
        if (on) {
            open[ch][d1].push_back(s.notes.size());
            s.notes.push_back({tick, ch, d1, 0});
        } else if (off && !open[ch][d1].empty()) {
            CmfNote& n = s.notes[open[ch][d1].front()];
            n.length = tick - n.tick;
            open[ch][d1].erase(open[ch][d1].begin());
        }
    }
    s.end_tick = tick;
    return s;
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
