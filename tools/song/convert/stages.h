// stages.h - the conversion's stages, in the order convert_song runs them,
// each a function from the stages before it to a type of its own.  The file
// is timed in pulses until in_ticks puts its notes on the song's clock;
// everything after is in ticks.  For convert.cpp and the stages' files
// beside it only.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "fmdriver/midi.h"
#include "tools/song/cmf/cmf.h"
#include "tools/song/convert/convert.h"
#include "tools/song/convert/voices.h"
#include "tools/song/readers/instruments.h"
#include "tools/song/readers/midi_read.h"
#include "tools/song/song_time.h"

namespace song::stages {

// --- 1. The file walked in time: what each note's sound depends on (timeline.cpp)

// A pitch bend in 1/128 of a semitone, through its channel's bend range.
struct Bend {
    Pulse pulse;
    std::size_t order;
    int channel;
    int value;   // not yet limited to what 68h and 69h hold
    bool reset;  // put back by "reset all controllers", not the file's own bend
};

// What the controllers make of one of the file's notes.
struct HeldNote {
    Pulse key_up, sound_end;  // the key let go; the sound ended (the pedal up)
    long loudness = 0;        // volume x expression at its start; 0: silent
    int velocity = 0;         // the note's, with its loudness, 1-127; 0 when silent
};

struct Timeline {
    std::vector<HeldNote> notes;                      // one for each of the file's notes, in its order
    std::vector<Bend> bends;                          // in time, then file order
    std::vector<const SourceEvent*> programs;         // program changes off channel 10
    std::vector<const SourceEvent*> markers;          // controller 66h
    std::vector<const SourceEvent*> rhythm_switches;  // controller 67h, the file's own
    std::vector<const SourceEvent*> unplayed;         // aftertouch, drum kits, controllers of no use
};
Timeline walk_timeline(const MidiFile& file);

// --- 2. The notes on the song's clock, and the cut (cut.cpp)

struct TimedNote {
    const SourceNote* src;
    Tick start, end, key_up;  // the sound lasts a tick at least; the key is up within it
    int program = 0;          // in effect at its start tick
    int program_track = 0;    // whose program change it is; 0: none came, program 0
    int velocity = 0;
    bool silent = false;  // at volume or expression 0
};
std::vector<TimedNote> in_ticks(const MidiFile& file, const Timeline& timeline);

struct Cut {
    Tick at = Tick::never();  // what starts here or later is left out
    Tick end;                 // where the song ends
    std::string where;        // where --max-seconds cut it; empty when it did not

    bool keeps(Tick start) const { return start < at; }
    Tick clip(Tick t) const { return std::min(t, at); }
};
// Throws SongError naming `name` when --max-seconds comes before the
// first bar line.
Cut find_cut(const MidiFile& file, const std::vector<TimedNote>& notes, const ConvertOptions& options,
             const std::string& name);
std::size_t silent_notes(const std::vector<TimedNote>& notes, const Cut& cut);

// --- 3. The drums on the rhythm instruments (drum_strokes.cpp)

struct Stroke {
    Tick start, end;
    int rhythm;  // Rhythm (drums.h)
    int note;    // the pitch the driver is given
    int velocity;
    int key;  // General MIDI's drum key
    Patch patch;
    std::string patch_name;
    std::size_t order;
};

struct Drums {
    std::vector<Stroke> strokes;  // by rhythm instrument, then start, one a tick; each ends by the next
    std::string source;           // whose patches they play; empty without strokes
    std::size_t dropped = 0;      // left out by --drums drop
    std::size_t unmapped = 0;     // on keys no drum is mapped to
    std::set<int> unmapped_keys;
    std::size_t merged = 0;  // struck on an instrument already struck on their tick

    bool rhythm_mode() const { return !strokes.empty(); }
};
Drums take_drums(const std::vector<TimedNote>& notes, const Cut& cut, const InstrumentSet& instruments,
                 const ConvertOptions& options);

// --- 4. The melodic notes, with their instruments' pitches (melodic.cpp)

struct MelodicNote {
    const SourceNote* src;
    Tick start, end, key_up;
    int program, program_track, velocity;
    int key;              // as it plays: the bank's note offset or fixed note applied
    int channel = 0;      // as it plays (place_on_channels)
    bool counted = true;  // takes a melodic voice
};
// Every note off channel 10 that sounds, cut or not.  Throws SongError
// naming `name` when nothing plays at all, or for a program the
// instruments lack.
std::vector<MelodicNote> melodic_notes(const std::vector<TimedNote>& notes, const Drums& drums, const Cut& cut,
                                       const Timeline& timeline, const InstrumentSet& instruments,
                                       const std::string& name);

// --- 5. Rhythm mode and channels (channels.cpp)

struct RhythmMode {
    bool ours = false;  // the drums play on the rhythm instruments from the start
    // Without ours, the file's own switches before the cut, in time: while it
    // is on, its channels 12 to 16 are rhythm instruments.
    std::vector<std::pair<Tick, bool>> file_switches;
    std::vector<VoiceLimit> limits;  // melodic voices from each tick on

    bool file_on_at(Tick t) const;
};
RhythmMode rhythm_mode(const Timeline& timeline, const Drums& drums, const TimeMap& map, const Cut& cut);

struct Channels {
    std::array<int, midi::kChannels> to{};  // where each of the file's channels plays
    // A channel that also plays another's notes: the program goes with each
    // note there.
    std::array<bool, midi::kChannels> shared{};
    std::vector<std::pair<int, int>> moved;  // from, to, counted from 1
};
// As in the file, but in our rhythm mode the driver plays 12 to 16 as
// drums, so melodic notes there move to channels no melodic note uses, or
// share one when none is free.
Channels assign_channels(const std::vector<MelodicNote>& notes, const Timeline& timeline, const Drums& drums);

// The notes on their channels and cut, each key on a channel sounding once
// at a time; by channel, key and start.
std::vector<MelodicNote> place_on_channels(std::vector<MelodicNote> notes, const Channels& channels,
                                           const RhythmMode& rhythm, const Cut& cut);

// --- 6. Fitted to the voices (fitting.cpp)

struct Fitted {
    std::vector<MelodicNote> notes;  // those that play, in place_on_channels' order
    std::size_t shortened = 0, dropped = 0;
    int voices = 0;   // melodic voices the song has
    int busiest = 0;  // notes it asks for at once, at most
    std::string busiest_at;
};
// Throws SongError naming `name` for a note too many when strict.
Fitted fit_to_voices(std::vector<MelodicNote> notes, const RhythmMode& rhythm, const TimeMap& map,
                     const ConvertOptions& options, const std::string& name);

// --- 7. The instrument table (instrument_table.cpp)

struct InstrumentTable {
    std::vector<Patch> patches;                     // at most 128: the programs in program order, then the drums
    std::map<int, int> index_of_program;            // MIDI program -> its patch
    std::vector<int> stroke_instrument;             // for each of the drums' strokes
    std::vector<const SourceEvent*> kept_programs;  // program changes that stay where the file has them
    std::vector<int> default_program;               // channels that play program 0 before any change
    std::size_t shared = 0;                         // patches past 128, played with another
};
InstrumentTable instrument_table(const std::vector<MelodicNote>& notes, const Drums& drums, const Timeline& timeline,
                                 const Channels& channels, const Cut& cut, const InstrumentSet& instruments,
                                 const TimeMap& map);

// --- 8. Pitch bends: one a channel a tick, changes only, within reach (bends.cpp)

struct BendChange {
    Tick tick;
    std::size_t order;
    int channel;  // as it plays
    int value;    // -127 to 127
};

struct Bends {
    std::vector<BendChange> changes;
    std::size_t played = 0;   // the file's own, before the cut
    std::size_t clamped = 0;  // beyond 127/128 of a semitone
    std::size_t merged = 0;   // with the next on its channel's tick, or changing nothing
    std::size_t on_drums = 0;
};
Bends bend_changes(const Timeline& timeline, const Channels& channels, const Cut& cut, const TimeMap& map);

// --- 9. The events in playing order (playing_order.cpp)

// At one tick: notes end, then programs and controllers change, then notes
// start.
MidiSong playing_order(const Fitted& fitted, const Drums& drums, const InstrumentTable& table, const Bends& bends,
                       const Timeline& timeline, const Channels& channels, const RhythmMode& rhythm, const Cut& cut,
                       const TimeMap& map);

// --- 10. Headroom: the level a card can take (headroom.cpp)

struct Headroom {
    double loudest = 0;  // the loudest moment, in voices at full level, before
    int steps = 0;       // of 0.75 dB every note was made softer by
};
// The notes sounding at once at their attack's level, at most, summed.
double loudest_moment(const MidiSong& song);
// Makes every note softer where the song's loudest moment would clip.
Headroom leave_headroom(MidiSong& song);

// --- 11. The summary for the user (summarize.cpp)

// What every stage made: the summary tells of all of it.
struct Stages {
    const Timeline& timeline;
    const std::vector<TimedNote>& notes;
    const Cut& cut;
    const Drums& drums;
    const RhythmMode& rhythm;
    const Channels& channels;
    const Fitted& fitted;
    const InstrumentTable& table;
    const Bends& bends;
    const Headroom& headroom;
    const MidiSong& song;
};
SongSummary summarize(const MidiFile& file, const std::string& name, const InstrumentSet& instruments,
                      const Stages& stages);

}  // namespace song::stages
