// libpng reading of whole pictures from a file held in memory.
#include "tools/picture/png_read.h"

#include "tools/picture/picture_error.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <png.h>

namespace picture {

namespace {

struct ReadContext {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::size_t pos = 0;
    char message[256] = {};
};

void on_error(png_structp png, png_const_charp message) {
    auto* context = static_cast<ReadContext*>(png_get_error_ptr(png));
    std::snprintf(context->message, sizeof context->message, "%s", message);
    png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

void read_bytes(png_structp png, png_bytep out, std::size_t count) {
    auto* context = static_cast<ReadContext*>(png_get_io_ptr(png));
    if (context->size - context->pos < count) {
        png_error(png, "the file ends before the picture does");
    }
    std::memcpy(out, context->data + context->pos, count);
    context->pos += count;
}

enum class Outcome { decoded, damaged };

// libpng reports errors by longjmp back here. Nothing with a destructor is
// created between the setjmp and any libpng call, so the jump skips no
// cleanup; the vectors it fills live in the caller.
Outcome decode(png_structp png, png_infop info, ReadContext* context, Raster* out,
               std::vector<png_bytep>* rows, bool header_only) {
    if (setjmp(png_jmpbuf(png))) return Outcome::damaged;

    png_set_read_fn(png, context, read_bytes);
    png_read_info(png, info);
    out->width = static_cast<int>(png_get_image_width(png, info));
    out->height = static_cast<int>(png_get_image_height(png, info));
    if (header_only) return Outcome::decoded;
    const int width = out->width;
    const int height = out->height;

    const int color_type = png_get_color_type(png, info);
    const int bit_depth = png_get_bit_depth(png, info);
    out->indexed = color_type == PNG_COLOR_TYPE_PALETTE;
    if (out->indexed) {
        // One byte per index, whatever the stored depth; tRNS is kept as
        // each entry's opacity, for the entries to be laid on a colour.
        if (bit_depth < 8) png_set_packing(png);
        png_bytep alpha = nullptr;
        int alphas = 0;
        if (png_get_tRNS(png, info, &alpha, &alphas, nullptr) != 0 && alpha != nullptr)
            out->palette_alpha.assign(alpha, alpha + alphas);
        png_colorp entries = nullptr;
        int count = 0;
        png_get_PLTE(png, info, &entries, &count);
        out->palette.resize(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            out->palette[static_cast<std::size_t>(i)] = {entries[i].red, entries[i].green,
                                                         entries[i].blue};
        }
    } else {
        const bool has_trns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
        if (bit_depth == 16) png_set_scale_16(png);
        if (color_type == PNG_COLOR_TYPE_GRAY && bit_depth < 8) {
            png_set_expand_gray_1_2_4_to_8(png);
        }
        if (has_trns) png_set_tRNS_to_alpha(png);
        if ((color_type & PNG_COLOR_MASK_COLOR) == 0) png_set_gray_to_rgb(png);
        // libpng adds the filler only to rows still without alpha once tRNS
        // is expanded.  Whether tRNS gives alpha is libpng's to decide: a
        // tRNS before PLTE is valid at first and dropped when PLTE comes.
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    }
    png_set_interlace_handling(png);
    png_read_update_info(png, info);

    const std::size_t channels = out->indexed ? 1 : 4;
    const std::size_t row_bytes = static_cast<std::size_t>(width) * channels;
    if (png_get_rowbytes(png, info) != row_bytes) {
        png_error(png, "the pixels did not unpack to the expected layout");
    }
    out->pixels.resize(row_bytes * static_cast<std::size_t>(height));
    rows->resize(static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        (*rows)[static_cast<std::size_t>(y)] =
            out->pixels.data() + row_bytes * static_cast<std::size_t>(y);
    }
    png_read_image(png, rows->data());
    return Outcome::decoded;
}

Raster read(std::span<const std::uint8_t> bytes, const std::string& name, bool header_only) {
    if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0) {
        throw PictureError(name + ": this is not a PNG file.");
    }

    ReadContext context;
    context.data = bytes.data();
    context.size = bytes.size();
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &context, on_error, on_warning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (png == nullptr || info == nullptr) {
        png_destroy_read_struct(&png, &info, nullptr);
        throw PictureError(name + ": not enough memory to read the PNG file.");
    }

    Raster picture;
    std::vector<png_bytep> rows;
    const Outcome outcome = decode(png, info, &context, &picture, &rows, header_only);
    png_destroy_read_struct(&png, &info, nullptr);
    if (outcome == Outcome::decoded) return picture;
    throw PictureError(name + ": the PNG file is damaged (" + context.message + ").");
}

}  // namespace

Raster read_png_header(std::span<const std::uint8_t> bytes, const std::string& name) {
    return read(bytes, name, true);
}

Raster read_png(std::span<const std::uint8_t> bytes, const std::string& name) {
    return read(bytes, name, false);
}

}  // namespace picture
