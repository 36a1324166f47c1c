// summarize.cpp - the conversion's last stage: what the stages found, as
// the summary mksong prints (summary.h).
#include <algorithm>

#include "tools/song/convert/stages.h"
#include "tools/song/convert/summary.h"
#include "tools/song/readers/time_map.h"

namespace song::stages {
namespace {

// Replays the finished events rather than the notes, so it relies on playing_order's order: at one
// tick the note-offs come first, and a note that starts just as another ends is not counted as a
// second voice.
int most_voices(const MidiSong& song) {
    VoiceCount voices;
    for (const SongEvent& e : song.events) {
        int kind = midi::kind_of(e.status), c = midi::channel_of(e.status);
        if (kind == midi::kController && e.data1 == cmf::kRhythmModeController) voices.set_rhythm_mode(e.data2 != 0);
        // A note-on with velocity 0 is the note-off; playing_order writes its ends in that form
        // alone.
        if (kind == midi::kNoteOn && e.data2 == 0) voices.note_off(c, e.data1);
        if (kind == midi::kNoteOn && e.data2 != 0) voices.note_on(c, e.data1);
    }
    return voices.most();
}

// Counts only the notes that survived the fitting, so a program whose notes were all dropped is
// not listed. The map puts the programs in ascending order. Both at() lookups need the table and
// the instrument set to hold each program still in use.
std::vector<ProgramUse> program_uses(const Fitted& fitted, const InstrumentTable& table,
                                     const InstrumentSet& instruments) {
    std::map<int, ProgramUse> uses;
    for (const MelodicNote& n : fitted.notes) {
        ProgramUse& u = uses[n.program];
        u.program = n.program;
        // Channels are stored counted from 1, as the report prints them, and the set lists a
        // channel once however many notes it has.
        u.channels.insert(n.channel + 1);
        ++u.notes;
    }
    std::vector<ProgramUse> out;
    for (auto& [program, u] : uses) {
        u.instrument = table.index_of_program.at(program);
        const std::string& patch_name = instruments.by_program.at(program).name;
        // An unnamed patch is told by its place instead, as in "program 5 of" and the instruments'
        // source.
        u.patch = patch_name.empty() ? "program " + std::to_string(program) + " of " + instruments.source : patch_name;
        out.push_back(u);
    }
    return out;
}

// Gathers what the song leaves out on purpose, each sort with its count and wording. It fills both
// the list of sorts and the tally by controller number that the detailed report spells out.
void add_left_out(SongSummary& sum, const MidiFile& file, const Stages& st) {
    std::size_t aftertouch = 0, drum_programs = 0, own_rhythm = 0;
    for (const SourceEvent* e : st.timeline.unplayed) {
        // What starts at the cut or later went with the cut and is not counted a second time here.
        if (!st.cut.keeps(file.map.tick(e->pulse))) continue;
        int kind = midi::kind_of(e->status);
        if (kind == midi::kProgram)
            ++drum_programs;
        else if (kind == midi::kController)
            ++sum.controllers_left_out[e->data1];
        else
            ++aftertouch;
    }
    // Without our rhythm mode playing_order passes the file's switches on, so they are left out
    // only when it is ours. Each switch before the cut adds 1, the value of a true keeps().
    if (st.rhythm.ours)
        for (const SourceEvent* e : st.timeline.rhythm_switches) own_rhythm += st.cut.keeps(file.map.tick(e->pulse));
    std::size_t controllers = 0;
    for (auto& [c, n] : sum.controllers_left_out) controllers += n;
    std::string keys;
    for (int k : st.drums.unmapped_keys) keys += (keys.empty() ? "" : ", ") + std::to_string(k);
    std::size_t silent = silent_notes(st.notes, st.cut);

    // left_out in summary.cpp finds the controllers' entry by the words "controller change".
    // Reworded here without them, the entry would lose its list of controllers in the report.
    const std::pair<std::size_t, std::string> told[] = {
        {st.drums.dropped,
         plural(st.drums.dropped, "note", "notes") + " on channel 10, General MIDI's drums (--drums drop)"},
        {st.drums.unmapped,
         plural(st.drums.unmapped, "drum note", "drum notes") + " on keys no drum is mapped to (" + keys + ")"},
        {silent, plural(silent, "note", "notes") + " at volume or expression 0"},
        {aftertouch, plural(aftertouch, "aftertouch message", "aftertouch messages")},
        {controllers,
         plural(controllers, "controller change", "controller changes") + " the FM chip has no counterpart for"},
        {st.bends.on_drums, plural(st.bends.on_drums, "pitch bend", "pitch bends") + " on channel 10"},
        {drum_programs, plural(drum_programs, "program change", "program changes") + " on channel 10 (drum kits)"},
        {own_rhythm, plural(own_rhythm, "rhythm-mode switch", "rhythm-mode switches") +
                         " (controller 67h) of the file's own, as its drums use rhythm mode"},
    };
    // Every text above is built even for a count of 0; those entries are skipped here.
    for (const auto& t : told)
        if (t.first) sum.left_out.push_back(t);
}

}  // namespace

SongSummary summarize(const MidiFile& file, const std::string& name, const InstrumentSet& instruments,
                      const Stages& st) {
    SongSummary sum;
    sum.name = name;
    sum.format = file.format;
    sum.tracks = file.tracks;
    // The length of the whole file, whatever the cut, so that song_line can say where the cut fell
    // "of" it.
    sum.file_seconds = file.map.seconds(file.end_pulse);
    sum.ticks = st.cut.end.count();
    sum.cut_at = st.cut.where;
    sum.instruments_from = instruments.source;
    sum.instruments_kind = instruments.kind;

    // True only when strokes play on the rhythm instruments; rhythm_mode below is the wider of the
    // two and also covers a file that switches the mode on itself.
    sum.rhythm = st.drums.rhythm_mode();
    // A file may turn rhythm mode on itself, with no drums of channel 10.
    sum.rhythm_mode = st.rhythm.ours || std::any_of(st.rhythm.file_switches.begin(), st.rhythm.file_switches.end(),
                                                    [](const std::pair<Tick, bool>& s) { return s.second; });
    sum.drum_source = st.drums.source;
    sum.strokes_merged = st.drums.merged;
    // strokes and stroke_instrument run side by side by index, so neither may be sorted or
    // filtered alone. emplace keeps the first stroke's patch for a key, while the count goes up
    // for every stroke.
    for (std::size_t i = 0; i < st.drums.strokes.size(); ++i) {
        const Stroke& s = st.drums.strokes[i];
        sum.drum_patches.emplace(s.key, std::make_pair(s.patch_name, st.table.stroke_instrument[i]));
        ++sum.drums[std::size_t(s.rhythm)][s.key];
    }
    sum.moved_channels = st.channels.moved;

    sum.voices = st.fitted.voices;
    // Measured on the finished song, unlike voices above, which is how many the song has to play
    // with, and busiest below, which is what the notes asked for.
    sum.most_voices = most_voices(st.song);
    sum.shortened = st.fitted.shortened;
    sum.dropped = st.fitted.dropped;
    sum.busiest = st.fitted.busiest;
    sum.busiest_at = st.fitted.busiest_at;

    sum.programs = program_uses(st.fitted, st.table, instruments);
    sum.instruments = st.table.patches.size();
    sum.patches_shared = st.table.shared;
    sum.bends = st.bends.played;
    sum.bends_clamped = st.bends.clamped;
    sum.bends_merged = st.bends.merged;
    sum.loudest = st.headroom.loudest;
    sum.softer_steps = st.headroom.steps;
    add_left_out(sum, file, st);
    return sum;
}

}  // namespace song::stages
