// vga_palettes.h - the DAC contents the video BIOS loads on a mode set.
//
// The 256-colour modes get the VGA's default 256 colours: the 16 EGA
// colours, a grey ramp, nine hue wheels of 24 and eight blacks.  The
// 16-colour text mode gets the 64-colour EGA table in registers 0-63 (the
// attribute palette 0-5,14h,7,38h-3Fh picks the 16 text colours out of it)
// and black above, as a VGA BIOS leaves them.
#pragma once

#include <array>
#include <cstdint>

namespace sim {

// One DAC register: red, green, blue, 6 bits each.
using DacEntry = std::array<uint8_t, 3>;
using DacTable = std::array<DacEntry, 256>;

const DacTable& default_256_colour_dac();
const DacTable& text_mode_dac();

// The attribute controller's palette registers 0-15 after a text mode set.
const std::array<uint8_t, 16>& default_attribute_palette();

}  // namespace sim
