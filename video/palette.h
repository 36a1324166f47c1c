// palette.h - the picture's colours in the DAC, and the fade to black.
//
// load_palette hands a table of 6-bit red, green, blue entries to the video
// BIOS in one call.  fade_to_black reads back what the DAC holds and takes
// one unit off every component per frame for 64 frames, so every colour is
// black by the end whatever it started from.
#pragma once

#include <stdint.h>

#include "platform/platform.h"

void load_palette(FarPtr table, uint16_t count);
void fade_to_black();

// The fade's working copy of the DAC: registers 0-127 in bytes 0-383,
// 128-255 in bytes 384-767.
extern uint8_t fade_buffer[768];
