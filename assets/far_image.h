// far_image.h - the far part of the program image as the host side sees
// it: the assets laid out one after another at paragraphs, the table of
// contents written at the end (assetpack), and read back (the MZ writer,
// loader-sim, the tests).  The format is in asset_format.h.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "assets/asset_format.h"

namespace far_image {

using Bytes = std::vector<std::uint8_t>;

struct Entry {
    std::uint32_t paragraph = 0;  // from the far part's first byte
    std::uint32_t bytes = 0;
};

struct Layout {
    std::array<Entry, asset_format::kAssetCount> assets{};
    std::uint32_t image_bytes = 0;  // the whole far part, its table included

    std::uint32_t offset(asset_format::Asset a) const { return assets[a].paragraph * 16; }
};

// The far part of `assets` (in Asset order): each at the next paragraph,
// then the table.  The checks of what each may hold are assetpack's.
inline Bytes lay_out(const std::array<Bytes, asset_format::kAssetCount>& assets) {
    Bytes image;
    Bytes table(asset_format::kTableBytes, 0);
    std::memcpy(table.data(), asset_format::kTableMagic, sizeof asset_format::kTableMagic);
    auto put = [&](std::size_t at, std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) table[at + i] = std::uint8_t(v >> (8 * i));
    };
    put(8, asset_format::kAssetCount, 2);
    for (std::size_t a = 0; a < assets.size(); ++a) {
        image.resize((image.size() + 15) / 16 * 16, 0);
        const std::size_t entry = asset_format::kTableEntriesAt + a * asset_format::kTableEntryBytes;
        put(entry, std::uint32_t(image.size() / 16), 2);
        put(entry + 4, std::uint32_t(assets[a].size()), 4);
        image.insert(image.end(), assets[a].begin(), assets[a].end());
    }
    image.resize((image.size() + 15) / 16 * 16, 0);
    image.insert(image.end(), table.begin(), table.end());
    return image;
}

// The table of the far part `image`; throws std::runtime_error, a sentence
// that starts with `name`, when the bytes are not a far part.
inline Layout read_layout(const std::uint8_t* image, std::size_t size, const std::string& name) {
    using namespace asset_format;
    auto refuse = [&](const std::string& why) { throw std::runtime_error(name + ": " + why); };
    if (size % 16 || size < kTableBytes || size > 0xFFFF0)
        refuse("this is not the far part of a loader image (" + std::to_string(size) + " bytes).");
    const std::uint8_t* table = image + size - kTableBytes;
    auto get = [&](std::size_t at, int bytes) {
        std::uint32_t v = 0;
        for (int i = 0; i < bytes; ++i) v |= std::uint32_t(table[at + i]) << (8 * i);
        return v;
    };
    if (std::memcmp(table, kTableMagic, sizeof kTableMagic) != 0)
        refuse("the far part does not end with a table of its assets; it was not made by this assetpack.");
    if (get(8, 2) != kAssetCount)
        refuse("the far part's table lists " + std::to_string(get(8, 2)) + " assets, not " +
               std::to_string(unsigned(kAssetCount)) + ".");
    Layout layout;
    layout.image_bytes = std::uint32_t(size);
    for (unsigned a = 0; a < kAssetCount; ++a) {
        const std::size_t entry = kTableEntriesAt + a * kTableEntryBytes;
        Entry e{get(entry, 2), get(entry + 4, 4)};
        if (std::uint64_t(e.paragraph) * 16 + e.bytes > size - kTableBytes)
            refuse("asset " + std::to_string(a) + " of the far part's table lies outside it.");
        layout.assets[a] = e;
    }
    return layout;
}

inline Layout read_layout(const Bytes& image, const std::string& name) {
    return read_layout(image.data(), image.size(), name);
}

// The picture's pixels, row after row: its bands one after another.
inline Bytes picture_pixels(const Bytes& image, const Layout& layout) {
    Bytes pixels;
    for (unsigned k = 0; k < asset_format::kBandCount; ++k) {
        const auto band = asset_format::Asset(asset_format::kBand0 + k);
        const auto at = image.begin() + std::ptrdiff_t(layout.offset(band));
        pixels.insert(pixels.end(), at, at + std::ptrdiff_t(layout.assets[band].bytes));
    }
    return pixels;
}

}  // namespace far_image
