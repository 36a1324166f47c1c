// video_screen.cpp - what the monitor shows: pictures, PNG files, text.
//
// The picture is taken from the registers as they stand: the attribute
// controller's mode decides text or graphics, text follows the CRTC's start
// address, row offset, preset row scan and line compare (so hardware
// scrolling shows), and every colour goes through the PEL mask and the DAC.
// While the attribute index has bit 5 clear the screen is black, as a VGA
// blanks it while its palette is open.
#include <stb_image_write.h>

#include <cstdio>
#include <stdexcept>

#include "common/atomic_file.h"
#include "sim/video/text_font.h"
#include "sim/video/video_card.h"

namespace sim {

namespace {

constexpr int kColumns = 80;
constexpr int kRows = 25;
constexpr int kGraphicsWidth = 640, kGraphicsHeight = 480;
constexpr int kTextWidth = kColumns * TextFont::kWidth, kTextHeight = kRows * TextFont::kHeight;

uint8_t widen(uint8_t v) { return uint8_t((v << 2) | (v >> 4)); }

// Drawn where the font has no glyph.
constexpr uint8_t kMissingGlyph[TextFont::kHeight] = {0x00, 0x00, 0x7E, 0x42, 0x42, 0x42, 0x42, 0x42,
                                                      0x42, 0x42, 0x42, 0x42, 0x42, 0x7E, 0x00, 0x00};
constexpr uint8_t kBlankGlyph[TextFont::kHeight] = {};

}  // namespace

const TextFont* VideoCard::font() const {
    if (!font_) {
        std::string path = config_.font_path.empty() ? default_text_font_path() : config_.font_path;
        if (path.empty())
            throw std::runtime_error(
                "video card: no console font is installed to draw text mode with (Debian console-data or "
                "console-setup has one).");
        font_ = std::make_unique<TextFont>(TextFont::load(path));
    }
    return font_.get();
}

DacEntry VideoCard::dac_colour(uint8_t index) const {
    const DacEntry& e = dac_[index & dac_mask_];
    return {widen(e[0]), widen(e[1]), widen(e[2])};
}

DacEntry VideoCard::text_colour(uint8_t colour) const {
    uint8_t p = ac_[colour & 0x0F];
    uint8_t index = (ac_[0x10] & 0x80) ? uint8_t((p & 0x0F) | ((ac_[0x14] & 0x0F) << 4))
                                       : uint8_t((p & 0x3F) | ((ac_[0x14] & 0x0C) << 4));
    return dac_colour(index);
}

VideoCard::ScanLine VideoCard::text_scan_line(uint32_t y) const {
    uint32_t start = uint32_t(cr_[0x0C]) << 8 | cr_[0x0D];
    uint32_t stride = uint32_t(cr_[0x13]) * 2;
    uint32_t cell_height = (cr_[0x09] & 0x1F) + 1u;
    uint32_t line_compare = cr_[0x18] | uint32_t(cr_[0x07] & 0x10) << 4 | uint32_t(cr_[0x09] & 0x40) << 3;
    uint32_t line;
    if (y > line_compare) {  // the split screen below shows memory from 0
        start = 0;
        line = y - line_compare - 1;
    } else {
        line = y + (cr_[0x08] & 0x1F);
    }
    return {start + (line / cell_height) * stride, line % cell_height};
}

std::vector<uint8_t> VideoCard::screenshot_rgb(int& width, int& height) const {
    const bool graphics = (ac_[0x10] & 0x01) != 0;
    width = graphics ? kGraphicsWidth : kTextWidth;
    height = graphics ? kGraphicsHeight : kTextHeight;
    std::vector<uint8_t> rgb(std::size_t(width) * std::size_t(height) * 3, 0);
    if (!(ac_index_ & 0x20)) return rgb;
    uint8_t* out = rgb.data();
    auto put = [&](const DacEntry& c) {
        *out++ = c[0];
        *out++ = c[1];
        *out++ = c[2];
    };
    if (graphics) {
        for (int i = 0; i < kGraphicsWidth * kGraphicsHeight; ++i) put(dac_colour(vram_[std::size_t(i)]));
        return rgb;
    }
    const TextFont* f = font();
    const bool blink = (ac_[0x10] & 0x08) != 0;
    for (int y = 0; y < kTextHeight; ++y) {
        ScanLine s = text_scan_line(uint32_t(y));
        for (int column = 0; column < kColumns; ++column) {
            uint32_t at = ((s.cell + uint32_t(column)) * 2) & (kDisplayMemorySize - 1);
            uint8_t code = vram_[at], attribute = vram_[at + 1];
            const uint8_t* glyph = code == 0 ? kBlankGlyph : f->glyph(cp437_to_unicode(code));
            if (!glyph) glyph = kMissingGlyph;
            uint8_t bits = s.glyph_row < uint32_t(TextFont::kHeight) ? glyph[s.glyph_row] : 0;
            DacEntry fg = text_colour(attribute & 0x0F);
            DacEntry bg = text_colour(blink ? (attribute >> 4) & 0x07 : attribute >> 4);
            for (int x = 0; x < TextFont::kWidth; ++x) put((bits & (0x80 >> x)) ? fg : bg);
        }
    }
    return rgb;
}

void VideoCard::write_png(const std::string& path) const {
    int width, height;
    std::vector<uint8_t> rgb = screenshot_rgb(width, height);
    std::vector<uint8_t> png;
    auto append = [](void* to, void* data, int size) {
        auto* out = static_cast<std::vector<uint8_t>*>(to);
        auto* bytes = static_cast<uint8_t*>(data);
        out->insert(out->end(), bytes, bytes + size);
    };
    if (!stbi_write_png_to_func(append, &png, width, height, 3, rgb.data(), width * 3))
        throw std::runtime_error("video card: " + path + ": the screenshot could not be made.");
    // Whole or not at all, through a link to its file, or through to a
    // stream such as /dev/null.
    try {
        files::write_file_atomically(path, png);
    } catch (const files::FileError& e) {
        throw std::runtime_error(std::string("video card: ") + e.what());
    }
}

std::string VideoCard::text_row(int row) const {
    std::string out;
    if (row < 0 || row >= kRows) return out;
    ScanLine s = text_scan_line(uint32_t(row * TextFont::kHeight + TextFont::kHeight / 2));
    for (int column = 0; column < kColumns; ++column)
        out += utf8(cp437_to_unicode(vram_[((s.cell + uint32_t(column)) * 2) & (kDisplayMemorySize - 1)]));
    return out;
}

std::string VideoCard::text_screen_ansi() const {
    std::string out;
    const bool blink = (ac_[0x10] & 0x08) != 0;
    char sgr[64];
    for (int row = 0; row < kRows; ++row) {
        ScanLine s = text_scan_line(uint32_t(row * TextFont::kHeight + TextFont::kHeight / 2));
        int last_attribute = -1;
        for (int column = 0; column < kColumns; ++column) {
            uint32_t at = ((s.cell + uint32_t(column)) * 2) & (kDisplayMemorySize - 1);
            uint8_t code = vram_[at], attribute = vram_[at + 1];
            if (attribute != last_attribute) {
                DacEntry fg = text_colour(attribute & 0x0F);
                DacEntry bg = text_colour(blink ? (attribute >> 4) & 0x07 : attribute >> 4);
                std::snprintf(sgr, sizeof sgr, "\x1b[38;2;%d;%d;%d;48;2;%d;%d;%dm", fg[0], fg[1], fg[2], bg[0], bg[1],
                              bg[2]);
                out += sgr;
                last_attribute = attribute;
            }
            out += utf8(cp437_to_unicode(code));
        }
        out += "\x1b[0m\n";
    }
    return out;
}

}  // namespace sim
