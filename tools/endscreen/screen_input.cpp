// screen_input.cpp - reading inputs, the raw format, and the hidden-rows check.

#include "screen_input.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "ansi_art.h"

namespace endscreen {
namespace {

std::vector<std::uint8_t> read_file(const std::string& path) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) throw ScreenError(path + ": is a directory, not a file.");
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::string why = errno != 0 ? std::strerror(errno) : "it cannot be opened";
        throw ScreenError(path + ": cannot be read (" + why + ").");
    }
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw ScreenError(path + ": cannot be read.");
    return bytes;
}

// Whether a person would see anything in the cell: a coloured background,
// or a glyph with ink drawn in a colour other than the background.
bool visible(std::uint8_t character, std::uint8_t attribute) {
    std::uint8_t fg = attribute & 0x0F;
    std::uint8_t bg = (attribute >> 4) & 0x07;
    if (bg != 0) return true;
    bool empty_glyph = character == 0x00 || character == 0x20 || character == 0xFF;
    return !empty_glyph && fg != bg;
}

}  // namespace

ScreenImage check_raw(std::span<const std::uint8_t> bytes, const std::string& name) {
    if (bytes.size() != kImageBytes) {
        throw ScreenError(name + ": the file is " + std::to_string(bytes.size()) +
                          " bytes; a raw cell image must be exactly " + std::to_string(kImageBytes) +
                          " bytes (80 x 25 cells of character and attribute).");
    }
    ScreenImage image{};
    for (std::size_t i = 0; i < kImageBytes; i += 2) {
        if (bytes[i + 1] & kBlinkBit) {
            std::size_t cell = i / 2;
            throw ScreenError(name + ": row " + std::to_string(cell / kColumns + 1) + ", column " +
                              std::to_string(cell % kColumns + 1) + ": attribute " +
                              hex_byte(bytes[i + 1]) +
                              " has bit 7 (blink) set; the loader's end screen keeps blink off.");
        }
        image[i] = bytes[i];
        image[i + 1] = bytes[i + 1];
    }
    return image;
}

bool is_raw_name(const std::string& path) {
    if (path.size() < 4) return false;
    std::string tail = path.substr(path.size() - 4);
    for (char& c : tail) c = char(std::tolower(static_cast<unsigned char>(c)));
    return tail == ".bin";
}

std::optional<std::string> hidden_rows_warning(const ScreenImage& image, const std::string& name) {
    std::vector<int> rows;
    for (int r = kShownRows; r < kRows; ++r) {
        for (int c = 0; c < kColumns; ++c) {
            std::size_t cell = cell_offset(r, c);
            if (visible(image[cell], image[cell + 1])) {
                rows.push_back(r + 1);
                break;
            }
        }
    }
    if (rows.empty()) return std::nullopt;
    std::string which = rows.size() == 1 ? "row " + std::to_string(rows[0]) + " has"
                                         : "rows " + std::to_string(rows[0]) + " and " +
                                               std::to_string(rows[1]) + " have";
    // The reveal leaves two blank rows at the top, so the art's last two
    // rows are pushed off the bottom.
    return name + ": " + which + " visible content that never shows: after the reveal the art's rows 1-" +
           std::to_string(kShownRows) + " stand on screen rows " + std::to_string(kRows - kShownRows + 1) +
           "-" + std::to_string(kRows) + ", under two blank rows, and its rows " +
           std::to_string(kShownRows + 1) + " and " + std::to_string(kRows) +
           " are never seen; leave them blank.";
}

Conversion convert_file(const std::string& path, bool raw, Encoding encoding) {
    std::vector<std::uint8_t> bytes = read_file(path);
    Conversion result;
    result.image = raw || is_raw_name(path) ? check_raw(bytes, path) : convert_ansi(bytes, path, encoding);
    if (auto warning = hidden_rows_warning(result.image, path)) result.warnings.push_back(*warning);
    return result;
}

}  // namespace endscreen
