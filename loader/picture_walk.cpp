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

// The same column on a screen of the picture's width, at least as tall.
// Band k's byte r x 640 + x lies a fixed distance from the pixel's screen
// offset, (k x 96 + r) x 640 + x: taken modulo 64 KiB, that distance plus
// the offset is where the byte is in the band's segment.  So the pixel's
// offset, which put_pixel works out for the window and the bank, also
// finds its byte, and one register steps through both.  Eight rows a turn
// of the loop: the loop's own add, compare and jump come once for eight
// pixels (6.6 instructions a pixel against 8).
constexpr uint16_t kRowsATurn = 8;
static_assert(kBandRows % kRowsATurn == 0, "a band is whole turns of the row loop");

[[gnu::always_inline]] inline void draw_full_column(uint16_t x) {
    constexpr ScreenSize screen{kPictureWidth, kPictureHeight};
    for (uint16_t k = 0; k < kPictureHeight / kBandRows; ++k) {
        FarPtr band = picture_band(k);
        platform::hold_source(band.segment);
        const uint16_t distance = uint16_t(band.offset - k * kBandRows * kPictureWidth);
        for (uint16_t r = 0; r < kBandRows; r += kRowsATurn) {
#pragma GCC unroll 8
            for (uint16_t i = 0; i < kRowsATurn; ++i) {
                const int16_t y = int16_t(k * kBandRows + r + i);
                const uint32_t offset = uint32_t(uint16_t(y)) * uint16_t(screen.width) + x;
                put_pixel(screen, int16_t(x), y, platform::source_read8(distance, offset));
            }
        }
    }
}

}  // namespace

// One full-height column at a time, left to right, so the picture wipes in
// from the left edge.
void draw_picture() {
    for (uint16_t x = 0; x < uint16_t(svga_state.screen_width); ++x) {
        const ScreenSize screen = screen_size();
        // Two copies that plot the same pixels.  When the screen is the
        // picture's width and its top and bottom pixels in column x are on
        // the screen, so is every pixel between, and put_pixel's bounds tests
        // give what they give on a 640 x 480 screen: the compiler leaves them
        // out.  Any other screen size takes the second, tests and all.
        if (screen.width == kPictureWidth && on_screen(screen, int16_t(x), 0) &&
            on_screen(screen, int16_t(x), kPictureHeight - 1))
            draw_full_column(x);
        else
            draw_column(screen, x);
    }
}
