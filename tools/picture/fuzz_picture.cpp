// fuzz_picture.cpp - mkpicture's readers, placement and quantizer on any
// bytes: PNG, JPEG, GIF, BMP, TIFF, WebP and SVG.
//
// A PNG's chunk CRCs are recomputed first, or nearly every mutation would
// stop at libpng's CRC check and nothing behind it would be reached.  The
// fit comes from the input's length, so all three are tried.  The tool's
// own limits apply (picture_limits.h), so a header may ask for anything up
// to them, but for a drawing's time: half a second, not five, so the
// seeds and mutants that draw without end cost little.  libvips runs on
// one thread and the quantizer works at its quickest, so each input gives
// the same result every time.  A bad input
// must end in PictureError; a picture that converts fills the screen with
// a VGA palette and says what was done in one line.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <zlib.h>

#include "tools/picture/imaging.h"
#include "tools/picture/picture_convert.h"
#include "tools/picture/picture_error.h"

namespace {

void fix_crcs(std::vector<std::uint8_t>& png) {
    if (png.size() < 8 || std::memcmp(png.data(), "\x89PNG\r\n\x1a\n", 8) != 0) return;
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const std::uint32_t length = std::uint32_t(png[at]) << 24 |
                                     std::uint32_t(png[at + 1]) << 16 |
                                     std::uint32_t(png[at + 2]) << 8 | png[at + 3];
        if (length > png.size() - at - 12) break;
        const std::uint32_t crc = std::uint32_t(crc32(0, png.data() + at + 4, uInt(length + 4)));
        for (int i = 0; i < 4; ++i) png[at + 8 + length + i] = std::uint8_t(crc >> (24 - 8 * i));
        at += 12 + length;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool started = [] {
        picture::set_imaging_threads(1);
        return true;
    }();
    (void)started;
    std::vector<std::uint8_t> bytes(data, data + size);
    fix_crcs(bytes);
    picture::ConvertOptions options;
    constexpr picture::Fit fits[] = {picture::Fit::contain, picture::Fit::cover,
                                     picture::Fit::stretch};
    options.fit = fits[size % 3];
    options.quantize_speed = 10;
    options.limits.drawing.seconds = 0.5;
    try {
        const picture::Conversion out = picture::convert_picture(bytes, "fuzz", options);
        const picture::Picture& picture = out.picture;
        if (picture.pixels.size() != picture::kPixelBytes ||
            *std::max_element(picture.palette.begin(), picture.palette.end()) > picture::kDacMax ||
            out.summary.rfind("fuzz: ", 0) != 0 || out.summary.find('\n') != std::string::npos)
            std::abort();
    } catch (const picture::PictureError&) {
    }
    return 0;
}
