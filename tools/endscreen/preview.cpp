// preview.cpp - CP437 to Unicode and the terminal rendering of an image.

#include "tools/endscreen/preview.h"

#include "common/cp437.h"

#include <array>

namespace endscreen {
namespace {

// VGA colour number (blue in bit 0) to ANSI (red in bit 0).
constexpr int ansi_colour(int vga) { return ((vga & 1) << 2) | (vga & 2) | ((vga & 4) >> 2); }

std::string colour_sequence(std::uint8_t attribute) {
    int fg = attribute & 0x07;
    bool bright = (attribute & 0x08) != 0;
    int bg = (attribute >> 4) & 0x07;
    // 90-97 rather than bold, so terminals do not switch to a heavier font.
    return "\x1b[0;" + std::to_string((bright ? 90 : 30) + ansi_colour(fg)) + ";" +
           std::to_string(40 + ansi_colour(bg)) + "m";
}

}  // namespace

char32_t cp437_to_unicode(std::uint8_t code) { return cp437::to_unicode(code); }

std::string utf8(char32_t c) { return cp437::utf8(c); }

std::string preview(const ScreenImage& image) {
    std::string out;
    for (int r = 0; r < kRows; ++r) {
        int last = -1;
        for (int c = 0; c < kColumns; ++c) {
            std::size_t cell = cell_offset(r, c);
            if (image[cell + 1] != last) {
                last = image[cell + 1];
                out += colour_sequence(image[cell + 1]);
            }
            out += utf8(cp437_to_unicode(image[cell]));
        }
        out += "\x1b[0m\n";
    }
    return out;
}

}  // namespace endscreen
