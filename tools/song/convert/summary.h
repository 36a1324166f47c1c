// summary.h - what a MIDI file became as the loader's song, for the user:
// what plays, what was changed to fit the FM chip and what was left out,
// with counts.  The conversion's last stage fills it (summarize.cpp);
// mksong prints it as two lines after a conversion and in full for --check.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tools/song/song_types.h"

namespace song {

struct ProgramUse {
    int program;             // the MIDI program
    int instrument;          // its index in the song's instrument table
    std::string patch;       // the patch's name
    std::set<int> channels;  // as the song plays them, counted from 1
    std::size_t notes = 0;
};

struct SongSummary {
    std::string name;  // the MIDI file, for messages
    int format = 0, tracks = 0;
    double file_seconds = 0;                                  // the file's own length
    std::uint64_t ticks = 0;                                  // the song, to its end-of-track
    std::uint64_t restart_tick = 0;  // a marker of 0 the file holds, where the loader starts the song again; 0: none
    // What plays before the song starts again.
    std::uint64_t pass_ticks() const { return restart_tick ? restart_tick : ticks; }
    std::string cut_at;                                       // the bar line it was cut at; empty: not cut
    bool cut_to_fit = false;                                  // cut to fit one segment, not by --max-seconds
    std::string instruments_from;                             // the instrument file, or "the built-in set"
    std::string instruments_kind;                             // the file's kind ("an OP2 bank"); empty for ours
    bool rhythm = false;                                      // drums on the rhythm instruments
    bool rhythm_mode = false;  // the chip's rhythm mode turned on: for the drums, or by the file's own 67h
    int voices = kMelodicVoices;                              // melodic voices the song has
    int most_voices = 0;                                      // melodic notes at once, at most
    std::string drum_source;                                  // whose drum patches
    std::array<std::map<int, std::size_t>, 5> drums;          // by rhythm instrument: key -> strokes
    std::map<int, std::pair<std::string, int>> drum_patches;  // key -> the patch's name, its instrument
    std::vector<ProgramUse> programs;
    std::size_t instruments = 0;                      // in the table
    std::vector<std::pair<int, int>> moved_channels;  // melodic channel from, to (from 1)

    // Changed to fit.
    std::size_t shortened = 0, dropped = 0;
    int busiest = 0;
    std::string busiest_at;
    std::size_t bends = 0, bends_clamped = 0, bends_merged = 0;
    std::size_t strokes_merged = 0;  // drum strokes on an instrument already struck then
    std::size_t patches_shared = 0;  // patches past the 128 a song holds, played with another
    double loudest = 0;              // the loudest moment, in voices at full level
    int softer_steps = 0;            // every note softer by so many steps of 0.75 dB, for headroom
    // Left out: how many, and what ("aftertouch messages").
    std::vector<std::pair<std::size_t, std::string>> left_out;
    // Controllers with no counterpart on the chip, by number: how many.
    std::map<int, std::size_t> controllers_left_out;
};

// After a conversion: what the loader plays, in one line.
std::string played_line(const SongSummary& s);
// What was changed or left out, in one line; empty when nothing was.
std::string changes_line(const SongSummary& s);
// For --check: everything, a line a subject; `cmf_bytes` is the song's size.
std::string check_report(const SongSummary& s, std::size_t cmf_bytes);
// mkloader's line for the song, "song: NAME, ..." with no line end: its
// length, the cut, the voices, the drums and the instruments.
std::string song_line(const SongSummary& s);

// "1 note", "2 notes".
std::string plural(std::size_t n, const char* one, const char* many);

}  // namespace song
