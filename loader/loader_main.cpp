// loader_main.cpp - the show, from start to exit, in its fixed order.
//
// Detection, mode, keyboard filter, palette, the picture column by column,
// the wait for Esc, the fade, text mode, the rising end screen, the filter
// out again.  Every piece of hardware work belongs to the modules called
// here; this file fixes their order and walks the picture.
#include "loader/loader_state.h"

#include "assets/assets.h"
#include "keyboard/keyboard.h"
#include "platform/platform.h"
#include "sound/soundblaster.h"
#include "video/palette.h"
#include "video/svga.h"
#include "video/textscreen.h"

LoaderState loader_state PROGRAM_STATE;

void show_no_svga_and_exit() {
    platform::Regs regs{};
    FarPtr message = no_svga_message();
    regs.ax = 0x0900;
    regs.ds = message.segment;
    regs.dx = message.offset;
    platform::interrupt<0x21>(regs);
    // The terminate request passes on whatever the print left in AL.
    platform::exit_process(regs.al());
}

extern "C" uint16_t loader_main() {
    detect_svga();
    if (!loader_state.svga_found) show_no_svga_and_exit();
    set_svga_mode();
    hook_keyboard();
    load_palette(picture_palette(), 256);
    draw_picture();

    loader_state.sound_off = 0;
    if (!detect_sound_card()) loader_state.sound_off = 1;

    // The key stays in the BIOS buffer: it is still there after we exit.
    while (!key_waiting()) {
    }

    fade_to_black();
    set_text_mode();
    set_text_mode();
    reveal_end_screen();
    unhook_keyboard();
    return 0;
}
