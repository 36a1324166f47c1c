// voices.h - the notes that sound at once against the FM chip's voices:
// nine melodic ones, or in rhythm mode six and the five rhythm instruments
// (MIDI channels 12 to 16, each one instrument).  VoiceCount counts them
// event by event; fit_voices makes a song's notes fit, choosing which give
// way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/song/song_time.h"
#include "tools/song/song_types.h"

namespace song {

class VoiceCount {
public:
    // Channels count from 0.  Returns false when the note is one more than
    // there are voices for; a key that already sounds on its channel takes
    // no new voice.
    bool note_on(int channel, int key);
    void note_off(int channel, int key);
    void set_rhythm_mode(bool on) { rhythm_ = on; }

    int sounding() const { return int(notes_.size()); }
    int limit() const;
    int most() const { return most_; }
    bool rhythm_mode() const { return rhythm_; }
    // "the FM chip has 9 voices" and its rhythm-mode form.
    std::string voices_phrase() const;

private:
    bool is_rhythm(int channel) const { return rhythm_ && channel >= kFirstRhythmChannel; }
    std::vector<std::uint16_t> notes_;  // channel << 8 | key
    bool rhythm_ = false;
    int most_ = 0;
};

// A note as the fitting sees it.  Each (channel, key) sounds once at a
// time: an earlier note on the same key has ended by the next one's start.
struct FitNote {
    Tick start, end;  // `end` moves earlier when the note is shortened
    Tick key_up;      // where its key was let go (a sustain pedal holds it on to `end`)
    int key;
    int velocity;
    std::size_t order;  // among notes starting on one tick: the order they come in
    bool dropped = false;
    bool shortened = false;
};

// From `tick` on, at most `voices` notes at once.
struct VoiceLimit {
    Tick tick;
    int voices;
};

struct FitResult {
    std::size_t shortened = 0, dropped = 0;
    // The most notes the song asks for at once, and the first note that
    // starts at such a moment.
    int busiest = 0;
    std::size_t busiest_note = 0;
    // The first note that is one more than there are voices for, with the
    // number sounding then, counted note by note as they start.
    std::optional<std::size_t> first_over;
    int sounding_at_first_over = 0;
};

// Makes the notes fit the voices at every tick, where the limits (in tick
// order, the first at tick 0) say how many there are.  Where there are too
// many, some give way: a note already sounding is shortened to end there, a
// note starting there is dropped.  The highest and the lowest note of the
// moment are kept; of the others, older notes, quieter ones, notes held
// only by the pedal and inner voices give way first; a sounding note is
// cut before a new one is dropped unless the new one is much quieter; and
// no note starting at a moment is dropped while a quieter one starting then
// is kept.  Ticks are `ticks_per_second` a second.
FitResult fit_voices(std::vector<FitNote>& notes, const std::vector<VoiceLimit>& limits, int ticks_per_second);

}  // namespace song
