// mksong_run.h - the whole mksong command, callable from tests without
// starting a process; the song made from a file's bytes, and mksong's
// options (mksong_options.def) as that takes them, for mkloader too.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tools/common/command_line.h"
#include "tools/song/cmf/cmf.h"
#include "tools/song/song_types.h"
#include "tools/song/convert/summary.h"

namespace song {

struct SongOptions {
    bool strict = false;      // refuse a MIDI song with more notes at once than voices
    bool drop_drums = false;  // leave a MIDI song's channel 10 out
    double max_seconds = 0;   // above 0: cut a MIDI song at the last bar line before then
};

struct MadeSong {
    Bytes cmf;
    std::optional<SongSummary> summary;  // for a MIDI song
    std::optional<CmfInfo> checked;      // for a CMF song: what its check found
    std::vector<std::string> warnings;   // whole sentences naming the file
};

// A song file's bytes as the CMF to embed: a MIDI file converted (with
// `instruments`, an instrument file's bytes, or our built-in set when it is
// null), a CMF file checked and kept byte for byte.  Throws SongError.
MadeSong make_song(const Bytes& song, const std::string& song_name, const Bytes* instruments,
                   const std::string& instruments_name, const SongOptions& options = {});

// The same with the default options, the warnings added to `warnings`.
Bytes make_song(const Bytes& song, const std::string& song_name, const Bytes* instruments,
                const std::string& instruments_name, std::vector<std::string>& warnings);

tools::OptionTable mksong_options();

// --drums, --max-seconds and --strict as make_song takes them (the
// instruments are a file of their own).  Throws tools::UsageError for a
// number of seconds that is none.
SongOptions song_options(const tools::Arguments& args);

// `args` excludes the program name.  Returns the exit status: 0 on
// success, 1 for a bad song, 2 for a usage error.
int run_mksong(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace song
