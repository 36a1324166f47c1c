// cmf.h - Creative Music Files, version 1.1: writing one for the loader
// from a MIDI song, and checking a ready one before it is embedded.  The
// header's fields and the instrument record are in fmdriver/cmf_layout.h.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fmdriver/cmf_layout.h"
#include "tools/song/song_time.h"
#include "tools/song/song_types.h"

namespace song {

// One event of the song's music block, as the conversion makes it.
struct SongEvent {
    Tick tick;
    std::uint8_t status;  // 90h note on (velocity 0: off), B0h controller, C0h program, plus the channel
    std::uint8_t data1;   // for a program change: the instrument's index in `instruments`
    std::uint8_t data2;   // unused for program changes
};

// A song to write: what a MIDI file becomes (convert.h makes one).
struct MidiSong {
    std::vector<SongEvent> events;  // in playing order
    std::vector<Patch> instruments;
    Tick end_tick;  // where the end-of-track goes
    std::uint32_t first_us_per_quarter = 500000;
};

// The song with its instrument table at 28h and the music block right
// after it.  `offsets`, when given, gets where each event's delta time
// starts.  The size is not checked here: see midi_to_cmf (convert.h).
// Throws SongError for a pause longer than a delta time holds.
Bytes write_cmf(const MidiSong& midi, const std::string& name, std::vector<std::size_t>* offsets = nullptr);

struct CmfEvent {
    std::uint64_t tick;
    std::uint8_t status;  // with the channel; a note on of velocity 0 stays 9xh
    std::uint8_t data1;
    std::uint8_t data2;
};

// The first place where more notes sound at once than the FM chip has
// voices for.  The driver gives each new note a voice all the same, the one
// that has sounded longest (its note ends there).
struct VoiceOverflow {
    std::uint64_t tick = 0;    // of the note one too many
    int sounding = 0;          // notes that sound at once, it among them
    int channel = 0;           // its channel, counted from 1
    bool rhythm_mode = false;  // six melodic voices then, not nine
};

struct CmfInfo {
    int version_major = 0, version_minor = 0;
    std::uint16_t instrument_offset = 0, music_offset = 0, ticks_per_quarter = 0, basic_tempo = 0;
    std::int16_t ticks_per_second = 0;
    unsigned instrument_count = 0;
    std::array<std::uint8_t, cmf::kChannelCount> channels_in_use{};
    std::vector<CmfEvent> events;  // channel messages in the music block
    std::uint64_t end_tick = 0;    // the sum of the delta times through the end-of-track
    // Just past the end-of-track's FF 2F and length, where the driver stops
    // reading (a length other than 0 is not MIDI's, and what it counts is
    // not read).
    std::size_t end_offset = 0;
    bool has_marker = false;  // controller 66h
    // The first marker of 0, which the loader takes for the song's end and
    // starts the song again at: a pass ends there.
    std::optional<std::uint64_t> restart_tick;
    int most_voices = 0;
    std::optional<VoiceOverflow> overflow;
    // What plays other than the file seems to say, one sentence each,
    // naming the file: more notes than voices, a marker of 0.
    std::vector<std::string> warnings;
};

// Checks what the loader and the FM driver need of a CMF file: a whole
// header of version 1.0 or 1.1, at most 64 KiB, a clock rate of at least
// 19, offsets inside the file, a music block the driver reads as it is
// meant to its end-of-track (running status ends at a meta or system-
// exclusive event, as in MIDI files), and program changes inside the
// instrument table.  More notes at once than the FM chip has voices are
// recorded in `overflow` with a warning, or refused when `strict`.  Throws
// SongError naming `name`.
CmfInfo check_cmf(const Bytes& bytes, const std::string& name, bool strict = false);

// A ready CMF whose music block leans on running status past a meta or
// system-exclusive event, which ends it (as in MIDI files, and as the FM
// driver reads the block): the same song with the status byte written in
// before each such event, and the header's offsets that lie past one moved
// with it.  `repaired` counts the events; when it is 0 the bytes come back
// as they are, as they do when the block cannot be read (check_cmf then
// says why).
Bytes restore_running_status(const Bytes& bytes, std::size_t& repaired);

// A note the FM driver starts for a note on of the music block: on a
// melodic voice, or in rhythm mode (controller 67h) on channels 12 to 16
// one of the rhythm instruments (0 bass drum, 1 snare, 2 tom-tom, 3 cymbal,
// 4 hi-hat).
struct NoteStart {
    std::uint64_t tick;
    int drum;  // -1: melodic
    bool operator==(const NoteStart&) const = default;
};
std::vector<NoteStart> note_starts(const CmfInfo& info);

}  // namespace song
