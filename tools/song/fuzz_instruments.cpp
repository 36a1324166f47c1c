// fuzz_instruments.cpp - mksong's instrument files (IBK banks and text lists)
// on any bytes: a patch for programs 0 to 127 only, or a SongError.
#include <cstdint>
#include <cstdlib>

#include "instruments.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const song::Bytes file(data, data + size);
    try {
        song::InstrumentSet set = song::read_instrument_file(file, "fuzz.txt");
        for (const auto& [program, patch] : set.by_program)
            if (program < 0 || program > 127) std::abort();
    } catch (const song::SongError&) {
    }
    return 0;
}
