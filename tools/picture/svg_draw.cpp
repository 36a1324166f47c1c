// SVG through librsvg and cairo, in a child process on a budget.
#include "tools/picture/svg_draw.h"

#include "tools/picture/counted.h"
#include "tools/picture/picture_error.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

#include <cairo.h>
#include <librsvg/rsvg.h>

namespace picture {

namespace {

using Bytes = std::span<const std::uint8_t>;

// What the child hands back: a tag, then the size, the pixels or a
// sentence.
constexpr std::uint8_t kSize = 'S', kPixels = 'P', kError = 'E';

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The encoding an XML declaration names, or "" without one.
std::string declared_encoding(std::string_view text) {
    const std::size_t start = text.find("<?xml");
    if (start == std::string_view::npos || start > 8) return "";
    const std::size_t end = text.find("?>", start);
    const std::string_view declaration = text.substr(start, end - start);
    const std::size_t key = declaration.find("encoding");
    if (key == std::string_view::npos) return "";
    const std::size_t quote = declaration.find_first_of("\"'", key);
    if (quote == std::string_view::npos) return "";
    const std::size_t close = declaration.find(declaration[quote], quote + 1);
    if (close == std::string_view::npos) return "";
    return std::string(declaration.substr(quote + 1, close - quote - 1));
}

// An encoding in which every ASCII character is its ASCII byte, so that
// what the scan below does not find, the parser does not find either.
bool keeps_ascii(const std::string& encoding) {
    const std::string name = lower(encoding);
    for (const char* prefix : {"iso-8859-", "iso8859-", "windows-125", "cp125"})
        if (name.rfind(prefix, 0) == 0) return true;
    for (const char* exact : {"utf-8", "utf8", "us-ascii", "ascii", "latin1", "iso-latin-1"})
        if (name == exact) return true;
    return false;
}

// Entities are declared in a document type's internal subset, and their
// text can be used over and over: a few kilobytes that become gigabytes.
// No drawing needs them.
void check_text(Bytes bytes, const std::string& name) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const std::string encoding = declared_encoding(text.substr(0, 4096));
    if (!encoding.empty() && !keeps_ascii(encoding)) {
        throw PictureError(name + ": the SVG file says its text is in " + encoding +
                           "; mkpicture reads SVG in UTF-8, ASCII, ISO 8859 or a Windows code "
                           "page.");
    }
    if (text.find("<!ENTITY") != std::string_view::npos) {
        throw PictureError(name +
                           ": the SVG file declares entities (<!ENTITY), which mkpicture does not "
                           "expand: a few of them can stand for gigabytes of text.");
    }
}

struct HandleUnref {
    void operator()(RsvgHandle* handle) const { g_object_unref(handle); }
};
using Handle = std::unique_ptr<RsvgHandle, HandleUnref>;

std::vector<std::uint8_t> error_output(const std::string& sentence) {
    // Sized first: GCC 12 warns falsely (-Warray-bounds) of an insert here.
    std::vector<std::uint8_t> out(1 + sentence.size(), kError);
    std::copy(sentence.begin(), sentence.end(), out.begin() + 1);
    return out;
}

// The GError's first line, and the error freed.
std::string reason(GError* error) {
    std::string text = error != nullptr ? error->message : "no reason given";
    if (error != nullptr) g_error_free(error);
    const std::size_t end = text.find('\n');
    if (end != std::string::npos) text.resize(end);
    if (text.size() > 300) text.resize(300);
    return text;
}

// Parsed in the child; nullptr after writing the sentence to `out`.
Handle parsed(Bytes bytes, const std::string& name, std::vector<std::uint8_t>& out) {
    GError* error = nullptr;
    Handle handle(rsvg_handle_new_from_data(bytes.data(), bytes.size(), &error));
    if (handle == nullptr) {
        out = error_output(name + ": the SVG file cannot be read (" + reason(error) + ").");
        return nullptr;
    }
    rsvg_handle_set_dpi(handle.get(), 72);
    return handle;
}

// Width and height in pixels: from the document's width and height, or,
// where they are relative, its viewBox.
std::vector<std::uint8_t> size_in_child(Bytes bytes, const std::string& name) {
    std::vector<std::uint8_t> out;
    const Handle handle = parsed(bytes, name, out);
    if (handle == nullptr) return out;
    double width = 0, height = 0;
    if (!rsvg_handle_get_intrinsic_size_in_pixels(handle.get(), &width, &height)) {
        gboolean has_viewbox = FALSE;
        RsvgRectangle viewbox{};
        rsvg_handle_get_intrinsic_dimensions(handle.get(), nullptr, nullptr, nullptr, nullptr,
                                             &has_viewbox, &viewbox);
        if (!has_viewbox) {
            return error_output(name +
                                ": the SVG file gives no size of its own (a width and height in "
                                "units, or a viewBox).");
        }
        width = viewbox.width;
        height = viewbox.height;
    }
    out = {kSize};
    for (const double side : {width, height}) {
        // Whole pixels, a part one counted whole; 0 and less are refused by
        // the caller, and what no int holds is more than any screen.
        const double whole =
            std::isfinite(side) ? std::clamp(std::ceil(side - 1e-9), -1.0, 2e9) : -1;
        const auto value = static_cast<std::int32_t>(whole);
        const auto* b = reinterpret_cast<const std::uint8_t*>(&value);
        out.insert(out.end(), b, b + sizeof value);
    }
    return out;
}

std::vector<std::uint8_t> draw_in_child(Bytes bytes, const std::string& name, int width,
                                        int height, const Placement& p) {
    std::vector<std::uint8_t> out;
    const Handle handle = parsed(bytes, name, out);
    if (handle == nullptr) return out;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, p.width, p.height);
    cairo_t* cr = cairo_create(surface);
    // The part shown, stretched as the fit says, over the whole surface.
    cairo_scale(cr, double(p.width) / p.source_width, double(p.height) / p.source_height);
    cairo_translate(cr, -p.source_x, -p.source_y);
    const RsvgRectangle viewport = {0, 0, double(width), double(height)};
    GError* error = nullptr;
    const bool drawn = rsvg_handle_render_document(handle.get(), cr, &viewport, &error) != 0;
    cairo_destroy(cr);
    if (!drawn) {
        cairo_surface_destroy(surface);
        return error_output(name + ": the SVG file cannot be drawn (" + reason(error) + ").");
    }
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    out.reserve(1 + std::size_t(p.width) * std::size_t(p.height) * 4);
    out.push_back(kPixels);
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            // Cairo's pixel is one native word, alpha on top, premultiplied.
            std::uint32_t argb = 0;
            std::memcpy(&argb, data + std::size_t(y) * std::size_t(stride) + std::size_t(x) * 4,
                        4);
            const std::uint32_t alpha = argb >> 24;
            for (const int shift : {16, 8, 0}) {
                const std::uint32_t c = (argb >> shift) & 0xFF;
                out.push_back(
                    alpha == 0 ? 0 : std::uint8_t(std::min(255u, (c * 255 + alpha / 2) / alpha)));
            }
            out.push_back(std::uint8_t(alpha));
        }
    }
    cairo_surface_destroy(surface);
    return out;
}

// The child's answer, or a sentence for what stopped it.
std::vector<std::uint8_t> in_child(const std::string& name, const Budget& budget, const char* doing,
                                   const std::function<std::vector<std::uint8_t>()>& work) {
    ChildOutcome outcome = run_budgeted(budget, work);
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%g", budget.seconds);
    switch (outcome.end) {
    case ChildOutcome::End::finished:
        if (outcome.output.empty()) break;
        if (outcome.output[0] == kError)
            throw PictureError(std::string(outcome.output.begin() + 1, outcome.output.end()));
        return std::move(outcome.output);
    case ChildOutcome::End::out_of_time:
        throw PictureError(name + ": " + doing + " the SVG took more than " + seconds +
                           " s of processor time, mkpicture's limit for a drawing, so it was "
                           "stopped.");
    case ChildOutcome::End::out_of_memory:
        throw PictureError(name + ": " + doing + " the SVG took more than " +
                           megabytes(budget.bytes) +
                           " of memory, mkpicture's limit for a drawing, so it was stopped.");
    case ChildOutcome::End::failed: break;
    }
    throw PictureError(name + ": the SVG file cannot be read (" +
                       (outcome.signal != 0 ? "librsvg stopped on signal " +
                                                  std::to_string(outcome.signal)
                                            : std::string("librsvg stopped with no answer")) +
                       ").");
}

}  // namespace

void svg_size(Bytes bytes, const std::string& name, const Budget& budget, int& width,
              int& height) {
    check_text(bytes, name);
    const std::vector<std::uint8_t> out =
        in_child(name, budget, "reading", [&] { return size_in_child(bytes, name); });
    std::int32_t sides[2] = {};
    if (out.size() != 1 + sizeof sides || out[0] != kSize)
        throw PictureError(name + ": the SVG file cannot be read (librsvg gave no size).");
    std::memcpy(sides, out.data() + 1, sizeof sides);
    width = sides[0];
    height = sides[1];
}

Raster draw_svg(Bytes bytes, const std::string& name, int width, int height, const Placement& p,
                const Budget& budget) {
    check_text(bytes, name);
    std::vector<std::uint8_t> out = in_child(
        name, budget, "drawing", [&] { return draw_in_child(bytes, name, width, height, p); });
    Raster raster;
    raster.width = p.width;
    raster.height = p.height;
    if (out.size() != 1 + std::size_t(p.width) * std::size_t(p.height) * 4 || out[0] != kPixels)
        throw PictureError(name + ": the SVG file cannot be drawn (librsvg gave no picture).");
    raster.pixels.assign(out.begin() + 1, out.end());
    return raster;
}

}  // namespace picture
