// pc.h - a whole simulated PC: the machine and the devices the loader meets.
//
// The video card (one personality at a time) and the keyboard with its BIOS
// attach themselves to the machine; the order here is the order they are
// wired.
#pragma once

#include "machine.h"
#include "video/video_card.h"

namespace sim {

struct PcConfig {
    VideoConfig video;
};

class Pc {
public:
    explicit Pc(const PcConfig& config = {}) : video(machine, config.video) {}

    Machine machine;
    VideoCard video;
};

}  // namespace sim
