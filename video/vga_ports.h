// vga_ports.h - VGA register access shared by the video modules.
//
// GRn, SRn and CRn are graphics controller, sequencer and CRT controller
// register n.  A read is an index write then a data read; a write is one
// 16-bit output with the index in the low byte and the value in the high.
#pragma once

#include "platform/platform.h"

namespace vga {

constexpr uint16_t kSequencer = 0x3C4;
constexpr uint16_t kGraphics = 0x3CE;
constexpr uint16_t kCrtc = 0x3D4;
constexpr uint16_t kDacReadIndex = 0x3C7;
constexpr uint16_t kDacWriteIndex = 0x3C8;
constexpr uint16_t kDacData = 0x3C9;
constexpr uint16_t kInputStatus = 0x3DA;
constexpr uint8_t kVerticalRetrace = 0x08;

inline uint8_t read_indexed(uint16_t index_port, uint8_t index) {
    platform::port_out8(index_port, index);
    return platform::port_in8(uint16_t(index_port + 1));
}

inline void write_indexed(uint16_t index_port, uint8_t index, uint8_t value) {
    platform::port_out16(index_port, uint16_t(index | (value << 8)));
}

}  // namespace vga

// Waits for the end of a vertical retrace: first for one to begin (unless
// one is under way), then for it to end.  Not bounded: every mode we set
// has a retrace each frame.
void wait_retrace_end();
