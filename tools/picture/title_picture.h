// The default title picture: the dusk scene with "Copper Wren" in metallic
// letters and a small line under it, drawn at 4x and box-filtered to
// 640 x 480.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace title {

// 640 x 480 x (r, g, b). Throws picture::PictureError naming the font file.
std::vector<std::uint8_t> render_title(const std::string& font_path);

// The same picture encoded as a PNG file.
std::vector<std::uint8_t> render_title_png(const std::string& font_path);

}  // namespace title
