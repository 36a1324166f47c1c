// driver_target.h (DOS) - where the driver runs: its own code segment,
// which is also its data and stack segment while it works.
#pragma once

#include "platform/platform.h"

// What the entry assembly calls takes its arguments on the stack.
#define DRIVER_ENTRY __attribute__((regparm(0)))

extern "C" void driver_timer_handler();
extern "C" void driver_keyboard_handler();

namespace fmdrv {

inline uint16_t driver_segment() { return platform::code_segment(); }
inline FarPtr timer_handler_address() { return platform::code_address(&driver_timer_handler); }
inline FarPtr keyboard_handler_address() { return platform::code_address(&driver_keyboard_handler); }

}  // namespace fmdrv
