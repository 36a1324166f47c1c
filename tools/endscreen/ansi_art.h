// ansi_art.h - draws BBS-style ANSI art (CP437 text with ANSI escape
// sequences) onto an 80 x 25 cell image the way a DOS ANSI viewer would.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "screen_image.h"

namespace endscreen {

// CR, LF, TAB, ESC and SUB act; every other byte, control codes included, is
// a glyph written at the cursor, as DOS art viewers draw them.
// `name` is only used in error messages. Throws ScreenError naming the line
// and column (1-based, lines counted by LF) of the byte at fault.
ScreenImage convert_ansi(std::span<const std::uint8_t> bytes, const std::string& name);

}  // namespace endscreen
