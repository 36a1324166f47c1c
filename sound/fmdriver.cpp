// fmdriver.cpp - the driver's copy and one wrapper for each of its functions.
#include "sound/fmdriver.h"

#include "assets/assets.h"
#include "fmdriver/abi.h"
#include "sound/soundblaster.h"

namespace {

using fmdrv::abi::Function;

// One far call: function number in BX, arguments in AX, CX and DX; DX:AX
// come back (DX matters only for function 1).  Out of line: every wrapper
// is then a few bytes.
[[gnu::noinline]] uint32_t call(Function function, uint16_t ax = 0, uint16_t cx = 0, uint16_t dx = 0) {
    platform::Regs regs{};
    regs.bx = uint16_t(function);
    regs.ax = ax;
    regs.cx = cx;
    regs.dx = dx;
    platform::far_call(sound_state.fm_driver_entry, regs);
    return (uint32_t(regs.dx) << 16) | regs.ax;
}

// Function 1: the status byte the driver writes from now on; the one it
// wrote before comes back.
FarPtr register_status(FarPtr status) {
    uint32_t old = call(Function::set_status_address, status.offset, 0, status.segment);
    return FarPtr{uint16_t(old), uint16_t(old >> 16)};
}

}  // namespace

FarPtr load_fm_driver() {
    platform::Regs regs{};
    regs.ax = 0x4800;
    regs.bx = fmdrv::abi::kImageParagraphs;
    platform::interrupt<0x21>(regs);
    if (regs.carry()) return FarPtr{0, 0};
    FarPtr copy = far_ptr(regs.ax, 0);
    platform::far_copy16(copy, fm_driver_image(), fmdrv::abi::kImageBytes / 2);
    return copy;
}

uint16_t fm_init() {
    call(Function::set_base_port, sound_state.sb_base_port);
    if (!call(Function::start)) return 0;
    sound_state.saved_status_address =
        register_status(platform::data_address(const_cast<uint8_t*>(&sound_state.music_status), 1));
    // If the show ends early (a divide error), the driver still gives back
    // the timer and the vectors.
    platform::push_exit_step(&fm_shutdown);
    return 1;
}

uint16_t fm_reset() { return uint16_t(call(Function::reset)); }
uint16_t fm_set_clock_rate(uint16_t divisor) { return uint16_t(call(Function::set_clock, divisor)); }
uint16_t fm_set_instruments(FarPtr table, uint16_t count) {
    return uint16_t(call(Function::set_instruments, table.offset, count, table.segment));
}
uint16_t fm_play(FarPtr music) { return uint16_t(call(Function::play, music.offset, 0, music.segment)); }
uint16_t fm_stop() { return uint16_t(call(Function::stop)); }

void fm_shutdown() {
    platform::pop_exit_step(&fm_shutdown);
    call(Function::shutdown);
    register_status(sound_state.saved_status_address);
}

uint16_t fm_poll_status() {
    uint16_t flags = platform::irq_save_disable();
    uint8_t status = sound_state.music_status;
    if (status) sound_state.music_status = fmdrv::abi::kStatusPlaying;
    platform::irq_restore(flags);
    return status;
}
