// cut.cpp - the notes on the song's clock, each with the program it plays,
// and the song's end: the file's, or the bar line --max-seconds cuts at.
#include <algorithm>
#include <iterator>

#include "tools/song/convert/stages.h"
#include "tools/song/readers/time_map.h"

namespace song::stages {

std::vector<TimedNote> in_ticks(const MidiFile& file, const Timeline& timeline) {
    const TimeMap& map = file.map;
    // Programs by tick: at a tick, programs change before notes start, so a
    // program change a few pulses after a note on its tick is the note's.
    std::array<std::vector<std::pair<Tick, const SourceEvent*>>, midi::kChannels> program_at;
    for (const SourceEvent* e : timeline.programs)
        program_at[midi::channel_of(e->status)].push_back({map.tick(e->pulse), e});

    std::vector<TimedNote> notes(file.notes.size());
    for (std::size_t i = 0; i < notes.size(); ++i) {
        const SourceNote& src = file.notes[i];
        const HeldNote& held = timeline.notes[i];
        TimedNote& n = notes[i];
        n.src = &src;
        n.start = map.tick(src.start);
        const auto& list = program_at[src.channel];
        auto after =
            std::upper_bound(list.begin(), list.end(), n.start, [](Tick t, const auto& p) { return t < p.first; });
        if (after != list.begin()) {
            n.program = std::prev(after)->second->data1;
            n.program_track = std::prev(after)->second->track;
        }
        n.end = std::max(map.tick(held.sound_end), n.start + 1);
        n.key_up = std::clamp(map.tick(held.key_up), n.start + 1, n.end);
        n.velocity = held.velocity;
        n.silent = held.loudness == 0;
    }
    return notes;
}

Cut find_cut(const MidiFile& file, const std::vector<TimedNote>& notes, const ConvertOptions& options,
             const std::string& name) {
    const TimeMap& map = file.map;
    Cut cut;
    cut.end = map.tick(file.end_pulse);
    for (const TimedNote& n : notes) {
        bool dropped_drum = options.drop_drums && n.src->channel == midi::kDrumChannel;
        if (!n.silent && !dropped_drum) cut.end = std::max(cut.end, n.end);
    }
    if (options.max_seconds > 0) {
        // To the tick: a bar line a few microseconds past the time still counts.
        Pulse bar = map.bar_start(map.pulse_at(options.max_seconds + 0.5 / kTicksPerSecond));
        if (bar == Pulse(0))
            throw SongError(name + ": its first bar line after the start comes after " +
                            clock_time(options.max_seconds) + ", so --max-seconds has no bar line to cut at.");
        Tick t = map.tick(bar);
        if (t < cut.end) {
            cut.at = cut.end = t;
            cut.where = map.where(bar);
        }
    }
    return cut;
}

std::size_t silent_notes(const std::vector<TimedNote>& notes, const Cut& cut) {
    return std::size_t(
        std::count_if(notes.begin(), notes.end(), [&](const TimedNote& n) { return n.silent && cut.keeps(n.start); }));
}

}  // namespace song::stages
