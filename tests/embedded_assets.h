// embedded_assets.h - the picture, palette and end screen this build
// embedded, read from its far part where the table says they are, for the
// tests that must hold whatever files the loader was built with.
#pragma once

#include <cstdint>
#include <vector>

#include "runner/loader_image.h"

// The five bands end to end: 640 x 480 palette indices, row by row.
inline std::vector<uint8_t> embedded_picture() {
    std::vector<uint8_t> pixels;
    for (unsigned band = 0; band < asset_format::kBandCount; ++band) {
        const auto bytes = built_in_asset(asset_format::Asset(asset_format::kBand0 + band));
        pixels.insert(pixels.end(), bytes.begin(), bytes.end());
    }
    return pixels;
}

inline std::vector<uint8_t> embedded_asset(asset_format::Asset a) {
    const auto bytes = built_in_asset(a);
    return {bytes.begin(), bytes.end()};
}
