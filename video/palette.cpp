// palette.cpp - DAC load through the BIOS, and the retrace-timed fade.
//
// Each 384-byte half of the DAC moves as one string port transfer right
// after a retrace has ended, so the colours change while nothing is drawn.
#include "video/palette.h"

#include "video/vga_ports.h"

uint8_t fade_buffer[768] PROGRAM_STATE;

namespace {

constexpr uint16_t kHalf = 384;
constexpr uint8_t kSecondHalfRegister = 0x80;

void read_half(uint8_t first_register, uint8_t* dst) {
    wait_retrace_end();
    platform::port_out8(vga::kDacReadIndex, first_register);
    platform::port_in8_block(vga::kDacData, dst, kHalf);
}

void write_half(uint8_t first_register, const uint8_t* src) {
    wait_retrace_end();
    platform::port_out8(vga::kDacWriteIndex, first_register);
    platform::port_out8_block(vga::kDacData, src, kHalf);
}

}  // namespace

void load_palette(FarPtr table, uint16_t count) {
    platform::Regs regs{};
    regs.ax = 0x1012;  // set a block of DAC registers
    regs.bx = 0;
    regs.cx = count;
    regs.es = table.segment;
    regs.dx = table.offset;
    platform::interrupt<0x10>(regs);
}

void fade_to_black() {
    read_half(0, fade_buffer);
    read_half(kSecondHalfRegister, fade_buffer + kHalf);
    for (int step = 0; step < 64; ++step) {
        for (uint8_t& component : fade_buffer)
            if (component != 0) --component;
        write_half(0, fade_buffer);
        write_half(kSecondHalfRegister, fade_buffer + kHalf);
    }
}
