// fuzz_ansi.cpp - mkscreen's ANSI reader on any bytes, as found and forced
// UTF-8.  A bad input must end in ScreenError: no crash, hang or other
// exception; art that converts never carries the blink bit.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "ansi_art.h"
#include "screen_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    for (endscreen::Encoding encoding : {endscreen::Encoding::detect, endscreen::Encoding::utf8}) {
        try {
            const endscreen::ScreenImage image = endscreen::convert_ansi(bytes, "fuzz.ans", encoding);
            for (std::size_t i = 1; i < image.size(); i += 2)
                if (image[i] & endscreen::kBlinkBit) std::abort();
            endscreen::hidden_rows_warning(image, "fuzz.ans");
        } catch (const endscreen::ScreenError&) {
        }
    }
    return 0;
}
