// Costly pictures in small files, written bit by bit.
#include "tools/picture/limit_pictures.h"

#include "tools/picture/imaging.h"
#include "tools/picture/png_write.h"
#include "tools/picture/test_support.h"

#include <png.h>
#include <unistd.h>
#include <zlib.h>

#include <stdexcept>

namespace picture_test {

namespace {

// Bits packed from the least significant up, as deflate, VP8L and GIF's
// LZW all pack them.
class BitWriter {
public:
    void bits(std::uint32_t value, int count) {
        for (int i = 0; i < count; ++i) bit((value >> i) & 1);
    }
    // A Huffman code: its most significant bit first.
    void code(std::uint32_t value, int length) {
        for (int i = length - 1; i >= 0; --i) bit((value >> i) & 1);
    }
    Bytes take() {
        if (used_ > 0) out_.push_back(std::uint8_t(byte_));
        used_ = 0;
        byte_ = 0;
        return std::move(out_);
    }

private:
    void bit(std::uint32_t b) {
        byte_ |= b << used_;
        if (++used_ == 8) {
            out_.push_back(std::uint8_t(byte_));
            used_ = 0;
            byte_ = 0;
        }
    }
    Bytes out_;
    std::uint32_t byte_ = 0;
    int used_ = 0;
};

}  // namespace

Bytes zlib_zeros(std::uint64_t count) {
    // One dynamic block whose only codes are the literal 0 (10), a copy of
    // 258 bytes at distance 1 (0 and 0) and the block's end (11).
    BitWriter w;
    w.bits(1, 1);        // the last block
    w.bits(2, 2);        // dynamic codes
    w.bits(286 - 257, 5);
    w.bits(1 - 1, 5);
    w.bits(18 - 4, 4);
    // Lengths of the code-length codes, in deflate's order 16, 17, 18, 0,
    // 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1: 18 gets 1 bit, 1 and
    // 2 get 2.  Their codes: 18 is 0, 1 is 10, 2 is 11.
    constexpr int order_lengths[18] = {0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2};
    for (const int length : order_lengths) w.bits(std::uint32_t(length), 3);
    auto zeros = [&](int run) {  // 11 to 138 unused symbols
        w.code(0, 1);
        w.bits(std::uint32_t(run - 11), 7);
    };
    w.code(3, 2);  // literal 0: 2 bits
    zeros(138);
    zeros(117);  // 1 to 255
    w.code(3, 2);  // end of block: 2 bits
    zeros(28);     // 257 to 284
    w.code(2, 2);  // 285, a copy of 258: 1 bit
    w.code(2, 2);  // the one distance code: 1 bit
    if (count > 0) {
        w.code(2, 2);
        const std::uint64_t copies = (count - 1) / 258;
        for (std::uint64_t i = 0; i < copies; ++i) w.code(0, 2);  // 285, then distance 1
        for (std::uint64_t i = 1 + copies * 258; i < count; ++i) w.code(2, 2);
    }
    w.code(3, 2);
    Bytes out = {0x78, 0xDA};
    const Bytes data = w.take();
    out.insert(out.end(), data.begin(), data.end());
    // Adler-32 of zeros: the first sum stays 1, the second counts them.
    put_be32(out, std::uint32_t(count % 65521) << 16 | 1);
    return out;
}

Bytes png_of_zeros(int width, int height, int colour_type, int depth, bool interlaced) {
    const int channels = colour_type == PNG_COLOR_TYPE_RGB          ? 3
                         : colour_type == PNG_COLOR_TYPE_RGBA       ? 4
                         : colour_type == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                                    : 1;
    auto row_bytes = [&](std::uint64_t pixels) {
        return 1 + (pixels * std::uint64_t(channels) * std::uint64_t(depth) + 7) / 8;
    };
    std::uint64_t raw = 0;
    if (!interlaced) {
        raw = std::uint64_t(height) * row_bytes(std::uint64_t(width));
    } else {
        struct Pass {
            int x, y, dx, dy;
        };
        constexpr Pass adam7[] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                  {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
        for (const Pass& p : adam7) {
            const std::uint64_t w = std::uint64_t(std::max(0, width - p.x + p.dx - 1) / p.dx);
            const std::uint64_t h = std::uint64_t(std::max(0, height - p.y + p.dy - 1) / p.dy);
            if (w > 0) raw += h * row_bytes(w);
        }
    }
    Bytes header;
    put_be32(header, std::uint32_t(width));
    put_be32(header, std::uint32_t(height));
    header.insert(header.end(), {std::uint8_t(depth), std::uint8_t(colour_type), 0, 0,
                                 std::uint8_t(interlaced ? 1 : 0)});
    const Bytes data = zlib_zeros(raw);
    // A PNG of one pixel with its header and data replaced.
    picture::PngLayout layout;
    layout.width = 1;
    layout.height = 1;
    layout.color_type = PNG_COLOR_TYPE_GRAY;
    layout.bit_depth = 8;
    const Bytes one_pixel = {0};
    return edit_chunks(picture::encode_png(layout, one_pixel), [&](const Chunk& c) {
        if (c.type == "IHDR") return std::vector<Chunk>{{"IHDR", header}};
        if (c.type == "IDAT") return std::vector<Chunk>{{"IDAT", data}};
        return std::vector<Chunk>{c};
    });
}

Bytes float_tiff(int width, int height, int samples, int rows_per_strip) {
    const std::uint32_t strips = std::uint32_t(height / rows_per_strip);
    const Bytes block = zlib_zeros(std::uint64_t(rows_per_strip) * std::uint64_t(width) *
                                   std::uint64_t(samples) * 4);
    struct Tag {
        std::uint16_t id, type;  // type 3 SHORT, 4 LONG
        std::vector<std::uint32_t> values;
    };
    const std::uint32_t per_sample = std::uint32_t(samples);
    std::vector<Tag> tags = {
        {256, 4, {std::uint32_t(width)}},
        {257, 4, {std::uint32_t(height)}},
        {258, 3, std::vector<std::uint32_t>(per_sample, 32)},
        {259, 3, {8}},  // deflate
        {262, 3, {1}},  // black is zero
        {273, 4, {}},   // strip offsets, filled in below
        {277, 3, {per_sample}},
        {278, 4, {std::uint32_t(rows_per_strip)}},
        {279, 4, std::vector<std::uint32_t>(strips, std::uint32_t(block.size()))},
        {284, 3, {1}},
        {339, 3, std::vector<std::uint32_t>(per_sample, 3)},  // IEEE floating point
    };
    if (samples > 1)
        tags.insert(tags.end() - 1, {338, 3, std::vector<std::uint32_t>(per_sample - 1, 0)});
    Tag& offsets = tags[5];
    offsets.values.assign(strips, 0);
    // The header, the directory, the arrays too long to sit in it, the block.
    auto array_bytes = [](const Tag& t) { return t.values.size() * (t.type == 3 ? 2u : 4u); };
    const std::uint32_t directory = 8;
    const std::size_t arrays = directory + 2 + tags.size() * 12 + 4;
    std::size_t block_at = arrays;
    for (const Tag& t : tags) block_at += array_bytes(t) > 4 ? array_bytes(t) : 0;
    offsets.values.assign(strips, std::uint32_t(block_at));

    Bytes out = {'I', 'I', 42, 0};
    put_le32(out, directory);
    put_le16(out, std::uint32_t(tags.size()));
    Bytes tail;
    for (const Tag& t : tags) {
        put_le16(out, t.id);
        put_le16(out, t.type);
        put_le32(out, std::uint32_t(t.values.size()));
        Bytes values;
        for (const std::uint32_t v : t.values) {
            if (t.type == 3) {
                put_le16(values, v);
            } else {
                put_le32(values, v);
            }
        }
        if (values.size() <= 4) {
            values.resize(4, 0);
            out.insert(out.end(), values.begin(), values.end());
        } else {
            put_le32(out, std::uint32_t(arrays + tail.size()));
            tail.insert(tail.end(), values.begin(), values.end());
        }
    }
    put_le32(out, 0);  // no next directory
    out.insert(out.end(), tail.begin(), tail.end());
    if (out.size() != block_at) throw std::logic_error("float_tiff: the layout is out of step");
    out.insert(out.end(), block.begin(), block.end());
    return out;
}

Bytes one_colour_webp(int width, int height, std::uint32_t argb) {
    BitWriter w;
    w.bits(0x2F, 8);
    w.bits(std::uint32_t(width - 1), 14);
    w.bits(std::uint32_t(height - 1), 14);
    w.bits((argb >> 24) != 0xFF, 1);
    w.bits(0, 3);  // version
    w.bits(0, 1);  // no transforms
    w.bits(0, 1);  // no colour cache
    w.bits(0, 1);  // no meta prefix codes
    // Green, red, blue, alpha, distance: each a simple code of one 8-bit
    // symbol, which takes no bits to read.
    const std::uint32_t symbols[5] = {(argb >> 8) & 0xFF, (argb >> 16) & 0xFF, argb & 0xFF,
                                      argb >> 24, 0};
    for (const std::uint32_t s : symbols) {
        w.bits(1, 1);
        w.bits(0, 1);
        w.bits(1, 1);
        w.bits(s, 8);
    }
    Bytes data = w.take();
    if (data.size() % 2 != 0) data.push_back(0);
    Bytes out = {'R', 'I', 'F', 'F'};
    put_le32(out, std::uint32_t(4 + 8 + data.size()));
    out.insert(out.end(), {'W', 'E', 'B', 'P', 'V', 'P', '8', 'L'});
    put_le32(out, std::uint32_t(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

void put_gif_sub_blocks(Bytes& out, const Bytes& data) {
    for (std::size_t at = 0; at < data.size(); at += 255) {
        const std::size_t n = std::min<std::size_t>(255, data.size() - at);
        out.push_back(std::uint8_t(n));
        out.insert(out.end(), data.begin() + std::ptrdiff_t(at),
                   data.begin() + std::ptrdiff_t(at + n));
    }
    out.push_back(0);
}

Bytes one_colour_gif(int width, int height) {
    Bytes out = {'G', 'I', 'F', '8', '9', 'a'};
    put_le16(out, std::uint32_t(width));
    put_le16(out, std::uint32_t(height));
    out.insert(out.end(), {0x80, 0, 0, 40, 90, 160, 0, 0, 0});  // two colours, the first blue
    out.push_back(0x2C);
    put_le16(out, 0);
    put_le16(out, 0);
    put_le16(out, std::uint32_t(width));
    put_le16(out, std::uint32_t(height));
    out.push_back(0);
    // Codes of runs of colour 0: after the literal, each new code is one
    // pixel longer than the last, so code 6 + n is a run of n + 2.  The
    // table is cleared when it is full.
    constexpr std::uint32_t kMinBits = 2, kClear = 4, kEnd = 5;
    BitWriter w;
    std::uint32_t width_bits = kMinBits + 1, last = kEnd, longest = 1;
    w.bits(kClear, int(width_bits));
    std::uint64_t left = std::uint64_t(width) * std::uint64_t(height);
    while (left > 0) {
        const std::uint64_t run = std::min<std::uint64_t>(left, longest);
        w.bits(run == 1 ? 0 : std::uint32_t(run + 4), int(width_bits));
        left -= run;
        if (left == 0) break;
        ++last;  // the run one longer
        ++longest;
        if (last >= (1u << width_bits) && width_bits < 12) ++width_bits;
        if (last == 4095) {
            w.bits(kClear, int(width_bits));
            width_bits = kMinBits + 1;
            last = kEnd;
            longest = 1;
        }
    }
    w.bits(kEnd, int(width_bits));
    const Bytes packed = w.take();
    out.push_back(std::uint8_t(kMinBits));
    put_gif_sub_blocks(out, packed);
    out.push_back(0x3B);
    return out;
}

std::string svg_entity_bomb(std::size_t entity_bytes, int uses) {
    std::string svg = "<?xml version=\"1.0\"?>\n<!DOCTYPE svg [\n<!ENTITY a \"" +
                      std::string(entity_bytes, 'a') +
                      "\">\n]>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"640\" "
                      "height=\"480\"><text x=\"0\" y=\"20\">";
    for (int i = 0; i < uses; ++i) svg += "&a;";
    return svg + "</text></svg>\n";
}

std::string svg_turbulence(int width, int height, int octaves) {
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) +
           "\" height=\"" + std::to_string(height) +
           "\"><filter id=\"t\"><feTurbulence baseFrequency=\"0.02\" numOctaves=\"" +
           std::to_string(octaves) +
           "\"/></filter><rect width=\"100%\" height=\"100%\" filter=\"url(#t)\"/></svg>\n";
}

Bytes ramp_jpeg(int width, int height, bool progressive) {
    picture::start_imaging();
    picture::VipsRef xy, x, level, grey;
    if (vips_xyz(xy.out(), width, height, nullptr) != 0 ||
        vips_extract_band(xy.get(), x.out(), 0, nullptr) != 0 ||
        vips_linear1(x.get(), level.out(), 255.0 / width, 0, "uchar", TRUE, nullptr) != 0)
        throw std::runtime_error("libvips: " + picture::imaging_error());
    VipsImage* bands[3] = {level.get(), level.get(), level.get()};
    if (vips_bandjoin(bands, grey.out(), 3, nullptr) != 0)
        throw std::runtime_error("libvips: " + picture::imaging_error());
    return saved_by_libvips([&](const char* path) {
        return vips_jpegsave(grey.get(), path, "Q", 90, "interlace", progressive, nullptr);
    });
}

namespace {

Bytes text_bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

}  // namespace

std::vector<LimitPicture> limit_pictures() {
    return {
        {"samples.tif", float_tiff(2000, 2000, 255, 1)},
        {"one-colour.webp", one_colour_webp(15000, 15000, 0xFF2050A0)},
        {"interlaced.png", png_of_zeros(15800, 15800, PNG_COLOR_TYPE_RGBA, 16, true)},
        {"huge.gif", one_colour_gif(15800, 15800)},
        {"one-strip.tif", float_tiff(15800, 15800, 1, 15800)},
        {"entities.svg", text_bytes(svg_entity_bomb(50'000, 200))},
        {"turbulence.svg", text_bytes(svg_turbulence(640, 480, 100'000))},
        {"camera.jpg", ramp_jpeg(4000, 3000, false)},
        {"large-camera.jpg", ramp_jpeg(8000, 6000, false)},
        {"flat-wallpaper.png", png_of_zeros(1920, 1080, PNG_COLOR_TYPE_RGB, 8, false)},
    };
}

std::vector<LimitPicture> bound_pictures() {
    return {
        {"bound-samples.tif", float_tiff(1250, 1250, 60, 1)},
        {"bound-one-colour.webp", one_colour_webp(10000, 10000, 0x802050A0)},
        {"bound-interlaced.png", png_of_zeros(7070, 7070, PNG_COLOR_TYPE_RGBA, 16, true)},
        {"bound.gif", one_colour_gif(5770, 5770)},
        {"bound-one-strip.tif", float_tiff(10000, 10000, 1, 10000)},
        {"bound-progressive.jpg", ramp_jpeg(7000, 6300, true)},
    };
}

}  // namespace picture_test
