// ansi_art.h - draws BBS-style ANSI art (CP437 or UTF-8 text with ANSI
// escape sequences) onto rows of 80 text cells the way a DOS ANSI viewer
// would, turning what the end screen cannot show into the nearest it can.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tools/endscreen/screen_image.h"

namespace endscreen {

// How the art's characters are stored.  Editors today write UTF-8; DOS art
// is CP437, one byte a character.
enum class Encoding {
    detect,  // UTF-8 when the art is valid UTF-8 and has a byte-order mark or
             // a character beyond ASCII; CP437 otherwise
    cp437,
    utf8,
};

struct ArtOptions {
    Encoding encoding = Encoding::detect;
    // Refuse, with the place, what would otherwise be converted: blink,
    // bright backgrounds, 256-colour and RGB colours, characters CP437 lacks.
    bool strict = false;
    // Cut art wider than 80 columns at column 80 rather than refuse it.
    bool crop = false;
};

// A UTF-8 character CP437 lacks, as it was drawn.
struct Substitution {
    char32_t character;
    std::uint8_t code;  // what stands for it: a look-alike or '?'
    bool no_cell;       // it takes no room (a combining mark, a joiner) and is left out
    int count;          // how often the art has it
};

// Escape sequences that draw nothing (what terminal programs send besides
// their art), which are passed over, by kind.
enum PassedOver : int {
    kCursorShown,      // ESC[?25l and ESC[?25h
    kCursorStyle,      // ESC[?12h/l, ESC[n q
    kLineWrap,         // ESC[?7l and ESC[?7h, ANSI.SYS's ESC[=7l and ESC[=7h
    kAlternateScreen,  // ESC[?1049h and the like, when nothing is drawn yet
    kKeyboardModes,    // ESC= and ESC>, cursor keys, ESC[>4;1m and the like
    kInputReports,     // mouse, focus and bracketed paste
    kOtherModes,       // synchronized output, insert and line feed modes reset, ...
    kQueries,          // ESC[6n, ESC[c: the terminal answers, nothing is drawn
    kTitles,           // ESC]0;...BEL and ESC]2;...ST
    kHyperlinks,       // ESC]8;;URL ST
    kShellMarks,       // ESC]7 (the folder) and ESC]133 (prompt marks)
    kCharacterSet,     // ESC(B and ESC)B: ASCII, as drawn anyway
    kPassedOverKinds
};

inline constexpr std::array<const char*, kPassedOverKinds> kPassedOverNames = {
    "the cursor shown or hidden",
    "cursor styles",
    "line wrap turned off or on",
    "the alternate screen",
    "keypad and keyboard modes",
    "mouse, focus and paste reports",
    "other terminal modes",
    "queries to the terminal",
    "window titles",
    "hyperlinks",
    "the shell's marks",
    "the ASCII character set chosen",
};

// The art as drawn, all its rows.
struct Drawing {
    std::vector<Cell> cells;                  // rows() rows of kColumns cells, top row first
    int width = kColumns;                     // the art's width: above 80 only when it was cropped
    std::vector<Substitution> substitutions;  // in order of first appearance
    std::array<int, kPassedOverKinds> passed_over{};  // escapes that draw nothing, by kind

    int rows() const { return int(cells.size() / kColumns); }
    const Cell& at(int row, int column) const { return cells[std::size_t(row) * kColumns + std::size_t(column)]; }
};

// The most rows mkscreen draws; BBS art that scrolls runs to a few hundred.
inline constexpr int kMaxArtRows = 10000;

// CR, LF, TAB, ESC and SUB act; every other byte, control codes included, is
// a glyph written at the cursor, as DOS art viewers draw them.  In UTF-8 art
// a character is mapped to the CP437 code drawn as it (U+2588 to DBh,
// U+263A to 01h, which then is a glyph, never a control), or to its nearest
// look-alike.  Art taller than the screen scrolls it, as on a terminal, and
// every row is kept.  Blink stands still and bright backgrounds (attribute
// bit 7, which the end screen keeps off) are drawn as shown_cell() says.
//
// Escapes that draw nothing are passed over and counted (`strict` refuses
// them); those that would change the drawing if skipped and are not
// understood are refused.  With line wrap turned off (ESC[?7l) a line that
// runs past column 80 is too wide, whatever the art's SAUCE record says.
//
// Art wider than 80 columns (by its SAUCE width, or by a line longer than
// 80 that does not fill whole rows of 80 in art with line ends: DOS art
// often relies on the wrap at column 80) is refused unless `crop`.
//
// `name` is only used in messages.  Throws ScreenError naming the line and
// column (1-based, lines counted by LF, columns in characters) at fault.
Drawing draw_ansi(std::span<const std::uint8_t> bytes, const std::string& name, const ArtOptions& options = {});

}  // namespace endscreen
