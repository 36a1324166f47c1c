// process.cpp - program start-up and the normal exit processing.
//
// Start-up takes over INT 0 so that a divide error ends the process through
// the same exit path as every other exit; that path gives back each vector
// start-up installed before DOS function 4Ch ends the process.
#include "platform.h"
#include "vectors.h"

extern "C" void divide_error_handler();

namespace {
FarPtr saved_divide_vector;
}

extern "C" void program_startup() {
    saved_divide_vector = platform::exchange_vector(0, platform::code_address(&divide_error_handler));
}

namespace platform {

[[noreturn]] void exit_process(uint8_t status) {
    if (saved_divide_vector.segment != 0 || saved_divide_vector.offset != 0)
        exchange_vector(0, saved_divide_vector);
    Regs regs{};
    regs.ax = uint16_t(0x4C00 | status);
    interrupt<0x21>(regs);
    for (;;) {
    }
}

}  // namespace platform
