// melodic.cpp - the notes off channel 10 that sound, each with the pitch
// its instrument gives it; a program the instruments lack is refused,
// naming who asked for it.
#include <algorithm>

#include "tools/song/convert/stages.h"

namespace song::stages {
namespace {

// Walks the programs in ascending number, so the error names the lowest missing program, not the
// one asked for earliest. It has to run before melodic_notes looks up each note's instrument with
// at(), which would otherwise throw an error with no song name in it.
void refuse_missing_programs(const std::vector<MelodicNote>& notes, const Timeline& timeline,
                             const InstrumentSet& instruments, const std::string& name) {
    // The first to ask for each program: a program change, or a channel
    // that plays before any.
    std::map<int, std::pair<const SourceEvent*, const MelodicNote*>> first_use;
    // emplace leaves an existing entry alone, so the first change in the timeline's order is kept.
    // This loop goes before the notes: when program 0 is both selected and played by default, the
    // message names the program change. Exactly one pointer of each pair is set.
    for (const SourceEvent* e : timeline.programs) first_use.emplace(e->data1, std::make_pair(e, nullptr));
    for (const MelodicNote& n : notes)
        if (n.program_track == 0) first_use.emplace(n.program, std::make_pair(nullptr, &n));
    for (auto& [program, who] : first_use) {
        if (instruments.by_program.count(program)) continue;
        std::string asks = who.first ? "track " + std::to_string(who.first->track) + ", channel " +
                                           std::to_string(midi::channel_of(who.first->status) + 1) +
                                           ", selects program " + std::to_string(program)
                                     : "channel " + std::to_string(who.second->src->channel + 1) +
                                           " plays before any program change, so with program 0,";
        throw SongError(name + ": " + asks + " but " + instruments.source + " has no patch for it.");
    }
}

}  // namespace

std::vector<MelodicNote> melodic_notes(const std::vector<TimedNote>& notes, const Drums& drums, const Cut& cut,
                                       const Timeline& timeline, const InstrumentSet& instruments,
                                       const std::string& name) {
    std::vector<MelodicNote> melodic;
    // The key stays 0 here until the instrument is known to exist; the last loop fills it in.
    for (const TimedNote& n : notes)
        if (!n.silent && n.src->channel != midi::kDrumChannel)
            melodic.push_back({n.src, n.start, n.end, n.key_up, n.program, n.program_track, n.velocity, 0});
    // Drum strokes alone make a song, so an empty melodic list is refused only without them.
    if (melodic.empty() && drums.strokes.empty()) {
        if (drums.dropped)
            throw SongError(name + ": has no notes to play but drums on channel 10, which --drums drop leaves out.");
        if (silent_notes(notes, cut))
            throw SongError(name + ": has no notes to play: every note is at volume 0 or expression 0.");
        throw SongError(name + ": has no notes to play.");
    }
    refuse_missing_programs(melodic, timeline, instruments, name);
    for (MelodicNote& n : melodic) {
        const Instrument& inst = instruments.by_program.at(n.program);
        // A fixed note of 0 or more replaces the key altogether; a negative one means the offset
        // applies. Key 120 with an offset of 12 gives 132, held to 127.
        n.key = inst.fixed_note >= 0 ? std::clamp(inst.fixed_note, 0, 127)
                                     : std::clamp(int(n.src->key) + inst.note_offset, 0, 127);
    }
    return melodic;
}

}  // namespace song::stages
