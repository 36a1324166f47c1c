// fuzz_instruments.cpp - mksong's instrument files on any bytes: IBK, OP2
// and AdLib BNK banks, SBI sets and text lists.  What is taken must be what
// the conversion relies on (programs 0 to 127, drum keys 35 to 81 with no
// fixed note or one of 0 to 127, note offsets that leave notes to play)
// with only register bits the YM3812 has, whatever the reader; what the
// strict reading takes, the default takes the same; anything else must be
// a SongError.
#include <cstdint>
#include <cstdlib>

#include "fmdriver/ym3812.h"
#include "tools/song/readers/instruments.h"

namespace {

void check(const song::Instrument& i) {
    if (i.fixed_note < -1 || i.fixed_note > 127) std::abort();
    if (i.note_offset < -127 || i.note_offset > 127) std::abort();
    if (i.patch[song::kModulatorWaveform] > ym3812::kMostWaveform ||
        i.patch[song::kCarrierWaveform] > ym3812::kMostWaveform ||
        i.patch[song::kFeedbackConnection] > ym3812::kFeedbackConnectionMask)
        std::abort();
    for (char c : i.name)
        if (c == 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const song::Bytes file(data, data + size);
    song::InstrumentSet set;
    try {
        set = song::read_instrument_file(file, "fuzz.bank");
    } catch (const song::SongError&) {
        return 0;
    }
    if (set.by_program.empty() && set.by_drum_key.empty()) std::abort();
    for (const auto& [program, instrument] : set.by_program) {
        if (program < 0 || program > 127) std::abort();
        check(instrument);
    }
    for (const auto& [key, instrument] : set.by_drum_key) {
        if (key < 35 || key > 81) std::abort();
        check(instrument);
    }
    try {
        song::InstrumentSet strict = song::read_instrument_file(file, "fuzz.bank", true);
        if (strict.by_program != set.by_program || strict.by_drum_key != set.by_drum_key ||
            strict.warnings.size() > set.warnings.size())
            std::abort();
    } catch (const song::SongError&) {
        if (set.warnings.empty()) std::abort();  // refused when strict, with nothing to tell otherwise
    }
    return 0;
}
