// keyboard_filter_host.cpp - the INT 9 filter's decisions for the simulated PC.
//
// The same steps as the DOS build's assembly: one read of port 60h; Esc's
// make code goes on to the saved handler, every other byte is acknowledged
// and ended here.
#include "keyboard/keyboard.h"
#include "loader/loader_state.h"
#include "platform/platform.h"

extern "C" void keyboard_filter() {
    uint8_t scan = platform::port_in8(0x60);
    if (scan == kEscMakeCode) {
        platform::host::chain_interrupt(loader_state.saved_keyboard_vector);
        return;
    }
    uint8_t control = platform::port_in8(0x61);
    platform::port_out8(0x61, uint8_t(control | 0x80));
    platform::port_out8(0x61, control);
    platform::port_out8(0x20, 0x20);
}
