// fuzz_cmf.cpp - mksong's CMF check on any bytes.  What it takes must hold
// what the loader and the driver rely on: one segment, a clock the timer can
// make, blocks inside the file (the instrument table when there is one: an
// offset of 0 is none), a music block that ends; everything else ends in a
// SongError.
#include <cstdint>
#include <cstdlib>

#include "cmf.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const song::Bytes file(data, data + size);
    try {
        song::CmfInfo info = song::check_cmf(file, "fuzz.cmf");
        if (file.size() > song::kMaxSongBytes || info.ticks_per_second < song::kLowestClockRate ||
            info.music_offset >= file.size() || info.end_offset > file.size() ||
            (info.instrument_offset != 0 && info.instrument_offset + 16u * info.instrument_count > file.size()) ||
            info.most_voices > song::kMelodicVoices)
            std::abort();
    } catch (const song::SongError&) {
    }
    return 0;
}
