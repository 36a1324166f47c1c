// retrace.cpp - the vertical retrace wait that times the fade and the reveal.
#include "video/vga_ports.h"

void wait_retrace_end() {
    while (!(platform::port_in8(vga::kInputStatus) & vga::kVerticalRetrace)) {
    }
    while (platform::port_in8(vga::kInputStatus) & vga::kVerticalRetrace) {
    }
}
