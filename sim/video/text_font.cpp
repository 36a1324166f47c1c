// text_font.cpp - reading PSF console fonts and the CP437 character table.
#include "text_font.h"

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

constexpr std::array<char32_t, 256> kCp437 = [] {
    std::array<char32_t, 256> t{};
    constexpr char32_t low[32] = {
        0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
        0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
        0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};
    constexpr char32_t high[128] = {
        0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
        0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
        0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
        0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
        0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
        0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
        0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
        0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
        0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
        0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
        0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};
    for (int i = 0; i < 32; ++i) t[i] = low[i];
    for (int i = 32; i < 127; ++i) t[i] = char32_t(i);
    t[127] = 0x2302;
    for (int i = 0; i < 128; ++i) t[128 + i] = high[i];
    return t;
}();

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
        for (std::size_t g = 0; g < 256 && g < count; ++g) font.index_.emplace(kCp437[g], g);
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

char32_t cp437_to_unicode(uint8_t code) { return kCp437[code]; }

std::string utf8(char32_t c) {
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

}  // namespace sim
