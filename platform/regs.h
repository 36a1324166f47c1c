// regs.h - the register set that travels with a software interrupt.
//
// Segment registers travel too, since DOS and the video BIOS take buffers in
// DS:DX and ES:DI.
#pragma once

#include <stdint.h>

namespace platform {

struct Regs {
    uint16_t ax, bx, cx, dx, si, di, ds, es;
    uint16_t flags;

    uint8_t ah() const { return uint8_t(ax >> 8); }
    uint8_t al() const { return uint8_t(ax); }
    uint8_t bh() const { return uint8_t(bx >> 8); }
    uint8_t bl() const { return uint8_t(bx); }
    bool carry() const { return (flags & 1u) != 0; }
    bool zero() const { return (flags & 0x40u) != 0; }
};

constexpr uint16_t flag_carry = 0x0001;
constexpr uint16_t flag_zero = 0x0040;
constexpr uint16_t flag_interrupt = 0x0200;

}  // namespace platform
