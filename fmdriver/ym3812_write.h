// ym3812_write.h - one register write to the YM3812, for the two programs
// that drive the chip: the FM driver and the loader's card detection.
//
// The chip needs time after each half of a write (about 3.3 us after the
// index, 23 us after the data) and each program measures it its own way,
// so the two waits come as functions.  Needs the platform layer's port
// access.
#pragma once

#include <stdint.h>

#include "platform/platform.h"

namespace ym3812 {

// The register's index to `index_port`, the value to the data port after it,
// each followed by `wait` for its count.  A program whose counts are
// settings in memory names Count as a reference, so each is read as its
// wait comes.
template <typename Count, typename Wait>
inline void write_register(uint16_t index_port, uint8_t reg, uint8_t value, Wait wait, Count after_index,
                           Count after_data) {
    platform::port_out8(index_port, reg);
    wait(after_index);
    platform::port_out8(uint16_t(index_port + 1), value);
    wait(after_data);
}

}  // namespace ym3812
