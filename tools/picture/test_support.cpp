// Scratch files, program runs and test picture encoders for the tests.
#include "tools/picture/test_support.h"

#include "tools/picture/limit_pictures.h"
#include "tools/picture/imaging.h"
#include "tools/picture/png_write.h"
#include "tools/common/run_program.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <png.h>
#include <stb_image_write.h>
#include <zlib.h>
#include <unistd.h>

namespace picture_test {

ScratchDir::ScratchDir() {
    // A name that holds what a shell would read, as users' names do.
    std::string pattern = (std::filesystem::temp_directory_path() /
                           "picture test 'q' \"d\" & (1) $HOME `id` *? -XXXXXX")
                              .string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (::mkdtemp(name.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = name.data();
}

ScratchDir::~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
}

std::set<std::string> ScratchDir::entries() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(root_)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

void write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::vector<std::uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

RunResult run(const std::string& program, const std::vector<std::string>& args) {
    const tools::ProgramRun ran = tools::run_program(program, args);
    return {ran.status, ran.out, ran.err};
}

std::vector<std::uint8_t> saved_by_libvips(const std::function<int(const char* path)>& save) {
    char name[] = "/tmp/picture-test-saved-XXXXXX";
    const int fd = ::mkstemp(name);
    if (fd < 0) throw std::runtime_error("mkstemp failed");
    ::close(fd);
    const int status = save(name);
    std::vector<std::uint8_t> bytes;
    if (status == 0) bytes = read_file(name);
    ::unlink(name);
    if (status != 0) throw std::runtime_error("libvips: " + picture::imaging_error());
    return bytes;
}

void put_le16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(std::uint8_t(v));
    out.push_back(std::uint8_t(v >> 8));
}

void put_le32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    put_le16(out, v & 0xFFFF);
    put_le16(out, v >> 16);
}

void put_be32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(std::uint8_t(v >> shift));
}

bool shows(const std::array<int, 3>& eight_bit, const std::array<int, 3>& dac_colour) {
    for (std::size_t i = 0; i < 3; ++i)
        if (std::abs(eight_bit[i] - dac_colour[i] * 255 / 63) > 4) return false;
    return true;
}

namespace {

// libvips's image of `rgba`, for its encoders.
picture::VipsRef vips_rgba(int width, int height, const std::vector<std::uint8_t>& rgba) {
    picture::start_imaging();
    picture::VipsRef image(vips_image_new_from_memory_copy(rgba.data(), rgba.size(), width, height,
                                                           4, VIPS_FORMAT_UCHAR));
    if (image.get() == nullptr) throw std::runtime_error("libvips: " + picture::imaging_error());
    return image;
}

std::vector<std::uint8_t> bmp(
    int width, int height, int bits, const Palette8& palette,
    const std::function<void(std::vector<std::uint8_t>&, int x, int y)>& pixel) {
    const std::size_t row = (std::size_t(width) * std::size_t(bits / 8) + 3) / 4 * 4;
    const std::uint32_t offset = 14 + 40 + std::uint32_t(palette.size()) * 4;
    const std::uint32_t image = std::uint32_t(row) * std::uint32_t(height);
    std::vector<std::uint8_t> out = {'B', 'M'};
    put_le32(out, offset + image);
    put_le32(out, 0);
    put_le32(out, offset);
    put_le32(out, 40);
    put_le32(out, std::uint32_t(width));
    put_le32(out, std::uint32_t(height));  // above 0: the bottom row first
    put_le16(out, 1);
    put_le16(out, unsigned(bits));
    put_le32(out, 0);  // no compression
    put_le32(out, image);
    put_le32(out, 2835);
    put_le32(out, 2835);
    put_le32(out, std::uint32_t(palette.size()));
    put_le32(out, 0);
    for (const auto& c : palette) out.insert(out.end(), {c[2], c[1], c[0], 0});
    for (int y = height - 1; y >= 0; --y) {
        const std::size_t start = out.size();
        for (int x = 0; x < width; ++x) pixel(out, x, y);
        out.resize(start + row, 0);
    }
    return out;
}

}  // namespace

std::vector<std::uint8_t> jpeg_file(int width, int height, const std::vector<std::uint8_t>& rgba,
                                    int orientation) {
    picture::VipsRef image = vips_rgba(width, height, rgba);
    picture::VipsRef rgb;
    if (vips_extract_band(image.get(), rgb.out(), 0, "n", 3, nullptr) != 0) {
        throw std::runtime_error("libvips: " + picture::imaging_error());
    }
    if (orientation != 1) vips_image_set_int(rgb.get(), VIPS_META_ORIENTATION, orientation);
    return saved_by_libvips([&](const char* path) {
        return vips_jpegsave(rgb.get(), path, "Q", 95, "subsample_mode", VIPS_FOREIGN_SUBSAMPLE_OFF,
                             nullptr);
    });
}

std::vector<std::uint8_t> jpeg_p3_file(int width, int height, const std::vector<std::uint8_t>& rgba,
                                       bool keep_profile) {
    picture::VipsRef image = vips_rgba(width, height, rgba);
    picture::VipsRef rgb, p3;
    if (vips_extract_band(image.get(), rgb.out(), 0, "n", 3, nullptr) != 0 ||
        vips_icc_transform(rgb.get(), p3.out(), "p3", "input_profile", "srgb", nullptr) != 0) {
        throw std::runtime_error("libvips: " + picture::imaging_error());
    }
    return saved_by_libvips([&](const char* path) {
        return vips_jpegsave(p3.get(), path, "Q", 95, "subsample_mode", VIPS_FOREIGN_SUBSAMPLE_OFF,
                             "strip", !keep_profile, nullptr);
    });
}

std::vector<std::uint8_t> tiff_file(int width, int height, const std::vector<std::uint8_t>& rgba,
                                    int page_height) {
    picture::VipsRef image = vips_rgba(width, height, rgba);
    if (page_height > 0) vips_image_set_int(image.get(), VIPS_META_PAGE_HEIGHT, page_height);
    return saved_by_libvips([&](const char* path) { return vips_tiffsave(image.get(), path, nullptr); });
}

std::vector<std::uint8_t> webp_file(int width, int height, const std::vector<std::uint8_t>& rgba) {
    picture::VipsRef image = vips_rgba(width, height, rgba);
    return saved_by_libvips([&](const char* path) {
        return vips_webpsave(image.get(), path, "lossless", TRUE, nullptr);
    });
}

std::vector<std::uint8_t> bmp_file(int width, int height, const std::vector<std::uint8_t>& rgba) {
    return bmp(width, height, 24, {}, [&](std::vector<std::uint8_t>& out, int x, int y) {
        const std::uint8_t* p = &rgba[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4];
        out.insert(out.end(), {p[2], p[1], p[0]});
    });
}

std::vector<std::uint8_t> bmp_indexed_file(int width, int height,
                                           const std::vector<std::uint8_t>& indices,
                                           const Palette8& palette) {
    return bmp(width, height, 8, palette, [&](std::vector<std::uint8_t>& out, int x, int y) {
        out.push_back(indices[std::size_t(y) * std::size_t(width) + std::size_t(x)]);
    });
}

std::vector<std::uint8_t> gif_file(int width, int height,
                                   const std::vector<std::vector<std::uint8_t>>& frames,
                                   const Palette8& palette, int transparent) {
    int table_bits = 1;
    while ((1u << table_bits) < palette.size()) ++table_bits;
    std::vector<std::uint8_t> out = {'G', 'I', 'F', '8', '9', 'a'};
    put_le16(out, unsigned(width));
    put_le16(out, unsigned(height));
    out.push_back(std::uint8_t(0x80 | 0x70 | (table_bits - 1)));  // a global colour table
    out.push_back(0);
    out.push_back(0);
    for (std::size_t i = 0; i < (1u << table_bits); ++i) {
        const auto c = i < palette.size() ? palette[i] : std::array<std::uint8_t, 3>{0, 0, 0};
        out.insert(out.end(), c.begin(), c.end());
    }
    for (const std::vector<std::uint8_t>& frame : frames) {
        // Graphic control: restore to background after the frame, 0.1 s.
        out.insert(out.end(), {0x21, 0xF9, 4, std::uint8_t(0x08 | (transparent >= 0 ? 1 : 0)), 10,
                               0, std::uint8_t(transparent >= 0 ? transparent : 0), 0});
        out.push_back(0x2C);
        put_le16(out, 0);
        put_le16(out, 0);
        put_le16(out, unsigned(width));
        put_le16(out, unsigned(height));
        out.push_back(0);
        // Codes of 9 bits: a clear code, then literals, with a clear again
        // before the code table would need a tenth bit.
        out.push_back(8);
        std::vector<std::uint8_t> packed;
        std::uint32_t bits = 0;
        int count = 0;
        auto code = [&](unsigned value) {
            bits |= value << count;
            count += 9;
            while (count >= 8) {
                packed.push_back(std::uint8_t(bits));
                bits >>= 8;
                count -= 8;
            }
        };
        for (std::size_t i = 0; i < frame.size(); ++i) {
            if (i % 250 == 0) code(256);
            code(frame[i]);
        }
        code(257);
        if (count > 0) packed.push_back(std::uint8_t(bits));
        put_gif_sub_blocks(out, packed);
    }
    out.push_back(0x3B);
    return out;
}

std::vector<std::uint8_t> indexed_png(int width, int height,
                                      const std::vector<std::uint8_t>& indices,
                                      const std::vector<std::array<std::uint8_t, 3>>& palette,
                                      int bit_depth, bool interlaced) {
    picture::PngLayout layout;
    layout.width = width;
    layout.height = height;
    layout.color_type = PNG_COLOR_TYPE_PALETTE;
    layout.bit_depth = bit_depth;
    layout.interlaced = interlaced;
    layout.palette = palette;
    return picture::encode_png(layout, indices);
}

std::vector<std::uint8_t> stripes_png(int width, int height, const Palette8& palette) {
    std::vector<std::uint8_t> indices;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            indices.push_back(std::uint8_t((x / 3 + y / 5) % palette.size()));
    return indexed_png(width, height, indices, palette);
}

std::array<int, 3> stripes_dac(const Palette8& palette, int x, int y) {
    const auto& c = palette[std::size_t((x / 3 + y / 5) % palette.size())];
    return {dac(c[0]), dac(c[1]), dac(c[2])};
}

std::vector<std::uint8_t> stb_png(int width, int height, int channels,
                                  const std::vector<std::uint8_t>& samples) {
    std::vector<std::uint8_t> out;
    auto append = [](void* context, void* data, int size) {
        auto* bytes = static_cast<std::vector<std::uint8_t>*>(context);
        const auto* begin = static_cast<const std::uint8_t*>(data);
        bytes->insert(bytes->end(), begin, begin + size);
    };
    if (stbi_write_png_to_func(append, &out, width, height, channels, samples.data(),
                               width * channels) == 0) {
        throw std::runtime_error("stb_image_write failed");
    }
    return out;
}

std::vector<std::uint8_t> edit_chunks(const std::vector<std::uint8_t>& png,
                                      const std::function<std::vector<Chunk>(const Chunk&)>& edit) {
    auto be32 = [&](std::size_t at) {
        return std::uint32_t(png.at(at)) << 24 | std::uint32_t(png.at(at + 1)) << 16 |
               std::uint32_t(png.at(at + 2)) << 8 | png.at(at + 3);
    };
    std::vector<std::uint8_t> out(png.begin(), png.begin() + 8);
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const std::uint32_t length = be32(at);
        Chunk chunk{std::string(png.begin() + long(at) + 4, png.begin() + long(at) + 8),
                    std::vector<std::uint8_t>(png.begin() + long(at) + 8,
                                              png.begin() + long(at) + 8 + long(length))};
        for (const Chunk& c : edit(chunk)) {
            put_be32(out, std::uint32_t(c.data.size()));
            const std::size_t typed = out.size();
            out.insert(out.end(), c.type.begin(), c.type.end());
            out.insert(out.end(), c.data.begin(), c.data.end());
            put_be32(out, std::uint32_t(crc32(0, out.data() + typed, uInt(out.size() - typed))));
        }
        at += 12 + length;
    }
    return out;
}

}  // namespace picture_test
