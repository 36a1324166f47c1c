// embedded_assets.h - the picture, palette and end screen this build
// embedded, read from its far part where the table says they are, for the
// tests that must hold whatever files the loader was built with.
#pragma once

#include <cstdint>
#include <vector>

#include "assets/far_image.h"
#include "runner/loader_image.h"

// The five bands end to end: 640 x 480 palette indices, row by row.
inline std::vector<uint8_t> embedded_picture() {
    const far_image::Bytes far(loader_far_image, loader_far_image_end);
    return far_image::picture_pixels(far, far_image::read_layout(far, "the built-in far part"));
}

inline std::vector<uint8_t> embedded_asset(asset_format::Asset a) {
    const auto bytes = built_in_asset(a);
    return {bytes.begin(), bytes.end()};
}
