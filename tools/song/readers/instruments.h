// instruments.h - FM instruments for a MIDI song, chosen by MIDI program
// number: from an OPL2 bank (IBK, DMX OP2/GENMIDI, AdLib BNK, a set of SBI
// records; see instrument_banks.h), from a text list of patches, or from
// our built-in set.
//
// The text list has one patch a line: the program number that selects it
// (0-127, or a range such as 32-39), a name, then the registers 20h 23h
// 40h 43h 60h 63h 80h 83h E0h E3h C0h as two-digit hex numbers, optionally
// followed by the five spare bytes.  "#" starts a comment.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "tools/song/song_types.h"

namespace song {

// A patch and how a bank asks for it to be played.
struct Instrument {
    Patch patch{};
    int note_offset = 0;  // semitones added to each note it plays
    int fixed_note = -1;  // a drum's own pitch whatever the key; -1: none
    std::string name;     // as the bank names it, for --check; may be empty

    friend bool operator==(const Instrument&, const Instrument&) = default;
};

struct InstrumentSet {
    std::string source;                    // for messages: the file's name, or "the built-in set"
    std::string kind;                      // a file's: "an OP2 bank", "a text list of patches"; empty for ours
    std::map<int, Instrument> by_program;  // MIDI programs 0-127
    // General MIDI percussion keys (channel 10) the set has sounds of its
    // own for, from banks that carry them; empty for the others.
    std::map<int, Instrument> by_drum_key;
    std::vector<std::string> warnings;  // what was changed to fit, whole sentences naming the file
};

// A bank, told by its signature, or else a text list.  The OPL3's bits are
// cleared with a warning, or refused when `strict` (instrument_banks.h).
// Throws SongError naming `name`.
InstrumentSet read_instrument_file(const Bytes& bytes, const std::string& name, bool strict = false);

// A patch of ours for each of the 128 General MIDI programs, named as
// General MIDI names them; no percussion keys (channel 10's drums are the
// conversion's).
const InstrumentSet& builtin_instruments();

}  // namespace song
