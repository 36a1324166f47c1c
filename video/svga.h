// svga.h - Super VGA detection, the 640x480x256 mode and banked plotting.
//
// detect_svga probes, in order, for a Paradise chip, a VESA BIOS, a Trident
// chip and a Tseng ET3000/ET4000, and records the chip's bank routine.
// set_svga_mode sets 640x480x256 for that chip; put_pixel plots through the
// 64 KiB window at A000h and switches banks only when a pixel needs it.
#pragma once

#include <stdint.h>

#include "platform/platform.h"

struct SvgaState {
    FarPtr bank_switch;     // one of the bank_ routines below
    uint16_t current_bank;  // FFFFh: no bank known to be mapped
    uint16_t is_tseng;
    uint16_t is_paradise;
    uint16_t is_trident;
    uint16_t is_vesa;
    int16_t screen_width;
    int16_t screen_height;
    uint8_t vbe_info[512];  // VBE controller information; never examined
};

extern SvgaState svga_state;

// Detection.
void detect_svga();

// The mode and plotting.
void set_svga_mode();

// Each bank in turn appears here.
constexpr uint16_t kWindowSegment = 0xA000;

// What put_pixel reads of SvgaState for its bounds and the row length.  Only
// set_svga_mode changes it, so the column walk takes it once a column and
// keeps it in registers.
struct ScreenSize {
    int16_t width;
    int16_t height;
};

inline ScreenSize screen_size() { return ScreenSize{svga_state.screen_width, svga_state.screen_height}; }

// put_pixel's bounds test: signed 16-bit comparisons.
inline bool on_screen(ScreenSize screen, int16_t x, int16_t y) {
    return x >= 0 && x < screen.width && y >= 0 && y < screen.height;
}

// Maps the bank into the window.  Interrupts are off from the recording of
// the bank to the routine's last register write; the routine turns them on
// again.  GS goes to the window first, for the pixel stores that follow.
[[gnu::always_inline]] inline void select_bank(uint16_t bank) {
    platform::hold_window(kWindowSegment);
    platform::irq_disable();
    svga_state.current_bank = bank;
    platform::call_bank_routine(svga_state.bank_switch, bank);
}

// One pixel.  The offset is the unsigned 16 x 16-bit product plus x, the
// carry going into the bank half.  Always inline: in the column walk the
// compiler then keeps the offset in a register and steps it by the row
// length instead of multiplying.  Five pixels a column change the bank.
[[gnu::always_inline]] inline void put_pixel(ScreenSize screen, int16_t x, int16_t y, uint16_t colour) {
    if (!on_screen(screen, x, y)) return;
    uint32_t offset = uint32_t(uint16_t(y)) * uint16_t(screen.width) + uint16_t(x);
    uint16_t bank = platform::high_word(offset);
    if (bank != svga_state.current_bank) [[unlikely]]
        select_bank(bank);
    platform::window_write8(offset, uint8_t(colour));
}

inline void put_pixel(int16_t x, int16_t y, uint16_t colour) { put_pixel(screen_size(), x, y, colour); }

// Bank routines: entered with interrupts disabled, they enable them last.
void bank_vesa(uint16_t bank);
void bank_et3000(uint16_t bank);
void bank_et4000(uint16_t bank);
void bank_trident(uint16_t bank);
void bank_paradise(uint16_t bank);
void bank_none(uint16_t bank);
