// fuzz_instruments.cpp - mksong's instrument files on any bytes: IBK, OP2
// and AdLib BNK banks and text lists.  What is taken must be what the
// conversion relies on (programs 0 to 127, drum keys 35 to 81 with no
// fixed note or one of 0 to 127, note offsets that leave notes to play),
// and what the OP2 and BNK readers take only register bits the YM3812 has;
// anything else must be a SongError.
#include <cstdint>
#include <cstdlib>

#include "fmdriver/ym3812.h"
#include "tools/song/readers/instrument_banks.h"
#include "tools/song/readers/instruments.h"

namespace {

void check(const song::Instrument& i, bool chip_bits_only) {
    if (i.fixed_note < -1 || i.fixed_note > 127) std::abort();
    if (i.note_offset < -127 || i.note_offset > 127) std::abort();
    if (chip_bits_only && (i.patch[song::kModulatorWaveform] > ym3812::kMostWaveform ||
                           i.patch[song::kCarrierWaveform] > ym3812::kMostWaveform ||
                           i.patch[song::kFeedbackConnection] > ym3812::kFeedbackConnectionMask))
        std::abort();
    for (char c : i.name)
        if (c == 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const song::Bytes file(data, data + size);
    const bool op2_or_bnk = song::is_op2_bank(file) || song::is_bnk_bank(file);
    try {
        song::InstrumentSet set = song::read_instrument_file(file, "fuzz.bank");
        if (set.by_program.empty() && set.by_drum_key.empty()) std::abort();
        for (const auto& [program, instrument] : set.by_program) {
            if (program < 0 || program > 127) std::abort();
            check(instrument, op2_or_bnk);
        }
        for (const auto& [key, instrument] : set.by_drum_key) {
            if (key < 35 || key > 81) std::abort();
            check(instrument, op2_or_bnk);
        }
    } catch (const song::SongError&) {
    }
    return 0;
}
