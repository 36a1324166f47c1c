// time_map.h - a MIDI file's tempo and time signatures: its pulses as 96 Hz
// clock ticks, seconds, and bars and beats for messages and for cutting a
// song at a bar line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/song/song_time.h"

namespace song {

class TimeMap {
public:
    struct Change {
        Pulse pulse;
        std::uint32_t us_per_quarter;
        int numerator;
        int denominator;  // 4 for quarter notes
    };

    // `changes` in pulse order, the first at pulse 0.
    TimeMap(int pulses_per_quarter, std::vector<Change> changes);

    // The 96 Hz clock tick nearest to the pulse.  Pulses stay below 2^31
    // (the reader refuses longer tracks), so microseconds x pulses fit 64 bits.
    Tick tick(Pulse pulse) const;
    double seconds(Pulse pulse) const;
    // "0:12.35 (bar 7, beat 2)"
    std::string where(Pulse pulse) const;

    // The last pulse at or before `seconds` from the start.
    Pulse pulse_at(double seconds) const;
    // Where the bar that holds the pulse starts.
    Pulse bar_start(Pulse pulse) const;

    std::uint32_t first_us_per_quarter() const { return changes_.front().us_per_quarter; }

private:
    struct Segment {
        Change change;
        std::uint64_t us_pulses;  // microseconds x pulses per quarter up to the change
        std::uint64_t bar;        // 0-based bar that starts at or after the change
        Pulse bar_pulse;          // where that bar starts
    };
    const Segment& segment_at(Pulse pulse) const;
    std::uint64_t pulses_per_bar(const Segment& s) const;
    std::uint64_t us_pulses(Pulse pulse) const;

    int ppq_;
    std::vector<Change> changes_;
    std::vector<Segment> segments_;
};

// "0:12.35"
std::string clock_time(double seconds);

}  // namespace song
