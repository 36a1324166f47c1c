// mksong_run.h - the whole mksong command, callable from tests without
// starting a process.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "song_types.h"

namespace song {

// A song file's bytes as the CMF to embed: a MIDI file converted (with
// `instruments`, an instrument file's bytes, or our built-in set when it is
// empty), a CMF file checked and kept byte for byte.  Warnings go to
// `warnings`.  Throws SongError.
Bytes make_song(const Bytes& song, const std::string& song_name, const Bytes* instruments,
                const std::string& instruments_name, std::vector<std::string>& warnings);

// `args` excludes the program name.  Returns the exit status: 0 on
// success, 1 for a bad song, 2 for a usage error.
int run_mksong(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace song
