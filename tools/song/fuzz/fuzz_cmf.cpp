// fuzz_cmf.cpp - mksong's CMF check on any bytes.  What it takes must hold
// what the loader and the driver rely on: one segment, a clock the timer can
// make, blocks inside the file (the instrument table when there is one: an
// offset of 0 is none), nine voices at most unless the check says where
// there are more (and then only the strict check refuses it); and the FM
// driver (its host build) must play the same notes from it and reach its
// end-of-track on the tick the check reports.  Everything else ends in a
// SongError.  The check runs on the file as mksong embeds it, the status
// bytes it leaned on past meta events written in, which must leave none
// missing.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tools/song/cmf/cmf.h"
#include "fmdriver/host/song_trace.h"

namespace {

bool strict_check_refuses(const song::Bytes& file) {
    try {
        song::check_cmf(file, "fuzz.cmf", true);
    } catch (const song::SongError&) {
        return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::size_t repaired = 0;
    const song::Bytes file = song::restore_running_status(song::Bytes(data, data + size), repaired);
    song::CmfInfo info;
    try {
        info = song::check_cmf(file, "fuzz.cmf");
    } catch (const song::SongError& e) {
        if (repaired && std::string(e.what()).find("has no status byte after") != std::string::npos) std::abort();
        return 0;
    }
    if (file.size() > song::kMaxSongBytes || info.ticks_per_second < song::kLowestClockRate ||
        info.music_offset >= file.size() || info.end_offset > file.size() ||
        (info.instrument_offset != 0 && info.instrument_offset + 16u * info.instrument_count > file.size()) ||
        (!info.overflow && info.most_voices > song::kMelodicVoices) ||
        strict_check_refuses(file) != info.overflow.has_value())
        std::abort();

    static fmdrv::host::SongTracer driver;
    fmdrv::host::SongTrace played = driver.play(file, info.end_tick + 1);
    if (!played.stopped || played.stop_tick != info.end_tick || played.stop_offset != uint16_t(info.end_offset))
        std::abort();
    std::vector<fmdrv::host::SongTrace::Note> want;
    for (const song::NoteStart& n : song::note_starts(info)) want.push_back({n.tick, n.drum});
    if (played.notes != want) std::abort();
    return 0;
}
