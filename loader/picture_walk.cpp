// picture_walk.cpp - the picture drawn column by column.
//
// The walk reads the column bound afresh before each column; the 480 rows
// and the 640-byte band rows are constants of the picture.
#include "assets/assets.h"
#include "loader/loader_state.h"
#include "platform/platform.h"
#include "video/svga.h"

namespace {

// Column x from top to bottom, every pixel straight from its band through
// put_pixel.  Each band's segment is held for its 96 rows.
[[gnu::always_inline]] inline void draw_column(ScreenSize screen, uint16_t x) {
    for (uint16_t k = 0; k < kPictureHeight / kBandRows; ++k) {
        FarPtr band = picture_band(k);
        platform::hold_source(band.segment);
        uint16_t at = uint16_t(band.offset + x);
        for (uint16_t r = 0; r < kBandRows; ++r) {
            put_pixel(screen, int16_t(x), int16_t(k * kBandRows + r), platform::source_read8(at));
            at = uint16_t(at + kPictureWidth);
        }
    }
}

}  // namespace

// One full-height column at a time, left to right, so the picture wipes in
// from the left edge.
void draw_picture() {
    for (uint16_t x = 0; x < uint16_t(svga_state.screen_width); ++x) {
        const ScreenSize screen = screen_size();
        // The same column in two copies, which plot the same pixels: when
        // its top and bottom pixels are on the screen so is every pixel
        // between, and the compiler leaves put_pixel's bounds tests out of
        // the first copy; any other screen size takes the second, tests and
        // all.
        if (on_screen(screen, int16_t(x), 0) && on_screen(screen, int16_t(x), kPictureHeight - 1))
            draw_column(screen, x);
        else
            draw_column(screen, x);
    }
}
