// midi_read.h - a Standard MIDI File (format 0 or 1) read: its notes, with
// the key going down and up, and its other channel messages, every track
// merged, with the tempo map that turns pulses into 96 Hz clock ticks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/song/song_time.h"
#include "tools/song/song_types.h"
#include "tools/song/readers/time_map.h"

namespace song {

struct SourceNote {
    Pulse start, end;  // its note on, its note off (or its track's end)
    std::uint8_t channel, key, velocity;
    int track;          // counted from 1
    std::size_t order;  // of its note on among the file's channel messages
};

// A channel message other than a note: program changes, controllers, pitch
// bends, aftertouch.
struct SourceEvent {
    Pulse pulse;
    std::uint8_t status;  // with the channel
    std::uint8_t data1, data2;
    int track;
    std::size_t order;
};

struct MidiFile {
    int format = 0;
    int tracks = 0;
    std::vector<SourceNote> notes;    // in track order, then by their note off
    std::vector<SourceEvent> events;  // in pulse order, then file order
    TimeMap map{96, {}};
    Pulse end_pulse;                    // the last track's end
    std::vector<std::string> warnings;  // whole sentences naming the file: bytes passed over
};

// The most notes and other channel messages a song may hold, every track
// together: well above the busiest real file, and far more than one
// segment of CMF plays, but a bound on the memory a file can ask for.
constexpr std::size_t kMostChannelMessages = 2000000;
// And the most tempo and time-signature changes, for the same reason.
constexpr std::size_t kMostMetaChanges = 2000000;

// Reads the file's bytes; `name` is the file for messages.  Throws
// SongError for a file that is not a MIDI file, is truncated or malformed,
// or holds more than kMostChannelMessages or kMostMetaChanges.  A note whose on and off fall
// on one pulse is kept on channel 10, where a drum stroke needs no length,
// and left out elsewhere.  Bytes after the last track are a warning.
MidiFile read_midi_file(const Bytes& bytes, const std::string& name);

}  // namespace song
