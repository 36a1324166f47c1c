// keyboard.h - only Esc gets through while the show runs.
//
// hook_keyboard puts keyboard_filter on INT 9 in front of whatever was there
// (normally the BIOS handler); the filter passes on the Esc make code and
// acknowledges and drops every other byte, so no other key, Ctrl-Break or
// Ctrl-Alt-Del has any effect.  key_waiting asks the BIOS whether a key is
// in its buffer without taking it out.
#pragma once

#include <stdint.h>

void hook_keyboard();
void unhook_keyboard();
uint16_t key_waiting();

// The INT 9 handler itself: assembly in the DOS build.
extern "C" void keyboard_filter();

constexpr uint8_t kEscMakeCode = 0x01;
