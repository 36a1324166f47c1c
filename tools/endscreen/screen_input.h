// screen_input.h - turns an input file (raw cell image or ANSI art) into the
// end screen image, with the checks every input must pass.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ansi_art.h"
#include "screen_image.h"

namespace endscreen {

struct Conversion {
    ScreenImage image;
    std::vector<std::string> warnings;  // whole sentences naming the file
};

// A raw image is taken as it is, once it has the right size and no blink bit.
ScreenImage check_raw(std::span<const std::uint8_t> bytes, const std::string& name);

// Names ending in .bin are raw cell images; everything else is ANSI art.
bool is_raw_name(const std::string& path);

// A sentence about content in image rows 23 and 24 (0-based), which the
// reveal never brings on screen; nothing when those rows look blank.
std::optional<std::string> hidden_rows_warning(const ScreenImage& image, const std::string& name);

// Reads and converts `path`; `raw` forces the raw format whatever the name,
// `encoding` says how ANSI art is stored.
Conversion convert_file(const std::string& path, bool raw, Encoding encoding = Encoding::detect);

}  // namespace endscreen
