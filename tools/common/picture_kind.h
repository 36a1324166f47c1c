// picture_kind.h - what kind of picture a file is, told by its first bytes:
// mkpicture picks its one reader by it, and mkscreen names a picture handed
// over as art instead of drawing it as text.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace tools {

enum class PictureKind { png, jpeg, gif, bmp, tiff, webp, svg };

// "PNG", "JPEG", "GIF", "BMP", "TIFF", "WebP" or "SVG".
const char* picture_kind_name(PictureKind kind);

// The kind `bytes` start as, or nothing.  A BMP is "BM" alone, which text
// may start with too; the art reader asks more of one.  An SVG is markup
// (after a byte-order mark and white space) with "<svg" or an SVG doctype
// in its first 4 KB.
std::optional<PictureKind> picture_kind(std::span<const std::uint8_t> bytes);

}  // namespace tools
