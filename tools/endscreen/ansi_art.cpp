// ansi_art.cpp - a small ANSI terminal that draws into the cell image.
//
// It understands what ANSI.SYS-era art uses: SGR colours, cursor moves and
// positioning, save/restore, erase in display and line, CR, LF and TAB.
// Anything else stops the build, since silently skipping a sequence would
// draw the art wrong without anyone noticing.  UTF-8 art is first turned
// into the CP437 codes it shows.

#include "ansi_art.h"

#include "cp437.h"

#include <algorithm>
#include <cstdio>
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
constexpr std::size_t kSauceCommentCountAt = 104;
constexpr std::size_t kCommentLineBytes = 64;
constexpr int kNoValue = -1;    // a parameter left empty, as in ESC[;5H
constexpr int kValueCap = 9999; // more than any screen needs, small enough not to overflow

// ANSI counts colours red, green, blue from bit 0; VGA has blue in bit 0.
constexpr std::uint8_t vga_colour(int ansi) {
    return std::uint8_t(((ansi & 1) << 2) | (ansi & 2) | ((ansi & 4) >> 2));
}

// The art ends at the first SUB. Files without one may still carry a SAUCE
// record (and its comment block) at the very end; that is not art either.
std::size_t art_end(std::span<const std::uint8_t> bytes) {
    auto sub = std::find(bytes.begin(), bytes.end(), kSub);
    if (sub != bytes.end()) return std::size_t(sub - bytes.begin());
    std::size_t end = bytes.size();
    if (end >= kSauceBytes && std::memcmp(bytes.data() + end - kSauceBytes, "SAUCE00", 7) == 0) {
        std::size_t record = end - kSauceBytes;
        std::uint8_t lines = bytes[record + kSauceCommentCountAt];
        std::size_t comment = std::size_t{5} + kCommentLineBytes * lines;
        if (lines != 0 && record >= comment &&
            std::memcmp(bytes.data() + record - comment, "COMNT", 5) == 0) {
            return record - comment;
        }
        return record;
    }
    return end;
}

// The code point of the UTF-8 sequence at `at` and its length; nothing when
// the bytes there are not UTF-8 (overlong forms and surrogates included).
std::optional<std::pair<char32_t, std::size_t>> utf8_at(std::span<const std::uint8_t> b, std::size_t at) {
    const std::uint8_t lead = b[at];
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

bool has_bom(std::span<const std::uint8_t> b) {
    return b.size() >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF;
}

std::string code_point(char32_t c) {
    char text[16];
    std::snprintf(text, sizeof text, "U+%04X", unsigned(c));
    return text;
}

// UTF-8 art as the CP437 codes it draws.  `glyph` marks the codes that came
// from a character beyond ASCII: those are drawn even where the same code
// as a plain byte would act (U+25D9 is the glyph of 0Ah, not a line feed).
struct Cp437Text {
    std::vector<std::uint8_t> codes;
    std::vector<bool> glyph;
};

Cp437Text from_utf8(std::span<const std::uint8_t> art, const std::string& name) {
    Cp437Text text;
    int line = 1;
    int column = 1;
    auto fail = [&](const std::string& problem) {
        throw ScreenError(name + ": line " + std::to_string(line) + ", column " + std::to_string(column) +
                          ": " + problem);
    };
    for (std::size_t at = has_bom(art) ? 3 : 0; at < art.size();) {
        auto sequence = utf8_at(art, at);
        if (!sequence) {
            fail("byte " + hex_byte(art[at]) + " is not UTF-8, and the art is read as UTF-8.");
        }
        auto [c, length] = *sequence;
        if (c < 0x80) {
            text.codes.push_back(std::uint8_t(c));
            text.glyph.push_back(false);
        } else if (auto code = cp437::from_unicode(c)) {
            text.codes.push_back(*code);
            text.glyph.push_back(true);
        } else {
            fail("the character " + code_point(c) + " (" + cp437::utf8(c) +
                 ") is not in CP437, the PC's character set, so the end screen cannot show it.");
        }
        if (c == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
        at += length;
    }
    return text;
}

class AnsiConverter {
public:
    // `glyph`, when given, marks codes always drawn, whatever their value.
    AnsiConverter(std::span<const std::uint8_t> bytes, std::size_t end, const std::vector<bool>* glyph,
                  const std::string& name)
        : bytes_(bytes), name_(name), end_(end), glyph_(glyph) {}

    ScreenImage run() {
        std::size_t i = 0;
        while (i < end_) {
            std::uint8_t b = bytes_[i];
            if (glyph_ && (*glyph_)[i]) {
                put(i, b);
                ++i;
                continue;
            }
            switch (b) {
            case kEsc: i = escape(i); continue;
            case '\r': column_ = 0; break;
            case '\n': line_feed(i); break;
            case '\t': column_ = std::min((std::min(column_, kColumns - 1) / 8 + 1) * 8, kColumns - 1); break;
            default: put(i, b); break;
            }
            ++i;
        }
        return image_;
    }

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
        throw ScreenError(name_ + ": line " + std::to_string(line) + ", column " +
                          std::to_string(column) + ": " + problem);
    }

    // The sequence as a person would type it, e.g. ESC[1;33m.
    std::string shown(std::size_t from, std::size_t to) const {
        std::string s = "ESC";
        for (std::size_t i = from + 1; i < to; ++i) {
            std::uint8_t b = bytes_[i];
            if (b > 0x20 && b < 0x7F) {
                s += char(b);
            } else {
                s += '<' + hex_byte(b) + '>';
            }
        }
        return s;
    }

    std::uint8_t attribute() const {
        int fg = foreground_;
        int bg = background_;
        if (reverse_) std::swap(fg, bg);
        bool bright = (bold_ || bright_foreground_) && !conceal_;
        if (conceal_) fg = bg;
        return std::uint8_t((vga_colour(bg) << 4) | vga_colour(fg) | (bright ? 0x08 : 0x00));
    }

    void put(std::size_t at, std::uint8_t character) {
        // Wrapping waits for the next character, so an 80-column line followed
        // by CR LF ends one screen line, not two.
        if (column_ >= kColumns) {
            column_ = 0;
            ++row_;
        }
        if (row_ >= kRows) {
            fail(at, "the art runs past row " + std::to_string(kRows) + "; the end screen is " +
                         std::to_string(kColumns) + " x " + std::to_string(kRows) + " cells.");
        }
        std::size_t cell = cell_offset(row_, column_);
        image_[cell] = character;
        image_[cell + 1] = attribute();
        ++column_;
    }

    void line_feed(std::size_t at) {
        // One line end after row 25 is the file's last newline; another means
        // the art is taller than the screen.
        if (row_ >= kRows) {
            fail(at, "the art has more than " + std::to_string(kRows) + " lines; the end screen is " +
                         std::to_string(kColumns) + " x " + std::to_string(kRows) + " cells.");
        }
        ++row_;
        column_ = 0;
    }

    void erase(int row, int first, int last) {
        if (row < 0 || row >= kRows) return;
        for (int c = first; c <= last; ++c) {
            std::size_t cell = cell_offset(row, c);
            image_[cell] = ' ';
            image_[cell + 1] = attribute();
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

    static int count_or_one(const std::vector<int>& p) {
        return p.empty() || p[0] <= 0 ? 1 : p[0];
    }

    std::size_t escape(std::size_t at) {
        if (at + 1 >= end_) fail(at, "the art ends inside an escape sequence (ESC).");
        if (bytes_[at + 1] != '[') {
            std::string after = shown(at, at + 2).substr(3);
            fail(at, "unknown escape sequence ESC " + after + "; only ESC[ sequences are understood.");
        }
        std::size_t i = at + 2;
        while (i < end_ && bytes_[i] >= 0x20 && bytes_[i] <= 0x3F) ++i;
        if (i >= end_) fail(at, "the art ends inside the escape sequence " + shown(at, i) + ".");
        std::uint8_t final_byte = bytes_[i];
        if (final_byte < 0x40 || final_byte > 0x7E) {
            fail(at, "malformed escape sequence " + shown(at, i) + ": byte " + hex_byte(final_byte) +
                         " cannot end it.");
        }
        std::string name = shown(at, i + 1);
        std::string_view text(reinterpret_cast<const char*>(bytes_.data() + at + 2), i - at - 2);
        std::optional<std::vector<int>> p = parameters(text);
        const std::string known = "mABCDHfJKsu";
        if (known.find(char(final_byte)) == std::string::npos || !p) {
            fail(at, "unknown escape sequence " + name + ".");
        }
        auto limit = [&](std::size_t most) {
            if (p->size() > most) fail(at, "malformed escape sequence " + name + ": too many parameters.");
        };
        int row = std::min(row_, kRows - 1);
        int column = std::min(column_, kColumns - 1);
        switch (final_byte) {
        case 'm': select_graphic_rendition(at, *p, name); break;
        case 'A': limit(1); row_ = std::max(row - count_or_one(*p), 0); break;
        case 'B': limit(1); row_ = std::min(row + count_or_one(*p), kRows - 1); break;
        case 'C': limit(1); column_ = std::min(column + count_or_one(*p), kColumns - 1); break;
        case 'D': limit(1); column_ = std::max(column - count_or_one(*p), 0); break;
        case 'H':
        case 'f':
            limit(2);
            row_ = std::clamp(p->size() > 0 ? (*p)[0] : 1, 1, kRows) - 1;
            column_ = std::clamp(p->size() > 1 ? (*p)[1] : 1, 1, kColumns) - 1;
            break;
        case 'J': erase_in_display(at, *p, name); break;
        case 'K': erase_in_line(at, *p, name); break;
        case 's':
            limit(0);
            saved_row_ = row_;
            saved_column_ = column_;
            break;
        case 'u':
            limit(0);
            row_ = saved_row_;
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
        int column = std::min(column_, kColumns - 1);
        for (int r = 0; r < kRows; ++r) {
            if (mode == 2 || (mode == 0 && r > row_) || (mode == 1 && r < row_)) {
                erase(r, 0, kColumns - 1);
            }
        }
        if (mode == 0) erase(row_, column, kColumns - 1);
        if (mode == 1) erase(row_, 0, column);
        // ANSI.SYS homes the cursor on a full clear, and DOS art counts on it.
        if (mode == 2) row_ = column_ = 0;
    }

    void erase_in_line(std::size_t at, const std::vector<int>& p, const std::string& name) {
        int mode = erase_mode(at, p, name);
        int column = std::min(column_, kColumns - 1);
        if (mode == 0) erase(row_, column, kColumns - 1);
        if (mode == 1) erase(row_, 0, column);
        if (mode == 2) erase(row_, 0, kColumns - 1);
    }

    void select_graphic_rendition(std::size_t at, std::vector<int> p, const std::string& name) {
        if (p.empty()) p.push_back(0);
        for (int v : p) {
            if (v == kNoValue) v = 0;
            if (v == 0) {
                foreground_ = 7;
                background_ = 0;
                bold_ = bright_foreground_ = reverse_ = conceal_ = false;
            } else if (v == 1) {
                bold_ = true;
            } else if (v == 22) {
                bold_ = false;
            } else if (v == 5 || v == 6) {
                fail(at, "blinking text (" + name + ") is not allowed; the loader's end screen keeps blink off.");
            } else if (v == 25) {
                // blink off: it never is on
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
                bright_foreground_ = false;
            } else if (v == 39) {
                foreground_ = 7;
                bright_foreground_ = false;
            } else if (v >= 40 && v <= 47) {
                background_ = v - 40;
            } else if (v == 49) {
                background_ = 0;
            } else if (v >= 90 && v <= 97) {
                foreground_ = v - 90;
                bright_foreground_ = true;
            } else if (v >= 100 && v <= 107) {
                fail(at, "bright background (" + name + ") needs attribute bit 7, which the loader's end "
                         "screen keeps off for blink.");
            } else {
                fail(at, "unsupported colour setting " + std::to_string(v) + " in " + name + ".");
            }
        }
    }

    std::span<const std::uint8_t> bytes_;
    const std::string& name_;
    std::size_t end_;
    const std::vector<bool>* glyph_;
    ScreenImage image_ = blank_image();

    // The cursor may sit one past the last column (a wrap is pending) and on
    // row 25 after the art's final line end.
    int row_ = 0;
    int column_ = 0;
    int saved_row_ = 0;
    int saved_column_ = 0;

    int foreground_ = 7;  // ANSI colour numbers
    int background_ = 0;
    bool bold_ = false;
    bool bright_foreground_ = false;
    bool reverse_ = false;
    bool conceal_ = false;
};

}  // namespace

bool looks_like_utf8(std::span<const std::uint8_t> bytes) {
    std::span<const std::uint8_t> art = bytes.first(art_end(bytes));
    bool beyond_ascii = has_bom(art);
    for (std::size_t at = 0; at < art.size();) {
        auto sequence = utf8_at(art, at);
        if (!sequence) return false;
        beyond_ascii = beyond_ascii || sequence->second > 1;
        at += sequence->second;
    }
    return beyond_ascii;
}

ScreenImage convert_ansi(std::span<const std::uint8_t> bytes, const std::string& name, Encoding encoding) {
    if (encoding == Encoding::utf8 || (encoding == Encoding::detect && looks_like_utf8(bytes))) {
        const Cp437Text text = from_utf8(bytes.first(art_end(bytes)), name);
        return AnsiConverter(text.codes, text.codes.size(), &text.glyph, name).run();
    }
    return AnsiConverter(bytes, art_end(bytes), nullptr, name).run();
}

}  // namespace endscreen
