// Reading pictures of the common kinds with libpng, libvips and gdk-pixbuf.
#include "tools/picture/picture_read.h"

#include "tools/common/input_files.h"
#include "tools/picture/counted.h"
#include "tools/picture/imaging.h"
#include "tools/picture/picture_error.h"
#include "tools/picture/png_read.h"
#include "tools/picture/svg_draw.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <memory>
#include <string_view>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <png.h>

namespace picture {

namespace {

using Bytes = std::span<const std::uint8_t>;

[[noreturn]] void unreadable(const std::string& name, Format format) {
    throw PictureError(name + ": the " + format_name(format) + " file cannot be read (" +
                       imaging_error() + ").");
}

using Loader = int (*)(void* buffer, std::size_t length, VipsImage** out, ...);

// The one libvips loader for each kind: the file is never offered to the
// others, so a damaged one is refused by its own reader, not passed on.
Loader loader_for(Format format) {
    switch (format) {
    case Format::png: return vips_pngload_buffer;
    case Format::jpeg: return vips_jpegload_buffer;
    case Format::gif: return vips_gifload_buffer;
    case Format::tiff: return vips_tiffload_buffer;
    case Format::webp: return vips_webpload_buffer;
    case Format::svg:
    case Format::bmp: break;
    }
    return nullptr;
}

// The file as libvips sees it, not yet decoded (`bytes` must outlive it),
// to be read top to bottom once: a picture larger than the screen is
// scaled as it is decoded, never held whole.  `shrink` (1, 2, 4 or 8) has
// a JPEG or WebP decoded that many times smaller, as libjpeg and libwebp
// can.  A file cut short is refused when its pixels are read, not filled
// in grey.
VipsRef open_lazily(Bytes bytes, const std::string& name, Format format, int shrink = 1) {
    start_imaging();
    void* data = const_cast<std::uint8_t*>(bytes.data());
    VipsRef image;
    int status = 0;
    if (shrink > 1 && format == Format::jpeg) {
        status = vips_jpegload_buffer(data, bytes.size(), image.out(), "fail_on",
                                      VIPS_FAIL_ON_TRUNCATED, "access", VIPS_ACCESS_SEQUENTIAL,
                                      "shrink", shrink, nullptr);
    } else if (shrink > 1 && format == Format::webp) {
        status = vips_webpload_buffer(data, bytes.size(), image.out(), "fail_on",
                                      VIPS_FAIL_ON_TRUNCATED, "access", VIPS_ACCESS_SEQUENTIAL,
                                      "scale", 1.0 / shrink, nullptr);
    } else {
        status = loader_for(format)(data, bytes.size(), image.out(), "fail_on",
                                    VIPS_FAIL_ON_TRUNCATED, "access", VIPS_ACCESS_SEQUENTIAL,
                                    nullptr);
    }
    if (status != 0) unreadable(name, format);
    return image;
}

// The file's pixels, read in order, with no more samples than CMYK and
// alpha: the others would only be carried through every step to be dropped
// at the end (to_rgba).
VipsRef open_for_pixels(Bytes bytes, const std::string& name, Format format, int shrink = 1) {
    constexpr int kMostBands = 5;
    VipsRef image = open_lazily(bytes, name, format, shrink);
    if (vips_image_get_bands(image.get()) <= kMostBands) return image;
    VipsRef fewer;
    if (vips_extract_band(image.get(), fewer.out(), 0, "n", kMostBands, nullptr) != 0)
        unreadable(name, format);
    return fewer;
}

// Bytes a pixel that decoding holds at its worst (kMostDecodedBytes), from
// the header.
std::uint64_t decoded_per_pixel(Bytes bytes, Format format, VipsImage* header) {
    switch (format) {
    case Format::png: {
        // At its own size libpng's RGBA (or index); scaled, libvips holds an
        // interlaced picture whole, at its depth, with alpha when tRNS
        // gives it.
        const int depth = bytes[24], type = bytes[25];
        const int samples =
            type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA ? 2 : 4;
        return std::max(4, samples * (depth == 16 ? 2 : 1));
    }
    case Format::bmp: return 8;  // gdk-pixbuf's RGBA and the copy of it
    // libnsgif's frame of RGBA, the one before it kept for the next frame
    // to be laid over, and libvips's copy.
    case Format::gif: return 12;
    case Format::svg: return 0;
    default: break;
    }
    const std::uint64_t samples = std::uint64_t(vips_image_get_bands(header));
    const std::uint64_t sample = vips_format_sizeof(vips_image_get_format(header));
    int interlaced = 0;
    if (format != Format::jpeg || vips_image_get_typeof(header, "interlaced") == 0 ||
        vips_image_get_int(header, "interlaced", &interlaced) != 0 || interlaced == 0)
        return samples * sample;
    // A progressive JPEG keeps a 16-bit coefficient for every sample it
    // stores until its last scan: two bytes a pixel for each component,
    // less for the colour ones where they are subsampled.
    std::uint64_t coefficients = 2 * samples;
    const char* subsampling = nullptr;
    if (vips_image_get_typeof(header, "jpeg-chroma-subsample") != 0 &&
        vips_image_get_string(header, "jpeg-chroma-subsample", &subsampling) == 0 && samples == 3) {
        const std::string_view kind = subsampling;
        if (kind == "4:2:0" || kind == "4:1:1") coefficients = 3;  // 1 + 2 x 1/4, doubled
        if (kind == "4:2:2") coefficients = 4;
    }
    return samples * sample + coefficients;
}

// --- BMP, through gdk-pixbuf ---

std::uint32_t le32(Bytes b, std::size_t at) {
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
           std::uint32_t(b[at + 3]) << 24;
}

// The size from the BMP's header, before gdk-pixbuf sees the file.
void bmp_size(Bytes bytes, const std::string& name, SourceInfo& info) {
    if (bytes.size() < 26)
        throw PictureError(name + ": the BMP file is damaged (it ends inside its header).");
    const std::uint32_t header = le32(bytes, 14);
    if (header == 12) {
        info.width = bytes[18] | bytes[19] << 8;
        info.height = bytes[20] | bytes[21] << 8;
    } else if (header >= 40 && bytes.size() >= 26) {
        const auto width = static_cast<std::int32_t>(le32(bytes, 18));
        const auto height = static_cast<std::int32_t>(le32(bytes, 22));  // below 0: top row first
        if (width <= 0 || height == 0 || height == INT32_MIN) {
            throw PictureError(name + ": the BMP file is damaged (it gives its size as " +
                               std::to_string(width) + " x " + std::to_string(height) + ").");
        }
        info.width = width;
        info.height = height < 0 ? -height : height;
    } else {
        throw PictureError(name + ": the BMP file is damaged (its header is " +
                           std::to_string(header) + " bytes long, which no BMP has).");
    }
    if (info.width == 0 || info.height == 0) {
        throw PictureError(name + ": the BMP file is damaged (it gives its size as " +
                           std::to_string(info.width) + " x " + std::to_string(info.height) + ").");
    }
    // gdk-pixbuf makes room for the header, the palette the header claims
    // and everything up to where the pixels start before it reads them:
    // gigabytes, for a damaged count or offset.
    const std::uint64_t colours = header >= 40 && bytes.size() >= 50 ? le32(bytes, 46) : 0;
    const std::uint64_t needed = 14 + std::uint64_t(header) + colours * (header == 12 ? 3 : 4);
    if (needed > bytes.size()) {
        throw PictureError(name + ": the BMP file is damaged (its header and a palette of " +
                           std::to_string(colours) + " colours would end past the file's " +
                           std::to_string(bytes.size()) + " bytes).");
    }
    const std::uint32_t pixels = le32(bytes, 10);
    if (pixels >= bytes.size()) {
        throw PictureError(name + ": the BMP file is damaged (its pixels would start at byte " +
                           std::to_string(pixels) + ", past the file's " +
                           std::to_string(bytes.size()) + " bytes).");
    }
}

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};

// gdk-pixbuf reports each stretch of rows as it decodes them; a BMP cut
// short ends without an error, with rows missing.
void count_rows(GdkPixbufLoader*, gint, gint, gint, gint height, gpointer rows) {
    *static_cast<std::int64_t*>(rows) += height;
}

Raster read_bmp(Bytes bytes, const std::string& name) {
    start_imaging();  // gdk-pixbuf's warnings go where libvips's go
    GError* error = nullptr;
    std::unique_ptr<GdkPixbufLoader, ObjectUnref> loader(
        gdk_pixbuf_loader_new_with_type("bmp", &error));
    std::int64_t rows = 0;
    if (loader != nullptr) {
        g_signal_connect(loader.get(), "area-updated", G_CALLBACK(count_rows), &rows);
    }
    bool ok = loader != nullptr &&
              gdk_pixbuf_loader_write(loader.get(), bytes.data(), bytes.size(), &error);
    // Closed whatever happened, or the loader complains when it is freed.
    if (loader != nullptr) ok = gdk_pixbuf_loader_close(loader.get(), ok ? &error : nullptr) && ok;
    GdkPixbuf* pixbuf = loader != nullptr ? gdk_pixbuf_loader_get_pixbuf(loader.get()) : nullptr;
    if (!ok || pixbuf == nullptr || gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 ||
        gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB) {
        const std::string reason = error != nullptr ? error->message : "gdk-pixbuf gave no picture";
        if (error != nullptr) g_error_free(error);
        throw PictureError(name + ": the BMP file cannot be read (" + reason + ").");
    }
    Raster raster;
    raster.width = gdk_pixbuf_get_width(pixbuf);
    raster.height = gdk_pixbuf_get_height(pixbuf);
    if (rows < raster.height) {
        throw PictureError(name + ": the BMP file ends after " + std::to_string(rows) + " of its " +
                           std::to_string(raster.height) + " rows.");
    }
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
    raster.pixels.resize(std::size_t(raster.width) * std::size_t(raster.height) * 4);
    std::uint8_t* out = raster.pixels.data();
    for (int y = 0; y < raster.height; ++y) {
        const guint8* in = pixels + std::size_t(y) * std::size_t(stride);
        for (int x = 0; x < raster.width; ++x, in += channels, out += 4) {
            out[0] = in[0];
            out[1] = in[1];
            out[2] = in[2];
            out[3] = channels == 4 ? in[3] : 255;
        }
    }
    return raster;
}

// --- libvips images to RGBA ---

// Any libvips image (grey, 16 bits, CMYK, with or without alpha) as 8-bit
// sRGB with alpha, copied out.
Raster to_rgba(VipsRef image, const std::string& name, Format format) {
    VipsRef next;
    if (vips_image_get_interpretation(image.get()) != VIPS_INTERPRETATION_sRGB ||
        vips_image_get_format(image.get()) != VIPS_FORMAT_UCHAR) {
        if (vips_colourspace(image.get(), next.out(), VIPS_INTERPRETATION_sRGB, nullptr) != 0) {
            unreadable(name, format);
        }
        image = std::move(next);
    }
    if (vips_image_get_format(image.get()) != VIPS_FORMAT_UCHAR) {
        if (vips_cast(image.get(), next.out(), VIPS_FORMAT_UCHAR, nullptr) != 0)
            unreadable(name, format);
        image = std::move(next);
    }
    const int bands = vips_image_get_bands(image.get());
    int status = 0;
    if (bands == 1 || bands == 2) {
        // Grey that libvips left grey: the level in all three.
        VipsRef level, alpha, grey;
        status = vips_extract_band(image.get(), level.out(), 0, nullptr);
        VipsImage* three[3] = {level.get(), level.get(), level.get()};
        if (status == 0) status = vips_bandjoin(three, grey.out(), 3, nullptr);
        if (status == 0 && bands == 2) {
            status = vips_extract_band(image.get(), alpha.out(), 1, nullptr);
            VipsImage* with_alpha[2] = {grey.get(), alpha.get()};
            VipsRef joined;
            if (status == 0) status = vips_bandjoin(with_alpha, joined.out(), 2, nullptr);
            grey = std::move(joined);
        } else if (status == 0) {
            status = vips_bandjoin_const1(grey.get(), next.out(), 255, nullptr);
            grey = std::move(next);
        }
        image = std::move(grey);
    } else if (bands == 3) {
        status = vips_bandjoin_const1(image.get(), next.out(), 255, nullptr);
        image = std::move(next);
    } else if (bands > 4) {
        status = vips_extract_band(image.get(), next.out(), 0, "n", 4, nullptr);
        image = std::move(next);
    }
    if (status != 0) unreadable(name, format);

    Raster raster;
    raster.width = vips_image_get_width(image.get());
    raster.height = vips_image_get_height(image.get());
    std::size_t size = 0;
    void* memory = vips_image_write_to_memory(image.get(), &size);
    if (memory == nullptr) unreadable(name, format);
    const auto* begin = static_cast<const std::uint8_t*>(memory);
    raster.pixels.assign(begin, begin + size);
    g_free(memory);
    if (raster.pixels.size() != std::size_t(raster.width) * std::size_t(raster.height) * 4) {
        throw PictureError(name + ": the " + std::string(format_name(format)) +
                           " file gave pixels of an unexpected layout.");
    }
    return raster;
}

bool has_profile(VipsImage* image) { return vips_image_get_typeof(image, VIPS_META_ICC_NAME) != 0; }

// An embedded profile to sRGB; a profile that does not work leaves the
// samples as they are.
VipsRef profile_applied(VipsRef image) {
    if (!has_profile(image.get())) return image;
    VipsRef out;
    if (vips_icc_transform(image.get(), out.out(), "srgb", "embedded", TRUE, nullptr) != 0) {
        vips_error_clear();
        return image;
    }
    return out;
}

// Exactly width x height with Lanczos filtering; as it is when already so.
VipsRef resized(VipsRef image, int width, int height, const std::string& name, Format format) {
    if (vips_image_get_width(image.get()) == width &&
        vips_image_get_height(image.get()) == height) {
        return image;
    }
    VipsRef out;
    if (vips_thumbnail_image(image.get(), out.out(), width, "height", height, "size",
                             VIPS_SIZE_FORCE, "no_rotate", TRUE, nullptr) != 0) {
        unreadable(name, format);
    }
    return out;
}

VipsRef cut(VipsRef image, int x, int y, int width, int height, const std::string& name,
            Format format) {
    if (x == 0 && y == 0 && vips_image_get_width(image.get()) == width &&
        vips_image_get_height(image.get()) == height) {
        return image;
    }
    VipsRef out;
    if (vips_extract_area(image.get(), out.out(), x, y, width, height, nullptr) != 0)
        unreadable(name, format);
    return out;
}

// Turned as its orientation tag says.  Turning reads the picture out of
// order, so it is made `shrink` times smaller first (a box filter, in
// order) and held in memory.
VipsRef upright(VipsRef image, const std::string& name, Format format, int shrink = 1) {
    if (vips_image_get_orientation(image.get()) <= 1) return image;
    VipsRef out;
    if (shrink > 1) {
        if (vips_shrink(image.get(), out.out(), shrink, shrink, nullptr) != 0)
            unreadable(name, format);
        image = std::move(out);
    }
    VipsRef held(vips_image_copy_memory(image.get()));
    if (held.get() == nullptr) unreadable(name, format);
    if (vips_autorot(held.get(), out.out(), nullptr) != 0) unreadable(name, format);
    return out;
}

// Over `raster`'s pixels, which must outlive it.
VipsRef from_raster(const Raster& raster, const std::string& name, Format format) {
    start_imaging();
    VipsRef image(vips_image_new_from_memory(raster.pixels.data(), raster.pixels.size(),
                                             raster.width, raster.height, 4, VIPS_FORMAT_UCHAR));
    if (image.get() == nullptr) unreadable(name, format);
    return image;
}

// libpng takes indices past the palette's end without a word; on the
// screen they would show whatever those DAC registers hold.
void check_indices(const Raster& raster, const std::string& name) {
    const std::size_t colours = raster.palette.size();
    for (std::size_t i = 0; i < raster.pixels.size(); ++i) {
        if (raster.pixels[i] >= colours) {
            const std::size_t width = std::size_t(raster.width);
            throw PictureError(name + ": the pixel at x " + std::to_string(i % width) + ", y " +
                               std::to_string(i / width) + " (from 0 at the top left) is colour " +
                               std::to_string(raster.pixels[i]) + ", but the palette has only " +
                               std::to_string(colours) + " colours (0 to " +
                               std::to_string(colours - 1) + ").");
        }
    }
}

// The part of `whole` the placement shows.
Raster part_shown(const Raster& whole, const Placement& p) {
    if (!p.crops(whole.width, whole.height)) return whole;
    Raster part;
    part.width = p.source_width;
    part.height = p.source_height;
    part.indexed = whole.indexed;
    part.palette = whole.palette;
    const std::size_t bytes = whole.indexed ? 1 : 4;
    const std::size_t row = std::size_t(p.source_width) * bytes;
    for (int y = p.source_y; y < p.source_y + p.source_height; ++y) {
        const std::size_t first =
            std::size_t(y) * std::size_t(whole.width) + std::size_t(p.source_x);
        const auto begin = whole.pixels.begin() + std::ptrdiff_t(first * bytes);
        part.pixels.insert(part.pixels.end(), begin, begin + std::ptrdiff_t(row));
    }
    return part;
}

[[noreturn]] void size_mismatch(const std::string& name, const SourceInfo& info, int width,
                                int height) {
    throw PictureError(name + ": the " + std::string(format_name(info.format)) +
                       " file's header gives " + std::to_string(info.width) + " x " +
                       std::to_string(info.height) + " pixels, but its picture is " +
                       std::to_string(width) + " x " + std::to_string(height) + ".");
}

}  // namespace

SourceInfo inspect_picture(Bytes bytes, const std::string& name, const Limits& limits) {
    if (bytes.empty()) throw PictureError(name + ": the file is empty.");
    if (bytes.size() > kMostFileBytes)
        throw PictureError(tools::too_large(name, bytes.size(), tools::Input::picture));
    SourceInfo info;
    const std::optional<Format> format = tools::picture_kind(bytes);
    if (!format) {
        throw PictureError(
            name +
            ": this is not a picture mkpicture reads (PNG, JPEG, GIF, BMP, TIFF, WebP or SVG).");
    }
    info.format = *format;
    VipsRef header;
    if (info.format == Format::png) {
        const Raster png = read_png_header(bytes, name);
        info.width = png.width;
        info.height = png.height;
    } else if (info.format == Format::bmp) {
        bmp_size(bytes, name, info);
    } else if (info.format == Format::svg) {
        svg_size(bytes, name, limits.drawing, info.width, info.height);
    } else {
        header = open_lazily(bytes, name, info.format);  // the header only
        info.width = vips_image_get_width(header.get());
        info.height = vips_image_get_height(header.get());
        if (vips_image_get_orientation_swap(header.get())) std::swap(info.width, info.height);
        info.frames = std::max(1, vips_image_get_n_pages(header.get()));
        info.has_profile = has_profile(header.get());
    }
    if (info.width < 1 || info.height < 1) {
        throw PictureError(name + ": the " + std::string(format_name(info.format)) +
                           " file gives its size as " + std::to_string(info.width) + " x " +
                           std::to_string(info.height) + ".");
    }
    const std::uint64_t pixels = std::uint64_t(info.width) * std::uint64_t(info.height);
    if (!info.vector() && pixels > limits.most_pixels) {
        throw PictureError(name + ": the picture is " + std::to_string(info.width) + " x " +
                           std::to_string(info.height) + " pixels, more than the " +
                           std::to_string(limits.most_pixels / 1'000'000) +
                           " million mkpicture takes.");
    }
    const std::uint64_t per_pixel = decoded_per_pixel(bytes, info.format, header.get());
    const std::uint64_t decoded_bytes = pixels * per_pixel;
    if (decoded_bytes > limits.most_decoded_bytes) {
        throw PictureError(name + ": decoding the picture would take " + megabytes(decoded_bytes) +
                           " of memory (" + std::to_string(info.width) + " x " +
                           std::to_string(info.height) + " pixels of " + counted(per_pixel) +
                           " bytes each), more than mkpicture's limit of " +
                           megabytes(limits.most_decoded_bytes) + ".");
    }
    return info;
}

Raster read_part(Bytes bytes, const std::string& name, const SourceInfo& info, bool apply_profile,
                 const Placement& p) {
    Raster whole;
    switch (info.format) {
    case Format::png: whole = read_png(bytes, name); break;
    case Format::bmp: whole = read_bmp(bytes, name); break;
    case Format::svg:
        throw PictureError(name + ": an SVG drawing has no size of its own to read it at.");
    default: {
        VipsRef image = upright(open_for_pixels(bytes, name, info.format), name, info.format);
        const int width = vips_image_get_width(image.get());
        const int height = vips_image_get_height(image.get());
        if (width != info.width || height != info.height) size_mismatch(name, info, width, height);
        image = cut(std::move(image), p.source_x, p.source_y, p.source_width, p.source_height, name,
                    info.format);
        if (apply_profile) image = profile_applied(std::move(image));
        return to_rgba(std::move(image), name, info.format);
    }
    }
    if (whole.width != info.width || whole.height != info.height)
        size_mismatch(name, info, whole.width, whole.height);
    if (whole.indexed) check_indices(whole, name);
    return part_shown(whole, p);
}

Raster read_scaled(Bytes bytes, const std::string& name, const SourceInfo& info,
                   const Placement& p, const Limits& limits) {
    if (info.format == Format::svg)
        return draw_svg(bytes, name, info.width, info.height, p, limits.drawing);

    // How many times larger than its place the part shown is.
    const double factor =
        std::min(double(p.source_width) / p.width, double(p.source_height) / p.height);
    VipsRef image;
    Raster bmp;  // the pixels `image` reads, for a BMP
    if (info.format == Format::bmp) {
        bmp = read_bmp(bytes, name);
        image = from_raster(bmp, name, info.format);
    } else {
        // Decoded smaller where the decoder can, and where that still
        // leaves the Lanczos pass at least twice its size to work from.
        int shrink = 1;
        if (info.format == Format::jpeg || info.format == Format::webp)
            shrink = factor >= 16 ? 8 : factor >= 8 ? 4 : factor >= 4 ? 2 : 1;
        image = open_for_pixels(bytes, name, info.format, shrink);
        const int turn_shrink = std::max(1, int(factor / shrink / 2));
        image = profile_applied(upright(std::move(image), name, info.format, turn_shrink));
    }
    // Source pixels to a pixel of `image`.
    const double reduced = double(info.width) / vips_image_get_width(image.get());
    const int width = vips_image_get_width(image.get()),
              height = vips_image_get_height(image.get());
    const int x = std::clamp(int(std::lround(p.source_x / reduced)), 0, width - 1);
    const int y = std::clamp(int(std::lround(p.source_y / reduced)), 0, height - 1);
    const int w = std::clamp(int(std::lround(p.source_width / reduced)), 1, width - x);
    const int h = std::clamp(int(std::lround(p.source_height / reduced)), 1, height - y);
    VipsRef part = cut(std::move(image), x, y, w, h, name, info.format);
    return to_rgba(resized(std::move(part), p.width, p.height, name, info.format), name,
                   info.format);
}

}  // namespace picture
