// Magic numbers of the picture kinds the tools know.
#include "tools/common/picture_kind.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace tools {

namespace {

bool starts_with(std::span<const std::uint8_t> bytes, std::string_view magic, std::size_t at = 0) {
    return bytes.size() >= at + magic.size() && std::memcmp(bytes.data() + at, magic.data(), magic.size()) == 0;
}

// An XML document whose first element is <svg>: markup, and "<svg" or an
// SVG doctype near the start (past an XML declaration and comments; a
// doctype's own declarations may be long).
bool looks_like_svg(std::span<const std::uint8_t> bytes) {
    std::size_t at = starts_with(bytes, "\xEF\xBB\xBF") ? 3 : 0;
    while (at < bytes.size() && std::string_view(" \t\r\n").find(char(bytes[at])) != std::string_view::npos) ++at;
    if (at >= bytes.size() || bytes[at] != '<') return false;
    const std::string_view head(reinterpret_cast<const char*>(bytes.data()) + at,
                                std::min<std::size_t>(bytes.size() - at, 4096));
    return head.find("<svg") != std::string_view::npos || head.find("<!DOCTYPE svg") != std::string_view::npos;
}

}  // namespace

const char* picture_kind_name(PictureKind kind) {
    switch (kind) {
    case PictureKind::png: return "PNG";
    case PictureKind::jpeg: return "JPEG";
    case PictureKind::gif: return "GIF";
    case PictureKind::bmp: return "BMP";
    case PictureKind::tiff: return "TIFF";
    case PictureKind::webp: return "WebP";
    case PictureKind::svg: return "SVG";
    }
    return "picture";
}

std::optional<PictureKind> picture_kind(std::span<const std::uint8_t> bytes) {
    using namespace std::string_view_literals;
    if (starts_with(bytes, "\x89PNG\r\n\x1A\n"sv)) return PictureKind::png;
    if (starts_with(bytes, "\xFF\xD8\xFF"sv)) return PictureKind::jpeg;
    if (starts_with(bytes, "GIF87a"sv) || starts_with(bytes, "GIF89a"sv)) return PictureKind::gif;
    if (starts_with(bytes, "BM"sv)) return PictureKind::bmp;
    for (std::string_view tiff : {"II*\0"sv, "MM\0*"sv, "II+\0"sv, "MM\0+"sv})
        if (starts_with(bytes, tiff)) return PictureKind::tiff;
    if (starts_with(bytes, "RIFF"sv) && starts_with(bytes, "WEBP"sv, 8)) return PictureKind::webp;
    if (looks_like_svg(bytes)) return PictureKind::svg;
    return std::nullopt;
}

}  // namespace tools
