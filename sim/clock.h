// clock.h - simulated time.
//
// Time moves only with the work the program does (each platform call costs a
// little), so a whole show runs deterministically and far faster than real
// time.  Devices read the time to derive their state (the vertical retrace);
// scheduled events (keys pressed at a chosen moment) fire as time passes them.
#pragma once

#include <cstdint>
#include <functional>
#include <map>

namespace sim {

using Nanoseconds = uint64_t;
// Wide enough for a time times a rate without overflow.
__extension__ typedef unsigned __int128 WideCount;

constexpr Nanoseconds kMicrosecond = 1000;
constexpr Nanoseconds kMillisecond = 1000 * kMicrosecond;
constexpr Nanoseconds kSecond = 1000 * kMillisecond;

// What each kind of work costs.  A port access on the ISA bus takes about a
// microsecond; a far memory write from a loop of a dozen instructions on a
// fast 386 about the same.
struct Costs {
    Nanoseconds port_access = 1 * kMicrosecond;
    Nanoseconds memory_access = 1 * kMicrosecond;
    Nanoseconds software_interrupt = 20 * kMicrosecond;
    // One character through DOS to the BIOS's teletype output.
    Nanoseconds console_character = 50 * kMicrosecond;
    Nanoseconds other_call = 100;
    // One pass of an empty counted loop (LOOP on a 386 at 40 MHz or so).
    Nanoseconds delay_iteration = 250;
};

class Clock {
public:
    Nanoseconds now() const { return now_; }

    // Moves time on and fires every event due by then, in time order.
    void advance(Nanoseconds delta);

    // Runs `action` once time reaches `when` (at once if already past).
    void schedule(Nanoseconds when, std::function<void()> action);

private:
    Nanoseconds now_ = 0;
    std::multimap<Nanoseconds, std::function<void()>> events_;
};

}  // namespace sim
