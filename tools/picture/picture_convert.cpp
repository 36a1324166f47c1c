// The mkpicture conversions, independent of the command line.
#include "picture_convert.h"

#include "file_io.h"
#include "output_files.h"
#include "picture_error.h"
#include "png_read.h"
#include "quantize.h"
#include "vga_palette.h"

#include <algorithm>

namespace picture {

namespace {

Picture from_png(const PngPicture& png, const std::string& path) {
    if (!png.indexed) return quantize_to_vga(png.pixels, path);

    // libpng takes indices past the palette's end without a word; on the
    // screen they would show whatever those DAC registers hold.
    const std::size_t colours = png.palette.size();
    for (std::size_t i = 0; i < png.pixels.size(); ++i) {
        if (png.pixels[i] >= colours) {
            throw PictureError(path + ": the pixel at x " + std::to_string(i % kWidth) + ", y " +
                               std::to_string(i / kWidth) + " (from 0 at the top left) is colour " +
                               std::to_string(png.pixels[i]) + ", but the palette has only " +
                               std::to_string(colours) + " colours (0 to " +
                               std::to_string(colours - 1) + ").");
        }
    }
    Picture picture;
    picture.pixels = png.pixels;
    for (std::size_t i = 0; i < png.palette.size() && i < kPaletteEntries; ++i) {
        for (std::size_t c = 0; c < 3; ++c) {
            picture.palette[i * 3 + c] = dac_from_8bit(png.palette[i][c]);
        }
    }
    return picture;
}

}  // namespace

Picture convert_png(const std::string& path) { return from_png(read_png(path, kWidth, kHeight), path); }

Picture convert_png(std::span<const std::uint8_t> png, const std::string& name) {
    return from_png(read_png(png, name, kWidth, kHeight), name);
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
                   const std::string& palette_path, const std::vector<std::string>& inputs) {
    if (picture.pixels.size() != kPixelBytes) {
        throw PictureError(bands_path + ": the picture to write is not 640 x 480 pixels.");
    }
    // Rows are stored top to bottom, so the bands end to end are the pixels.
    tools::write_files_atomically({{bands_path, picture.pixels}, {palette_path, picture.palette}},
                                  inputs);
}

}  // namespace picture
