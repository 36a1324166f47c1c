// keyboard.cpp - installing and removing the filter, and the key poll.
//
// Vector 9 is read and written in the table directly, offset word then
// segment word, with interrupts off so no keyboard interrupt meets a
// half-written vector.
#include "keyboard/keyboard.h"

#include <stddef.h>

#include "loader/loader_state.h"
#include "platform/platform.h"
#include "platform/vectors.h"

static_assert(offsetof(LoaderState, saved_keyboard_vector) == kSavedKeyboardVectorOffset,
              "the filter's assembly reads the saved vector at this offset");

namespace {

constexpr FarPtr kVector9Offset = far_ptr(0, 9 * 4);
constexpr FarPtr kVector9Segment = far_ptr(0, 9 * 4 + 2);

}  // namespace

void hook_keyboard() {
    FarPtr filter = platform::code_address(&keyboard_filter);
    platform::irq_disable();
    loader_state.saved_keyboard_vector.offset = platform::far_read16(kVector9Offset);
    loader_state.saved_keyboard_vector.segment = platform::far_read16(kVector9Segment);
    platform::far_write16(kVector9Offset, filter.offset);
    platform::far_write16(kVector9Segment, filter.segment);
    platform::irq_enable();
    platform::push_exit_step(&unhook_keyboard);
}

void unhook_keyboard() {
    platform::pop_exit_step(&unhook_keyboard);
    platform::irq_disable();
    platform::far_write16(kVector9Offset, loader_state.saved_keyboard_vector.offset);
    platform::far_write16(kVector9Segment, loader_state.saved_keyboard_vector.segment);
    platform::irq_enable();
}

uint16_t key_waiting() {
    platform::Regs regs{};
    regs.ax = 0x0100;  // keyboard status: looks, takes nothing out
    platform::interrupt<0x16>(regs);
    if (regs.zero()) return 0;
    return regs.ax != 0 ? regs.ax : 0xFFFF;
}
