// midi_read.h - a Standard MIDI File (format 0 or 1) as the events of a CMF
// song: its notes, program changes and the controllers CMF knows (66h
// marker, 67h rhythm mode, 68h/69h pitch up and down), every track merged
// in playing order, with the tempo changes baked into 96 Hz clock ticks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "song_types.h"

namespace song {

struct SongEvent {
    std::uint64_t tick;
    std::uint8_t status;  // 90h note on (velocity 0: off), B0h controller, C0h program, plus the channel
    std::uint8_t data1;
    std::uint8_t data2;   // unused for program changes
    int track;            // counted from 1; 0 for a program change mksong adds
};

struct MidiSong {
    std::vector<SongEvent> events;
    std::uint64_t end_tick = 0;  // where the end-of-track goes
    std::uint32_t first_us_per_quarter = 500000;
    int most_voices = 0;
    std::vector<std::string> warnings;  // whole sentences naming the file
};

// Reads the file's bytes (read by libsmf); `name` is the file for messages.
// Throws SongError for a file that is not a MIDI file, is truncated or
// malformed, or has more notes at once than the FM chip has voices.
MidiSong read_midi(const Bytes& bytes, const std::string& name);

}  // namespace song
