// asset_checks.cpp - the message, palette, end-screen, song and driver checks.
#include "tools/assetpack/asset_checks.h"

#include "assets/asset_format.h"
#include "assets/far_image.h"
#include "fmdriver/abi.h"

#include <algorithm>
#include <array>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <vector>

#include "common/cp437.h"

#include "fmdriver/cmf_layout.h"

namespace assets {

namespace {

constexpr tools::Option kOptions[] = {
#include "tools/assetpack/assetpack_options.def"
};

void need_size(const std::string& name, const Bytes& b, std::size_t size, const char* what) {
    if (b.size() != size)
        throw std::runtime_error(name + ": " + what + " must be " + std::to_string(size) + " bytes, not " +
                                 std::to_string(b.size()) + ".");
}

}  // namespace

namespace {

// A code DOS's print acts on rather than draws (bell, backspace, tab, line
// feed, carriage return, end of file, ANSI.SYS's escape, the end of the
// text), as a character that looks like the glyph it stood for.
std::uint8_t printable(std::uint8_t code) {
    switch (code) {
    case 0x07: return 0xF9;  // bullet: a small dot
    case 0x08: return 0xDB;  // inverse bullet
    case 0x09: return 'o';   // white circle
    case 0x0A: return 0xDB;  // inverse white circle
    case 0x0D: return 0x0E;  // a note: two notes
    case 0x1A: return '>';
    case 0x1B: return '<';
    case '$': return 'S';
    default: return code;
    }
}

std::string count(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

struct Substituted {
    char32_t character;
    std::uint8_t code;
    bool left_out;
};

// Windows-1252's codes 80h-9Fh (0 where it has none); from A0h on it is
// Latin-1, the code point itself.
constexpr char32_t kWindows1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

char32_t from_windows_1252(std::uint8_t b) { return b >= 0x80 && b < 0xA0 ? kWindows1252High[b - 0x80] : b; }

std::string hex_byte(std::uint8_t b) {
    const char* digits = "0123456789ABCDEF";
    return std::string{digits[b >> 4], digits[b & 15], 'h'};
}

// Where a byte the encoding cannot read sits, as refusals name it.
std::string place(const Bytes& text, std::size_t at, std::size_t offset) {
    const auto line = std::count(text.begin(), text.begin() + long(at), '\n') + 1;
    return "byte " + std::to_string(at + offset) + " (line " + std::to_string(line) + ")";
}

// The first byte that does not start a UTF-8 character, or nothing.
std::optional<std::size_t> first_not_utf8(const Bytes& text) {
    for (std::size_t at = 0; at < text.size();) {
        const auto sequence = cp437::utf8_at(text, at);
        if (!sequence) return at;
        at += sequence->second;
    }
    return std::nullopt;
}

std::optional<std::size_t> first_not_windows_1252(const Bytes& text) {
    const auto it =
        std::find_if(text.begin(), text.end(), [](std::uint8_t b) { return b >= 0x80 && !from_windows_1252(b); });
    if (it == text.end()) return std::nullopt;
    return std::size_t(it - text.begin());
}

std::u32string decoded(const Bytes& text, bool windows_1252) {
    std::u32string out;
    for (std::size_t at = 0; at < text.size();) {
        if (windows_1252) {
            out += from_windows_1252(text[at++]);
        } else {
            const auto sequence = *cp437::utf8_at(text, at);
            out += sequence.first;
            at += sequence.second;
        }
    }
    return out;
}

// Text as CP437.  The characters that are not exact, listed once each.
Bytes cp437_from(const std::u32string& text, std::vector<Substituted>& substituted, std::size_t& changed) {
    Bytes out;
    // A set, not a search of the list: a megabyte of distinct characters
    // would take seconds.
    std::unordered_set<char32_t> listed;
    for (const char32_t c : text) {
        if (c < 0x80) {
            out.push_back(std::uint8_t(c));
            continue;
        }
        const cp437::Nearest nearest = cp437::nearest(c);
        const std::uint8_t code = printable(nearest.code);
        const bool left_out = nearest.match == cp437::Match::no_cell;
        if (nearest.match != cp437::Match::exact || code != nearest.code) {
            ++changed;
            if (listed.insert(c).second) substituted.push_back({c, code, left_out});
        }
        if (!left_out) out.push_back(code);
    }
    return out;
}

// UTF-16 with its byte-order mark (what Windows PowerShell writes) as
// UTF-8 without one; nothing for any other file.  A lone surrogate or an
// odd last byte becomes U+FFFD.
std::optional<Bytes> utf8_from_utf16(const Bytes& file) {
    if (file.size() < 2) return std::nullopt;
    const bool little = file[0] == 0xFF && file[1] == 0xFE;
    if (!little && !(file[0] == 0xFE && file[1] == 0xFF)) return std::nullopt;
    auto unit = [&](std::size_t i) -> char32_t {
        return little ? char32_t(file[i] | file[i + 1] << 8) : char32_t(file[i] << 8 | file[i + 1]);
    };
    std::string text;
    for (std::size_t i = 2; i < file.size(); i += 2) {
        char32_t c = i + 1 < file.size() ? unit(i) : 0xFFFD;
        if (c >= 0xD800 && c <= 0xDBFF && i + 3 < file.size() && unit(i + 2) >= 0xDC00 && unit(i + 2) <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (unit(i + 2) - 0xDC00);
            i += 2;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        text += cp437::utf8(c);
    }
    return Bytes(text.begin(), text.end());
}

// A run of line-end bytes with both a CR and an LF prints right, in
// either order and however many; one of LFs alone or CRs alone does not,
// and becomes CR LF pairs.  Nothing when every line end prints right.
struct MendedLineEnds {
    Bytes text;
    std::size_t mended = 0;  // line-end bytes that became CR LF
    std::string what;        // which they were, for the warning
};

std::optional<MendedLineEnds> mend_line_ends(const Bytes& text) {
    MendedLineEnds out;
    std::size_t line_ends = 0, lf_alone = 0, cr_alone = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] != '\r' && text[i] != '\n') {
            out.text.push_back(text[i++]);
            continue;
        }
        std::size_t end = i;
        while (end < text.size() && (text[end] == '\r' || text[end] == '\n')) ++end;
        const std::size_t lf = std::size_t(std::count(text.begin() + long(i), text.begin() + long(end), '\n'));
        const std::size_t cr = end - i - lf;
        if (lf > 0 && cr > 0) {
            out.text.insert(out.text.end(), text.begin() + long(i), text.begin() + long(end));
            line_ends += lf;
        } else {
            (lf > 0 ? lf_alone : cr_alone) += end - i;
            line_ends += end - i;
            for (std::size_t k = i; k < end; ++k) out.text.insert(out.text.end(), {'\r', '\n'});
        }
        i = end;
    }
    const std::size_t bad = lf_alone + cr_alone;
    if (bad == 0) return std::nullopt;
    out.mended = bad;
    const char* staircase = "LF alone, which DOS prints as a staircase";
    const char* over = "CR alone, which DOS prints over the line before";
    if (bad == line_ends && (lf_alone == 0 || cr_alone == 0)) {
        out.what = (bad == 1 ? std::string("its line end was ") : "its " + std::to_string(bad) + " line ends were ") +
                   (lf_alone > 0 ? staircase : over);
    } else {
        out.what = "of its " + count(line_ends, "line end", "line ends") + ", ";
        if (lf_alone > 0) out.what += count(lf_alone, "was ", "were ") + staircase;
        if (lf_alone > 0 && cr_alone > 0) out.what += ", and ";
        if (cr_alone > 0) out.what += count(cr_alone, "was ", "were ") + over;
    }
    return out;
}

}  // namespace

std::optional<MessageEncoding> message_encoding_named(std::string_view name) {
    if (name == "auto") return MessageEncoding::guess;
    if (name == "cp437") return MessageEncoding::cp437;
    if (name == "cp1252") return MessageEncoding::cp1252;
    if (name == "utf-8") return MessageEncoding::utf8;
    return std::nullopt;
}

Message message_for_dos(const std::string& name, const Bytes& given, bool strict, MessageEncoding encoding) {
    // UTF-16 is told by its byte-order mark, and only when nothing else is.
    const std::optional<Bytes> utf16 =
        encoding == MessageEncoding::guess ? utf8_from_utf16(given) : std::nullopt;
    const Bytes& file = utf16 ? *utf16 : given;
    const auto dollar = std::find(file.begin(), file.end(), '$');
    if (dollar == file.end())
        throw std::runtime_error(name +
                                 ": the message must end with \"$\", which ends DOS's print; "
                                 "the file has none.");
    const std::size_t at = std::size_t(dollar - file.begin());
    const Bytes rest(dollar + 1, file.end());
    if (!rest.empty() && rest != Bytes{'\n'} && rest != Bytes{'\r', '\n'})
        throw std::runtime_error(name + ": byte " + std::to_string(at) +
                                 " is a \"$\", which would end the message early; only a line end "
                                 "may follow the \"$\".");
    Message message;
    Bytes text(file.begin(), dollar);
    auto change = [&](const std::string& what, const std::string& strict_refusal) {
        if (strict) throw std::runtime_error(name + ": " + strict_refusal);
        message.warnings.push_back(name + ": " + what);
    };

    std::size_t dropped = 0;  // bytes before `text` starts, for the places refusals name
    if (cp437::has_bom(text)) {
        change(
            "the byte-order mark at its start, which DOS would print as \xE2\x88\xA9\xE2\x95\x97\xE2\x94\x90, is "
            "dropped.",
            "it starts with a byte-order mark, which DOS would print as \xE2\x88\xA9\xE2\x95\x97\xE2\x94\x90; "
            "without --strict it is dropped.");
        text.erase(text.begin(), text.begin() + 3);
        dropped = 3;
    }

    // What the text is, and the words that say why it becomes CP437.
    enum class From { as_is, utf8, utf16, windows_1252 } from = From::as_is;
    std::string is, refused_is;
    const bool ascii = std::all_of(text.begin(), text.end(), [](std::uint8_t b) { return b < 0x80; });
    const std::optional<std::size_t> not_utf8 = first_not_utf8(text);
    const std::optional<std::size_t> not_1252 = first_not_windows_1252(text);
    if (utf16) {
        from = From::utf16;
        is = refused_is = "its text is UTF-16, which DOS prints one byte a character";
    } else if (ascii || encoding == MessageEncoding::cp437) {
        if (!ascii) message.note = name + ": its text is taken as CP437, the PC's character set, as it is.";
    } else if (encoding == MessageEncoding::utf8 || (encoding == MessageEncoding::guess && !not_utf8)) {
        if (not_utf8)
            throw std::runtime_error(name + ": " + place(text, *not_utf8, dropped) + " is " +
                                     hex_byte(text[*not_utf8]) + ", which is not UTF-8, and --encoding utf-8 says "
                                     "the text is UTF-8.");
        from = From::utf8;
        is = refused_is = "its text is UTF-8, which DOS prints one byte a character";
    } else if (encoding == MessageEncoding::cp1252) {
        if (not_1252)
            throw std::runtime_error(name + ": " + place(text, *not_1252, dropped) + " is " +
                                     hex_byte(text[*not_1252]) + ", which Windows-1252 has no character for, and "
                                     "--encoding cp1252 says the text is Windows-1252.");
        from = From::windows_1252;
        is = refused_is = "its text is Windows-1252, as --encoding says";
    } else if (not_1252) {
        message.note = name + ": its text is not UTF-8, and " + place(text, *not_1252, dropped) + ", " +
                       hex_byte(text[*not_1252]) +
                       ", has no character in Windows-1252, so it is taken as CP437, the PC's character set, "
                       "as it is.";
    } else {
        from = From::windows_1252;
        is = "its text is not UTF-8, so it is read as Windows-1252 (--encoding cp437 would take it as it is)";
        refused_is = "its text is not UTF-8, so it would be read as Windows-1252 (--encoding cp437 takes it as it is)";
    }
    static constexpr const char* kTakenAs[] = {"CP437 as it is", "UTF-8, converted to CP437",
                                               "UTF-16, converted to CP437", "Windows-1252, converted to CP437"};
    message.taken_as = ascii && from == From::as_is ? "ASCII as it is" : kTakenAs[int(from)];

    if (from != From::as_is) {
        std::vector<Substituted> substituted;
        std::size_t changed = 0;
        Bytes cp437_text = cp437_from(decoded(text, from == From::windows_1252), substituted, changed);
        std::string what = is + "; it is CP437 now, the PC's character set";
        if (changed > 0) {
            constexpr std::size_t kListed = 5;
            what += ", and " + count(changed, "character", "characters") + " CP437 lacks or DOS would act on " +
                    (changed == 1 ? "is" : "are") + " the nearest it has: ";
            for (std::size_t i = 0; i < std::min(kListed, substituted.size()); ++i) {
                const Substituted& s = substituted[i];
                what += (i == 0 ? "" : ", ") + cp437::named(s.character) +
                        (s.left_out ? " left out" : " as " + cp437::utf8(cp437::to_unicode(s.code)));
            }
            if (substituted.size() > kListed) what += ", and " + count(substituted.size() - kListed, "other", "others");
        }
        change(what + ".", refused_is + "; without --strict it becomes CP437, the PC's character set.");
        text = std::move(cp437_text);
    }

    if (std::optional<MendedLineEnds> mended = mend_line_ends(text)) {
        const std::string& what = mended->what;
        const bool one = mended->mended == 1;
        change(what + (one ? "; it is CR LF now." : "; they are CR LF now."),
               what + (one ? "; without --strict it becomes CR LF." : "; without --strict they become CR LF."));
        text = std::move(mended->text);
    }

    if (text.size() > kMessageMaxText)
        throw std::runtime_error(name + ": the message has " + std::to_string(text.size()) +
                                 " bytes before its \"$\"; DOS's print reaches at most " +
                                 std::to_string(kMessageMaxText) +
                                 " (one 64 KiB segment), so the loader would print forever.");
    text.push_back('$');
    message.bytes = std::move(text);
    return message;
}

void check_palette(const std::string& name, const Bytes& b) {
    need_size(name, b, asset_format::kPaletteBytes, "the palette");
    static const char* names[] = {"red", "green", "blue"};
    for (std::size_t i = 0; i < b.size(); ++i)
        if (b[i] > asset_format::kDacMax)
            throw std::runtime_error(name + ": entry " + std::to_string(i / 3) + " has a " + names[i % 3] +
                                     " component of " + std::to_string(b[i]) + "; VGA colours go from 0 to 63.");
}

void check_end_screen(const std::string& name, const Bytes& b) {
    need_size(name, b, asset_format::kEndScreenBytes, "the end screen");
    const std::size_t row = asset_format::kTextColumns * 2;
    for (std::size_t i = 1; i < b.size(); i += 2)
        if (b[i] & 0x80)
            throw std::runtime_error(name + ": the cell at row " + std::to_string(i / row + 1) + ", column " +
                                     std::to_string(i % row / 2 + 1) + " blinks; the end screen keeps blink off.");
}

void check_bands(const std::string& name, const Bytes& b) {
    need_size(name, b, asset_format::kPictureBytes, "the picture bands");
}

void check_song(const std::string& name, const Bytes& song) {
    if (song.size() < sizeof cmf::kSignature ||
        !std::equal(std::begin(cmf::kSignature), std::end(cmf::kSignature), song.begin()))
        throw std::runtime_error(name + ": the song must be a CMF file (made by mksong), starting with \"CTMF\".");
    if (song.size() > 65536)
        throw std::runtime_error(name + ": the song is " + std::to_string(song.size()) +
                                 " bytes; it must fit in one 64 KiB segment (65536 bytes).");
}

void check_driver(const std::string& name, const Bytes& image) {
    using namespace fmdrv::abi;
    need_size(name, image, kImageBytes, "the FM driver image");
    const auto* signature = image.data() + offsetof(ImageHeader, signature);
    if (image[0] != kNearJump || !std::equal(signature, signature + sizeof kSignature, kSignature))
        throw std::runtime_error(name + ": not an FM driver image (it must begin with a near jump and \"" + kSignature +
                                 "\").");
}

tools::OptionTable assetpack_options() { return kOptions; }

MessageOptions message_options(const tools::Arguments& args) {
    MessageOptions options;
    options.strict = args.flags.count("--strict") != 0;
    // The table's choice has checked the word.
    if (args.has("--encoding")) options.encoding = *message_encoding_named(args.value("--encoding"));
    return options;
}

Packed pack_far_image(const FarImageParts& parts, const MessageOptions& message, std::vector<std::string>& warnings) {
    std::array<Bytes, asset_format::kAssetCount> laid{};
    Message m = message_for_dos(parts.message.name, parts.message.bytes, message.strict, message.encoding);
    warnings.insert(warnings.end(), m.warnings.begin(), m.warnings.end());
    Packed packed;
    packed.message_taken_as = m.taken_as;
    packed.message_note = m.note;
    laid[asset_format::kMessage] = std::move(m.bytes);
    check_palette(parts.palette.name, parts.palette.bytes);
    laid[asset_format::kPalette] = parts.palette.bytes;
    check_end_screen(parts.end_screen.name, parts.end_screen.bytes);
    laid[asset_format::kEndScreen] = parts.end_screen.bytes;
    check_song(parts.song.name, parts.song.bytes);
    laid[asset_format::kSong] = parts.song.bytes;
    check_driver(parts.driver.name, parts.driver.bytes);
    laid[asset_format::kDriver] = parts.driver.bytes;
    const Bytes& bands = parts.bands.bytes;
    check_bands(parts.bands.name, bands);
    for (unsigned k = 0; k < asset_format::kBandCount; ++k)
        laid[asset_format::kBand0 + k].assign(bands.begin() + k * asset_format::kBandBytes,
                                              bands.begin() + (k + 1) * asset_format::kBandBytes);
    packed.image = far_image::lay_out(laid);
    return packed;
}

}  // namespace assets
