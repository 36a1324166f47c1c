// embedded_song.h - the song the build embedded, read where the far part's
// table says it is, for the tests that must hold whatever song the loader
// was built with.
#pragma once

#include <cstddef>
#include <cstdint>

#include "assets/far_image.h"
#include "tools/song/cmf/cmf.h"

inline song::CmfInfo embedded_song(const uint8_t* far_part, size_t size) {
    const far_image::Layout layout = far_image::read_layout(far_part, uint32_t(size), "the far part");
    const uint8_t* at = far_part + layout.offset(asset_format::kSong);
    return song::check_cmf(song::Bytes(at, at + layout.assets[asset_format::kSong].bytes), "the embedded song");
}
