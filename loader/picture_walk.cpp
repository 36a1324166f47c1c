// picture_walk.cpp - the picture drawn column by column.
//
// The walk reads the column bound afresh before each column; the 480 rows
// and the 640-byte band rows are constants of the picture.
#include "assets/assets.h"
#include "loader/loader_state.h"
#include "platform/platform.h"
#include "video/svga.h"

// One full-height column at a time, left to right, so the picture wipes in
// from the left edge; every pixel straight from its band.
void draw_picture() {
    for (uint16_t x = 0; x < uint16_t(svga_state.screen_width); ++x) {
        uint16_t y = 0;
        for (uint16_t k = 0; k < kPictureHeight / kBandRows; ++k) {
            FarPtr pixel = picture_band(k);
            pixel.offset = x;
            for (uint16_t r = 0; r < kBandRows; ++r, ++y) {
                put_pixel(int16_t(x), int16_t(y), platform::far_read8(pixel));
                pixel.offset = uint16_t(pixel.offset + kPictureWidth);
            }
        }
    }
}
