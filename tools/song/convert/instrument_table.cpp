// instrument_table.cpp - the song's instrument table: the programs it plays
// in program order, then the drums' patches, each patch once.  Programs
// change where the file changes them on a channel of its own; on a shared
// channel, and for the drums, just before a note needs it (playing_order).
#include <algorithm>
#include <climits>
#include <cstdlib>

#include "tools/song/convert/stages.h"
#include "tools/song/readers/time_map.h"

namespace song::stages {
namespace {

// A program change selects an instrument by a data byte: 128 at most.
constexpr std::size_t kMostInstruments = midi::kDataMask + 1;

// Past 128 patches the least used give way, each to the kept patch of the
// nearest program (a drum's: the most used of its rhythm instrument).
void share_patches(InstrumentTable& table, const std::vector<MelodicNote>& notes, const Drums& drums) {
    std::size_t count = table.patches.size();
    std::vector<std::size_t> uses(count, 0);
    std::vector<int> program_of(count, -1), rhythm_of(count, -1);
    for (auto [p, i] : table.index_of_program)
        if (program_of[std::size_t(i)] < 0) program_of[std::size_t(i)] = p;
    for (const MelodicNote& n : notes) ++uses[std::size_t(table.index_of_program.at(n.program))];
    for (std::size_t k = 0; k < drums.strokes.size(); ++k) {
        std::size_t i = std::size_t(table.stroke_instrument[k]);
        ++uses[i], rhythm_of[i] = drums.strokes[k].rhythm;
    }
    std::vector<std::size_t> by_use(count);
    for (std::size_t i = 0; i < count; ++i) by_use[i] = i;
    std::stable_sort(by_use.begin(), by_use.end(), [&](std::size_t a, std::size_t b) { return uses[a] > uses[b]; });
    std::vector<bool> kept(count, false);
    for (std::size_t k = 0; k < kMostInstruments; ++k) kept[by_use[k]] = true;
    std::vector<int> remap(count, -1);
    std::vector<Patch> patches;
    for (std::size_t i = 0; i < count; ++i)
        if (kept[i]) remap[i] = int(patches.size()), patches.push_back(table.patches[i]);
    for (std::size_t i = 0; i < count; ++i) {
        if (kept[i]) continue;
        std::size_t best = by_use[0];
        long distance = LONG_MAX;
        for (std::size_t k = 0; k < kMostInstruments; ++k) {
            std::size_t j = by_use[k];  // most used first: the first of equals wins
            long d = rhythm_of[i] >= 0    ? (rhythm_of[j] == rhythm_of[i] ? 0 : LONG_MAX - 1)
                     : program_of[j] >= 0 ? std::labs(long(program_of[j]) - program_of[i])
                                          : LONG_MAX - 1;
            if (d < distance) distance = d, best = j;
        }
        remap[i] = remap[best];
        ++table.shared;
    }
    for (auto& [p, i] : table.index_of_program) i = remap[std::size_t(i)];
    for (int& i : table.stroke_instrument) i = remap[std::size_t(i)];
    table.patches = std::move(patches);
}

// A channel that plays before its first program change plays program 0.
std::vector<int> default_programs(const std::vector<MelodicNote>& notes, const InstrumentTable& table,
                                  const Channels& channels, const TimeMap& map) {
    std::vector<int> channels_at_0;
    for (int c = 0; c < midi::kChannels; ++c) {
        if (channels.shared[std::size_t(c)]) continue;
        Tick first_note = Tick::never(), first_program = Tick::never();
        for (const MelodicNote& n : notes)
            if (n.channel == c) first_note = std::min(first_note, n.start);
        for (const SourceEvent* e : table.kept_programs)
            if (channels.to[midi::channel_of(e->status)] == c)
                first_program = std::min(first_program, map.tick(e->pulse));
        if (first_note != Tick::never() && first_program > first_note) channels_at_0.push_back(c);
    }
    return channels_at_0;
}

}  // namespace

InstrumentTable instrument_table(const std::vector<MelodicNote>& notes, const Drums& drums, const Timeline& timeline,
                                 const Channels& channels, const Cut& cut, const InstrumentSet& instruments,
                                 const TimeMap& map) {
    InstrumentTable table;
    for (const SourceEvent* e : timeline.programs)
        if (!channels.shared[std::size_t(channels.to[midi::channel_of(e->status)])] && cut.keeps(map.tick(e->pulse)))
            table.kept_programs.push_back(e);
    table.default_program = default_programs(notes, table, channels, map);

    std::set<int> used_programs;
    for (const SourceEvent* e : table.kept_programs) used_programs.insert(e->data1);
    if (!table.default_program.empty()) used_programs.insert(0);
    for (const MelodicNote& n : notes)
        if (channels.shared[std::size_t(n.channel)]) used_programs.insert(n.program);
    std::map<Patch, int> index_of_patch;
    auto add_patch = [&](const Patch& p) {
        auto [at, fresh] = index_of_patch.emplace(p, int(table.patches.size()));
        if (fresh) table.patches.push_back(p);
        return at->second;
    };
    for (int p : used_programs) table.index_of_program[p] = add_patch(instruments.by_program.at(p).patch);
    for (const Stroke& s : drums.strokes) table.stroke_instrument.push_back(add_patch(s.patch));
    if (table.patches.size() > kMostInstruments) share_patches(table, notes, drums);
    return table;
}

}  // namespace song::stages
