// cp437.h - the PC's character set as Unicode and back, UTF-8 out, and
// the nearest CP437 look-alike of a character it lacks.
//
// Text memory and ANSI art hold CP437 codes; terminals, font tables and
// today's editors speak Unicode.  Codes 00h-1Fh and 7Fh are the VGA font's
// pictures, not controls.  Header only; no dependencies.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <bit>
#include <iterator>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace cp437 {

inline constexpr std::array<char32_t, 256> kToUnicode = [] {
    std::array<char32_t, 256> t{};
    constexpr char32_t low[32] = {0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
                                  0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
                                  0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
                                  0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};
    constexpr char32_t high[128] = {
        0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
        0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
        0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
        0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
        0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
        0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
        0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
        0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
        0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
        0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};
    for (int i = 0; i < 32; ++i) t[i] = low[i];
    for (int i = 32; i < 127; ++i) t[i] = char32_t(i);
    t[127] = 0x2302;
    for (int i = 0; i < 128; ++i) t[128 + i] = high[i];
    return t;
}();

inline char32_t to_unicode(uint8_t code) { return kToUnicode[code]; }

// The code drawn as `c`, if CP437 has it.  Code 0 (drawn as a space too) is
// never the answer: a space is 20h.
inline std::optional<uint8_t> from_unicode(char32_t c) {
    for (int code = 1; code < 256; ++code)
        if (kToUnicode[code] == c) return uint8_t(code);
    return std::nullopt;
}

// How a Unicode character comes out in CP437.
enum class Match {
    exact,       // CP437 has it
    look_alike,  // CP437 lacks it; the code looks like it
    none,        // nothing in CP437 looks like it; the code is '?'
    no_cell,     // it takes no room on a terminal (a combining mark, a
                 // joiner, a variation selector), so it is left out
};

struct Nearest {
    uint8_t code;
    Match match;
};

namespace detail {

// Each box-drawing character U+2500-U+257F as the weights of its four arms,
// up, down, left and right: 0 none, 1 light (single), 2 heavy or double;
// "----" for the diagonals.  Taken from the characters' Unicode names.
inline constexpr std::string_view kBoxArms =
    "0011 0022 1100 2200 0011 0022 1100 2200 "   // 2500
    "0011 0022 1100 2200 0101 0102 0201 0202 "   // 2508
    "0110 0120 0210 0220 1001 1002 2001 2002 "   // 2510
    "1010 1020 2010 2020 1101 1102 2101 1201 "   // 2518
    "2201 2102 1202 2202 1110 1120 2110 1210 "   // 2520
    "2210 2120 1220 2220 0111 0121 0112 0122 "   // 2528
    "0211 0221 0212 0222 1011 1021 1012 1022 "   // 2530
    "2011 2021 2012 2022 1111 1121 1112 1122 "   // 2538
    "2111 1211 2211 2121 2112 1221 1212 2122 "   // 2540
    "1222 2221 2212 2222 0011 0022 1100 2200 "   // 2548
    "0022 2200 0102 0201 0202 0120 0210 0220 "   // 2550
    "1002 2001 2002 1020 2010 2020 1102 2201 "   // 2558
    "2202 1120 2210 2220 0122 0211 0222 1022 "   // 2560
    "2011 2022 1122 2211 2222 0101 0110 1010 "   // 2568
    "1001 ---- ---- ---- 0010 1000 0001 0100 "   // 2570
    "0020 2000 0002 0200 0012 1200 0021 2100 ";  // 2578
static_assert(kBoxArms.size() == 128 * 5);

inline std::string_view box_arms(char32_t c) { return kBoxArms.substr((c - 0x2500) * 5, 4); }

// CP437 draws light lines single and heavy ones double; it has every corner,
// tee and cross with one weight across and one up and down.  So each axis
// takes its heavier arm, and a half line becomes the whole line.
inline uint8_t box_look_alike(char32_t c) {
    std::string_view arms = box_arms(c);
    if (arms[0] == '-') return c == 0x2571 ? '/' : c == 0x2572 ? '\\' : 'X';
    char up = arms[0], down = arms[1], left = arms[2], right = arms[3];
    char vertical = std::max(up, down), horizontal = std::max(left, right);
    if (horizontal == '0') up = down = vertical;
    if (vertical == '0') left = right = horizontal;
    auto weight = [](char arm, char axis) { return arm == '0' ? '0' : axis; };
    const char want[4] = {weight(up, vertical), weight(down, vertical), weight(left, horizontal),
                          weight(right, horizontal)};
    for (int code = 0xB3; code <= 0xDA; ++code) {
        char32_t u = kToUnicode[code];
        if (u >= 0x2500 && u < 0x2580 && box_arms(u) == std::string_view(want, 4)) return uint8_t(code);
    }
    return '?';
}

// Block elements and sextants by the CP437 block or shade nearest in ink
// (the sum of the differences over the cell): T upper half, B lower half,
// L left half, R right half, F full block, M medium shade, space blank.
inline constexpr std::string_view kBlocks = "T BBBBFFFFFLLLL R     BBTFMFFTMF";  // U+2580-U+259F
inline constexpr std::string_view kSextants =                                    // U+1FB00-U+1FB3B
    "  T LTT TRT TTT L TLLLBLRFBLFF  RTBLRFRRRBFRFBBBFBLFFBFRFBFF";
static_assert(kBlocks.size() == 32 && kSextants.size() == 60);

inline uint8_t block_code(char letter) {
    switch (letter) {
    case 'T': return 0xDF;
    case 'B': return 0xDC;
    case 'L': return 0xDD;
    case 'R': return 0xDE;
    case 'F': return 0xDB;
    case 'M': return 0xB1;
    default: return ' ';
    }
}

// Latin letters CP437 lacks as their base letter, '.' where there is none:
// U+00C0-U+024F and U+1E00-U+1EFF.
inline constexpr std::string_view kLatin =
    "AAAA....E.EEIIIID.OOOO..OUUU.YP....a............d....o..o....yp."  // 00C0
    "AaAaAaCcCcCcCcDdDdEeEeEeEeEeGgGgGgGgHhHhIiIiIiIiIi..JjKkkLlLlLl."  // 0100
    ".LlNnNnNn.NnOoOoOoOoRrRrRrSsSsSsSsTtTtTtUuUuUuUuUuUuWwYyYZzZzZzf"  // 0140
    "bB........D...EE.......I..l....OOo.............Uu....Zz........."  // 0180
    ".............AaIiOoUuUuUuUuUueAaAa....GgKkOoOo..j...Gg..NnAa...."  // 01C0
    "AaAaEeEeIiIiOoOoRrRrUuUuSsTt..Hh......AaEeOoOoOoOoYy...j..ACcLT."  // 0200
    "....U.Ee....RrYy";                                                 // 0240
inline constexpr std::string_view kLatinExtendedAdditional =
    "AaBbBbBbCcDdDdDdDdDdEeEeEeEeEeFfGgHhHhHhHhHhIiIiKkKkKkLlLlLlLlMm"   // 1E00
    "MmMmNnNnNnNnOoOoOoOoPpPpRrRrRrRrSsSsSsSsSsTtTtTtTtUuUuUuUuUuVvVv"   // 1E40
    "WwWwWwWwWwXxXxYyZzZzZzhtwy.s....AaAaAaAaAaAaAaAaAaAaAaAaEeEeEeEe"   // 1E80
    "EeEeEeEeIiIiOoOoOoOoOoOoOoOoOoOoOoOoUuUuUuUuUuUuUuYyYyYyYy......";  // 1EC0
static_assert(kLatin.size() == 0x250 - 0xC0 && kLatinExtendedAdditional.size() == 0x100);

struct Range {
    char32_t first, last;
    uint8_t code;
};

// Single characters and runs that share a look-alike.
// clang-format off
inline constexpr Range kLookAlikes[] = {
    // spaces of other widths, and the no-break ones
    {0x2000, 0x200A, ' '}, {0x205F, 0x205F, ' '}, {0x3000, 0x3000, ' '}, {0x202F, 0x202F, 0xFF},
    // dashes and hyphens; the long ones as the box line, which fills the cell
    {0x00AD, 0x00AD, '-'}, {0x2010, 0x2013, '-'}, {0x2043, 0x2043, '-'}, {0x2212, 0x2212, '-'},
    {0xFE58, 0xFE58, '-'}, {0xFE63, 0xFE63, '-'}, {0x2014, 0x2015, 0xC4}, {0x2E3A, 0x2E3B, 0xC4},
    {0x23AF, 0x23AF, 0xC4}, {0x23E4, 0x23E4, 0xC4},
    // quotes, primes, accents on their own
    {0x2018, 0x201B, '\''}, {0x2032, 0x2032, '\''}, {0x2035, 0x2035, '\''}, {0x02B9, 0x02B9, '\''},
    {0x02BC, 0x02BC, '\''}, {0x02C8, 0x02C8, '\''}, {0x00B4, 0x00B4, '\''}, {0x201C, 0x201F, '"'},
    {0x2033, 0x2033, '"'}, {0x2036, 0x2036, '"'}, {0x02BA, 0x02BA, '"'}, {0x00A8, 0x00A8, '"'},
    {0x3003, 0x3003, '"'}, {0x2039, 0x2039, '<'}, {0x203A, 0x203A, '>'}, {0x02C6, 0x02C6, '^'},
    {0x02DC, 0x02DC, '~'}, {0x2053, 0x2053, '~'}, {0x223C, 0x223C, '~'}, {0x00B8, 0x00B8, ','},
    {0x00AF, 0x00AF, '-'},
    // punctuation and signs
    {0x2024, 0x2026, '.'}, {0x2027, 0x2027, 0xFA}, {0x22C5, 0x22C5, 0xFA}, {0x2030, 0x2031, '%'},
    {0x2020, 0x2021, '+'}, {0x2044, 0x2044, '/'}, {0x2215, 0x2215, '/'}, {0x2216, 0x2216, '\\'},
    {0x2217, 0x2217, '*'}, {0x2223, 0x2223, '|'}, {0x2225, 0x2225, 0xBA}, {0x2236, 0x2236, ':'},
    {0x00D7, 0x00D7, 'x'}, {0x2715, 0x2718, 'x'}, {0x2713, 0x2714, 0xFB}, {0x00A9, 0x00A9, 'C'},
    {0x00AE, 0x00AE, 'R'}, {0x20AC, 0x20AC, 'E'}, {0x00B9, 0x00B9, '1'}, {0x00B3, 0x00B3, '3'},
    {0x2070, 0x2070, '0'}, {0x2080, 0x2080, '0'}, {0x2122, 0x2122, 'T'}, {0x00A6, 0x00A6, '|'},
    {0x00BE, 0x00BE, '3'}, {0x00A4, 0x00A4, 0x0F},
    // mathematics
    {0x2213, 0x2213, 0xF1}, {0x2266, 0x2266, 0xF3}, {0x2A7D, 0x2A7D, 0xF3}, {0x2267, 0x2267, 0xF2},
    {0x2A7E, 0x2A7E, 0xF2}, {0x226A, 0x226A, 0xAE}, {0x226B, 0x226B, 0xAF}, {0x2243, 0x2243, 0xF7},
    {0x2245, 0x2245, 0xF7}, {0x2205, 0x2205, 0xED}, {0x2208, 0x2208, 0xEE}, {0x2211, 0x2211, 0xE4},
    {0x2126, 0x2126, 0xEA}, {0x03BC, 0x03BC, 0xE6}, {0x03B2, 0x03B2, 0xE1}, {0x03B8, 0x03B8, 0xE9},
    {0x03D5, 0x03D5, 0xED},
    // arrows
    {0x21D0, 0x21D0, 0x1B}, {0x21D1, 0x21D1, 0x18}, {0x21D2, 0x21D2, 0x1A}, {0x21D3, 0x21D3, 0x19},
    {0x21D4, 0x21D4, 0x1D}, {0x21D5, 0x21D5, 0x12}, {0x2196, 0x2196, '\\'}, {0x2197, 0x2197, '/'},
    {0x2198, 0x2198, '\\'}, {0x2199, 0x2199, '/'}, {0x21A4, 0x21A4, 0x1B}, {0x21A6, 0x21A6, 0x1A},
    {0x21A9, 0x21A9, 0x1B}, {0x21AA, 0x21AA, 0x1A}, {0x21E6, 0x21E6, 0x1B}, {0x21E7, 0x21E7, 0x18},
    {0x21E8, 0x21E8, 0x1A}, {0x21E9, 0x21E9, 0x19}, {0x2794, 0x27AF, 0x1A}, {0x27B1, 0x27BE, 0x1A},
    {0x27F5, 0x27F5, 0x1B}, {0x27F6, 0x27F6, 0x1A}, {0x27F7, 0x27F7, 0x1D}, {0x2B05, 0x2B05, 0x1B},
    {0x2B06, 0x2B06, 0x18}, {0x2B07, 0x2B07, 0x19},
    // triangles, and the powerline separators of terminal prompts
    {0x25B6, 0x25B9, 0x10}, {0x25BB, 0x25BB, 0x10}, {0x25C0, 0x25C3, 0x11}, {0x25C5, 0x25C5, 0x11},
    {0x25B3, 0x25B5, 0x1E}, {0x25BD, 0x25BF, 0x1F}, {0x25E2, 0x25E3, 0xDC}, {0x25E4, 0x25E5, 0xDF},
    {0xE0B0, 0xE0B0, 0x10}, {0xE0B1, 0xE0B1, '>'}, {0xE0B2, 0xE0B2, 0x11}, {0xE0B3, 0xE0B3, '<'},
    // circles, squares, diamonds, stars
    {0x25CF, 0x25CF, 0x07}, {0x26AB, 0x26AB, 0x07}, {0x2B24, 0x2B24, 0x07}, {0x25C9, 0x25C9, 0x0A},
    {0x25CE, 0x25CE, 0x09}, {0x25E6, 0x25E6, 0x09}, {0x25EF, 0x25EF, 0x09}, {0x26AA, 0x26AA, 0x09},
    {0x25A1, 0x25A3, 0xFE}, {0x25AA, 0x25AB, 0xFE}, {0x25FB, 0x25FE, 0xFE}, {0x2B1B, 0x2B1C, 0xDB},
    {0x25AE, 0x25AE, 0xDB}, {0x25C6, 0x25C8, 0x04}, {0x25CA, 0x25CA, 0x04}, {0x2756, 0x2756, 0x04},
    {0x2B25, 0x2B26, 0x04}, {0x2605, 0x2606, '*'}, {0x2722, 0x274B, '*'}, {0x2B50, 0x2B50, '*'},
    // card suits, notes, the sun, faces
    {0x2661, 0x2661, 0x03}, {0x2764, 0x2764, 0x03}, {0x2763, 0x2763, 0x03}, {0x2662, 0x2662, 0x04},
    {0x2664, 0x2664, 0x06}, {0x2667, 0x2667, 0x05}, {0x2669, 0x2669, 0x0D}, {0x266C, 0x266C, 0x0E},
    {0x1F3B5, 0x1F3B6, 0x0E}, {0x2600, 0x2600, 0x0F}, {0x2609, 0x2609, 0x0F}, {0x1F600, 0x1F60A, 0x01},
    {0x1F642, 0x1F642, 0x01},
};
// clang-format on

// Characters that take no room on a terminal.
// clang-format off
inline constexpr Range kNoCell[] = {
    {0x0300, 0x036F, 0}, {0x0483, 0x0489, 0}, {0x1AB0, 0x1AFF, 0}, {0x1DC0, 0x1DFF, 0},
    {0x200B, 0x200F, 0}, {0x202A, 0x202E, 0}, {0x2060, 0x2064, 0}, {0x2066, 0x206F, 0},
    {0x20D0, 0x20FF, 0}, {0xFE00, 0xFE0F, 0}, {0xFE20, 0xFE2F, 0}, {0xFEFF, 0xFEFF, 0},
    {0x1F3FB, 0x1F3FF, 0}, {0xE0000, 0xE007F, 0}, {0xE0100, 0xE01EF, 0},
};
// clang-format on

inline bool in(const Range* first, const Range* last, char32_t c, uint8_t* code) {
    for (const Range* r = first; r != last; ++r) {
        if (c >= r->first && c <= r->last) {
            *code = r->code;
            return true;
        }
    }
    return false;
}

// A letter, digit or sign in another style (fullwidth, circled, squared,
// mathematical) as the plain one; 0 when `c` is none of those.
inline uint8_t plain_form(char32_t c) {
    if (c >= 0xFF01 && c <= 0xFF5E) return uint8_t(c - 0xFF01 + '!');
    if (c >= 0x24B6 && c <= 0x24CF) return uint8_t(c - 0x24B6 + 'A');
    if (c >= 0x24D0 && c <= 0x24E9) return uint8_t(c - 0x24D0 + 'a');
    if (c >= 0x2460 && c <= 0x2468) return uint8_t(c - 0x2460 + '1');
    if (c == 0x24EA) return '0';
    if (c >= 0x2074 && c <= 0x2079) return uint8_t(c - 0x2074 + '4');
    if (c >= 0x2081 && c <= 0x2089) return uint8_t(c - 0x2081 + '1');
    for (char32_t first : {0x2776, 0x2780, 0x278A})
        if (c >= first && c < first + 9) return uint8_t(c - first + '1');
    for (char32_t first : {0x1F130, 0x1F150, 0x1F170, 0x1F1E6})  // squared, circled, flags' letters
        if (c >= first && c < first + 26) return uint8_t(c - first + 'A');
    if (c >= 0x1D400 && c <= 0x1D6A3) {  // mathematical letters: 52 a style, A-Z then a-z
        unsigned at = unsigned(c - 0x1D400) % 52;
        return uint8_t(at < 26 ? 'A' + at : 'a' + at - 26);
    }
    if (c >= 0x1D7CE && c <= 0x1D7FF) return uint8_t('0' + unsigned(c - 0x1D7CE) % 10);
    return 0;
}

}  // namespace detail

// What `c` is drawn as in CP437: its own code, the nearest look-alike (a
// table of ours: dashes, quotes, arrows, heavy and rounded box lines, block
// and shade variants, Braille, accented letters, letters in other styles),
// '?' when nothing looks like it, or nothing at all for a character that
// takes no room.
inline Nearest nearest(char32_t c) {
    using namespace detail;
    if (c == 0) return {0, Match::none};
    if (auto code = from_unicode(c)) return {*code, Match::exact};
    uint8_t code = 0;
    if (in(std::begin(kNoCell), std::end(kNoCell), c, &code)) return {0, Match::no_cell};
    if (c >= 0x2500 && c <= 0x257F) return {box_look_alike(c), Match::look_alike};
    if (c >= 0x2580 && c <= 0x259F) return {block_code(kBlocks[c - 0x2580]), Match::look_alike};
    if (c >= 0x1FB00 && c <= 0x1FB3B) return {block_code(kSextants[c - 0x1FB00]), Match::look_alike};
    if (c >= 0x2800 && c <= 0x28FF) {  // Braille: by how many of its eight dots are set
        int dots = std::popcount(unsigned(c - 0x2800));
        return {dots == 0   ? uint8_t(' ')
                : dots <= 3 ? uint8_t(0xB0)
                : dots <= 6 ? uint8_t(0xB1)
                            : uint8_t(0xB2),
                Match::look_alike};
    }
    if (c >= 0x00C0 && c < 0x00C0 + kLatin.size() && kLatin[c - 0x00C0] != '.')
        return {uint8_t(kLatin[c - 0x00C0]), Match::look_alike};
    if (c >= 0x1E00 && c < 0x1E00 + kLatinExtendedAdditional.size() && kLatinExtendedAdditional[c - 0x1E00] != '.')
        return {uint8_t(kLatinExtendedAdditional[c - 0x1E00]), Match::look_alike};
    if (uint8_t plain = plain_form(c)) return {plain, Match::look_alike};
    if (in(std::begin(kLookAlikes), std::end(kLookAlikes), c, &code)) return {code, Match::look_alike};
    return {'?', Match::none};
}

// The code point of the UTF-8 sequence at `at` and its length; nothing when
// the bytes there are not UTF-8 (overlong forms and surrogates included).
inline std::optional<std::pair<char32_t, std::size_t>> utf8_at(std::span<const uint8_t> b, std::size_t at) {
    const uint8_t lead = b[at];
    if (lead < 0x80) return std::pair{char32_t(lead), std::size_t{1}};
    std::size_t length;
    char32_t c;
    char32_t least;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, c = lead & 0x1Fu, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, c = lead & 0x0Fu, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, c = lead & 0x07u, least = 0x10000;
    } else {
        return std::nullopt;
    }
    if (b.size() - at < length) return std::nullopt;
    for (std::size_t k = 1; k < length; ++k) {
        if ((b[at + k] & 0xC0) != 0x80) return std::nullopt;
        c = c << 6 | (b[at + k] & 0x3Fu);
    }
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
    return std::pair{c, length};
}

inline bool has_bom(std::span<const uint8_t> b) {
    return b.size() >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF;
}

// Text that is valid UTF-8 and has a byte-order mark or a character beyond
// ASCII: what editors write today, rather than DOS's one byte a character.
inline bool looks_like_utf8(std::span<const uint8_t> text) {
    bool beyond_ascii = has_bom(text);
    for (std::size_t at = 0; at < text.size();) {
        auto sequence = utf8_at(text, at);
        if (!sequence) return false;
        beyond_ascii = beyond_ascii || sequence->second > 1;
        at += sequence->second;
    }
    return beyond_ascii;
}

// A character as messages name it: U+2501 (━).
inline std::string utf8(char32_t c);
inline std::string named(char32_t c) {
    const char* digits = "0123456789ABCDEF";
    std::string hex;
    for (char32_t v = c; v != 0 || hex.size() < 4; v >>= 4) hex.insert(hex.begin(), digits[v & 15]);
    return "U+" + hex + " (" + utf8(c) + ")";
}

inline std::string utf8(char32_t c) {
    std::string s;
    if (c < 0x80) {
        s += char(c);
    } else if (c < 0x800) {
        s += char(0xC0 | (c >> 6));
        s += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        s += char(0xE0 | (c >> 12));
        s += char(0x80 | ((c >> 6) & 0x3F));
        s += char(0x80 | (c & 0x3F));
    } else {
        s += char(0xF0 | (c >> 18));
        s += char(0x80 | ((c >> 12) & 0x3F));
        s += char(0x80 | ((c >> 6) & 0x3F));
        s += char(0x80 | (c & 0x3F));
    }
    return s;
}

}  // namespace cp437
