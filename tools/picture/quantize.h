// Reducing a true-colour screen to 256 VGA colours with libimagequant.
#pragma once

#include "picture_format.h"

#include <cstdint>
#include <span>
#include <string>

namespace picture {

// rgba: kWidth x kHeight pixels, r, g, b, a each; alpha is composited over
// black first. `source` only names the picture in error messages.
Picture quantize_to_vga(std::span<const std::uint8_t> rgba, const std::string& source);

}  // namespace picture
