// text_font.cpp - reading PSF console fonts and the CP437 character table.
#include "sim/video/text_font.h"

#include "common/cp437.h"

#include <zlib.h>

#include <array>
#include <filesystem>
#include <stdexcept>

namespace sim {

namespace {

[[noreturn]] void fail(const std::string& path, const std::string& what) {
    throw std::runtime_error("text font: " + path + ": " + what);
}

std::vector<uint8_t> read_all(const std::string& path) {
    gzFile f = gzopen(path.c_str(), "rb");
    if (!f) fail(path, "the file cannot be opened.");
    std::vector<uint8_t> data;
    uint8_t buffer[16384];
    for (;;) {
        int n = gzread(f, buffer, sizeof buffer);
        if (n < 0) {
            gzclose(f);
            fail(path, "the file cannot be read (damaged compression?).");
        }
        if (n == 0) break;
        data.insert(data.end(), buffer, buffer + n);
    }
    gzclose(f);
    return data;
}

uint32_t le32(const std::vector<uint8_t>& d, std::size_t at) {
    return uint32_t(d[at]) | uint32_t(d[at + 1]) << 8 | uint32_t(d[at + 2]) << 16 | uint32_t(d[at + 3]) << 24;
}

// One UTF-8 character from the PSF 2 table; returns 0 on a malformed one.
std::size_t decode_utf8(const std::vector<uint8_t>& d, std::size_t at, char32_t& out) {
    uint8_t b = d[at];
    std::size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (len == 0 || at + len > d.size()) return 0;
    char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    for (std::size_t i = 1; i < len; ++i) {
        if ((d[at + i] & 0xC0) != 0x80) return 0;
        c = (c << 6) | (d[at + i] & 0x3F);
    }
    out = c;
    return len;
}

}  // namespace

TextFont TextFont::load(const std::string& path) {
    std::vector<uint8_t> d = read_all(path);
    TextFont font;
    std::size_t count = 0, glyph_bytes = 0, glyphs_at = 0, table_at = 0;
    bool has_table = false, psf2 = false;
    if (d.size() >= 4 && d[0] == 0x36 && d[1] == 0x04) {
        count = (d[2] & 0x01) ? 512 : 256;
        has_table = (d[2] & 0x06) != 0;
        if (d[3] != kHeight) fail(path, "the glyphs are " + std::to_string(d[3]) + " pixels high; they must be 16.");
        glyph_bytes = kHeight;
        glyphs_at = 4;
    } else if (d.size() >= 32 && le32(d, 0) == 0x864AB572) {
        psf2 = true;
        uint32_t header = le32(d, 8), flags = le32(d, 12), height = le32(d, 24), width = le32(d, 28);
        count = le32(d, 16);
        glyph_bytes = le32(d, 20);
        if (width != kWidth || height != kHeight || glyph_bytes != kHeight)
            fail(path, "the glyphs are " + std::to_string(width) + " x " + std::to_string(height) +
                           " pixels; they must be 8 x 16.");
        has_table = (flags & 1) != 0;
        glyphs_at = header;
    } else {
        fail(path, "the file is not a PSF console font.");
    }
    table_at = glyphs_at + count * glyph_bytes;
    if (d.size() < table_at) fail(path, "the file ends inside the glyphs.");
    font.glyphs_.assign(d.begin() + std::ptrdiff_t(glyphs_at), d.begin() + std::ptrdiff_t(table_at));

    if (!has_table) {
        for (std::size_t g = 0; g < 256 && g < count; ++g) font.index_.emplace(cp437::to_unicode(uint8_t(g)), g);
        return font;
    }
    // Each glyph's list of characters ends with FFFF (PSF 1) or FF (PSF 2);
    // sequences after FFFE / FE are combinations, of no use to a VGA.
    std::size_t at = table_at, g = 0;
    bool in_sequence = false;
    while (g < count && at < d.size()) {
        char32_t c;
        if (psf2) {
            uint8_t b = d[at];
            if (b == 0xFF) {
                ++g, ++at, in_sequence = false;
                continue;
            }
            if (b == 0xFE) {
                ++at, in_sequence = true;
                continue;
            }
            std::size_t len = decode_utf8(d, at, c);
            if (len == 0) fail(path, "the Unicode table has a malformed character.");
            at += len;
        } else {
            if (at + 2 > d.size()) break;
            c = char32_t(d[at] | d[at + 1] << 8);
            at += 2;
            if (c == 0xFFFF) {
                ++g, in_sequence = false;
                continue;
            }
            if (c == 0xFFFE) {
                in_sequence = true;
                continue;
            }
        }
        if (!in_sequence) font.index_.emplace(c, g);
    }
    return font;
}

const uint8_t* TextFont::glyph(char32_t code_point) const {
    auto it = index_.find(code_point);
    return it == index_.end() ? nullptr : glyphs_.data() + it->second * kHeight;
}

std::string default_text_font_path() {
    for (const char* p : {"/usr/share/consolefonts/default8x16.psf.gz", "/usr/share/consolefonts/Lat15-VGA16.psf.gz"}) {
        std::error_code ec;
        if (std::filesystem::exists(p, ec)) return p;
    }
    return {};
}

char32_t cp437_to_unicode(uint8_t code) { return cp437::to_unicode(code); }

std::string utf8(char32_t c) { return cp437::utf8(c); }

}  // namespace sim
