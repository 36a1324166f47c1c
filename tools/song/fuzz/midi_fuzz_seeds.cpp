// midi_fuzz_seeds.cpp - writes the midi fuzz target's seeds: short ones of
// our sample songs (drums, the pedal, bends, more notes than voices), a
// file of 65,535 tracks, and songs followed by bytes that are no chunk
// (junk, zeros).
//
// Usage: midi_fuzz_seeds DIRECTORY
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "tools/common/output_files.h"
#include "tools/song/fixtures/sample_songs.h"

namespace samples = song::samples;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: midi_fuzz_seeds DIRECTORY\n");
        return 2;
    }
    std::string dir = argv[1];
    std::vector<std::pair<std::string, song::Bytes>> seeds;
    for (const samples::Sample& s : {samples::band(6), samples::ballad(6), samples::chiptune(6)})
        seeds.push_back({s.name, s.midi});
    const song::Bytes tune = samples::chiptune(3).midi;
    seeds.push_back({"tracks-65535.mid", samples::many_tracks(65535, samples::OtherTracks::kEmpty)});
    seeds.push_back({"junk-after.mid", samples::with_bytes_after(tune, 40, -1)});
    seeds.push_back({"zeros-after.mid", samples::with_bytes_after(tune, 1000, 0)});
    std::vector<tools::OutputFile> files;
    for (const auto& [name, bytes] : seeds) files.push_back({dir + "/" + name, bytes});
    try {
        tools::write_files_atomically(files);
    } catch (const tools::OutputError& e) {
        std::fprintf(stderr, "midi_fuzz_seeds: %s\n", e.what());
        return 1;
    }
    return 0;
}
