// FreeType glyph loading, layout with kerning, rendering and stroking.
#include "tools/picture/title_text.h"

#include "tools/common/input_files.h"
#include "tools/picture/picture_error.h"

#include <algorithm>
#include <cmath>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_STROKER_H

namespace title {

// The library and the face each freed by their owner, so a constructor that
// throws halfway gives back what it had made.  Members go in reverse order:
// the face before the library, the bytes it reads from last.
struct Font::State {
    struct LibraryOwner {
        FT_Library library = nullptr;
        ~LibraryOwner() {
            if (library) FT_Done_FreeType(library);
        }
    };
    struct FaceOwner {
        FT_Face face = nullptr;
        ~FaceOwner() {
            if (face) FT_Done_Face(face);
        }
    };
    std::string path;
    std::vector<std::uint8_t> bytes;
    LibraryOwner library;
    FaceOwner face;
};

namespace {

FT_F26Dot6 to_26_6(double pixels) { return static_cast<FT_F26Dot6>(std::lround(pixels * 64.0)); }

[[noreturn]] void fail(const std::string& path, const std::string& what, FT_Error error) {
    throw picture::PictureError(path + ": " + what + " (FreeType error " + std::to_string(error) +
                                ").");
}

// A glyph image owned here.
struct GlyphHandle {
    FT_Glyph glyph = nullptr;
    ~GlyphHandle() {
        if (glyph) FT_Done_Glyph(glyph);
    }
};

// Blends a rendered glyph bitmap into the mask, keeping the larger cover.
void stamp(const FT_BitmapGlyph bitmap_glyph, Mask& mask) {
    const FT_Bitmap& bitmap = bitmap_glyph->bitmap;
    for (unsigned row = 0; row < bitmap.rows; ++row) {
        const int y = static_cast<int>(row) - bitmap_glyph->top;
        for (unsigned col = 0; col < bitmap.width; ++col) {
            const int x = bitmap_glyph->left + static_cast<int>(col);
            if (x < 0 || y < 0 || x >= mask.width || y >= mask.height) continue;
            const float cover =
                bitmap.buffer[static_cast<std::ptrdiff_t>(row) * bitmap.pitch + col] / 255.0f;
            mask.at(x, y) = std::max(mask.at(x, y), cover);
        }
    }
}

// Loads the glyph for `ch` into the face's slot, moving the pen by the
// kerning after the previous glyph; returns the glyph's index.
FT_UInt load_letter(const std::string& path, FT_Face face, char ch, FT_UInt previous, double& pen) {
    const FT_UInt index = FT_Get_Char_Index(face, static_cast<unsigned char>(ch));
    if (index == 0) {
        throw picture::PictureError(path + ": the font has no letter '" + std::string(1, ch) +
                                    "'.");
    }
    if (previous != 0 && FT_HAS_KERNING(face)) {
        FT_Vector kern;
        if (FT_Get_Kerning(face, previous, index, FT_KERNING_UNFITTED, &kern) == 0)
            pen += kern.x / 64.0;
    }
    const FT_Error error = FT_Load_Glyph(face, index, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP);
    if (error) fail(path, "a letter of the font cannot be loaded", error);
    return index;
}

}  // namespace

Font::Font(const std::string& path) : state_(std::make_unique<State>()) {
    state_->path = path;
    state_->bytes = tools::read_input_file(path, "a font file");
    FT_Error error = FT_Init_FreeType(&state_->library.library);
    if (error) fail(path, "FreeType could not start", error);
    error = FT_New_Memory_Face(state_->library.library, state_->bytes.data(),
                               static_cast<FT_Long>(state_->bytes.size()), 0, &state_->face.face);
    if (error) fail(path, "this is not a font FreeType can read", error);
    if (!FT_IS_SCALABLE(state_->face.face)) {
        throw picture::PictureError(path + ": the font has no outlines to scale.");
    }
}

Font::~Font() = default;

LineMetrics Font::measure(const std::string& text, double pixel_size, double tracking) {
    LineMetrics metrics;
    FT_Face face = state_->face.face;
    FT_Error error = FT_Set_Char_Size(face, 0, to_26_6(pixel_size), 72, 72);
    if (error) fail(state_->path, "the font cannot be set at that size", error);
    double pen = 0;
    FT_UInt previous = 0;
    bool first = true;
    for (const char ch : text) {
        const FT_UInt index = load_letter(state_->path, face, ch, previous, pen);
        FT_BBox box;
        FT_Outline_Get_CBox(&face->glyph->outline, &box);
        if (box.yMax > box.yMin) {
            metrics.ascent = std::max(metrics.ascent, box.yMax / 64.0);
            metrics.descent = std::max(metrics.descent, -box.yMin / 64.0);
        }
        pen += face->glyph->advance.x / 64.0 + (first ? 0 : tracking);
        first = false;
        previous = index;
    }
    metrics.width = pen;
    return metrics;
}

void Font::draw(const std::string& text, double pixel_size, double tracking, double pen_x,
                double baseline, double border, Mask& fill, Mask* outline) {
    FT_Face face = state_->face.face;
    FT_Error error = FT_Set_Char_Size(face, 0, to_26_6(pixel_size), 72, 72);
    if (error) fail(state_->path, "the font cannot be set at that size", error);

    FT_Stroker stroker = nullptr;
    if (outline != nullptr && border > 0) {
        error = FT_Stroker_New(state_->library.library, &stroker);
        if (error) fail(state_->path, "the letters cannot be outlined", error);
        FT_Stroker_Set(stroker, to_26_6(border), FT_STROKER_LINECAP_ROUND,
                       FT_STROKER_LINEJOIN_ROUND, 0);
    }

    double pen = pen_x;
    FT_UInt previous = 0;
    bool first = true;
    try {
        for (const char ch : text) {
            const FT_UInt index = load_letter(state_->path, face, ch, previous, pen);
            if (!first) pen += tracking;

            // Mask coordinates grow downwards; the glyph's origin goes at the
            // pen, with the fraction of a pixel kept by moving the outline.
            const double origin_x = std::floor(pen);
            const double origin_y = std::floor(baseline);
            FT_Vector shift{to_26_6(pen - origin_x), to_26_6(origin_y - baseline)};

            for (int pass = 0; pass < (stroker ? 2 : 1); ++pass) {
                GlyphHandle handle;
                error = FT_Get_Glyph(face->glyph, &handle.glyph);
                if (error) fail(state_->path, "a letter of the font cannot be copied", error);
                FT_Glyph_Transform(handle.glyph, nullptr, &shift);
                if (pass == 1) {
                    error = FT_Glyph_StrokeBorder(&handle.glyph, stroker, 0, 1);
                    if (error) fail(state_->path, "a letter cannot be outlined", error);
                }
                error = FT_Glyph_To_Bitmap(&handle.glyph, FT_RENDER_MODE_NORMAL, nullptr, 1);
                if (error) fail(state_->path, "a letter cannot be rendered", error);
                auto* bitmap_glyph = reinterpret_cast<FT_BitmapGlyph>(handle.glyph);
                bitmap_glyph->left += static_cast<FT_Int>(origin_x);
                bitmap_glyph->top -= static_cast<FT_Int>(origin_y);
                stamp(bitmap_glyph, pass == 0 ? fill : *outline);
            }
            pen += face->glyph->advance.x / 64.0;
            first = false;
            previous = index;
        }
    } catch (...) {
        if (stroker) FT_Stroker_Done(stroker);
        throw;
    }
    if (stroker) FT_Stroker_Done(stroker);
}

}  // namespace title
