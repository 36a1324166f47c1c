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
using ProbeSelect = void (*)(uint8_t bank);
bool bank_probe(uint8_t bank_a, uint8_t bank_b, ProbeSelect select);
bool bank_probe_pattern(uint16_t pattern, uint8_t bank_a, uint8_t bank_b, ProbeSelect select);
void paradise_probe_select(uint8_t bank);

// The mode and plotting.
void set_svga_mode();
PLATFORM_REGPARM void put_pixel(int16_t x, int16_t y, uint16_t colour);
void select_bank(uint16_t bank);

// Bank routines: entered with interrupts disabled, they enable them last.
void bank_vesa(uint16_t bank);
void bank_et3000(uint16_t bank);
void bank_et4000(uint16_t bank);
void bank_trident(uint16_t bank);
void bank_paradise(uint16_t bank);
void bank_none(uint16_t bank);
