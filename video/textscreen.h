// textscreen.h - back to text mode, and the end screen rising into view.
//
// set_text_mode relies on the BIOS mode set: blank text memory, cursor home,
// default colours.  reveal_end_screen copies the whole 80x25 end screen to
// text memory once a frame, one row higher each time, 22 times, so it rises
// from the bottom edge until its top row stands at screen row 2.
#pragma once

void set_text_mode();
void reveal_end_screen();
