// timer_bios.h - the BIOS's INT 8 handler: the time of day.
//
// Each IRQ 0 adds one to the tick count at 40:6Ch (1,573,040 ticks make a
// day: at midnight the count starts again and 40:70h is set), calls INT 1Ch
// for whoever hooked it, and ends the interrupt at the controller.
//
// Attach for the machine's whole life: its BIOS routine points here.
#pragma once

#include <cstdint>

namespace sim {

class Machine;

class TimerBios {
public:
    static constexpr uint16_t kTickCount = 0x6C;  // dword, from 40:0
    static constexpr uint16_t kMidnightFlag = 0x70;
    static constexpr uint32_t kTicksPerDay = 0x1800B0;

    explicit TimerBios(Machine& machine);

    uint32_t ticks() const;

private:
    Machine& machine_;
};

}  // namespace sim
