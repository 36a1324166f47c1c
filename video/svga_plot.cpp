// svga_plot.cpp - the 640x480x256 mode and the chips' bank routines.
//
// Display memory is linear, 640 bytes a row, in 64 KiB banks seen through
// the window at A000h.  put_pixel and select_bank live in svga.h, inline:
// put_pixel is the hot path of the whole show and select_bank runs from
// within it, five times a column in the column walk.
#include "video/svga.h"
#include "video/vga_ports.h"

namespace {

void bios_set_mode(uint16_t ax, uint16_t bx) {
    platform::Regs regs{};
    regs.ax = ax;
    regs.bx = bx;
    platform::interrupt<0x10>(regs);
}

}  // namespace

void set_svga_mode() {
    if (svga_state.is_vesa) {
        bios_set_mode(0x4F02, 0x0101);
    } else if (svga_state.is_trident) {
        bios_set_mode(0x005D, 0);
    } else if (svga_state.is_paradise) {
        bios_set_mode(0x005F, 0);
    } else if (svga_state.is_tseng) {
        bios_set_mode(0x002E, 0);
    }
    svga_state.current_bank = 0xFFFF;
    svga_state.screen_width = 640;
    svga_state.screen_height = 480;
}

void bank_vesa(uint16_t bank) {
    platform::Regs regs{};
    regs.ax = 0x4F05;
    regs.bx = 0x0000;  // set the position of window A
    regs.dx = bank;    // unscaled: the window granularity is taken as 64 KiB
    platform::interrupt<0x10>(regs);
    platform::irq_enable();
}

void bank_et3000(uint16_t bank) {
    uint8_t b = uint8_t(bank & 0x07);
    platform::port_out8(0x3CD, uint8_t(0x40 | (b << 3) | b));
    platform::irq_enable();
}

void bank_et4000(uint16_t bank) {
    platform::port_out8(0x3BF, 0x03);
    platform::port_out8(0x3D8, 0xA0);
    uint8_t b = uint8_t(bank & 0x0F);
    platform::port_out8(0x3CD, uint8_t((b << 4) | b));
    platform::irq_enable();
}

void bank_trident(uint16_t) {
    uint8_t gr6 = vga::read_indexed(vga::kGraphics, 0x06);
    vga::write_indexed(vga::kGraphics, 0x06, uint8_t(gr6 | 0x04));
    vga::read_indexed(vga::kSequencer, 0x0B);  // the read puts SR0E in its new-mode meaning
    vga::write_indexed(vga::kSequencer, 0x0E, uint8_t(svga_state.current_bank ^ 0x02));
    platform::irq_enable();
}

void bank_paradise(uint16_t) {
    vga::write_indexed(vga::kGraphics, 0x0F, 0x05);
    vga::write_indexed(vga::kGraphics, 0x09, uint8_t(svga_state.current_bank << 4));
    platform::irq_enable();
}

void bank_none(uint16_t) { platform::irq_enable(); }
