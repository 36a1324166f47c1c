// text_font.h - the 8x16 character shapes for drawing text mode, and CP437.
//
// The shapes come from a Linux console font (PSF 1 or 2, gzipped or not).
// Its Unicode table says which glyph draws which character; text memory
// holds CP437 codes, which cp437_to_unicode() turns into characters.  A font
// without a table is taken to be in CP437 order, as a VGA's own is.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace sim {

class TextFont {
public:
    static constexpr int kWidth = 8;
    static constexpr int kHeight = 16;

    // Reads the font at `path`; throws std::runtime_error naming the file
    // if it cannot be read or is not an 8x16 console font.
    static TextFont load(const std::string& path);

    // The glyph for a character: 16 rows, bit 7 the leftmost pixel; or
    // nullptr if the font has none.
    const uint8_t* glyph(char32_t code_point) const;

    std::size_t glyph_count() const { return glyphs_.size() / kHeight; }

private:
    std::vector<uint8_t> glyphs_;
    std::map<char32_t, std::size_t> index_;
};

// The first console font found among the ones Debian installs: the VGA font
// with every CP437 character (console-data), else Lat15-VGA16 (console-setup).
// Empty if none is installed.
std::string default_text_font_path();

// The character that CP437 code `code` shows on a VGA (0 shows as a blank,
// here U+0020).
char32_t cp437_to_unicode(uint8_t code);

// The UTF-8 bytes of one character.
std::string utf8(char32_t code_point);

}  // namespace sim
