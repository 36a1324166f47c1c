// loader_state.h - the loader's own state, shared across the show.
//
// song points at the embedded song from the moment the program is loaded
// (the loader of DOS or of the simulated PC completes its segment) and is
// never written.  svga_found is written by detection, sound_off by the
// show's sequence, saved_keyboard_vector by hook_keyboard and read by
// keyboard_filter at interrupt time through our code segment, never
// through DS.
#pragma once

#include <stdint.h>

#include "platform/farptr.h"

struct LoaderState {
    FarPtr song;          // the song, at offset 0 of its segment
    uint16_t svga_found;  // 1: a supported Super VGA chip was found
    uint16_t sound_off;   // 1: music is off
    FarPtr saved_keyboard_vector;
};

extern LoaderState loader_state;

// The keyboard filter's assembly reaches the saved vector at this offset.
constexpr unsigned kSavedKeyboardVectorOffset = 8;

// Runs the whole show; returns the process exit status.
extern "C" uint16_t loader_main();

[[noreturn]] void show_no_svga_and_exit();

// The column walk over the picture, one put_pixel per pixel.
void draw_picture();
