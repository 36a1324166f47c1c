// bends.cpp - the file's pitch bends as the driver plays them: controllers
// 68h and 69h hold at most 127/128 of a semitone each way, one a channel a
// tick (the last of them), and only where the pitch changes.
#include <algorithm>
#include <cstdlib>

#include "tools/song/convert/stages.h"
#include "tools/song/readers/time_map.h"

namespace song::stages {
namespace {

constexpr int kMostBend = midi::kDataMask;  // in 1/128 of a semitone

}  // namespace

Bends bend_changes(const Timeline& timeline, const Channels& channels, const Cut& cut, const TimeMap& map) {
    Bends out;
    // The last bend of each channel and tick, in the order they first come.
    std::map<std::pair<int, Tick>, const Bend*> last;
    std::vector<std::pair<int, Tick>> in_order;
    for (const Bend& b : timeline.bends) {
        // What the cut leaves out is neither played nor counted.
        Tick t = map.tick(b.pulse);
        if (!cut.keeps(t)) continue;
        if (b.channel == midi::kDrumChannel) {
            out.on_drums += !b.reset;
            continue;
        }
        if (b.value > kMostBend || b.value < -kMostBend) ++out.clamped;
        out.played += !b.reset;
        auto key = std::make_pair(channels.to[std::size_t(b.channel)], t);
        auto [it, fresh] = last.emplace(key, &b);
        if (fresh)
            in_order.push_back(key);
        else
            it->second = &b;
    }
    std::array<int, midi::kChannels> current{};
    std::size_t written = 0;
    for (const auto& key : in_order) {
        const Bend& b = *last[key];
        int v = std::clamp(b.value, -kMostBend, kMostBend);
        int c = key.first;
        if (v == current[std::size_t(c)]) continue;
        current[std::size_t(c)] = v;
        written += !b.reset;
        out.changes.push_back({key.second, b.order, c, v});
    }
    out.merged = out.played - std::min(out.played, written);
    return out;
}

}  // namespace song::stages
