// time_map.cpp - pulses to clock ticks, seconds, bars and beats.
#include "tools/song/readers/time_map.h"

#include <cstdio>

#include "tools/song/song_types.h"

namespace song {

TimeMap::TimeMap(int pulses_per_quarter, std::vector<Change> changes)
    : ppq_(pulses_per_quarter), changes_(std::move(changes)) {
    if (changes_.empty() || changes_.front().pulse != Pulse(0))
        changes_.insert(changes_.begin(), Change{Pulse(0), 500000, 4, 4});
    std::uint64_t us_pulses = 0;
    std::uint64_t bar = 0;
    Pulse bar_pulse;
    for (std::size_t i = 0; i < changes_.size(); ++i) {
        const Change& c = changes_[i];
        if (i > 0) {
            const Change& prev = changes_[i - 1];
            us_pulses += (c.pulse - prev.pulse) * prev.us_per_quarter;
            // A new time signature starts a new bar; one that falls inside a
            // bar ends that bar early.  A tempo change alone changes no bar.
            if (c.numerator != prev.numerator || c.denominator != prev.denominator) {
                const Segment& s = segments_.back();
                std::uint64_t per_bar =
                    std::uint64_t(ppq_) * 4 * std::uint64_t(prev.numerator) / std::uint64_t(prev.denominator);
                if (per_bar == 0) per_bar = 1;
                std::uint64_t into = c.pulse - s.bar_pulse;
                bar = s.bar + into / per_bar + (into % per_bar ? 1 : 0);
                bar_pulse = c.pulse;
            }
        }
        segments_.push_back(Segment{c, us_pulses, bar, bar_pulse});
    }
}

const TimeMap::Segment& TimeMap::segment_at(Pulse pulse) const {
    std::size_t i = segments_.size() - 1;
    while (i > 0 && segments_[i].change.pulse > pulse) --i;
    return segments_[i];
}

std::uint64_t TimeMap::us_pulses(Pulse pulse) const {
    const Segment& s = segment_at(pulse);
    return s.us_pulses + (pulse - s.change.pulse) * s.change.us_per_quarter;
}

Tick TimeMap::tick(Pulse pulse) const {
    std::uint64_t denominator = std::uint64_t(ppq_) * 1000000;
    return Tick((us_pulses(pulse) * kTicksPerSecond * 2 + denominator) / (denominator * 2));
}

double TimeMap::seconds(Pulse pulse) const { return double(us_pulses(pulse)) / (double(ppq_) * 1e6); }

std::uint64_t TimeMap::pulses_per_bar(const Segment& s) const {
    std::uint64_t per_bar =
        std::uint64_t(ppq_) * 4 * std::uint64_t(s.change.numerator) / std::uint64_t(s.change.denominator);
    return per_bar ? per_bar : 1;
}

Pulse TimeMap::pulse_at(double seconds) const {
    if (seconds <= 0) return Pulse(0);
    double target = seconds * 1e6 * ppq_;
    std::size_t i = segments_.size() - 1;
    while (i > 0 && double(segments_[i].us_pulses) > target) --i;
    const Segment& s = segments_[i];
    return s.change.pulse + std::uint64_t((target - double(s.us_pulses)) / s.change.us_per_quarter);
}

Pulse TimeMap::bar_start(Pulse pulse) const {
    const Segment& s = segment_at(pulse);
    std::uint64_t per_bar = pulses_per_bar(s);
    return s.bar_pulse + (pulse - s.bar_pulse) / per_bar * per_bar;
}

std::string TimeMap::where(Pulse pulse) const {
    const Segment& s = segment_at(pulse);
    std::uint64_t per_beat = std::uint64_t(ppq_) * 4 / std::uint64_t(s.change.denominator);
    if (per_beat == 0) per_beat = 1;
    std::uint64_t per_bar = per_beat * std::uint64_t(s.change.numerator);
    if (per_bar == 0) per_bar = 1;
    std::uint64_t into = pulse - s.bar_pulse;
    std::uint64_t bar = s.bar + into / per_bar;
    std::uint64_t beat = into % per_bar / per_beat;
    return clock_time(seconds(pulse)) + " (bar " + std::to_string(bar + 1) + ", beat " + std::to_string(beat + 1) + ")";
}

std::string clock_time(double seconds) {
    long centis = long(seconds * 100 + 0.5);
    char s[32];
    std::snprintf(s, sizeof s, "%ld:%02ld.%02ld", centis / 6000, centis / 100 % 60, centis % 100);
    return s;
}

}  // namespace song
