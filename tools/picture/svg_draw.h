// svg_draw.h - SVG drawings read and drawn by librsvg, each time in a child
// process on a budget (budgeted_child.h): what a drawing costs cannot be
// told from its text (a filter of many octaves, a text of millions of
// letters), so it is stopped, with a sentence, where it would cost more
// than mkpicture allows.  Documents that declare entities, or whose
// encoding could hide such a declaration, are refused before they are
// parsed.  Drawn at 72 dots an inch, as libvips draws them.  Depends on
// librsvg and cairo.
#pragma once

#include "tools/picture/budgeted_child.h"
#include "tools/picture/picture_read.h"
#include "tools/picture/placement.h"

#include <cstdint>
#include <span>
#include <string>

namespace picture {

// The drawing's own size in pixels, at least 1 x 1.  Throws PictureError
// naming the file.
void svg_size(std::span<const std::uint8_t> bytes, const std::string& name, const Budget& budget,
              int& width, int& height);

// The part `placement` shows of a drawing of `width` x `height`, drawn at
// placement.width x height: RGBA, not premultiplied.  Throws PictureError
// naming the file.
Raster draw_svg(std::span<const std::uint8_t> bytes, const std::string& name, int width,
                int height, const Placement& placement, const Budget& budget);

}  // namespace picture
