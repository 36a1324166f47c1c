// song_bench.cpp - the time mksong takes to make the loader's song from a
// MIDI file: our sample songs (tools/song/fixtures/sample_songs.h) read, converted,
// written and checked, the best of several runs each.  Prints figures;
// asserts nothing.
#include <algorithm>
#include <chrono>
#include <cstdio>

#include "tools/song/convert/convert.h"
#include "tools/song/readers/instruments.h"
#include "tools/song/fixtures/sample_songs.h"

int main(int argc, char**) {
    if (argc != 1) {
        std::fprintf(stderr, "usage: song_bench\n");
        return 2;
    }
    using Clock = std::chrono::steady_clock;
    for (const song::samples::Sample& s : song::samples::all()) {
        double best = 1e9;
        song::MadeCmf made;
        for (int run = 0; run < 5; ++run) {
            auto start = Clock::now();
            made = song::midi_to_cmf(s.midi, s.name, song::builtin_instruments(), {});
            best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
        }
        std::printf(
            "%s: %.0f s, %zu notes (at most %d at once) and %zu drum strokes in %zu bytes of MIDI -> %zu bytes "
            "of CMF (%zu notes shortened, %zu dropped) in %.1f ms (best of 5)\n",
            s.name.c_str(), s.seconds, s.notes.size(), s.most_at_once, s.drums.size(), s.midi.size(), made.cmf.size(),
            made.summary.shortened, made.summary.dropped, best * 1e3);
    }
    return 0;
}
