// fuzz_ansi.cpp - mkscreen's ANSI reader on any bytes, as found and forced
// UTF-8, strict and not, cropped and not, from a row the input picks.  A
// bad input must end in ScreenError: no crash, hang or other exception.
// What converts never carries the blink bit; what --strict takes, the
// default takes too, unchanged and with no warning of a change (escapes
// passed over included); what is taken without --crop is taken the same
// with it.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>

#include "tools/endscreen/ansi_art.h"
#include "tools/endscreen/screen_input.h"

namespace {

std::optional<endscreen::Conversion> convert(std::span<const std::uint8_t> bytes,
                                             const endscreen::ScreenOptions& options) {
    try {
        endscreen::Conversion result = endscreen::convert(bytes, "fuzz.ans", options);
        for (std::size_t i = 1; i < result.image.size(); i += 2)
            if (result.image[i] & endscreen::kBlinkBit) std::abort();
        return result;
    } catch (const endscreen::ScreenError&) {
        return std::nullopt;
    }
}

bool tells_of_a_change(const std::string& warning) {
    return warning.find("drawn in colours") != std::string::npos || warning.find("not in CP437") != std::string::npos ||
           warning.find("passed over") != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    for (endscreen::Encoding encoding : {endscreen::Encoding::detect, endscreen::Encoding::utf8}) {
        endscreen::ScreenOptions options;
        options.art.encoding = encoding;
        const auto loose = convert(bytes, options);
        options.art.strict = true;
        const auto strict = convert(bytes, options);
        if (strict) {
            if (!loose || loose->image != strict->image || loose->warnings != strict->warnings) std::abort();
            for (const std::string& warning : strict->warnings)
                if (tells_of_a_change(warning)) std::abort();
        }
        options.art.strict = false;
        options.art.crop = true;
        const auto cropped = convert(bytes, options);
        if (loose && (!cropped || cropped->image != loose->image)) std::abort();
        if (size > 0) {
            options.first_row = 1 + data[0] % 40;
            convert(bytes, options);
        }
    }
    return 0;
}
