// The mkpicture conversions, independent of the command line.
#include "picture_convert.h"

#include "file_io.h"
#include "picture_error.h"
#include "png_read.h"
#include "quantize.h"
#include "vga_palette.h"

#include <algorithm>

namespace picture {

Picture convert_png(const std::string& path) {
    const PngPicture png = read_png(path, kWidth, kHeight);
    if (!png.indexed) return quantize_to_vga(png.pixels, path);

    Picture picture;
    picture.pixels = png.pixels;
    for (std::size_t i = 0; i < png.palette.size() && i < kPaletteEntries; ++i) {
        for (std::size_t c = 0; c < 3; ++c) {
            picture.palette[i * 3 + c] = dac_from_8bit(png.palette[i][c]);
        }
    }
    return picture;
}

Picture convert_raw(const std::string& pixels_path, const std::string& palette_path) {
    std::vector<std::uint8_t> pixels = read_whole_file(pixels_path);
    if (pixels.size() != kPixelBytes) {
        throw PictureError(pixels_path + ": the pixel file is " +
                           std::to_string(pixels.size()) +
                           " bytes; it must be 307200 bytes (640 x 480 palette indices).");
    }
    const std::vector<std::uint8_t> palette = read_whole_file(palette_path);
    if (palette.size() != kPaletteBytes) {
        throw PictureError(palette_path + ": the palette file is " +
                           std::to_string(palette.size()) +
                           " bytes; it must be 768 bytes (256 entries of red, green, blue).");
    }
    check_dac_palette(palette_path, palette);

    Picture picture;
    picture.pixels = std::move(pixels);
    std::copy(palette.begin(), palette.end(), picture.palette.begin());
    return picture;
}

void write_picture(const Picture& picture, const std::string& bands_path,
                   const std::string& palette_path) {
    if (picture.pixels.size() != kPixelBytes) {
        throw PictureError(bands_path + ": the picture to write is not 640 x 480 pixels.");
    }
    // Rows are stored top to bottom, so the bands end to end are the pixels.
    write_files_atomically({{bands_path, picture.pixels}, {palette_path, picture.palette}});
}

}  // namespace picture
