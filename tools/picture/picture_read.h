// picture_read.h - pictures of the common kinds, from a file held in memory:
// PNG (libpng at its own size, as the loader always read it; libvips when it
// is scaled), JPEG, GIF (the first frame), TIFF (the first page) and WebP
// through libvips, SVG through librsvg in a child process (svg_draw.h), BMP
// through gdk-pixbuf.  The kind is told by the file's first bytes, never by
// its name, and only that kind's reader sees the file.  What decoding would
// cost is checked against picture_limits.h from the header first.
// Pictures come at their own size or scaled with Lanczos filtering to where
// they go on the screen.  Depends on libvips, libpng, gdk-pixbuf, librsvg.
#pragma once

#include "tools/common/picture_kind.h"
#include "tools/picture/picture_limits.h"
#include "tools/picture/placement.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace picture {

using Format = tools::PictureKind;
inline const char* format_name(Format format) { return tools::picture_kind_name(format); }

struct SourceInfo {
    Format format = Format::png;
    // As shown: a camera's orientation tag already turned upright. An SVG's
    // size is its own (at 72 dots an inch); it is drawn at any size.
    int width = 0;
    int height = 0;
    int frames = 1;            // frames (GIF, WebP) or pages (TIFF); the first is taken
    bool has_profile = false;  // an ICC colour profile of its own (as libvips reads it)
    bool vector() const { return format == Format::svg; }
};

// A picture in memory: a PNG's palette and indices, or r, g, b, a a pixel.
struct Raster {
    int width = 0;
    int height = 0;
    bool indexed = false;
    std::vector<std::uint8_t> pixels;
    std::vector<std::array<std::uint8_t, 3>> palette;  // indexed only
    // Indexed only: the opacity of the first entries (tRNS), the rest opaque.
    std::vector<std::uint8_t> palette_alpha;
};

// The kind and size from the file's header.  Throws PictureError naming the
// file when it is none of the kinds, is damaged, or is past one of
// `limits`: its file, its pixels (SVG drawings excepted) or what decoding it
// would hold.  An SVG is parsed within the drawing budget.
SourceInfo inspect_picture(std::span<const std::uint8_t> bytes, const std::string& name,
                           const Limits& limits = {});

// The part `placement` shows at its own size (placement.source_*), upright.
// With `apply_profile`, an embedded colour profile of a JPEG, TIFF or WebP
// is turned into sRGB; without it the samples are as stored, so pixel art
// keeps its colours.  (PNG and BMP are always taken as sRGB, as the loader
// always took PNG.)  A palette PNG keeps its indices, each checked to be in
// its palette.  Not for SVG.
Raster read_part(std::span<const std::uint8_t> bytes, const std::string& name,
                 const SourceInfo& info, bool apply_profile, const Placement& placement);

// The part `placement` shows, upright, at placement.width x height: scaled
// with Lanczos filtering (an SVG drawn at that size), an embedded colour
// profile turned into sRGB.  Always RGBA.  Read in order, smaller where the
// decoder can make it so (JPEG, WebP), so a large picture never lies in
// memory whole.
Raster read_scaled(std::span<const std::uint8_t> bytes, const std::string& name,
                   const SourceInfo& info, const Placement& placement, const Limits& limits = {});

}  // namespace picture
