// endscreen_test.cpp - mkscreen's drawing of ANSI art, the raw format, its
// errors and warnings, the preview, and the committed default art.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tools/endscreen/ansi_art.h"
#include "tools/endscreen/mkscreen_run.h"
#include "tools/endscreen/preview.h"
#include "tools/endscreen/screen_image.h"
#include "tools/endscreen/screen_input.h"

namespace {

namespace fs = std::filesystem;
using endscreen::ScreenImage;

// VGA colour numbers, blue in bit 0.
enum : int { Black, Blue, Green, Cyan, Red, Magenta, Brown, Grey, Bright = 8 };

constexpr std::uint8_t attr(int fg, int bg) { return std::uint8_t(bg << 4 | fg); }

std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

ScreenImage draw(std::string_view art) { return endscreen::convert(bytes_of(art), "test.ans", {}).image; }

endscreen::Drawing drawing(std::string_view art, endscreen::ArtOptions options = {}) {
    return endscreen::draw_ansi(bytes_of(art), "test.ans", options);
}

// A SAUCE record for character art drawn `width` columns wide, with iCE
// colours or not.
std::string sauce(int width, bool ice) {
    std::string record = "SAUCE00" + std::string(121, ' ');
    record[94] = 1;  // character art
    record[95] = 1;  // ANSi
    record[96] = char(width & 0xFF);
    record[97] = char(width >> 8);
    record[104] = 0;
    record[105] = ice ? 1 : 0;
    return "\x1a" + record;
}

std::uint8_t char_at(const ScreenImage& image, int row, int column) {
    return image[endscreen::cell_offset(row, column)];
}

std::uint8_t attr_at(const ScreenImage& image, int row, int column) {
    return image[endscreen::cell_offset(row, column) + 1];
}

bool is_blank(const ScreenImage& image, int row, int column) {
    return char_at(image, row, column) == ' ' && attr_at(image, row, column) == 0x0F;
}

std::string repeat(std::string_view s, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += s;
    return out;
}

// Where the 'X' of an input lands.
struct Landing {
    const char* what;
    std::string art;
    int row;
    int column;
};

void expect_landings(const std::vector<Landing>& cases) {
    for (const Landing& c : cases) {
        SCOPED_TRACE(c.what);
        ScreenImage image = draw(c.art);
        EXPECT_EQ(char_at(image, c.row, c.column), 'X');
    }
}

TEST(AnsiArt, ColourSettingsGiveVgaAttributes) {
    struct Case {
        std::string sgr;
        std::uint8_t expected;
    };
    const std::vector<Case> cases = {
        {"", attr(Grey, Black)},
        {"\x1b[30m", attr(Black, Black)},
        {"\x1b[31m", attr(Red, Black)},
        {"\x1b[32m", attr(Green, Black)},
        {"\x1b[33m", attr(Brown, Black)},
        {"\x1b[34m", attr(Blue, Black)},
        {"\x1b[35m", attr(Magenta, Black)},
        {"\x1b[36m", attr(Cyan, Black)},
        {"\x1b[37m", attr(Grey, Black)},
        {"\x1b[41m", attr(Grey, Red)},
        {"\x1b[43m", attr(Grey, Brown)},
        {"\x1b[44m", attr(Grey, Blue)},
        {"\x1b[46m", attr(Grey, Cyan)},
        {"\x1b[1;31m", attr(Red | Bright, Black)},
        {"\x1b[1;33;44m", attr(Brown | Bright, Blue)},
        {"\x1b[41;1m", attr(Grey | Bright, Red)},
        {"\x1b[1m\x1b[36m", attr(Cyan | Bright, Black)},
        {"\x1b[94m", attr(Blue | Bright, Black)},
        {"\x1b[1;32m\x1b[22m", attr(Green, Black)},
        {"\x1b[1;35;46m\x1b[0m", attr(Grey, Black)},
        {"\x1b[31;42m\x1b[m", attr(Grey, Black)},
        {"\x1b[1;34;43m\x1b[39m", attr(Grey | Bright, Brown)},
        {"\x1b[34;43m\x1b[49m", attr(Blue, Black)},
        {"\x1b[31;42;7m", attr(Green, Red)},
        {"\x1b[1;31;42;7m", attr(Green | Bright, Red)},
        {"\x1b[31;42;7m\x1b[27m", attr(Red, Green)},
        {"\x1b[1;36;41;8m", attr(Red, Red)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.sgr));
        ScreenImage image = draw(c.sgr + "X");
        EXPECT_EQ(char_at(image, 0, 0), 'X');
        EXPECT_EQ(int(attr_at(image, 0, 0)), int(c.expected));
    }
}

TEST(AnsiArt, CursorMovesAndPositioning) {
    expect_landings({
        {"CUP row;column", "\x1b[5;10HX", 4, 9},
        {"HVP row;column", "\x1b[5;10fX", 4, 9},
        {"CUP home", "abc\x1b[HX", 0, 0},
        {"CUP row only", "\x1b[3HX", 2, 0},
        {"CUP column only", "\x1b[;7HX", 0, 6},
        {"CUP zero means one", "\x1b[0;0HX", 0, 0},
        {"up", "\x1b[10;10H\x1b[3AX", 6, 9},
        {"up by default one", "\x1b[10;10H\x1b[AX", 8, 9},
        {"down", "\x1b[10;10H\x1b[2BX", 11, 9},
        {"forward", "\x1b[10;10H\x1b[4CX", 9, 13},
        {"forward zero means one", "\x1b[10;10H\x1b[0CX", 9, 10},
        {"back", "\x1b[10;10H\x1b[4DX", 9, 5},
        {"up clamps at the top", "\x1b[3;3H\x1b[99AX", 0, 2},
        {"down clamps at row 25", "\x1b[99BX", 24, 0},
        {"forward clamps at column 80", "\x1b[99CX", 0, 79},
        {"back clamps at column 1", "\x1b[5;5H\x1b[99DX", 4, 0},
        {"CUP clamps to the screen", "\x1b[40;100HX", 24, 79},
        {"save and restore", "\x1b[3;4H\x1b[s\x1b[20;20Hab\x1b[uX", 2, 3},
        {"tab", "\tX", 0, 8},
        {"tab from inside a stop", "abc\tX", 0, 8},
        {"tab from a stop", "12345678\tX", 0, 16},
        {"tab stops at the last column", "\x1b[1;77H\tX", 0, 79},
        {"clear homes the cursor", "\x1b[10;10H\x1b[2JX", 0, 0},
    });
}

TEST(AnsiArt, TabMovesWithoutWriting) {
    ScreenImage image = draw("\x1b[44mab\tc");
    for (int c = 2; c < 8; ++c) EXPECT_TRUE(is_blank(image, 0, c)) << "column " << c;
}

TEST(AnsiArt, WritingPastColumn80WrapsToTheNextLine) {
    const std::string line = repeat("a", 80);
    expect_landings({
        {"81st character", line + "X", 1, 0},
        {"80th character stays on the line", repeat("a", 79) + "X", 0, 79},
        {"CR LF after a full line ends just that line", line + "\r\nX", 1, 0},
        {"LF after a full line", line + "\nX", 1, 0},
        {"two full lines", line + line + "X", 2, 0},
        {"CR on a full line returns to its start", line + "\rX", 0, 0},
        {"back from the pending wrap", line + "\x1b[DX", 0, 78},
        {"full last row is allowed", repeat(line, 24) + repeat("a", 79) + "X", 24, 79},
    });
}

TEST(AnsiArt, LineEnds) {
    expect_landings({
        {"CR LF", "ab\r\nX", 1, 0},
        {"LF alone goes to column 1", "ab\nX", 1, 0},
        {"LF CR", "ab\n\rX", 1, 0},
        {"CR alone", "ab\rX", 0, 0},
        {"two CR LF", "ab\r\n\r\nX", 2, 0},
        {"CR CR LF", "ab\r\r\nX", 1, 0},
        {"line end after the last row", repeat("r\r\n", 24) + "X\r\n", 24, 0},
    });
    ScreenImage image = draw("ab\r\ncd");
    EXPECT_TRUE(is_blank(image, 0, 2));
    EXPECT_TRUE(is_blank(image, 0, 3));
    EXPECT_EQ(char_at(image, 1, 1), 'd');
}

TEST(AnsiArt, ArtEndsAtSubOrSauce) {
    std::string sauce = "SAUCE00" + repeat(" ", 97) + std::string(1, '\0') + repeat(" ", 23);
    ASSERT_EQ(sauce.size(), 128u);
    std::string comment = "COMNT" + repeat("c", 64);
    std::string sauce_with_comment = sauce;
    sauce_with_comment[104] = 1;
    const std::vector<std::string> inputs = {
        "AB\x1a"
        "CD",
        "AB\x1a" + sauce,
        "AB\x1a\x1b[5mblink after the end is never read",
        "AB" + sauce,
        "AB" + comment + sauce_with_comment,
    };
    for (const std::string& input : inputs) {
        SCOPED_TRACE(testing::PrintToString(input.substr(0, 12)));
        ScreenImage image = draw(input);
        EXPECT_EQ(char_at(image, 0, 1), 'B');
        for (int r = 0; r < endscreen::kRows; ++r) {
            for (int c = r == 0 ? 2 : 0; c < endscreen::kColumns; ++c) {
                ASSERT_TRUE(is_blank(image, r, c)) << "row " << r << ", column " << c;
            }
        }
    }
}

TEST(AnsiArt, UntouchedCellsAreBrightWhiteSpaces) {
    ScreenImage empty = draw("");
    for (int r = 0; r < endscreen::kRows; ++r) {
        for (int c = 0; c < endscreen::kColumns; ++c) ASSERT_TRUE(is_blank(empty, r, c));
    }
    ScreenImage one = draw("\x1b[5;5H\x1b[1;31;44mX\x1b[0m\x1b[10;10H");
    for (int r = 0; r < endscreen::kRows; ++r) {
        for (int c = 0; c < endscreen::kColumns; ++c) {
            if (r == 4 && c == 4) continue;
            ASSERT_TRUE(is_blank(one, r, c)) << "row " << r << ", column " << c;
        }
    }
    EXPECT_EQ(int(attr_at(one, 4, 4)), int(attr(Red | Bright, Blue)));
}

TEST(AnsiArt, EraseFillsWithTheCurrentAttribute) {
    struct Case {
        const char* what;
        std::string art;
        int first_row, first_column, last_row, last_column;  // erased, in reading order
    };
    const std::uint8_t fill = attr(Grey, Green);
    const std::vector<Case> cases = {
        {"whole screen", "\x1b[5;5H\x1b[42m\x1b[2J", 0, 0, 24, 79},
        {"to end of screen", "\x1b[5;5H\x1b[42m\x1b[J", 4, 4, 24, 79},
        {"to start of screen", "\x1b[5;5H\x1b[42m\x1b[1J", 0, 0, 4, 4},
        {"to end of line", "\x1b[3;5H\x1b[42m\x1b[K", 2, 4, 2, 79},
        {"to end of line, explicit 0", "\x1b[3;5H\x1b[42m\x1b[0K", 2, 4, 2, 79},
        {"to start of line", "\x1b[3;5H\x1b[42m\x1b[1K", 2, 0, 2, 4},
        {"whole line", "\x1b[3;5H\x1b[42m\x1b[2K", 2, 0, 2, 79},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScreenImage image = draw(c.art);
        const int first = c.first_row * endscreen::kColumns + c.first_column;
        const int last = c.last_row * endscreen::kColumns + c.last_column;
        for (int r = 0; r < endscreen::kRows; ++r) {
            for (int col = 0; col < endscreen::kColumns; ++col) {
                const int at = r * endscreen::kColumns + col;
                const bool erased = at >= first && at <= last;
                ASSERT_EQ(char_at(image, r, col), ' ');
                ASSERT_EQ(int(attr_at(image, r, col)), erased ? int(fill) : 0x0F) << "row " << r << ", column " << col;
            }
        }
    }
    // Erasing writes spaces over what was drawn.
    ScreenImage over = draw("abcdef\x1b[1;3H\x1b[K");
    EXPECT_EQ(char_at(over, 0, 1), 'b');
    EXPECT_EQ(char_at(over, 0, 2), ' ');
    EXPECT_EQ(int(attr_at(over, 0, 2)), int(attr(Grey, Black)));
}

TEST(AnsiArt, Cp437BytesAreCellCharacters) {
    ScreenImage image = draw("\x1b[33m\xdb\xdc\xdf\xdd\xde\xb0\xb1\xb2\x01\xff");
    const std::string expected = "\xdb\xdc\xdf\xdd\xde\xb0\xb1\xb2\x01\xff";
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(char_at(image, 0, int(i)), std::uint8_t(expected[i]));
        EXPECT_EQ(int(attr_at(image, 0, int(i))), int(attr(Brown, Black)));
    }
}

// What editors write today: each UTF-8 character becomes the CP437 code
// drawn as it, and stays a glyph even where that code as a byte would act.
TEST(AnsiArt, Utf8ArtIsMappedToCp437) {
    struct Case {
        const char* what;
        std::string art;
        endscreen::Encoding encoding;
        std::vector<std::uint8_t> row0;  // the first cells of row 1
    };
    const std::string sauce = "SAUCE00" + repeat("\xfe", 121);  // not UTF-8, and not art
    // clang-format off
    const std::vector<Case> cases = {
        {"blocks and shades", "\x1b[33m\u2588\u2584\u2580\u258c\u2590\u2591\u2592\u2593",
         endscreen::Encoding::detect, {0xDB, 0xDC, 0xDF, 0xDD, 0xDE, 0xB0, 0xB1, 0xB2}},
        {"letters, no-break space", "\u00c7\u00e9\u03c0\u00a0!", endscreen::Encoding::detect,
         {0x80, 0x82, 0xE3, 0xFF, '!'}},
        {"pictures of controls", "\u263a\u25d9\u2190\u2192\u266a|", endscreen::Encoding::detect,
         {0x01, 0x0A, 0x1B, 0x1A, 0x0D, '|'}},
        {"byte-order mark, ASCII only", "\xef\xbb\xbf" "ab", endscreen::Encoding::detect, {'a', 'b'}},
        {"SAUCE record after the art", "\u2588x" + sauce, endscreen::Encoding::detect, {0xDB, 'x', ' '}},
        {"CP437 bytes that are not UTF-8", "\xdb\xb0\xc9\xcd", endscreen::Encoding::detect,
         {0xDB, 0xB0, 0xC9, 0xCD}},
        {"UTF-8 taken as CP437 when told", "\u2588", endscreen::Encoding::cp437, {0xE2, 0x96, 0x88}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        endscreen::ScreenOptions options;
        options.art.encoding = c.encoding;
        const endscreen::Conversion result = endscreen::convert(bytes_of(c.art), "test.ans", options);
        for (std::size_t i = 0; i < c.row0.size(); ++i) {
            EXPECT_EQ(int(char_at(result.image, 0, int(i))), int(c.row0[i])) << "column " << i + 1;
        }
        EXPECT_TRUE(is_blank(result.image, 1, 0));
        EXPECT_TRUE(result.warnings.empty()) << result.warnings[0];
    }
    EXPECT_EQ(int(attr_at(draw(cases[0].art), 0, 7)), int(attr(Brown, Black)));
}

// Attribute bit 7 stays off.  On a bright background a blank becomes a
// full block of its colour and a block or shade in darker ink its partner
// with ink and background changed places, which look the same; anything
// else takes the base colour, ink that would vanish into it moved to the
// bright one.  Blink stands still; 256-colour and RGB colours become the
// nearest of the 16.
TEST(AnsiArt, ColoursTheScreenLacksBecomeTheNearest) {
    using endscreen::kBlink, endscreen::kBrightBackground, endscreen::kNearestColour;
    struct Case {
        const char* what;
        std::string art;
        std::uint8_t character;
        std::uint8_t expected;
        std::uint8_t changes;
    };
    const std::string ice = sauce(80, true);
    // clang-format off
    const std::vector<Case> cases = {
        {"text on a bright background", "\x1b[101mX", 'X', attr(Grey, Red), kBrightBackground},
        {"ink of the base colour made bright", "\x1b[31;101mX", 'X', attr(Red | Bright, Red), kBrightBackground},
        {"bright ink on another bright background", "\x1b[1;33;104mX", 'X', attr(Brown | Bright, Blue),
         kBrightBackground},
        {"reversed: the bright background stays behind", "\x1b[35;107;7mX", 'X', attr(Grey, Magenta),
         kBrightBackground},
        {"a blank: a full block", "\x1b[101m ", 0xDB, attr(Red | Bright, Red), 0},
        {"ink the background's colour: a full block", "\x1b[1;31;101mX", 0xDB, attr(Red | Bright, Red), 0},
        {"concealed: a full block", "\x1b[31;104;8mX", 0xDB, attr(Blue | Bright, Blue), 0},
        {"full block: the background unseen", "\x1b[36;101m\xdb", 0xDB, attr(Cyan, Red), 0},
        {"upper half in darker ink", "\x1b[34;103m\xdf", 0xDC, attr(Brown | Bright, Blue), 0},
        {"right half", "\x1b[30;107m\xde", 0xDD, attr(Grey | Bright, Black), 0},
        {"light shade", "\x1b[32;105m\xb0", 0xB2, attr(Magenta | Bright, Green), 0},
        {"half in bright ink: the base colour", "\x1b[1;34;103m\xdf", 0xDF, attr(Blue | Bright, Brown),
         kBrightBackground},
        {"back to a plain background", "\x1b[101m\x1b[41mX", 'X', attr(Grey, Red), 0},
        {"blink without iCE colours", "\x1b[5;1;36;44mX", 'X', attr(Cyan | Bright, Blue), kBlink},
        {"rapid blink", "\x1b[6mX", 'X', attr(Grey, Black), kBlink},
        {"blink off", "\x1b[5m\x1b[25mX", 'X', attr(Grey, Black), 0},
        {"iCE: 5 is a bright background", "\x1b[5;44mX" + ice, 'X', attr(Grey, Blue), kBrightBackground},
        {"iCE: ink of the base colour", "\x1b[5;34;44mX" + ice, 'X', attr(Blue | Bright, Blue), kBrightBackground},
        {"iCE: the bit stays with a new colour", "\x1b[5;44m\x1b[41mX" + ice, 'X', attr(Grey, Red),
         kBrightBackground},
        {"iCE: a lower half", "\x1b[5;31;46m\xdc" + ice, 0xDF, attr(Cyan | Bright, Red), 0},
        {"iCE: 25 ends it", "\x1b[5;44m\x1b[25mX" + ice, 'X', attr(Grey, Blue), 0},
        {"SAUCE without iCE colours: blink", "\x1b[5;44mX" + sauce(80, false), 'X', attr(Grey, Blue), kBlink},
        {"256 colours: one of the 16", "\x1b[38;5;9mX", 'X', attr(Red | Bright, Black), 0},
        {"256 colours: the cube", "\x1b[38;5;196mX", 'X', attr(Red, Black), kNearestColour},
        {"256 colours: a grey", "\x1b[38;5;232mX", 'X', attr(Black, Black), kNearestColour},
        {"256 colours: a bright background", "\x1b[48;5;12mX", 'X', attr(Grey, Blue), kBrightBackground},
        {"256 colours, then more settings", "\x1b[38;5;196;44;1mX", 'X', attr(Red | Bright, Blue), kNearestColour},
        {"RGB: one of the 16", "\x1b[38;2;255;255;85mX", 'X', attr(Brown | Bright, Black), 0},
        {"RGB: near blue", "\x1b[48;2;0;0;160mX", 'X', attr(Grey, Blue), kNearestColour},
        {"RGB: near bright green background", "\x1b[48;2;80;250;90mX", 'X', attr(Grey, Green),
         kNearestColour | kBrightBackground},
        {"RGB, then reset", "\x1b[38;2;1;2;3m\x1b[0mX", 'X', attr(Grey, Black), 0},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const endscreen::Drawing d = drawing(c.art);
        EXPECT_EQ(int(d.at(0, 0).character), int(c.character));
        EXPECT_EQ(int(d.at(0, 0).attribute), int(c.expected));
        EXPECT_EQ(int(d.at(0, 0).changes), int(c.changes));
    }
}

// What today's terminal art and text tools write, drawn with the nearest
// CP437 has: the table is ours, so each kind is checked here.
TEST(AnsiArt, Utf8CharactersCp437LacksBecomeLookAlikes) {
    struct Case {
        const char* what;
        std::string art;
        std::vector<std::uint8_t> row0;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {"heavy box lines as double", "\u250f\u2501\u2513\u2503\u2517\u251b\u254b\u2523",
         {0xC9, 0xCD, 0xBB, 0xBA, 0xC8, 0xBC, 0xCE, 0xCC}},
        {"mixed weights as CP437's mixed lines", "\u250d\u2512\u2540\u257d\u2574\u2577",
         {0xD5, 0xB7, 0xD7, 0xBA, 0xC4, 0xB3}},
        {"rounded, dashed, diagonal", "\u256d\u256e\u2570\u256f\u2504\u250a\u2571\u2573",
         {0xDA, 0xBF, 0xC0, 0xD9, 0xC4, 0xB3, '/', 'X'}},
        {"eighth blocks as the nearest half or whole", "\u2581\u2582\u2585\u2586\u2587\u258e\u258a",
         {' ', 0xDC, 0xDC, 0xDB, 0xDB, 0xDD, 0xDB}},
        {"quadrants, sextants, Braille", "\u2596\u259d\u259a\U0001FB02\u28ff\u2801\u2800",
         {0xDC, 0xDF, 0xB1, 0xDF, 0xB2, 0xB0, ' '}},
        {"dashes and quotes", "\u2013\u2014\u2018\u2019\u201c\u201d\u2026", {'-', 0xC4, '\'', '\'', '"', '"', '.'}},
        {"arrows and triangles", "\u21d2\u2b05\u25b6\u25c0\u25b3\ue0b0", {0x1A, 0x1B, 0x10, 0x11, 0x1E, 0x10}},
        {"letters CP437 lacks as their base letter", "\u00c3\u0142\u0161\u1ea1\u00d8", {'A', 'l', 's', 'a', 'O'}},
        {"other styles of letters", "\uff21\u24b7\U0001D402\U0001F1E9", {'A', 'B', 'C', 'D'}},
        {"signs", "\u2713\u00d7\u2605\u2764\u25cf\u20ac", {0xFB, 'x', '*', 0x03, 0x07, 'E'}},
        {"nothing near", "a\U0001F525b\u0416c", {'a', '?', 'b', '?', 'c'}},
        {"marks that take no room are left out", "e\u0301\u2764\ufe0f\u200d!", {'e', 0x03, '!', ' '}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const endscreen::Drawing d = drawing(c.art);
        for (std::size_t i = 0; i < c.row0.size(); ++i) {
            EXPECT_EQ(int(d.at(0, int(i)).character), int(c.row0[i])) << "column " << i + 1;
        }
    }
    // Each character is listed once, in order, with how often it came.
    const endscreen::Drawing d = drawing("\u2501\u2501x\U0001F525\u2501\u0301");
    ASSERT_EQ(d.substitutions.size(), 3u);
    EXPECT_EQ(std::uint32_t(d.substitutions[0].character), 0x2501u);
    EXPECT_EQ(d.substitutions[0].count, 3);
    EXPECT_EQ(d.substitutions[0].code, 0xCD);
    EXPECT_EQ(d.substitutions[1].code, '?');
    EXPECT_TRUE(d.substitutions[2].no_cell);
}

// What terminal programs send around their art and draws nothing is passed
// over: the art is drawn as it is without it, with one warning that counts
// each kind, and --strict refuses it.
TEST(AnsiArt, EscapesThatDrawNothingArePassedOver) {
    using endscreen::PassedOver;
    // neofetch's logo, then its lines beside it, between cursor and wrap modes.
    const std::string logo =
        "\x1b[0m\x1b[31m\x1b[1m  ,--.\n\x1b[0m\x1b[31m\x1b[1m (  @ )\n\x1b[0m\x1b[31m\x1b[1m  `--'\x1b[0m\n"
        "\x1b[3A\x1b[9999999D\x1b[12C\x1b[0m\x1b[1m\x1b[32muser\x1b[0m@\x1b[1m\x1b[32mhost\x1b[0m \n"
        "\x1b[12C\x1b[0m\x1b[33m\x1b[1mOS\x1b[0m: Debian\x1b[0m \n\n\n";
    struct Case {
        const char* what;
        std::string art, plain;  // the art, and the same drawn without its escapes
        std::vector<std::pair<PassedOver, int>> kinds;
    };
    const std::vector<Case> cases = {
        {"neofetch", "\x1b[?25l\x1b[?7l" + logo + "\x1b[?25h\x1b[?7h", logo,
         {{endscreen::kCursorShown, 2}, {endscreen::kLineWrap, 2}}},
        {"titles, ended by BEL and by ST", "\x1b]0;my art\x07X\x1b]2;t\x1b\\Y", "XY", {{endscreen::kTitles, 2}}},
        {"a hyperlink around text", "\x1b]8;;https://x.org/a?b=1\x1b\\link\x1b]8;;\x1b\\", "link",
         {{endscreen::kHyperlinks, 2}}},
        {"the shell's marks", "\x1b]133;A\x07$ \x1b]7;file://host/home\x07", "$ ", {{endscreen::kShellMarks, 2}}},
        {"a title in UTF-8 art holding the glyph of BEL", "\x1b]0;\u2022 dot\x07\u2588X", "\u2588X",
         {{endscreen::kTitles, 1}}},
        {"the alternate screen, the cursor kept", "\x1b[?1049h\x1b[5;5Hx\x1b[?1049lY", "\x1b[s\x1b[5;5Hx\x1b[uY",
         {{endscreen::kAlternateScreen, 2}}},
        {"alternate screens and the cursor at once", "\x1b[?47;25h  \x1b[?1047hX", "  X",
         {{endscreen::kAlternateScreen, 2}, {endscreen::kCursorShown, 1}}},
        {"keypad modes and ASCII", "\x1b=\x1b(B\x1b)BX\x1b>", "X",
         {{endscreen::kKeyboardModes, 2}, {endscreen::kCharacterSet, 2}}},
        {"keyboard protocols", "\x1b[>4;1m\x1b[>1uX\x1b[<u\x1b[>4n", "X", {{endscreen::kKeyboardModes, 4}}},
        {"queries", "\x1b[6n\x1b[c\x1b[>0c\x1b[?u\x1b[>q\x1b[?2026$pX", "X", {{endscreen::kQueries, 6}}},
        {"cursor styles", "\x1b[2 q\x1b[?12hX\x1b[ q", "X", {{endscreen::kCursorStyle, 3}}},
        {"mouse and paste reports", "\x1b[?1000;1006;2004hX\x1b[?2004l", "X", {{endscreen::kInputReports, 4}}},
        {"ANSI.SYS's wrap, modes reset, synchronized output", "\x1b[=7l\x1b[4l\x1b[20l\x1b[?2026hX\x1b[=7h", "X",
         {{endscreen::kLineWrap, 2}, {endscreen::kOtherModes, 3}}},
        {"a line of 80 with wrap off", "\x1b[?7l" + repeat("a", 80) + "\r\nX", repeat("a", 80) + "\r\nX",
         {{endscreen::kLineWrap, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const endscreen::Conversion art = endscreen::convert(bytes_of(c.art), "test.ans", {});
        EXPECT_EQ(art.image, draw(c.plain));
        std::array<int, endscreen::kPassedOverKinds> expected{};
        for (const auto& [kind, n] : c.kinds) expected[kind] = n;
        EXPECT_EQ(drawing(c.art).passed_over, expected);
        ASSERT_EQ(art.warnings.size(), 1u);
        endscreen::ArtOptions strict;
        strict.strict = true;
        EXPECT_THROW(drawing(c.art, strict), endscreen::ScreenError);
    }
    EXPECT_EQ(endscreen::convert(bytes_of(cases[0].art), "test.ans", {}).warnings[0],
              "test.ans: 4 escape sequences that draw nothing are passed over: the cursor shown or hidden (2), line "
              "wrap turned off or on (2).");
    EXPECT_EQ(endscreen::convert(bytes_of("\x1b[?25lX"), "test.ans", {}).warnings[0],
              "test.ans: 1 escape sequence that draws nothing is passed over: the cursor shown or hidden (1).");
}

// A line wider than 80 columns is refused or cropped, unless the art was
// made to wrap at column 80: its SAUCE width says so, it has no line end at
// all, or the line fills whole rows of 80.
TEST(AnsiArt, WideArtIsCroppedOrWraps) {
    struct Case {
        const char* what;
        std::string art;
        int row, column;  // where the 'X' lands, cropped or wrapped
    };
    const std::string row80 = repeat("a", 80);
    const std::vector<Case> cases = {
        {"81 columns, cropped", repeat("a", 80) + "b\r\nX", 1, 0},
        {"wide later line", "short\n" + repeat("a", 98) + "\nX", 2, 0},
        {"cut part not drawn", repeat("a", 79) + "X" + repeat("b", 19) + "\n", 0, 79},
        {"moves reach past column 80", "\x1b[90CXY\r\n" + repeat("c", 99) + "\n", 0, 90},
        {"SAUCE width over 80", "\x1b[70CX\r\nshort" + sauce(100, false), 0, 70},
        {"wrap off: two whole rows", "\x1b[?7l" + row80 + row80 + "\r\nX", 1, 0},
        {"wrap off: SAUCE width 80", "\x1b[?7l" + repeat("a", 99) + "\r\nX" + sauce(80, false), 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_THROW(drawing(c.art), endscreen::ScreenError);
        endscreen::ArtOptions crop;
        crop.crop = true;
        const endscreen::Drawing d = drawing(c.art, crop);
        EXPECT_GT(d.width, 80);
        if (c.column < 80) {
            EXPECT_EQ(d.at(c.row, c.column).character, 'X');
        } else {
            for (const endscreen::Cell& cell : d.cells) EXPECT_NE(cell.character, 'X');
        }
    }
    const std::vector<Case> wrapping = {
        {"two whole rows, then a line end", row80 + row80 + "\r\nX", 2, 0},
        {"no line end at all", repeat("a", 99) + "X", 1, 19},
        {"SAUCE width 80", repeat("a", 99) + "X\r\nok" + sauce(80, false), 1, 19},
        {"exactly 80 then a line end", row80 + "\r\n" + row80 + "\nX", 2, 0},
    };
    for (const Case& c : wrapping) {
        SCOPED_TRACE(c.what);
        const endscreen::Drawing d = drawing(c.art);
        EXPECT_EQ(d.width, 80);
        EXPECT_EQ(d.at(c.row, c.column).character, 'X');
    }
}

// Art taller than the screen scrolls it, as on a terminal, and keeps every
// row; moves and erases work on the screen as it stands.
TEST(AnsiArt, TallArtScrollsAndKeepsItsRows) {
    std::string lines;
    for (int i = 1; i <= 30; ++i) lines += "row " + std::to_string(i) + "\r\n";
    struct Case {
        const char* what;
        std::string art;
        int rows;         // the drawing's
        int row, column;  // where the 'X' lands
    };
    const std::vector<Case> cases = {
        {"line after line", lines + "X", 31, 30, 0},
        {"wrapping past the bottom", repeat("a", 80 * 26) + "X", 27, 26, 0},
        {"position on the scrolled screen", lines + "\x1b[1;1HX", 30, 5, 0},
        {"up from the bottom", lines + "\x1b[3AX", 30, 26, 0},
        {"down stops at the bottom", lines + "\x1b[1;1H\x1b[99BX", 30, 29, 0},
        {"save and restore on the screen", lines + "\x1b[2;3H\x1b[s\x1b[25;1H\r\n\r\nab\x1b[uX", 32, 8, 2},
        {"last line end waits", repeat("r\r\n", 25) + "\x1b[1;1HX", 25, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const endscreen::Drawing d = drawing(c.art);
        EXPECT_EQ(d.rows(), c.rows);
        ASSERT_LT(c.row, d.rows());
        EXPECT_EQ(d.at(c.row, c.column).character, 'X');
    }
    // A clear after scrolling clears the screen, not the rows above it.
    const endscreen::Drawing cleared = drawing(lines + "\x1b[44m\x1b[2JX");
    EXPECT_EQ(cleared.rows(), 30);
    EXPECT_EQ(cleared.at(4, 0).character, 'r');
    EXPECT_EQ(cleared.at(5, 0).character, 'X');
    EXPECT_EQ(int(cleared.at(29, 79).attribute), int(attr(Grey, Blue)));

    EXPECT_THROW(drawing(repeat("\n", 10000) + "X"), endscreen::ScreenError);
    EXPECT_EQ(drawing(repeat("\n", 9999) + "X").rows(), 10000);
}

// Files on disk, for the whole command: its output file, messages and status.
class MkscreenTest : public testing::Test {
protected:
    void SetUp() override {
        const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
        dir_ = fs::temp_directory_path() / (std::string("endscreen_") + info->test_suite_name() + "_" + info->name() +
                                            "_" + std::to_string(std::random_device{}()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string write(const std::string& name, std::string_view content) {
        std::string path = (dir_ / name).string();
        std::ofstream(path, std::ios::binary).write(content.data(), std::streamsize(content.size()));
        return path;
    }

    struct Result {
        int status;
        std::string out;
        std::string err;
    };

    Result run(const std::vector<std::string>& args) {
        std::ostringstream out;
        std::ostringstream err;
        int status = endscreen::run_mkscreen(args, out, err);
        return {status, out.str(), err.str()};
    }

    static std::string read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    std::vector<std::string> files_in_dir() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
        return names;
    }

    fs::path dir_;
};

// A raw image whose cells are all different, with no blink bit.
std::string raw_pattern() {
    std::string image(endscreen::kImageBytes, '\0');
    for (std::size_t i = 0; i < image.size(); i += 2) {
        image[i] = char(i / 2 * 7 % 256);
        image[i + 1] = char(i / 2 % 128);
    }
    return image;
}

TEST_F(MkscreenTest, RawImagePassesThroughUnchanged) {
    const std::string image = raw_pattern();
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"cells.bin"}, {"CELLS.BIN"}, {"--raw", "cells.dat"}}) {
        const std::string& name = args.back();
        SCOPED_TRACE(name);
        std::string input = write(name, image);
        std::string output = (dir_ / "out.bin").string();
        std::vector<std::string> command(args.begin(), args.end() - 1);
        command.push_back(input);
        command.push_back(output);
        Result r = run(command);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(read(output), image);
        EXPECT_EQ(files_in_dir().size(), 2u);
        fs::remove(output);
        fs::remove(input);
    }
}

// Attribute bit 7 in a cell image is a bright background, as art editors'
// .bin files mean it, shown as the nearest the screen has.
TEST_F(MkscreenTest, RawBrightBackgroundsBecomeTheNearest) {
    std::string image = raw_pattern();
    const struct {
        int cell;
        std::uint8_t character, in;
        std::uint8_t shown, out;
    } cells[] = {
        {0, 'a', 0x9F, 'a', attr(Grey | Bright, Blue)},     // white on bright blue: blue
        {1, 'b', 0xC4, 'b', attr(Red | Bright, Red)},       // red on bright red: the ink would vanish
        {2, ' ', 0xCC, 0xDB, attr(Red | Bright, Red)},      // a blank: a full block of the colour
        {3, 0xDF, 0xE1, 0xDC, attr(Brown | Bright, Blue)},  // blue upper half on yellow: yellow lower half
        {1999, 'z', 0xF0, 'z', attr(Black, Grey)},
    };
    for (const auto& c : cells) {
        image[std::size_t(c.cell) * 2] = char(c.character);
        image[std::size_t(c.cell) * 2 + 1] = char(c.in);
    }
    std::string input = write("cells.bin", image);
    std::string output = (dir_ / "out.bin").string();
    Result r = run({input, output});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.rfind("mkscreen: warning: " + input + ": 3 cells are drawn in colours the end screen can show", 0),
              0u)
        << r.err;
    std::string expected = image;
    for (const auto& c : cells) {
        expected[std::size_t(c.cell) * 2] = char(c.shown);
        expected[std::size_t(c.cell) * 2 + 1] = char(c.out);
    }
    EXPECT_EQ(read(output), expected);
}

TEST_F(MkscreenTest, AnsiArtIsWrittenAsTheCellImage) {
    const std::string art = "\x1b[1;33;41mCopper\x1b[0m Wren\r\n\x1b[12;40H\xdb\xdb";
    std::string input = write("art.ans", art);
    std::string output = (dir_ / "screen.bin").string();
    Result r = run({input, output});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    ScreenImage expected = draw(art);
    EXPECT_EQ(read(output), std::string(expected.begin(), expected.end()));
    EXPECT_EQ(files_in_dir().size(), 2u);
}

TEST_F(MkscreenTest, BadInputsStopWithThePlaceAndWriteNothing) {
    std::string blink_cell = raw_pattern();
    blink_cell[endscreen::cell_offset(2, 6) + 1] = char(0x8F);  // row 3, column 7
    std::string lines;
    for (int i = 1; i <= 30; ++i) lines += "row " + std::to_string(i) + "\r\n";
    struct Case {
        const char* what;
        std::string name;
        std::string content;
        std::vector<std::string> options;
        std::vector<std::string> expected;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {"unknown final byte", "esc.ans", "ok\r\nab\x1b[3q", {}, {"line 2, column 3:", "unknown escape sequence ESC[3q"}},
        {"ESC without bracket", "esc.ans", "\r\n\r\n  \x1b" "c", {},
         {"line 3, column 3:", "unknown escape sequence ESC c"}},
        {"a private mode that changes the drawing", "esc.ans", "\x1b[?5h", {},
         {"line 1, column 1:", "unknown escape sequence ESC[?5h."}},
        {"one mode of several unknown", "esc.ans", "\x1b[?25;3l", {}, {"unknown escape sequence ESC[?25;3l."}},
        {"insert mode", "esc.ans", "ab\x1b[4h", {}, {"line 1, column 3:", "unknown escape sequence ESC[4h."}},
        {"a mode without its number", "esc.ans", "\x1b[?h", {}, {"unknown escape sequence ESC[?h."}},
        {"the alternate screen over a drawing", "esc.ans", "ab\r\n\x1b[?1049h", {},
         {"line 2, column 1:", "ESC[?1049h switches to the alternate screen, which would hide what is drawn"}},
        {"DEC's line drawing characters", "esc.ans", "\x1b(0lqk", {}, {"unknown escape sequence ESC (0."}},
        {"the terminal's colours set", "esc.ans", "\x1b]4;1;rgb:ff/00/00\x07", {},
         {"unknown escape sequence ESC]4;1;rgb:ff/00/00<07h>."}},
        {"a title without its number", "esc.ans", "\x1b];t\x07", {}, {"unknown escape sequence ESC];t<07h>."}},
        {"a title never ended", "esc.ans", "\x1b]0;title\r\nart", {},
         {"malformed escape sequence ESC]0;title: byte 0Dh cannot be part of it; BEL or ESC\\ ends it."}},
        {"a title cut off", "esc.ans", "\x1b]2;" + repeat("long ", 20), {},
         {"the art ends inside the escape sequence ESC]2;long long long long long ..."}},
        {"a stray ESC in a title", "esc.ans", "\x1b]0;a\x1b[mb\x07", {}, {"byte 1Bh cannot be part of it"}},
        {"strict: the cursor hidden", "esc.ans", "\r\n \x1b[?25lX", {"--strict"},
         {"line 2, column 2:",
          "ESC[?25l draws nothing (the cursor shown or hidden); without --strict it is passed over."}},
        {"strict: a title", "esc.ans", "\x1b]0;x\x07", {"--strict"}, {"ESC]0;x<07h> draws nothing (window titles)"}},
        {"wrap off, a wide line", "wide.ans", "\x1b[?7l" + repeat("x", 100) + "\r\n", {},
         {"line 1 is 100 columns wide with line wrap turned off; the end screen has 80."}},
        {"too many parameters", "esc.ans", "abc\x1b[1;2;3H", {},
         {"line 1, column 4:", "malformed escape sequence ESC[1;2;3H"}},
        {"control byte inside", "esc.ans", "\x1b[12\r\n", {},
         {"line 1, column 1:", "malformed escape sequence ESC[12: byte 0Dh"}},
        {"cut off by the end", "esc.ans", "abc\x1b[12", {}, {"line 1, column 4:", "ESC[12"}},
        {"unknown colour setting", "esc.ans", "\x1b[4m", {}, {"line 1, column 1:", "ESC[4m"}},
        {"256 colours without the colour", "esc.ans", "ab\x1b[1;38;5m", {},
         {"line 1, column 3:", "malformed escape sequence ESC[1;38;5m: 38 takes 5;n"}},
        {"wide line", "wide.ans", "ok\n" + repeat("x", 95) + "\n" + repeat("y", 90) + "\n", {},
         {"line 2 is 95 columns wide; the end screen has 80.", "--crop (LOADER_END_SCREEN_CROP=ON"}},
        {"wide line after whole rows", "wide.ans", repeat("x", 160) + "\r\n" + repeat("y", 170) + "\r\n", {},
         {"line 2 is 170 columns wide;"}},
        {"wide by SAUCE", "wide.ans", "ok" + sauce(132, false), {},
         {"its SAUCE record gives the art 132 columns; the end screen has 80."}},
        {"rows past the end", "tall.ans", lines, {"--rows", "31"},
         {"the art has 30 rows with anything on them, so it cannot start at row 31"}},
        {"rows of blank art", "blank.ans", "\x1b[2J", {"--rows=2"}, {"the art has 0 rows", "start at row 2"}},
        {"strict: blink", "blink.ans", "line 1\r\n  \x1b[0;5;33mX", {"--strict"},
         {"line 2, column 3:", "blinking text (ESC[0;5;33m) is not allowed"}},
        {"strict: bright background", "blink.ans", "\x1b[105mX", {"--strict"},
         {"line 1, column 1:", "ESC[105m", "bit 7"}},
        {"strict: iCE colours", "ice.ans", "\x1b[5;41mX" + sauce(80, true), {"--strict"},
         {"line 1, column 1:", "bright background (ESC[5;41m, with the SAUCE record's iCE colours)"}},
        {"strict: 256 colours", "esc.ans", "\x1b[38;5;100mX", {"--strict"},
         {"line 1, column 1:", "unsupported colour setting 38 in ESC[38;5;100m"}},
        {"strict: blink bit in a raw cell", "cells.bin", blink_cell, {"--strict"}, {"row 3, column 7:", "8Fh", "bit 7"}},
        {"strict: UTF-8 character CP437 lacks", "snow.ans", "\u2588\u2588\r\n \x1b[1m\u2603 \u2588", {"--strict"},
         {"line 2, column 6:", "U+2603 (\u2603) is not in CP437"}},
        {"strict: after the glyph of a line feed", "glyph.ans", "\u25d9 \x1b[5mx", {"--strict"},
         {"line 1, column 3:", "blinking text"}},
        {"raw image too short", "short.bin", std::string(3999, ' '), {}, {"3999 bytes", "exactly 4000 bytes"}},
        {"forced raw too long", "long.dat", std::string(4001, ' '), {"--raw"}, {"4001 bytes", "exactly 4000 bytes"}},
        {"UTF-8 art with a stray byte", "stray.ans", "\u2588\u2588\r\nok \xdb", {"--utf8"},
         {"line 2, column 4:", "byte DBh is not UTF-8"}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string input = write(c.name, c.content);
        std::string output = (dir_ / "out.bin").string();
        std::vector<std::string> args = c.options;
        args.push_back(input);
        args.push_back(output);
        Result r = run(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err.rfind("mkscreen: " + input + ": ", 0), 0u) << r.err;
        for (const std::string& part : c.expected) EXPECT_NE(r.err.find(part), std::string::npos) << r.err;
        EXPECT_EQ(files_in_dir(), std::vector<std::string>{c.name});
        fs::remove(input);
    }
}

// A picture given as art is named as one; text that starts as some of them
// do, and a cell image whatever its first bytes, is art.
TEST_F(MkscreenTest, PicturesGivenAsArtAreNamed) {
    const struct {
        const char* name;
        std::string content;
        const char* kind;
    } pictures[] = {
        {"my \"photo\" $1 (1).jpg.ans", std::string("\xFF\xD8\xFF\xE0\0\x10JFIF", 10), "JPEG"},
        {"-it's a logo.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), "PNG"},
        {"anim.gif", std::string("GIF89a\x10\0\x10\0", 10), "GIF"},
        {"old.bmp", std::string("BM\x46\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0", 18), "BMP"},
        {"scan.tif", std::string("II*\0\x08\0\0\0", 8), "TIFF"},
        {"web.webp", std::string("RIFF\x24\0\0\0WEBPVP8 ", 16), "WebP"},
        {"draw.svg", "\xEF\xBB\xBF\n  <?xml version=\"1.0\"?>\n<svg width=\"4\" height=\"4\"/>", "SVG"},
        {"photo.bin", "\xFF\xD8\xFF\xE0", "JPEG"},
    };
    for (const auto& c : pictures) {
        SCOPED_TRACE(c.name);
        const std::string input = write(c.name, c.content);
        Result r = run({input, (dir_ / "out.bin").string()});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "mkscreen: " + input + ": this is a " + c.kind +
                             " picture, and the end screen's art must be ANSI art or a .bin cell image (80 x 25 text "
                             "cells); a picture goes to LOADER_PICTURE (mkloader --picture).\n");
        EXPECT_FALSE(fs::exists(dir_ / "out.bin"));
        fs::remove(input);
    }
    std::string cells = raw_pattern();
    cells.replace(0, 4, "\xFF\xD8\xFF\x0F");
    for (const auto& [name, art] : {std::pair<std::string, std::string>{"bmx.ans", "BMX rules\r\n"},
                                    {"markup.ans", "<b>bold</b>\r\n"},
                                    {"cells.bin", cells}}) {
        SCOPED_TRACE(name);
        Result r = run({write(name, art), (dir_ / "out.bin").string()});
        EXPECT_EQ(r.status, 0) << r.err;
    }
}

// The end screen shows 23 rows: the art's first ones, or those --rows
// picks; visible content in any other row is a warning that names them.
TEST_F(MkscreenTest, RowsThatNeverShowAreNamed) {
    std::string lines25, lines30;
    for (int i = 1; i <= 30; ++i) (i <= 25 ? lines25 : lines30) += "row " + std::to_string(i) + "\r\n";
    lines30 = lines25 + lines30;
    std::string raw = raw_pattern();
    struct Case {
        const char* what;
        std::string name;
        std::string art;
        std::vector<std::string> options;
        std::string warning;  // empty: none expected
        std::string top;      // how the image's first row starts
        std::string shown;    // the art's rows shown
    };
    // clang-format off
    const std::vector<Case> cases = {
        {"text on row 24", "art.ans", "\x1b[24;1Hhello", {}, "row 24 has visible content", "", "1-23"},
        {"background on row 25", "art.ans", "\x1b[25;80H\x1b[44m ", {}, "row 25 has visible content", "", "1-23"},
        {"both rows", "art.ans", "\x1b[24;5H\xdb\x1b[25;5H\xb0", {}, "rows 24 and 25 have visible content", "",
         "1-23"},
        {"row 23 is shown", "art.ans", "\x1b[23;1Hbottom line", {}, "", "", ""},
        {"spaces on black", "art.ans", "\x1b[24;1H        \x1b[K", {}, "", "", ""},
        {"black ink on black", "art.ans", "\x1b[25;1H\x1b[30m\xdb\xdb", {}, "", "", ""},
        {"taller art", "tall.ans", lines30, {}, "rows 24-30 have visible content", "row 1 ", "1-23"},
        {"the last 23 rows", "tall.ans", lines30, {"--rows", "8"}, "rows 1-7 have visible content", "row 8 ",
         "8-30"},
        {"rows cut at both ends", "tall.ans", lines30, {"--rows", "5"}, "rows 1-4 and 28-30 have visible content",
         "row 5 ", "5-27"},
        {"80 x 25 art from row 3", "art.ans", lines25, {"--rows=3"}, "rows 1 and 2 have visible content",
         "row 3 ", "3-25"},
        {"the last row alone", "tall.ans", lines30, {"--rows", "30"}, "rows 1-29 have visible content", "row 30",
         "30-52"},
        {"raw image from row 2", "cells.bin", raw, {"--rows", "2"}, "rows 1 and 25 have visible content",
         std::string{raw[160], raw[162], raw[164]}, "2-24"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string input = write(c.name, c.art);
        std::string output = (dir_ / "out.bin").string();
        std::vector<std::string> args = c.options;
        args.push_back(input);
        args.push_back(output);
        Result r = run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        const std::string image = read(output);
        ASSERT_EQ(image.size(), endscreen::kImageBytes);
        std::string top;
        for (std::size_t i = 0; i < c.top.size(); ++i) top += image[i * 2];
        EXPECT_EQ(top, c.top);
        if (c.warning.empty()) {
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_EQ(r.err.rfind("mkscreen: warning: " + input + ": " + c.warning, 0), 0u) << r.err;
            EXPECT_NE(r.err.find("after the reveal the art's rows " + c.shown +
                                 " stand on screen rows 3-25, under "
                                 "two blank rows, and no others are seen; --rows FIRST (LOADER_END_SCREEN_ROWS in "
                                 "the build) chooses the first row shown.\n"),
                      std::string::npos)
                << r.err;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        }
        fs::remove(output);
        fs::remove(input);
    }
}

// Each kind of change gives one warning line, with how many cells or
// characters it touched and the first few characters by name.
TEST_F(MkscreenTest, ChangesAreOneWarningEach) {
    const std::string art =
        "\x1b[101mhi\x1b[0;5mab\x1b[0m  \x1b[5m  \x1b[0;38;5;100mc\x1b[m\r\n"
        "\u2501\u2501\u2501\u256d\u2014\u201c\U0001F525\U0001F525\u2192\u2026\u0301\u0416";
    std::string input = write("art.ans", art);
    std::string output = (dir_ / "out.bin").string();
    Result r = run({input, output});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string prefix = "mkscreen: warning: " + input + ": ";
    EXPECT_EQ(r.err, prefix +
                         "5 cells are drawn in colours the end screen can show, which keeps attribute bit 7 off for "
                         "blink: bright backgrounds take their base colour (ink that would vanish into one takes its "
                         "bright colour); blinking text stands still; 256-colour and RGB colours become the nearest "
                         "of the 16.\n" +
                         prefix +
                         "11 characters are not in CP437, the PC's character set, and drawn as the nearest it "
                         "has: U+2501 (\u2501) as \u2550, U+256D (\u256d) as \u250c, U+2014 (\u2014) as \u2500, "
                         "U+201C (\u201c) as \", U+1F525 (\U0001F525) as ?, and 3 others; 3 have no look-alike "
                         "and became ?.\n");

    endscreen::ScreenOptions strict;
    strict.art.strict = true;
    EXPECT_THROW(endscreen::convert(bytes_of(art), "art.ans", strict), endscreen::ScreenError);
}

// Names are data: spaces, quotes, shell characters and a leading '-' after
// "--" reach the files as they are.
TEST_F(MkscreenTest, AwkwardFileNames) {
    for (const std::string name :
         {"my art.ans", "it's \"art\".ans", "a&b;c|d.ans", "(1) $HOME `x`.ans", "-x.ans", "--strict.ans", "*?.bin"}) {
        SCOPED_TRACE(name);
        const bool raw = name.ends_with(".bin");
        write(name, raw ? raw_pattern() : "\x1b[101mhello");
        const std::string output = "-" + name + ".out";
        const fs::path before = fs::current_path();
        fs::current_path(dir_);
        Result r = run({"--", name, output});
        Result preview = run({"--preview", "--strict", "--", name});
        fs::current_path(before);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(read((dir_ / output).string()).size(), endscreen::kImageBytes);
        if (!raw) {
            EXPECT_EQ(r.err.rfind("mkscreen: warning: " + name + ": 5 cells", 0), 0u) << r.err;
            EXPECT_EQ(preview.status, 1);
            EXPECT_EQ(preview.err.rfind("mkscreen: " + name + ": line 1, column 1: bright background", 0), 0u)
                << preview.err;
        }
        fs::remove(dir_ / name);
        fs::remove(dir_ / output);
    }
}

TEST_F(MkscreenTest, UsageErrors) {
    std::string input = write("art.ans", "hi");
    for (const std::vector<std::string>& args : {std::vector<std::string>{},
                                                 {input},
                                                 {input, "a.bin", "b.bin"},
                                                 {"--preview"},
                                                 {"--preview", input, "extra"},
                                                 {"--colour", input, "a.bin"},
                                                 {input, "a.bin", "--rows"},
                                                 {"--rows", "0", input, "a.bin"},
                                                 {"--rows", "x", input, "a.bin"},
                                                 {"--rows=", input, "a.bin"},
                                                 {"--rows", "-3", input, "a.bin"}}) {
        SCOPED_TRACE(testing::PrintToString(args));
        Result r = run(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("usage: mkscreen"), std::string::npos);
        EXPECT_EQ(files_in_dir().size(), 1u);
    }
    Result missing = run({(dir_ / "none.ans").string(), (dir_ / "out.bin").string()});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("none.ans: cannot be read"), std::string::npos) << missing.err;
}

TEST_F(MkscreenTest, OutputsAreWrittenWholeUnderUniqueNames) {
    const std::string art = "\u2588 ok";
    std::string input = write("art.ans", art);
    // A file named like a fixed temporary belongs to someone else (another
    // build writing the same output, say) and is left alone.
    std::string other = write("screen.bin.tmp", "another build's half");
    Result r = run({input, (dir_ / "screen.bin").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read((dir_ / "screen.bin").string()).size(), endscreen::kImageBytes);
    EXPECT_EQ(read(other), "another build's half");
    EXPECT_EQ(files_in_dir().size(), 3u);

    struct Case {
        const char* what;
        std::string output;
        std::string says;
    };
    const std::vector<Case> cases = {
        {"the input itself", (dir_ / "." / "art.ans").string(),
         ": this is also the input; writing it would destroy the input"},
        {"a missing directory", (dir_ / "none" / "screen.bin").string(),
         ": cannot create a file in its directory (No such file or directory)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Result refused = run({input, c.output});
        EXPECT_EQ(refused.status, 1);
        EXPECT_EQ(refused.err.rfind("mkscreen: " + c.output + c.says, 0), 0u) << refused.err;
        EXPECT_TRUE(read(input) == art);
        EXPECT_EQ(files_in_dir().size(), 3u);
    }
}

// The preview is UTF-8 art itself: read back, it gives the image again.
TEST(Preview, ReadsBackAsTheSameImage) {
    ScreenImage image{};
    for (std::size_t cell = 0; cell < image.size() / 2; ++cell) {
        image[cell * 2] = std::uint8_t(1 + cell * 7 % 255);  // every code but 0, drawn as a space too
        image[cell * 2 + 1] = std::uint8_t(cell * 3 % 128);
    }
    EXPECT_EQ(draw(endscreen::preview(image)), image);
}

TEST_F(MkscreenTest, PreviewPrintsAndWritesNothing) {
    std::string input = write("art.ans", "\x1b[1;33m\xdb\xdc\x1b[0m ok");
    Result r = run({"--preview", input});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\xe2\x96\x88\xe2\x96\x84"), std::string::npos);  // U+2588 U+2584
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), endscreen::kRows);
    EXPECT_EQ(files_in_dir().size(), 1u);
}

TEST(Preview, Cp437GlyphsAsUnicode) {
    struct Case {
        std::uint8_t code;
        char32_t expected;
    };
    const std::vector<Case> cases = {
        {0xDB, U'\u2588'}, {0xDC, U'\u2584'}, {0xDF, U'\u2580'}, {0xDD, U'\u258C'}, {0xDE, U'\u2590'},
        {0xB0, U'\u2591'}, {0xB1, U'\u2592'}, {0xB2, U'\u2593'}, {0xC9, U'\u2554'}, {0xC4, U'\u2500'},
        {0x01, U'\u263A'}, {0x1A, U'\u2192'}, {0x7F, U'\u2302'}, {0x80, U'\u00C7'}, {0x81, U'\u00FC'},
        {0xE1, U'\u00DF'}, {0xE3, U'\u03C0'}, {0xFE, U'\u25A0'}, {'A', U'A'},       {'~', U'~'},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(std::uint32_t(endscreen::cp437_to_unicode(c.code)), std::uint32_t(c.expected))
            << "code " << int(c.code);
    }
}

// The preview is itself ANSI art: drawn again it must give the same image,
// which ties its colour numbers to the converter's.
TEST(Preview, DrawsBackToTheSameImage) {
    ScreenImage image{};
    for (std::size_t cell = 0; cell < image.size() / 2; ++cell) {
        image[cell * 2] = std::uint8_t(0x21 + cell * 5 % 94);  // printable ASCII reads back as itself
        image[cell * 2 + 1] = std::uint8_t(cell * 3 % 128);
    }
    std::string text = endscreen::preview(image);
    EXPECT_EQ(draw(text), image);
}

TEST_F(MkscreenTest, DefaultArtConvertsWithABlankBottomAndNoBlink) {
    std::string output = (dir_ / "endscreen.bin").string();
    Result r = run({ENDSCREEN_DEFAULT_ART, output});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::string bytes = read(output);
    ASSERT_EQ(bytes.size(), endscreen::kImageBytes);
    ScreenImage image{};
    std::copy(bytes.begin(), bytes.end(), image.begin());
    for (int r = 22; r < endscreen::kRows; ++r) {
        for (int c = 0; c < endscreen::kColumns; ++c) {
            EXPECT_TRUE(is_blank(image, r, c)) << "row " << r << ", column " << c;
        }
    }
    int blocks = 0;
    for (std::size_t i = 0; i < image.size(); i += 2) {
        EXPECT_EQ(image[i + 1] & endscreen::kBlinkBit, 0) << "cell " << i / 2;
        if (image[i] == 0xDB) ++blocks;
    }
    EXPECT_GT(blocks, 0) << "the art should be drawn in blocks";
}

}  // namespace
