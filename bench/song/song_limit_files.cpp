// song_limit_files.cpp - writes the MIDI files that once took minutes to
// read (240,000 zero-length notes, 65,535 tracks, each one note) or to
// convert (240,000 notes held at once, 240,000 switches of the file's own
// rhythm mode among its notes), and a song followed by a megabyte
// of zeros, for bench/limits.sh to time mksong on.
//
// Usage: song_limit_files DIRECTORY
// Prints each file's name, one a line.
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "tools/common/output_files.h"
#include "tools/song/fixtures/sample_songs.h"

namespace samples = song::samples;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: song_limit_files DIRECTORY\n", stderr);
        return 2;
    }
    const std::vector<std::pair<std::string, song::Bytes>> songs = {
        {"zero-length-notes.mid", samples::zero_length_notes(240000, 0)},
        {"zero-length-drums.mid", samples::zero_length_notes(240000, 9)},
        {"tracks-65535.mid", samples::many_tracks(65535, samples::OtherTracks::kOneNote)},
        {"held-notes.mid", samples::held_notes(240000, 0)},
        {"rhythm-switches.mid", samples::rhythm_switches(240000)},
        {"song-then-zeros.mid", samples::with_bytes_after(samples::band(60).midi, 1 << 20, 0)},
    };
    std::vector<tools::OutputFile> files;
    for (const auto& [name, bytes] : songs) files.push_back({std::string(argv[1]) + "/" + name, bytes});
    try {
        tools::write_files_atomically(files);
    } catch (const tools::OutputError& e) {
        std::fprintf(stderr, "song_limit_files: %s\n", e.what());
        return 1;
    }
    for (const auto& [name, bytes] : songs) std::printf("%s\n", name.c_str());
    return 0;
}
