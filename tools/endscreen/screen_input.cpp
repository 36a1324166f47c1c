// screen_input.cpp - reading inputs, the raw format, the rows shown and the
// warnings about what was changed.

#include "tools/endscreen/screen_input.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>
#include <string_view>

#include "common/cp437.h"
#include "tools/common/input_files.h"
#include "tools/common/picture_kind.h"

namespace endscreen {
namespace {

bool has_ink(const Cell& cell) {
    const bool empty_glyph = cell.character == 0x00 || cell.character == 0x20 || cell.character == 0xFF;
    return !empty_glyph && (cell.attribute & 0x0F) != (cell.attribute >> 4 & 0x07);
}

// Whether a person would see anything in the cell: a coloured background,
// or a glyph with ink drawn in a colour other than the background.
bool visible(const Cell& cell) { return (cell.attribute >> 4 & 0x07) != 0 || has_ink(cell); }

bool row_visible(const Drawing& drawing, int row) {
    for (int c = 0; c < kColumns; ++c)
        if (visible(drawing.at(row, c))) return true;
    return false;
}

// Row numbers as a person reads them: "row 24", "rows 24 and 25",
// "rows 1-3 and 27-40".
std::string rows_text(const std::vector<int>& rows) {
    std::vector<std::string> ranges;
    for (std::size_t i = 0; i < rows.size();) {
        std::size_t j = i;
        while (j + 1 < rows.size() && rows[j + 1] == rows[j] + 1) ++j;
        if (j == i + 1) j = i;  // two rows read better as "24 and 25"
        // Appended, not added up: GCC 12 at -O3 warns falsely (-Wrestrict)
        // about "-" + a temporary string.
        std::string range = std::to_string(rows[i]);
        if (j > i) range.append("-").append(std::to_string(rows[j]));
        ranges.push_back(range);
        i = j + 1;
    }
    std::string text = rows.size() == 1 ? "row " : "rows ";
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        text += (i == 0 ? "" : i + 1 == ranges.size() ? " and " : ", ") + ranges[i];
    }
    return text;
}

std::string count(int n, const char* one, const char* many) { return std::to_string(n) + " " + (n == 1 ? one : many); }

std::optional<std::string> colours_warning(const Drawing& drawing, const std::string& name, int first) {
    int cells = 0;
    std::uint8_t kinds = 0;
    for (int r = first; r < std::min(first + kRows, drawing.rows()); ++r) {
        for (int c = 0; c < kColumns; ++c) {
            const Cell& cell = drawing.at(r, c);
            // A blinking blank looks the same standing still.
            std::uint8_t changes = cell.changes;
            if (!has_ink(cell)) changes &= std::uint8_t(~kBlink);
            if (changes != 0) ++cells;
            kinds |= changes;
        }
    }
    if (cells == 0) return std::nullopt;
    std::vector<std::string> parts;
    if (kinds & kBrightBackground) {
        parts.push_back(
            "bright backgrounds take their base colour (ink that would vanish into one takes its "
            "bright colour)");
    }
    if (kinds & kBlink) parts.push_back("blinking text stands still");
    if (kinds & kNearestColour) parts.push_back("256-colour and RGB colours become the nearest of the 16");
    std::string text = name + ": " + count(cells, "cell is", "cells are") +
                       " drawn in colours the end screen can show, which keeps attribute bit 7 off for blink: ";
    for (std::size_t i = 0; i < parts.size(); ++i) text += (i == 0 ? "" : "; ") + parts[i];
    return text + ".";
}

std::optional<std::string> characters_warning(const Drawing& drawing, const std::string& name) {
    if (drawing.substitutions.empty()) return std::nullopt;
    constexpr std::size_t kListed = 5;
    int total = 0;
    int unknown = 0;
    for (const Substitution& s : drawing.substitutions) {
        total += s.count;
        if (!s.no_cell && s.code == '?') unknown += s.count;
    }
    std::string text = name + ": " + count(total, "character is", "characters are") +
                       " not in CP437, the PC's character set, and drawn as the nearest it has: ";
    for (std::size_t i = 0; i < std::min(kListed, drawing.substitutions.size()); ++i) {
        const Substitution& s = drawing.substitutions[i];
        text += (i == 0 ? "" : ", ") + cp437::named(s.character) +
                (s.no_cell       ? " left out, as it takes no room"
                 : s.code == ' ' ? " as a space"
                                 : " as " + cp437::utf8(cp437::to_unicode(s.code)));
    }
    if (drawing.substitutions.size() > kListed) {
        text += ", and " + count(int(drawing.substitutions.size() - kListed), "other", "others");
    }
    if (unknown > 0) text += "; " + count(unknown, "has", "have") + " no look-alike and became ?";
    return text + ".";
}

std::optional<std::string> passed_over_warning(const Drawing& drawing, const std::string& name) {
    int total = 0;
    std::string kinds;
    for (int k = 0; k < kPassedOverKinds; ++k) {
        if (drawing.passed_over[k] == 0) continue;
        total += drawing.passed_over[k];
        kinds += std::string(kinds.empty() ? "" : ", ") + kPassedOverNames[k] + " (" +
                 std::to_string(drawing.passed_over[k]) + ")";
    }
    if (total == 0) return std::nullopt;
    return name + ": " +
           count(total, "escape sequence that draws nothing is", "escape sequences that draw nothing are") +
           " passed over: " + kinds + ".";
}

std::optional<std::string> hidden_rows_warning(const Drawing& drawing, const std::string& name, int first) {
    std::vector<int> hidden;
    for (int r = 0; r < drawing.rows(); ++r) {
        if ((r < first || r >= first + kShownRows) && row_visible(drawing, r)) hidden.push_back(r + 1);
    }
    if (hidden.empty()) return std::nullopt;
    // The reveal leaves two blank rows at the top, so the image's last two
    // rows are pushed off the bottom.
    return name + ": " + rows_text(hidden) + (hidden.size() == 1 ? " has" : " have") +
           " visible content that never shows: after the reveal the art's rows " + std::to_string(first + 1) + "-" +
           std::to_string(first + kShownRows) + " stand on screen rows " + std::to_string(kRows - kShownRows + 1) +
           "-" + std::to_string(kRows) +
           ", under two blank rows, and no others are seen; --rows FIRST (LOADER_END_SCREEN_ROWS in the "
           "build) chooses the first row shown.";
}

// A raw image: attribute bit 7 a bright background, shown as the nearest
// the screen has, or refused when `strict`.
Drawing read_raw(std::span<const std::uint8_t> bytes, const std::string& name, bool strict) {
    if (bytes.size() != kImageBytes) {
        throw ScreenError(name + ": the file is " + std::to_string(bytes.size()) +
                          " bytes; a raw cell image must be exactly " + std::to_string(kImageBytes) +
                          " bytes (80 x 25 cells of character and attribute).");
    }
    Drawing drawing;
    drawing.cells.resize(std::size_t{kColumns} * kRows);
    for (std::size_t i = 0; i < kImageBytes; i += 2) {
        const std::size_t cell = i / 2;
        const std::uint8_t attribute = bytes[i + 1];
        if ((attribute & kBlinkBit) && strict) {
            throw ScreenError(name + ": row " + std::to_string(cell / kColumns + 1) + ", column " +
                              std::to_string(cell % kColumns + 1) + ": attribute " + hex_byte(attribute) +
                              " has bit 7 (blink) set; the loader's end screen keeps blink off.");
        }
        if (attribute & kBlinkBit) {
            const Shown shown = shown_cell(bytes[i], attribute & 0x0F, (attribute >> 4 & 0x07) | 0x08);
            drawing.cells[cell] = {shown.character, shown.attribute, std::uint8_t(shown.exact ? 0 : kBrightBackground)};
        } else {
            drawing.cells[cell] = {bytes[i], attribute, 0};
        }
    }
    return drawing;
}

// Names ending in .bin are raw cell images; everything else is ANSI art.
bool is_raw_name(const std::string& path) {
    if (path.size() < 4) return false;
    std::string tail = path.substr(path.size() - 4);
    for (char& c : tail) c = char(std::tolower(static_cast<unsigned char>(c)));
    return tail == ".bin";
}

// The end screen of the drawing's rows from `first_row` on, with its warnings.
Conversion place(const Drawing& drawing, const std::string& name, int first_row) {
    int content_rows = 0;
    for (int r = 0; r < drawing.rows(); ++r)
        if (row_visible(drawing, r)) content_rows = r + 1;
    if (first_row < 1 || first_row > std::max(content_rows, 1)) {
        throw ScreenError(name + ": the art has " + count(content_rows, "row", "rows") +
                          " with anything on them, so it cannot start at row " + std::to_string(first_row) +
                          " (--rows, LOADER_END_SCREEN_ROWS in the build).");
    }
    const int first = first_row - 1;
    Conversion result;
    result.image = blank_image();
    for (int r = 0; r < kRows && first + r < drawing.rows(); ++r) {
        for (int c = 0; c < kColumns; ++c) {
            const Cell& cell = drawing.at(first + r, c);
            result.image[cell_offset(r, c)] = cell.character;
            result.image[cell_offset(r, c) + 1] = cell.attribute;
        }
    }
    if (drawing.width > kColumns) {
        result.warnings.push_back(name + ": the art is " + std::to_string(drawing.width) + " columns wide; columns " +
                                  std::to_string(kColumns + 1) + "-" + std::to_string(drawing.width) +
                                  " are cut off, as --crop asks.");
    }
    for (auto warning : {colours_warning(drawing, name, first), characters_warning(drawing, name),
                         passed_over_warning(drawing, name), hidden_rows_warning(drawing, name, first)}) {
        if (warning) result.warnings.push_back(*warning);
    }
    return result;
}

// The kind of picture the file is, or nothing: a picture handed over as
// art by mistake is named as one, not drawn as text.  "BM" is text too; a
// BMP's header has its reserved zeros after the size.
const char* picture_kind(std::span<const std::uint8_t> bytes) {
    const std::optional<tools::PictureKind> kind = tools::picture_kind(bytes);
    if (!kind) return nullptr;
    if (*kind == tools::PictureKind::bmp &&
        (bytes.size() < 10 || std::any_of(bytes.begin() + 6, bytes.begin() + 10, [](std::uint8_t b) { return b; })))
        return nullptr;
    return tools::picture_kind_name(*kind);
}

}  // namespace

Conversion convert(std::span<const std::uint8_t> bytes, const std::string& name, const ScreenOptions& options) {
    const bool raw = options.raw || is_raw_name(name);
    // A cell image of the right size may start with any bytes at all.
    if (const char* kind = picture_kind(bytes); kind && !(raw && bytes.size() == kImageBytes)) {
        throw ScreenError(name + ": this is a " + kind +
                          " picture, and the end screen's art must be ANSI art or a .bin cell image (80 x 25 "
                          "text cells); a picture goes to LOADER_PICTURE (mkloader --picture).");
    }
    const Drawing drawing = raw ? read_raw(bytes, name, options.art.strict) : draw_ansi(bytes, name, options.art);
    return place(drawing, name, options.first_row);
}

Conversion convert_file(const std::string& path, const ScreenOptions& options) {
    return convert(tools::read_input_file(path, tools::Input::art), path, options);
}

}  // namespace endscreen
