// song_time.h - the two clocks a song is timed by: a MIDI file's pulses
// (so many a quarter note, whatever the tempo) and the loader's clock ticks
// (kTicksPerSecond a second).  Each is its own type, so a pulse cannot
// stand where a tick is meant; TimeMap (readers/time_map.h) turns one
// into the other.
#pragma once

#include <compare>
#include <cstdint>
#include <limits>

namespace song {

template <class Clock>
class TimeOf {
public:
    constexpr TimeOf() = default;
    constexpr explicit TimeOf(std::uint64_t count) : count_(count) {}
    // Past every time a song reaches.
    static constexpr TimeOf never() { return TimeOf(std::numeric_limits<std::uint64_t>::max()); }

    constexpr std::uint64_t count() const { return count_; }
    friend constexpr auto operator<=>(TimeOf, TimeOf) = default;

    constexpr TimeOf operator+(std::uint64_t n) const { return TimeOf(count_ + n); }
    constexpr TimeOf operator-(std::uint64_t n) const { return TimeOf(count_ - n); }
    // How far this lies after `earlier`, in the clock's own units.
    constexpr std::uint64_t operator-(TimeOf earlier) const { return count_ - earlier.count_; }

private:
    std::uint64_t count_ = 0;
};

using Pulse = TimeOf<struct PulseClock>;
using Tick = TimeOf<struct TickClock>;

}  // namespace song
