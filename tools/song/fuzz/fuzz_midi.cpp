// fuzz_midi.cpp - mksong's MIDI reading and conversion on any bytes.  A
// file it takes must make a song with the built-in instruments (unless that
// is refused with a reason, such as no notes to play) that
// passes the same check as a ready CMF file, strictly (no more notes at once
// than the FM chip has voices), and ends where the conversion says; one
// too long for a segment must be cut to fit it unless strict; everything
// else ends in a SongError.  The input's length picks the options, so strict
// fitting, dropped drums and cuts are all tried.
#include <cstdint>
#include <cstdlib>

#include "tools/song/cmf/cmf.h"
#include "tools/song/convert/convert.h"
#include "tools/song/readers/instruments.h"
#include "tools/song/readers/midi_read.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const song::Bytes file(data, data + size);
    song::MidiFile midi;
    try {
        midi = song::read_midi_file(file, "fuzz.mid");
    } catch (const song::SongError&) {
        return 0;
    }
    song::ConvertOptions options;
    options.strict = size % 5 == 1;
    options.drop_drums = size % 3 == 1;
    if (size % 4 == 3) options.max_seconds = double(size % 17) + 0.5;
    song::Conversion song;
    song::Bytes cmf;
    try {
        song = song::convert_song(midi, song::builtin_instruments(), options, "fuzz.mid");
        cmf = song::write_cmf(song.song, "fuzz.mid");
    } catch (const song::SongError&) {
        return 0;  // no notes, too many at once when strict, a pause too long for CMF
    }
    if (cmf.size() > song::kMaxSongBytes) {
        // Cut to fit one segment (refused when strict, or when not even a bar fits).
        song::MadeCmf cut;
        try {
            cut = song::midi_to_cmf(file, "fuzz.mid", song::builtin_instruments(), options);
        } catch (const song::SongError&) {
            return 0;
        }
        if (options.strict || cut.cmf.size() > song::kMaxSongBytes || !cut.summary.cut_to_fit) std::abort();
        return 0;
    }
    try {
        song::CmfInfo info = song::check_cmf(cmf, "fuzz.cmf", true);
        if (info.end_tick != song.song.end_tick.count() || info.ticks_per_second != song::kTicksPerSecond ||
            info.most_voices > (song.summary.rhythm ? song::kRhythmModeMelodicVoices : song::kMelodicVoices))
            std::abort();
    } catch (const song::SongError&) {
        std::abort();  // we wrote a song our own check refuses
    }
    return 0;
}
