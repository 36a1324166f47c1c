// ansi_art.cpp - a small ANSI terminal that draws into rows of text cells.
//
// It understands what ANSI.SYS-era art and today's terminal art use: SGR
// colours (256-colour and RGB ones matched to the PC's 16), cursor moves
// and positioning, save/restore, erase in display and line, CR, LF and TAB.
// What terminal programs send around their art and draws nothing (cursor
// and keyboard modes, titles, queries) is passed over and counted.  Anything
// else stops the build, since silently skipping a sequence would draw the
// art wrong without anyone noticing.  UTF-8 art is first turned into the
// CP437 codes it shows.  Depends on cp437.h.

#include "tools/endscreen/ansi_art.h"

#include "common/cp437.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace endscreen {
namespace {

constexpr std::uint8_t kEsc = 0x1B;
constexpr std::uint8_t kSub = 0x1A;  // DOS end of file; SAUCE metadata may follow
constexpr std::size_t kSauceBytes = 128;
constexpr std::size_t kSauceDataTypeAt = 94;
constexpr std::size_t kSauceWidthAt = 96;
constexpr std::size_t kSauceCommentCountAt = 104;
constexpr std::size_t kSauceFlagsAt = 105;
constexpr std::uint8_t kSauceCharacterArt = 1;
constexpr std::uint8_t kSauceIceColours = 0x01;
constexpr std::size_t kCommentLineBytes = 64;
constexpr int kNoValue = -1;     // a parameter left empty, as in ESC[;5H
constexpr int kValueCap = 9999;  // more than any screen needs, small enough not to overflow

// ANSI counts colours red, green, blue from bit 0; VGA has blue in bit 0.
constexpr int vga_colour(int ansi) { return ((ansi & 1) << 2) | (ansi & 2) | ((ansi & 4) >> 2); }

// The 16 text colours as the VGA's default palette shows them, in VGA order.
constexpr std::array<std::array<int, 3>, 16> kTextRgb = {{
    {0, 0, 0},
    {0, 0, 170},
    {0, 170, 0},
    {0, 170, 170},
    {170, 0, 0},
    {170, 0, 170},
    {170, 85, 0},
    {170, 170, 170},
    {85, 85, 85},
    {85, 85, 255},
    {85, 255, 85},
    {85, 255, 255},
    {255, 85, 85},
    {255, 85, 255},
    {255, 255, 85},
    {255, 255, 255},
}};

struct TextColour {
    int ansi;  // 0-7
    bool bright;
    bool exact;  // the colour asked for is one of the 16
};

TextColour nearest_text_colour(int r, int g, int b) {
    int best = 0;
    int best_distance = 0;
    for (int v = 0; v < 16; ++v) {
        const int dr = r - kTextRgb[v][0], dg = g - kTextRgb[v][1], db = b - kTextRgb[v][2];
        const int distance = dr * dr + dg * dg + db * db;
        if (v == 0 || distance < best_distance) best = v, best_distance = distance;
    }
    return {vga_colour(best & 7), (best & 8) != 0, best_distance == 0};
}

// A colour of the xterm 256-colour set: the 16 of the PC, a 6 x 6 x 6 cube,
// then 24 greys.
TextColour xterm_colour(int n) {
    if (n < 16) return {n & 7, n >= 8, true};
    if (n >= 232) {
        const int grey = 8 + 10 * (n - 232);
        return nearest_text_colour(grey, grey, grey);
    }
    constexpr int levels[6] = {0, 95, 135, 175, 215, 255};
    n -= 16;
    return nearest_text_colour(levels[n / 36], levels[n / 6 % 6], levels[n % 6]);
}

// What the SAUCE record at the end of the file says about character art:
// the width it was drawn for (0 when not given) and iCE colours (bit 7 of
// an attribute, set by ESC[5m, is a bright background rather than blink).
struct Sauce {
    int width = 0;
    bool ice = false;
};

const std::uint8_t* sauce_record(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < kSauceBytes) return nullptr;
    const std::uint8_t* record = bytes.data() + bytes.size() - kSauceBytes;
    return std::memcmp(record, "SAUCE00", 7) == 0 ? record : nullptr;
}

Sauce read_sauce(std::span<const std::uint8_t> bytes) {
    Sauce sauce;
    const std::uint8_t* record = sauce_record(bytes);
    if (record && record[kSauceDataTypeAt] == kSauceCharacterArt) {
        sauce.width = record[kSauceWidthAt] | record[kSauceWidthAt + 1] << 8;
        sauce.ice = (record[kSauceFlagsAt] & kSauceIceColours) != 0;
    }
    return sauce;
}

// The art ends at the first SUB. Files without one may still carry a SAUCE
// record (and its comment block) at the very end; that is not art either.
std::size_t art_end(std::span<const std::uint8_t> bytes) {
    auto sub = std::find(bytes.begin(), bytes.end(), kSub);
    if (sub != bytes.end()) return std::size_t(sub - bytes.begin());
    if (sauce_record(bytes)) {
        std::size_t record = bytes.size() - kSauceBytes;
        std::uint8_t lines = bytes[record + kSauceCommentCountAt];
        std::size_t comment = std::size_t{5} + kCommentLineBytes * lines;
        if (lines != 0 && record >= comment && std::memcmp(bytes.data() + record - comment, "COMNT", 5) == 0) {
            return record - comment;
        }
        return record;
    }
    return bytes.size();
}

// UTF-8 art as the CP437 codes it draws.  `glyph` marks the codes that came
// from a character beyond ASCII: those are drawn even where the same code
// as a plain byte would act (U+25D9 is the glyph of 0Ah, not a line feed).
struct Cp437Text {
    std::vector<std::uint8_t> codes;
    std::vector<bool> glyph;
    std::vector<Substitution> substitutions;
};

Cp437Text from_utf8(std::span<const std::uint8_t> art, const std::string& name, bool strict) {
    Cp437Text text;
    int line = 1;
    int column = 1;
    auto fail = [&](const std::string& problem) {
        throw ScreenError(name + ": line " + std::to_string(line) + ", column " + std::to_string(column) + ": " +
                          problem);
    };
    for (std::size_t at = cp437::has_bom(art) ? 3 : 0; at < art.size();) {
        auto sequence = cp437::utf8_at(art, at);
        if (!sequence) {
            fail("byte " + hex_byte(art[at]) + " is not UTF-8, and the art is read as UTF-8.");
        }
        const char32_t c = sequence->first;
        const std::size_t length = sequence->second;
        const cp437::Nearest nearest =
            c < 0x80 ? cp437::Nearest{std::uint8_t(c), cp437::Match::exact} : cp437::nearest(c);
        if (nearest.match != cp437::Match::exact) {
            if (strict) {
                fail("the character " + cp437::named(c) +
                     " is not in CP437, the PC's character set, so the end screen cannot show it.");
            }
            auto seen = std::find_if(text.substitutions.begin(), text.substitutions.end(),
                                     [&](const Substitution& s) { return s.character == c; });
            if (seen == text.substitutions.end()) {
                text.substitutions.push_back({c, nearest.code, nearest.match == cp437::Match::no_cell, 1});
            } else {
                ++seen->count;
            }
        }
        if (nearest.match != cp437::Match::no_cell) {
            text.codes.push_back(nearest.code);
            text.glyph.push_back(c >= 0x80);
            if (c == '\n') {
                ++line;
                column = 1;
            } else {
                ++column;
            }
        }
        at += length;
    }
    return text;
}

// A line of the art and how many columns it reaches.
struct Line {
    int number = 0;
    int width = 0;
    bool wrap_off = false;  // it ran past the last column with line wrap turned off
};

// A terminal mode, set (h) or reset (l), that draws nothing, by kind.
std::optional<PassedOver> mode_kind(char marker, int mode, bool set) {
    if (marker == '?') {
        switch (mode) {
        case 25: return kCursorShown;
        case 12: return kCursorStyle;
        case 7: return kLineWrap;
        case 47:
        case 1047:
        case 1049: return kAlternateScreen;
        case 1:
        case 8:
        case 66:
        case 1034:
        case 1035:
        case 1036:
        case 1039: return kKeyboardModes;
        case 9:
        case 1000:
        case 1001:
        case 1002:
        case 1003:
        case 1004:
        case 1005:
        case 1006:
        case 1007:
        case 1015:
        case 1016:
        case 2004: return kInputReports;
        case 4:
        case 2026: return kOtherModes;
        default: return std::nullopt;
        }
    }
    if (marker == '=' && mode == 7) return kLineWrap;  // ANSI.SYS
    // Local echo either way; insert and line feed modes only back to the
    // way the art is drawn anyway.
    if (marker == 0 && (mode == 12 || (!set && (mode == 4 || mode == 20)))) return kOtherModes;
    return std::nullopt;
}

// Any other CSI sequence that draws nothing, by kind.
std::optional<PassedOver> sequence_kind(char marker, std::string_view intermediates, std::uint8_t final_byte) {
    if (intermediates == " " && final_byte == 'q' && marker == 0) return kCursorStyle;
    if (intermediates == "$" && final_byte == 'p' && (marker == 0 || marker == '?')) return kQueries;
    if (!intermediates.empty()) return std::nullopt;
    switch (final_byte) {
    case 'c': return marker == '?' || marker == '<' ? std::nullopt : std::optional(kQueries);
    case 'n':
        if (marker == '>') return kKeyboardModes;
        return marker == 0 || marker == '?' ? std::optional(kQueries) : std::nullopt;
    case 'q': return marker == '>' ? std::optional(kQueries) : std::nullopt;
    case 'm': return marker == '>' ? std::optional(kKeyboardModes) : std::nullopt;
    case 'u': return marker == '?' ? kQueries : marker != 0 ? std::optional(kKeyboardModes) : std::nullopt;
    default: return std::nullopt;
    }
}

class AnsiConverter {
public:
    // `glyph`, when given, marks codes always drawn, whatever their value.
    // `width` is the screen's: 80, or the art's own when it is cropped.
    AnsiConverter(std::span<const std::uint8_t> bytes, const std::vector<bool>* glyph, const std::string& name,
                  const Sauce& sauce, bool strict, int width)
        : bytes_(bytes), name_(name), glyph_(glyph), ice_(sauce.ice), strict_(strict), width_(width) {}

    Drawing run() {
        std::size_t i = 0;
        while (i < bytes_.size()) {
            std::uint8_t b = bytes_[i];
            if (glyph_ && (*glyph_)[i]) {
                put(i, b);
                ++i;
                continue;
            }
            switch (b) {
            case kEsc: i = escape(i); continue;
            case '\r':
                column_ = 0;
                wraps_ = 0;
                break;
            case '\n': line_feed(); break;
            case '\t': column_ = std::min((std::min(column_, width_ - 1) / 8 + 1) * 8, width_ - 1); break;
            default: put(i, b); break;
            }
            ++i;
        }
        end_line();
        Drawing drawing;
        drawing.cells = std::move(cells_);
        drawing.passed_over = passed_over_;
        return drawing;
    }

    // The widest line, and the widest of those that are wider than 80 and
    // do not fill whole rows of 80 (number 0 when there is none).
    Line widest() const { return widest_; }
    Line widest_unwrapped() const { return widest_unwrapped_; }
    bool has_line_end() const { return line_feeds_ > 0; }
    // A line ran past the last column with line wrap turned off.
    bool ran_past_edge_unwrapped() const { return wrap_off_past_edge_; }

private:
    [[noreturn]] void fail(std::size_t at, const std::string& problem) const {
        int line = 1;
        int column = 1;
        for (std::size_t i = 0; i < at; ++i) {
            if (bytes_[i] == '\n' && !(glyph_ && (*glyph_)[i])) {
                ++line;
                column = 1;
            } else {
                ++column;
            }
        }
        throw ScreenError(name_ + ": line " + std::to_string(line) + ", column " + std::to_string(column) + ": " +
                          problem);
    }

    bool is_glyph(std::size_t i) const { return glyph_ && (*glyph_)[i]; }

    // The sequence as a person would type it, e.g. ESC[1;33m; a long one
    // (a window's title) by its start.
    std::string shown(std::size_t from, std::size_t to) const {
        constexpr std::size_t kLongest = 32;
        std::string s = "ESC";
        if (to - from > kLongest) return shown(from, from + kLongest - 3) + "...";
        for (std::size_t i = from + 1; i < to; ++i) {
            std::uint8_t b = bytes_[i];
            if (b >= 0x20 && b < 0x7F) {
                s += char(b);
            } else {
                s += '<' + hex_byte(b) + '>';
            }
        }
        return s;
    }

    // The cell the current colours make, as the end screen can show it.
    Cell cell(std::uint8_t character) const {
        int fg = foreground_;
        int bg = background_;
        if (reverse_) std::swap(fg, bg);
        const bool bright_background = bright_background_ || (ice_ && blink_bit_);
        int ink = vga_colour(fg) | ((bold_ || bright_foreground_) ? 8 : 0);
        const int paper = vga_colour(bg) | (bright_background ? 8 : 0);
        if (conceal_) ink = paper;
        const Shown shown = shown_cell(character, ink, paper);
        std::uint8_t changes = 0;
        if (!shown.exact) changes |= kBrightBackground;
        if (!ice_ && blink_bit_) changes |= kBlink;
        if (near_foreground_ || near_background_) changes |= kNearestColour;
        return {shown.character, shown.attribute, changes};
    }

    // Row `row` as part of the art: the screen scrolls when it is below the
    // bottom, and the art grows.
    void reach(std::size_t at, int row) {
        if (row >= kMaxArtRows) {
            fail(at, "the art runs past row " + std::to_string(kMaxArtRows) + "; mkscreen takes at most " +
                         std::to_string(kMaxArtRows) + " rows.");
        }
        if (row >= top_ + kRows) top_ = row - kRows + 1;
        const std::size_t needed = (std::size_t(row) + 1) * kColumns;
        if (cells_.size() < needed) cells_.resize(needed);
    }

    void put(std::size_t at, std::uint8_t character) {
        // Wrapping waits for the next character, so an 80-column line followed
        // by CR LF ends one screen line, not two.  With wrap turned off the
        // terminal would write over the last column instead: the line is
        // too wide, and is measured as if it wrapped.
        if (column_ >= width_) {
            if (!autowrap_) line_wrap_off_ = true;
            column_ = 0;
            ++row_;
            ++wraps_;
        }
        reach(at, row_);
        if (column_ < kColumns) cells_[std::size_t(row_) * kColumns + std::size_t(column_)] = cell(character);
        line_width_ = std::max(line_width_, column_ + wraps_ * width_ + 1);
        ++column_;
    }

    void end_line() {
        if (line_width_ > widest_.width) widest_ = {line_, line_width_};
        if (line_width_ > kColumns && (line_width_ % kColumns != 0 || line_wrap_off_) &&
            line_width_ > widest_unwrapped_.width) {
            widest_unwrapped_ = {line_, line_width_, line_wrap_off_};
        }
        wrap_off_past_edge_ = wrap_off_past_edge_ || line_wrap_off_;
        line_wrap_off_ = false;
        line_width_ = 0;
        wraps_ = 0;
        ++line_;
    }

    void line_feed() {
        // The cursor may wait one row below the screen after the last row's
        // line end; the screen scrolls once something is drawn there, or at
        // the next line end.
        ++row_;
        if (row_ > top_ + kRows) top_ = row_ - kRows;
        column_ = 0;
        ++line_feeds_;
        end_line();
    }

    void erase(std::size_t at, int row, int first, int last) {
        if (row < top_ || row >= top_ + kRows) return;
        reach(at, row);
        for (int c = first; c <= std::min(last, kColumns - 1); ++c) {
            cells_[std::size_t(row) * kColumns + std::size_t(c)] = cell(' ');
        }
    }

    // Decimal parameters separated by ';'. Anything else (private markers
    // such as '?', sub-parameters with ':') is not a sequence we know.
    static std::optional<std::vector<int>> parameters(std::string_view text) {
        std::vector<int> values;
        if (text.empty()) return values;
        int value = kNoValue;
        for (char c : text) {
            if (c == ';') {
                values.push_back(value);
                value = kNoValue;
            } else if (c >= '0' && c <= '9') {
                value = std::min((value == kNoValue ? 0 : value) * 10 + (c - '0'), kValueCap);
            } else {
                return std::nullopt;
            }
        }
        values.push_back(value);
        return values;
    }

    static int count_or_one(const std::vector<int>& p) { return p.empty() || p[0] <= 0 ? 1 : p[0]; }

    // Counts an escape that draws nothing; --strict refuses it.
    void pass_over(std::size_t at, const std::string& name, PassedOver kind) {
        if (strict_) {
            fail(at, name + " draws nothing (" + kPassedOverNames[kind] + "); without --strict it is passed over.");
        }
        ++passed_over_[kind];
    }

    // Whether anything shows on the screen as it stands.
    bool screen_drawn() const {
        for (int r = top_; r < top_ + kRows; ++r) {
            for (int c = 0; c < kColumns; ++c) {
                const std::size_t i = std::size_t(r) * kColumns + std::size_t(c);
                if (i >= cells_.size()) return false;
                const Cell& cell = cells_[i];
                const bool blank = cell.character == 0 || cell.character == ' ' || cell.character == 0xFF;
                if (!blank || (cell.attribute & 0x70) != 0) return true;
            }
        }
        return false;
    }

    // ESC[...h and ESC[...l: each mode one that draws nothing, or refused.
    void set_modes(std::size_t at, char marker, const std::vector<int>& modes, bool set, const std::string& name) {
        if (modes.empty()) fail(at, "unknown escape sequence " + name + ".");
        for (const int mode : modes) {
            const std::optional<PassedOver> kind = mode_kind(marker, mode, set);
            if (!kind) fail(at, "unknown escape sequence " + name + ".");
            if (*kind == kAlternateScreen && set && screen_drawn()) {
                fail(at, name + " switches to the alternate screen, which would hide what is drawn before it.");
            }
        }
        for (const int mode : modes) {
            pass_over(at, name, *mode_kind(marker, mode, set));
            if (mode == 7) autowrap_ = set;
            // The art stays as the alternate screen shows it; the cursor
            // goes where 1049 keeps it.
            if (marker == '?' && mode == 1049 && set) saved_row_ = row_ - top_, saved_column_ = column_;
            if (marker == '?' && mode == 1049 && !set) row_ = top_ + saved_row_, column_ = saved_column_;
        }
    }

    // ESC]n;...BEL or ESC]n;...ESC\ (an operating system command): a title,
    // a hyperlink or the shell's marks; any other (colours set, pictures
    // drawn) is refused.
    std::size_t operating_system_command(std::size_t at) {
        const std::size_t end = bytes_.size();
        std::size_t i = at + 2;
        int number = kNoValue;
        for (; i < end && bytes_[i] >= '0' && bytes_[i] <= '9' && !is_glyph(i); ++i) {
            number = std::min((number == kNoValue ? 0 : number) * 10 + (bytes_[i] - '0'), kValueCap);
        }
        std::size_t after = 0;
        for (std::size_t k = i; k < end && after == 0; ++k) {
            if (is_glyph(k)) continue;
            const std::uint8_t b = bytes_[k];
            if (b == 0x07) {
                after = k + 1;
            } else if (b == kEsc && k + 1 < end && bytes_[k + 1] == '\\') {
                after = k + 2;
            } else if (b < 0x20) {
                fail(at, "malformed escape sequence " + shown(at, k) + ": byte " + hex_byte(b) +
                             " cannot be part of it; BEL or ESC\\ ends it.");
            }
        }
        if (after == 0) fail(at, "the art ends inside the escape sequence " + shown(at, end) + ".");
        const std::string name = shown(at, after);
        const bool numbered = number != kNoValue && (bytes_[i] == ';' || bytes_[i] == 0x07 || bytes_[i] == kEsc);
        std::optional<PassedOver> kind;
        if (numbered && number <= 2) kind = kTitles;
        if (numbered && number == 8) kind = kHyperlinks;
        if (numbered && (number == 7 || number == 133)) kind = kShellMarks;
        if (!kind) fail(at, "unknown escape sequence " + name + ".");
        pass_over(at, name, *kind);
        return after;
    }

    std::size_t escape(std::size_t at) {
        const std::size_t end = bytes_.size();
        if (at + 1 >= end) fail(at, "the art ends inside an escape sequence (ESC).");
        const std::uint8_t second = bytes_[at + 1];
        if (second == ']') return operating_system_command(at);
        if (second == '=' || second == '>') {
            pass_over(at, shown(at, at + 2), kKeyboardModes);
            return at + 2;
        }
        const bool character_set = second == '(' || second == ')';
        if (character_set && at + 2 < end && bytes_[at + 2] == 'B') {
            pass_over(at, shown(at, at + 3), kCharacterSet);
            return at + 3;
        }
        if (second != '[') {
            std::string after = shown(at, std::min(end, at + (character_set ? 3 : 2))).substr(3);
            fail(at, "unknown escape sequence ESC " + after + ".");
        }
        std::size_t i = at + 2;
        while (i < end && bytes_[i] >= 0x20 && bytes_[i] <= 0x3F) ++i;
        if (i >= end) fail(at, "the art ends inside the escape sequence " + shown(at, i) + ".");
        std::uint8_t final_byte = bytes_[i];
        if (final_byte < 0x40 || final_byte > 0x7E) {
            fail(at,
                 "malformed escape sequence " + shown(at, i) + ": byte " + hex_byte(final_byte) + " cannot end it.");
        }
        std::string name = shown(at, i + 1);
        std::string_view text(reinterpret_cast<const char*>(bytes_.data() + at + 2), i - at - 2);
        // A private marker first, intermediate bytes last.
        char marker = 0;
        if (!text.empty() && std::string_view("<=>?").find(text.front()) != std::string_view::npos) {
            marker = text.front();
            text.remove_prefix(1);
        }
        std::size_t cut = text.size();
        while (cut > 0 && text[cut - 1] <= 0x2F) --cut;
        const std::string_view intermediates = text.substr(cut);
        std::optional<std::vector<int>> p = parameters(text.substr(0, cut));
        const std::string known = "mABCDHfJKsu";
        if (p && (final_byte == 'h' || final_byte == 'l') && intermediates.empty()) {
            set_modes(at, marker, *p, final_byte == 'h', name);
            return i + 1;
        }
        if (marker != 0 || !intermediates.empty() || known.find(char(final_byte)) == std::string::npos) {
            const std::optional<PassedOver> kind = sequence_kind(marker, intermediates, final_byte);
            if (!p || !kind) fail(at, "unknown escape sequence " + name + ".");
            pass_over(at, name, *kind);
            return i + 1;
        }
        if (!p) fail(at, "unknown escape sequence " + name + ".");
        auto limit = [&](std::size_t most) {
            if (p->size() > most) fail(at, "malformed escape sequence " + name + ": too many parameters.");
        };
        // Moves start from the screen: a cursor waiting below it or past the
        // last column is taken back first.
        int row = std::min(row_, top_ + kRows - 1);
        int column = std::min(column_, width_ - 1);
        // A move to another row starts counting the line's wraps afresh.
        if (std::string_view("ABHfu").find(char(final_byte)) != std::string_view::npos) wraps_ = 0;
        switch (final_byte) {
        case 'm': select_graphic_rendition(at, *p, name); break;
        case 'A':
            limit(1);
            row_ = std::max(row - count_or_one(*p), top_);
            break;
        case 'B':
            limit(1);
            row_ = std::min(row + count_or_one(*p), top_ + kRows - 1);
            break;
        case 'C':
            limit(1);
            column_ = std::min(column + count_or_one(*p), width_ - 1);
            break;
        case 'D':
            limit(1);
            column_ = std::max(column - count_or_one(*p), 0);
            break;
        case 'H':
        case 'f':
            limit(2);
            row_ = top_ + std::clamp(p->size() > 0 ? (*p)[0] : 1, 1, kRows) - 1;
            column_ = std::clamp(p->size() > 1 ? (*p)[1] : 1, 1, width_) - 1;
            break;
        case 'J': erase_in_display(at, *p, name); break;
        case 'K': erase_in_line(at, *p, name); break;
        case 's':
            limit(0);
            saved_row_ = row_ - top_;
            saved_column_ = column_;
            break;
        case 'u':
            limit(0);
            row_ = top_ + saved_row_;
            column_ = saved_column_;
            break;
        }
        return i + 1;
    }

    int erase_mode(std::size_t at, const std::vector<int>& p, const std::string& name) const {
        if (p.size() > 1) fail(at, "malformed escape sequence " + name + ": too many parameters.");
        int mode = p.empty() || p[0] == kNoValue ? 0 : p[0];
        if (mode > 2) fail(at, "unknown escape sequence " + name + ".");
        return mode;
    }

    void erase_in_display(std::size_t at, const std::vector<int>& p, const std::string& name) {
        int mode = erase_mode(at, p, name);
        int column = std::min(column_, width_ - 1);
        for (int r = top_; r < top_ + kRows; ++r) {
            if (mode == 2 || (mode == 0 && r > row_) || (mode == 1 && r < row_)) {
                erase(at, r, 0, width_ - 1);
            }
        }
        if (mode == 0) erase(at, row_, column, width_ - 1);
        if (mode == 1) erase(at, row_, 0, column);
        // ANSI.SYS homes the cursor on a full clear, and DOS art counts on it.
        if (mode == 2) {
            row_ = top_;
            column_ = 0;
        }
    }

    void erase_in_line(std::size_t at, const std::vector<int>& p, const std::string& name) {
        int mode = erase_mode(at, p, name);
        int column = std::min(column_, width_ - 1);
        if (mode == 0) erase(at, row_, column, width_ - 1);
        if (mode == 1) erase(at, row_, 0, column);
        if (mode == 2) erase(at, row_, 0, width_ - 1);
    }

    // 38 and 48 with 5;n (the 256-colour set) or 2;r;g;b; returns how many
    // parameters after p[k] it took.
    std::size_t extended_colour(std::size_t at, const std::vector<int>& p, std::size_t k, const std::string& name) {
        auto value = [&](std::size_t i) { return std::clamp(p[i] == kNoValue ? 0 : p[i], 0, 255); };
        TextColour colour;
        std::size_t used;
        if (k + 2 < p.size() && p[k + 1] == 5) {
            colour = xterm_colour(value(k + 2));
            used = 2;
        } else if (k + 4 < p.size() && p[k + 1] == 2) {
            colour = nearest_text_colour(value(k + 2), value(k + 3), value(k + 4));
            used = 4;
        } else {
            fail(at, "malformed escape sequence " + name + ": " + std::to_string(p[k]) +
                         " takes 5;n (a colour of 256) or 2;r;g;b (red, green and blue).");
        }
        if (p[k] == 38) {
            foreground_ = colour.ansi;
            bright_foreground_ = colour.bright;
            near_foreground_ = !colour.exact;
        } else {
            background_ = colour.ansi;
            bright_background_ = colour.bright;
            near_background_ = !colour.exact;
        }
        return used;
    }

    void select_graphic_rendition(std::size_t at, std::vector<int> p, const std::string& name) {
        if (p.empty()) p.push_back(0);
        for (std::size_t k = 0; k < p.size(); ++k) {
            int v = p[k] == kNoValue ? 0 : p[k];
            if (v == 0) {
                foreground_ = 7;
                background_ = 0;
                bold_ = bright_foreground_ = bright_background_ = blink_bit_ = reverse_ = conceal_ = false;
                near_foreground_ = near_background_ = false;
            } else if (v == 1) {
                bold_ = true;
            } else if (v == 22) {
                bold_ = false;
            } else if (v == 5 || v == 6) {
                if (strict_ && ice_) {
                    fail(at, "bright background (" + name +
                                 ", with the SAUCE record's iCE colours) needs "
                                 "attribute bit 7, which the loader's end screen keeps off for blink.");
                }
                if (strict_) {
                    fail(at, "blinking text (" + name + ") is not allowed; the loader's end screen keeps blink off.");
                }
                blink_bit_ = true;
            } else if (v == 25) {
                blink_bit_ = false;
            } else if (v == 7) {
                reverse_ = true;
            } else if (v == 27) {
                reverse_ = false;
            } else if (v == 8) {
                conceal_ = true;
            } else if (v == 28) {
                conceal_ = false;
            } else if (v >= 30 && v <= 37) {
                foreground_ = v - 30;
                bright_foreground_ = near_foreground_ = false;
            } else if (v == 39) {
                foreground_ = 7;
                bright_foreground_ = near_foreground_ = false;
            } else if (v >= 40 && v <= 47) {
                background_ = v - 40;
                bright_background_ = near_background_ = false;
            } else if (v == 49) {
                background_ = 0;
                bright_background_ = near_background_ = false;
            } else if (v >= 90 && v <= 97) {
                foreground_ = v - 90;
                bright_foreground_ = true;
                near_foreground_ = false;
            } else if (v >= 100 && v <= 107) {
                if (strict_) {
                    fail(at, "bright background (" + name +
                                 ") needs attribute bit 7, which the loader's end "
                                 "screen keeps off for blink.");
                }
                background_ = v - 100;
                bright_background_ = true;
                near_background_ = false;
            } else if ((v == 38 || v == 48) && !strict_) {
                k += extended_colour(at, p, k, name);
            } else {
                fail(at, "unsupported colour setting " + std::to_string(v) + " in " + name + ".");
            }
        }
    }

    std::span<const std::uint8_t> bytes_;
    const std::string& name_;
    const std::vector<bool>* glyph_;
    const bool ice_;
    const bool strict_;
    const int width_;
    std::vector<Cell> cells_;

    // The cursor, in rows of the art; the screen's top row is `top_`.  The
    // cursor may sit one past the last column (a wrap is pending) and one
    // row below the screen after a line end on its last row.
    int top_ = 0;
    bool autowrap_ = true;
    bool line_wrap_off_ = false;
    bool wrap_off_past_edge_ = false;
    std::array<int, kPassedOverKinds> passed_over_{};
    int row_ = 0;
    int column_ = 0;
    int saved_row_ = 0;  // on the screen
    int saved_column_ = 0;

    // The line being drawn (counted by LF) and the columns it reaches,
    // counting the rows it wrapped onto.
    int line_ = 1;
    int line_feeds_ = 0;
    int wraps_ = 0;
    int line_width_ = 0;
    Line widest_;
    Line widest_unwrapped_;

    int foreground_ = 7;  // ANSI colour numbers
    int background_ = 0;
    bool bold_ = false;
    bool bright_foreground_ = false;
    bool bright_background_ = false;  // 100-107, or a bright 256-colour or RGB one
    bool blink_bit_ = false;          // 5 and 6: blink, or with iCE colours a bright background
    bool reverse_ = false;
    bool conceal_ = false;
    bool near_foreground_ = false;  // a 256-colour or RGB colour, matched
    bool near_background_ = false;
};

}  // namespace

Drawing draw_ansi(std::span<const std::uint8_t> bytes, const std::string& name, const ArtOptions& options) {
    const Sauce sauce = read_sauce(bytes);
    const std::span<const std::uint8_t> art = bytes.first(art_end(bytes));
    Cp437Text text;
    std::span<const std::uint8_t> codes = art;
    const std::vector<bool>* glyph = nullptr;
    if (options.encoding == Encoding::utf8 || (options.encoding == Encoding::detect && cp437::looks_like_utf8(art))) {
        text = from_utf8(art, name, options.strict);
        codes = text.codes;
        glyph = &text.glyph;
    }

    AnsiConverter wrapped(codes, glyph, name, sauce, options.strict, kColumns);
    Drawing drawing = wrapped.run();
    const Line widest = wrapped.widest();
    const Line unwrapped = wrapped.widest_unwrapped();
    // What the art was drawn for: its SAUCE width when it gives one, else its
    // lines.  Art with no line end at all, or lines that fill whole rows of
    // 80, was made to wrap at column 80.
    int width = kColumns;
    std::string why;
    if (sauce.width > kColumns) {
        width = std::max(sauce.width, widest.width);
        why = name + ": its SAUCE record gives the art " + std::to_string(sauce.width) + " columns";
        if (widest.width > kColumns) {
            why += " (line " + std::to_string(widest.number) + " is " + std::to_string(widest.width) + ")";
        }
    } else if ((sauce.width == 0 && wrapped.has_line_end() && unwrapped.number != 0) ||
               wrapped.ran_past_edge_unwrapped()) {
        width = widest.width;
        why = name + ": line " + std::to_string(unwrapped.number) + " is " + std::to_string(unwrapped.width) +
              " columns wide" + (unwrapped.wrap_off ? " with line wrap turned off" : "");
        if (widest.number != unwrapped.number) {
            why += " (and line " + std::to_string(widest.number) + " " + std::to_string(widest.width) + ")";
        }
    }
    if (width > kColumns) {
        if (!options.crop) {
            throw ScreenError(why + "; the end screen has " + std::to_string(kColumns) +
                              ". mkscreen --crop (LOADER_END_SCREEN_CROP=ON in the build) cuts the art at column " +
                              std::to_string(kColumns) + ".");
        }
        AnsiConverter cropped(codes, glyph, name, sauce, options.strict, width);
        drawing = cropped.run();
        drawing.width = width;
    }
    drawing.substitutions = std::move(text.substitutions);
    return drawing;
}

}  // namespace endscreen
