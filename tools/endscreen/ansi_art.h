// ansi_art.h - draws BBS-style ANSI art (CP437 text with ANSI escape
// sequences) onto an 80 x 25 cell image the way a DOS ANSI viewer would.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "screen_image.h"

namespace endscreen {

// How the art's characters are stored.  Editors today write UTF-8; DOS art
// is CP437, one byte a character.
enum class Encoding {
    detect,  // UTF-8 when the art is valid UTF-8 and has a byte-order mark or
             // a character beyond ASCII; CP437 otherwise
    cp437,
    utf8,
};

// Art text that is valid UTF-8 and has a byte-order mark or a character
// beyond ASCII: what `detect` takes for UTF-8.  The SAUCE record is not art.
bool looks_like_utf8(std::span<const std::uint8_t> bytes);

// CR, LF, TAB, ESC and SUB act; every other byte, control codes included, is
// a glyph written at the cursor, as DOS art viewers draw them.  In UTF-8 art
// a character is mapped to the CP437 code drawn as it (U+2588 to DBh,
// U+263A to 01h, which then is a glyph, never a control).
// `name` is only used in error messages. Throws ScreenError naming the line
// and column (1-based, lines counted by LF, columns in characters) at fault,
// a UTF-8 character that CP437 lacks included.
ScreenImage convert_ansi(std::span<const std::uint8_t> bytes, const std::string& name,
                         Encoding encoding = Encoding::detect);

}  // namespace endscreen
