// convert.h - a MIDI file made into the loader's CMF song.
//
// What the FM driver can play is kept: notes and programs (a bank's note
// offsets and fixed pitches applied); channel volume, expression and
// velocity together as the note's velocity; the sustain pedal as later note
// offs; pitch bends as controllers 68h/69h (1/128 of a semitone, at most
// 127 of them each way; one a channel a tick); General MIDI's drums on the
// chip's rhythm instruments (drums.h); the CMF controllers a file may
// already hold (66h marker, 67h rhythm mode, 68h/69h).  Where more notes
// sound at once than the chip has voices, the song is fitted to them
// (voices.h) unless `strict` asks for a refusal.  The stages are in
// stages.h, one file each beside this one.
#pragma once

#include <string>
#include <vector>

#include "tools/song/cmf/cmf.h"
#include "tools/song/readers/instruments.h"
#include "tools/song/readers/midi_read.h"
#include "tools/song/song_types.h"
#include "tools/song/convert/summary.h"

namespace song {

struct ConvertOptions {
    bool strict = false;      // refuse, naming the place, rather than fit the song to the voices or one segment
    bool drop_drums = false;  // leave channel 10 out (and stay with nine melodic voices)
    double max_seconds = 0;   // above 0: cut at the last bar line at or before this time
};

struct Conversion {
    MidiSong song;
    SongSummary summary;
};

// Throws SongError naming `name`: no notes to play, a program the
// instruments lack, too many notes at once when strict, a cut before the
// first bar line.
Conversion convert_song(const MidiFile& file, const InstrumentSet& instruments, const ConvertOptions& options,
                        const std::string& name);

struct MadeCmf {
    Bytes cmf;
    SongSummary summary;
    std::vector<std::string> warnings;  // the reader's and the cut's, whole sentences naming the file
};

// The whole way: read, converted, written and checked.  A song over 64 KiB
// is cut at the last bar line that fits, with a warning, or refused with
// how many seconds of it fit when strict.
MadeCmf midi_to_cmf(const Bytes& midi, const std::string& name, const InstrumentSet& instruments,
                    const ConvertOptions& options);

}  // namespace song
