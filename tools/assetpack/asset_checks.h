// asset_checks.h - what assetpack refuses, and the far part it lays out of
// the assets that pass, apart from the command line, so that the checks can
// be tested and fuzzed on bytes alone and mkloader lays out the same far
// part in memory.
//
// Every check throws std::runtime_error with a whole sentence that starts
// with the file's name.  Depends on tools/common/cp437.h and
// assets/far_image.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/common/command_line.h"

namespace assets {

// assetpack's options (assetpack_options.def), for assetpack and mkloader.
tools::OptionTable assetpack_options();

using Bytes = std::vector<std::uint8_t>;

// DOS's print walks its segment from offset 0, where the message starts, to
// the "$": at most this many bytes come before it.
inline constexpr std::size_t kMessageMaxText = 0xFFFF;

struct Message {
    Bytes bytes;                        // the text and its "$"
    std::vector<std::string> warnings;  // one sentence for each kind of change
};

// The bytes the program is built with: the file up to its "$", as DOS's
// print needs it.  A byte-order mark is dropped; UTF-8 text (or UTF-16
// with its byte-order mark, as Windows PowerShell writes) becomes CP437
// (a character CP437 lacks its nearest look-alike, never a code DOS acts
// on); a line end DOS would print wrong (LF alone, a staircase; CR alone,
// over the line before) becomes CR LF, while one with both, in either
// order, is kept.  Each change gives a warning, or with `strict` stops.
// One line end after the "$" (LF or CR LF, as editors add) is dropped;
// anything else after it, no "$" at all, or a "$" beyond DOS's reach is
// refused.
Message message_for_dos(const std::string& name, const Bytes& file, bool strict = false);

// 768 bytes, none over 63.
void check_palette(const std::string& name, const Bytes& palette);

// 4,000 bytes, no attribute with the blink bit.
void check_end_screen(const std::string& name, const Bytes& screen);

// Five bands of 61,440 bytes.
void check_bands(const std::string& name, const Bytes& bands);

// A CMF file ("CTMF" first) that fits one 64 KiB segment; mksong has
// checked the rest.
void check_song(const std::string& name, const Bytes& song);

// The FM driver's image: its size, a near jump, then its signature and a 0.
void check_driver(const std::string& name, const Bytes& image);

// An asset's bytes and the name of the file they came from, for messages.
struct Named {
    std::string name;
    Bytes bytes;
};

struct FarImageParts {
    Named message, palette, end_screen, song, driver, bands;
};

// Each part checked as above (the message made ready for DOS's print, its
// warnings added to `warnings`; `strict` refuses instead), then laid out
// as the far part of the loader's image.
Bytes pack_far_image(const FarImageParts& parts, bool strict, std::vector<std::string>& warnings);

}  // namespace assets
