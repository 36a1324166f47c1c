// playing_order.cpp - the song's events in the order they play.  At one
// tick notes end, then programs and controllers change, then melodic notes
// start, then drums are struck; a note on a shared channel, or a drum,
// gets its program change just before it where the channel has another.
#include <algorithm>
#include <cstdlib>
#include <tuple>

#include "tools/song/convert/drums.h"
#include "tools/song/convert/stages.h"
#include "tools/song/readers/time_map.h"

namespace song::stages {
namespace {

enum Kind { kNoteOff, kChange, kNoteOn, kStroke };

// An event before its place among those of its tick is known.
struct Placed {
    Tick tick;
    Kind kind;
    std::uint64_t order;
    SongEvent event;
    int instrument = -1;  // a note that needs this instrument on its channel first
};

// A program or controller change.
void add_change(std::vector<Placed>& out, Tick t, std::uint64_t order, std::uint8_t status, std::uint8_t data1,
                std::uint8_t data2) {
    out.push_back({t, kChange, order, {t, status, data1, data2}});
}

void add_changes(std::vector<Placed>& out, const Bends& bends, const InstrumentTable& table, const Timeline& timeline,
                 const Channels& channels, const RhythmMode& rhythm, const Cut& cut, const TimeMap& map) {
    if (rhythm.ours)
        add_change(out, Tick(0), 0, midi::status(midi::kController, kFirstRhythmChannel), cmf::kRhythmModeController,
                   1);
    for (const BendChange& b : bends.changes)
        add_change(out, b.tick, b.order, midi::status(midi::kController, b.channel),
                   b.value >= 0 ? cmf::kBendUpController : cmf::kBendDownController, std::uint8_t(std::abs(b.value)));
    // Program 0 is the table's first patch.
    for (int c : table.default_program) add_change(out, Tick(0), 0, midi::status(midi::kProgram, c), 0, 0);
    for (const SourceEvent* e : table.kept_programs)
        add_change(out, map.tick(e->pulse), e->order,
                   midi::status(midi::kProgram, channels.to[midi::channel_of(e->status)]),
                   std::uint8_t(table.index_of_program.at(e->data1)), 0);
    // The file's own markers, and its own rhythm mode unless the drums are ours.
    auto as_they_are = [&](const std::vector<const SourceEvent*>& events) {
        for (const SourceEvent* e : events)
            if (cut.keeps(map.tick(e->pulse)))
                add_change(out, map.tick(e->pulse), e->order, e->status, e->data1, e->data2);
    };
    as_they_are(timeline.markers);
    if (!rhythm.ours) as_they_are(timeline.rhythm_switches);
}

void add_notes(std::vector<Placed>& out, const Fitted& fitted, const Drums& drums, const InstrumentTable& table,
               const Channels& channels) {
    for (const MelodicNote& n : fitted.notes) {
        std::uint8_t on = midi::status(midi::kNoteOn, n.channel);
        int instrument = channels.shared[std::size_t(n.channel)] ? table.index_of_program.at(n.program) : -1;
        out.push_back(
            {n.start, kNoteOn, n.src->order, {n.start, on, std::uint8_t(n.key), std::uint8_t(n.velocity)}, instrument});
        out.push_back({n.end, kNoteOff, n.src->order, {n.end, on, std::uint8_t(n.key), 0}});
    }
    // Strokes of one tick: the cymbal and the hi-hat before the snare and
    // the tom-tom, whose pitches matter more where they share a voice.
    static constexpr int kStrokeRank[kRhythmInstruments] = {2, 3, 4, 0, 1};
    const std::vector<Stroke>& strokes = drums.strokes;
    for (std::size_t i = 0; i < strokes.size(); ++i) {
        const Stroke& s = strokes[i];
        std::uint8_t pitch = std::uint8_t(s.note);
        std::uint8_t on = midi::status(midi::kNoteOn, kFirstRhythmChannel + s.rhythm);
        out.push_back({s.start,
                       kStroke,
                       (std::uint64_t(kStrokeRank[s.rhythm]) << 48) | s.order,
                       {s.start, on, pitch, std::uint8_t(s.velocity)},
                       table.stroke_instrument[i]});
        // The next stroke of the instrument strikes it afresh; an off there
        // would only cost bytes.
        bool next_at_end = i + 1 < strokes.size() && strokes[i + 1].rhythm == s.rhythm && strokes[i + 1].start == s.end;
        if (!next_at_end) out.push_back({s.end, kNoteOff, s.order, {s.end, on, pitch, 0}});
    }
}

}  // namespace

MidiSong playing_order(const Fitted& fitted, const Drums& drums, const InstrumentTable& table, const Bends& bends,
                       const Timeline& timeline, const Channels& channels, const RhythmMode& rhythm, const Cut& cut,
                       const TimeMap& map) {
    std::vector<Placed> placed;
    add_changes(placed, bends, table, timeline, channels, rhythm, cut, map);
    add_notes(placed, fitted, drums, table, channels);
    std::stable_sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) {
        return std::tie(a.tick, a.kind, a.order) < std::tie(b.tick, b.kind, b.order);
    });

    MidiSong song;
    std::array<int, midi::kChannels> current_program;
    current_program.fill(-1);
    song.events.reserve(placed.size() + 64);
    for (const Placed& p : placed) {
        int c = midi::channel_of(p.event.status);
        if (midi::kind_of(p.event.status) == midi::kProgram) current_program[std::size_t(c)] = p.event.data1;
        if (p.instrument >= 0 && current_program[std::size_t(c)] != p.instrument) {
            song.events.push_back({p.tick, midi::status(midi::kProgram, c), std::uint8_t(p.instrument), 0});
            current_program[std::size_t(c)] = p.instrument;
        }
        song.events.push_back(p.event);
    }
    song.instruments = table.patches;
    song.end_tick = cut.end;
    song.first_us_per_quarter = map.first_us_per_quarter();
    return song;
}

}  // namespace song::stages
