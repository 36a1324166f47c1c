// fuzz_cells.cpp - mkscreen's raw cell-image reader on any bytes.  What it
// takes it takes unchanged; all else ends in ScreenError.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "screen_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    try {
        const endscreen::ScreenImage image = endscreen::check_raw(bytes, "fuzz.bin");
        if (size != endscreen::kImageBytes || !std::equal(image.begin(), image.end(), data)) std::abort();
        endscreen::hidden_rows_warning(image, "fuzz.bin");
    } catch (const endscreen::ScreenError&) {
    }
    return 0;
}
