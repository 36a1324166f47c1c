// channels.cpp - rhythm mode, ours or the file's own, and the channels the
// melodic notes play on: the driver plays MIDI channels 12 to 16 as the
// rhythm instruments while rhythm mode is on.
#include <algorithm>
#include <iterator>
#include <tuple>

#include "tools/song/convert/stages.h"
#include "tools/song/readers/time_map.h"

namespace song::stages {

bool RhythmMode::file_on_at(Tick t) const {
    // The switches are in time, and each note asks: a search, not a walk.
    auto after = std::upper_bound(file_switches.begin(), file_switches.end(), t,
                                  [](Tick at, const std::pair<Tick, bool>& s) { return at < s.first; });
    return after != file_switches.begin() && std::prev(after)->second;
}

RhythmMode rhythm_mode(const Timeline& timeline, const Drums& drums, const TimeMap& map, const Cut& cut) {
    RhythmMode rhythm;
    rhythm.ours = drums.rhythm_mode();
    rhythm.limits.push_back({Tick(0), rhythm.ours ? kRhythmModeMelodicVoices : kMelodicVoices});
    if (rhythm.ours) return rhythm;
    for (const SourceEvent* e : timeline.rhythm_switches) {
        Tick t = map.tick(e->pulse);
        if (!cut.keeps(t)) break;
        rhythm.file_switches.push_back({t, e->data2 != 0});
        rhythm.limits.push_back({t, e->data2 ? kRhythmModeMelodicVoices : kMelodicVoices});
    }
    return rhythm;
}

Channels assign_channels(const std::vector<MelodicNote>& notes, const Timeline& timeline, const Drums& drums) {
    Channels channels;
    for (int c = 0; c < midi::kChannels; ++c) channels.to[std::size_t(c)] = c;
    if (!drums.rhythm_mode()) return channels;
    std::array<bool, midi::kChannels> used{};
    std::array<std::size_t, midi::kChannels> count{};
    for (const MelodicNote& n : notes) used[n.src->channel] = true, ++count[n.src->channel];
    for (const SourceEvent* e : timeline.programs) used[midi::channel_of(e->status)] = true;
    std::vector<int> free;
    for (int c = 0; c < kFirstRhythmChannel; ++c)
        if (!used[std::size_t(c)]) free.push_back(c);
    for (int c = kFirstRhythmChannel; c < midi::kChannels; ++c) {
        if (!used[std::size_t(c)]) continue;
        int to;
        if (!free.empty()) {
            to = free.front();
            free.erase(free.begin());
        } else {
            // None free: the one with the fewest notes so far takes them.
            to = 0;
            for (int h = 1; h < kFirstRhythmChannel; ++h)
                if (count[std::size_t(h)] < count[std::size_t(to)]) to = h;
            channels.shared[std::size_t(to)] = true;
        }
        channels.to[std::size_t(c)] = to;
        count[std::size_t(to)] += count[std::size_t(c)];
        channels.moved.push_back({c + 1, to + 1});
    }
    return channels;
}

std::vector<MelodicNote> place_on_channels(std::vector<MelodicNote> notes, const Channels& channels,
                                           const RhythmMode& rhythm, const Cut& cut) {
    std::vector<MelodicNote> placed;
    for (MelodicNote& n : notes) {
        if (!cut.keeps(n.start)) continue;
        n.channel = channels.to[n.src->channel];
        n.counted = !(n.channel >= kFirstRhythmChannel && rhythm.file_on_at(n.start));
        n.end = cut.clip(n.end);
        n.key_up = std::min(n.key_up, n.end);
        placed.push_back(n);
    }
    // One key on one channel sounds once: a note struck again while it
    // sounds (an overlap, two tracks on one channel, two keys made one by a
    // bank's pitches) ends the earlier one.
    std::sort(placed.begin(), placed.end(), [](const MelodicNote& x, const MelodicNote& y) {
        return std::tie(x.channel, x.key, x.start, x.src->order) < std::tie(y.channel, y.key, y.start, y.src->order);
    });
    std::vector<MelodicNote> kept;
    kept.reserve(placed.size());
    for (std::size_t k = 0; k < placed.size(); ++k) {
        MelodicNote& n = placed[k];
        if (k + 1 < placed.size() && placed[k + 1].channel == n.channel && placed[k + 1].key == n.key)
            n.end = std::min(n.end, placed[k + 1].start);
        n.key_up = std::min(n.key_up, n.end);
        if (n.end > n.start) kept.push_back(n);
    }
    return kept;
}

}  // namespace song::stages
