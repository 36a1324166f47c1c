// pc.h - a whole simulated PC: the machine and the devices the loader meets.
//
// The video card (one personality at a time), the keyboard controller with
// the BIOS keyboard handler, and a typist that presses keys at chosen
// moments; each attaches itself to the machine as it is built.
#pragma once

#include "keyboard/keyboard_bios.h"
#include "keyboard/keyboard_controller.h"
#include "keyboard/typist.h"
#include "machine.h"
#include "video/video_card.h"

namespace sim {

struct PcConfig {
    VideoConfig video;
};

class Pc {
public:
    explicit Pc(const PcConfig& config = {})
        : video(machine, config.video), keyboard(machine), keyboard_bios(machine), typist(machine.clock, keyboard) {}

    Machine machine;
    VideoCard video;
    KeyboardController keyboard;
    KeyboardBios keyboard_bios;
    Typist typist;
};

}  // namespace sim
