// Helpers for the picture tool tests: scratch directories, files, running
// the built programs, and writing test pictures.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace picture_test {

// A fresh directory under the system temporary directory, removed again
// with everything in it.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    std::string path(const std::string& name) const { return (root_ / name).string(); }
    // Names of everything directly inside, hidden files included.
    std::set<std::string> entries() const;

private:
    std::filesystem::path root_;
};

void write_file(const std::string& path, const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> read_file(const std::string& path);

struct RunResult {
    int exit_code = -1;
    std::string output;        // standard output
    std::string error_output;  // standard error
};

// Runs `program` with `args` as they are (no shell) and collects what it
// wrote to standard output and standard error.
RunResult run(const std::string& program, const std::vector<std::string>& args);

// An indexed PNG: one index per pixel in `indices`, stored at `bit_depth`.
std::vector<std::uint8_t> indexed_png(int width, int height,
                                      const std::vector<std::uint8_t>& indices,
                                      const std::vector<std::array<std::uint8_t, 3>>& palette,
                                      int bit_depth = 8, bool interlaced = false);

// A true-colour or grey PNG from stb_image_write; `channels` is 1 (grey),
// 2 (grey, alpha), 3 (RGB) or 4 (RGBA).
std::vector<std::uint8_t> stb_png(int width, int height, int channels,
                                  const std::vector<std::uint8_t>& samples);

// Fields of the test encoders: little-endian as BMP, GIF, TIFF and RIFF
// store them, big-endian as PNG and zlib do.
void put_le16(std::vector<std::uint8_t>& out, std::uint32_t v);
void put_le32(std::vector<std::uint8_t>& out, std::uint32_t v);
void put_be32(std::vector<std::uint8_t>& out, std::uint32_t v);

// What a libvips saver writes to `path`, read back through a scratch file:
// its savers to memory leak their buffer in libvips 8.14 (LeakSanitizer in
// clang's build says so), its savers to files do not.
std::vector<std::uint8_t> saved_by_libvips(const std::function<int(const char* path)>& save);

// --- Pictures of the other kinds, for the reader's tests and fuzz seeds. ---

using Palette8 = std::vector<std::array<std::uint8_t, 3>>;

// The DAC's level (0 to 63) for an 8-bit one, rounded as the tools round.
inline int dac(int eight_bit) { return (eight_bit * 63 + 127) / 255; }

// Whether an 8-bit colour on the screen shows a DAC colour, within the
// rounding either way.
bool shows(const std::array<int, 3>& eight_bit, const std::array<int, 3>& dac_colour);

// An indexed PNG whose pixel (x, y) is index (x / 3 + y / 5) mod the
// palette's size: every colour in every column (640 x 480 uses all 256);
// stripes_dac is the DAC colour the loader should show there.
std::vector<std::uint8_t> stripes_png(int width, int height, const Palette8& palette);
std::array<int, 3> stripes_dac(const Palette8& palette, int x, int y);

// rgba: width x height pixels, r, g, b, a each.  JPEG (quality 95, alpha
// dropped), TIFF (uncompressed), WebP (lossless) through libvips.
// `orientation` (1 to 8) is written as the picture's EXIF orientation tag
// (JPEG only).
std::vector<std::uint8_t> jpeg_file(int width, int height, const std::vector<std::uint8_t>& rgba,
                                    int orientation = 1);
// The sRGB picture `rgba` as a wide-gamut camera or phone stores it: turned
// into Display P3 with that profile embedded, or (`keep_profile` false)
// the same samples with the profile left out.
std::vector<std::uint8_t> jpeg_p3_file(int width, int height, const std::vector<std::uint8_t>& rgba,
                                       bool keep_profile = true);
// `page_height` below `height` makes a TIFF of pages that tall, top first.
std::vector<std::uint8_t> tiff_file(int width, int height, const std::vector<std::uint8_t>& rgba,
                                    int page_height = 0);
std::vector<std::uint8_t> webp_file(int width, int height, const std::vector<std::uint8_t>& rgba);

// A 24-bit BMP (bottom row first), or an 8-bit one with a palette.
std::vector<std::uint8_t> bmp_file(int width, int height, const std::vector<std::uint8_t>& rgba);
std::vector<std::uint8_t> bmp_indexed_file(int width, int height,
                                           const std::vector<std::uint8_t>& indices,
                                           const Palette8& palette);

// A GIF of one or more frames of `width` x `height` indices into `palette`
// (at most 256 entries); `transparent` (0 to 255) marks that index
// transparent in every frame.  The pixels are stored as LZW literal codes,
// which every decoder reads.
std::vector<std::uint8_t> gif_file(int width, int height,
                                   const std::vector<std::vector<std::uint8_t>>& frames,
                                   const Palette8& palette, int transparent = -1);

// A PNG chunk: its four-letter type and its data.
struct Chunk {
    std::string type;
    std::vector<std::uint8_t> data;
};

// The PNG with each chunk replaced by what `edit` returns for it (nothing
// drops it, several insert some); lengths and CRCs are written anew.
std::vector<std::uint8_t> edit_chunks(const std::vector<std::uint8_t>& png,
                                      const std::function<std::vector<Chunk>(const Chunk&)>& edit);

}  // namespace picture_test
