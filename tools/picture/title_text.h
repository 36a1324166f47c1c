// Setting a line of text through FreeType into coverage masks: the letters
// themselves and, optionally, a stroked border around them.
#pragma once

#include "tools/picture/title_canvas.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace title {

struct LineMetrics {
    double width = 0;    // from the first pen position to the last advance
    double ascent = 0;   // highest ink above the baseline
    double descent = 0;  // lowest ink below the baseline (positive)
};

class Font {
public:
    // Throws tools::InputError naming the file if it cannot be read, and
    // picture::PictureError if it is not a font FreeType can read.
    explicit Font(const std::string& path);
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    // `tracking` is extra space after each letter, in pixels. Throws if the
    // font lacks one of the letters.
    LineMetrics measure(const std::string& text, double pixel_size, double tracking);

    // Adds the letters to `fill` (and, if border > 0, the ring of that
    // width around them to `outline`) with the pen starting at
    // (pen_x, baseline), all in mask pixels.
    void draw(const std::string& text, double pixel_size, double tracking, double pen_x,
              double baseline, double border, Mask& fill, Mask* outline);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace title
