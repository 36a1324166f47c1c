// convert.cpp - a MIDI file's notes and controllers into the events of the
// loader's CMF song, stage by stage (stages.h): the file walked in time,
// its notes put on the song's clock and cut where asked, the drums on the
// rhythm instruments, the melodic notes on channels the driver plays as
// melodic and fitted to the voices, the instrument table, the pitch bends,
// the events in playing order, and the summary of it all.
#include "tools/song/convert/convert.h"

#include <cmath>
#include <optional>
#include <set>

#include "tools/song/cmf/cmf.h"
#include "tools/song/convert/stages.h"
#include "tools/song/readers/time_map.h"

namespace song {

Conversion convert_song(const MidiFile& file, const InstrumentSet& instruments, const ConvertOptions& options,
                        const std::string& name) {
    using namespace stages;
    const TimeMap& map = file.map;
    const Timeline timeline = walk_timeline(file);
    const std::vector<TimedNote> timed = in_ticks(file, timeline);
    const Cut cut = find_cut(file, timed, options, name);
    const Drums drums = take_drums(timed, cut, instruments, options);

    std::vector<MelodicNote> melodic = melodic_notes(timed, drums, cut, timeline, instruments, name);
    const RhythmMode rhythm = rhythm_mode(timeline, drums, map, cut);
    const Channels channels = assign_channels(melodic, timeline, drums);
    const Fitted fitted =
        fit_to_voices(place_on_channels(std::move(melodic), channels, rhythm, cut), rhythm, map, options, name);

    const InstrumentTable table = instrument_table(fitted.notes, drums, timeline, channels, cut, instruments, map);
    const Bends bends = bend_changes(timeline, channels, cut, map);
    Conversion out;
    out.song = playing_order(fitted, drums, table, bends, timeline, channels, rhythm, cut, map);
    const Headroom headroom = leave_headroom(out.song);
    out.summary = summarize(file, name, instruments,
                            {timeline, timed, cut, drums, rhythm, channels, fitted, table, bends, headroom, out.song});
    return out;
}

namespace {

// The song cut at a bar line, and its bytes.
struct CutSong {
    Conversion conversion;
    Bytes cmf;
    Pulse bar;  // where it was cut
};

// The last bar line where the song cut there fits one segment, if any.
// Before a cut the song is what it was (the cut changes nothing earlier),
// so the size at a tick is the bytes before it, an off for each note still
// sounding and the end; that guess is then made for real, a bar earlier at
// a time if need be.  `whole_seconds` cuts as --max-seconds does at the
// bar line's whole seconds, which the refusal offers.
std::optional<CutSong> last_bar_that_fits(const MidiFile& file, const Conversion& whole,
                                          const std::vector<std::size_t>& offsets, const InstrumentSet& instruments,
                                          ConvertOptions options, const std::string& name, bool whole_seconds) {
    const std::vector<SongEvent>& events = whole.song.events;
    Tick fits;
    std::set<int> sounding;
    for (std::size_t k = 0; k < events.size(); ++k) {
        const SongEvent& e = events[k];
        if (k == 0 || e.tick != events[k - 1].tick) {
            if (offsets[k] + 4 * sounding.size() + 4 > kMaxSongBytes) break;
            fits = e.tick;
        }
        if (midi::kind_of(e.status) == midi::kNoteOn) {
            int id = midi::channel_of(e.status) << 8 | e.data1;
            if (e.data2)
                sounding.insert(id);
            else
                sounding.erase(id);
        }
    }
    const TimeMap& map = file.map;
    Pulse bar = map.bar_start(map.pulse_at(double(fits.count()) / kTicksPerSecond));
    for (int tries = 0; tries < 64 && bar > Pulse(0); ++tries, bar = map.bar_start(bar - 1)) {
        double seconds = whole_seconds ? std::floor(map.seconds(bar) + 1e-9) : map.seconds(bar);
        if (seconds <= 0) continue;
        options.max_seconds = seconds;
        try {
            Conversion c = convert_song(file, instruments, options, name);
            Bytes cmf = write_cmf(c.song, name);
            if (cmf.size() <= kMaxSongBytes) return CutSong{std::move(c), std::move(cmf), bar};
        } catch (const SongError&) {
        }
    }
    return std::nullopt;
}

}  // namespace

MadeCmf midi_to_cmf(const Bytes& midi, const std::string& name, const InstrumentSet& instruments,
                    const ConvertOptions& options) {
    MidiFile file = read_midi_file(midi, name);
    Conversion c = convert_song(file, instruments, options, name);
    std::vector<std::size_t> offsets;
    Bytes cmf = write_cmf(c.song, name, &offsets);
    std::vector<std::string> warnings = std::move(file.warnings);
    if (cmf.size() > kMaxSongBytes) {
        std::string says = name + ": makes a song of " + std::to_string(cmf.size()) +
                           " bytes; the loader takes at most " + std::to_string(kMaxSongBytes) + " (one segment).";
        std::optional<CutSong> cut = last_bar_that_fits(file, c, offsets, instruments, options, name, options.strict);
        if (!cut) throw SongError(says + " Not even its first bar fits.");
        if (options.strict) {
            long seconds = long(std::floor(file.map.seconds(cut->bar) + 1e-9));
            throw SongError(says + " The first " + std::to_string(seconds) + " seconds fit: --max-seconds " +
                            std::to_string(seconds) +
                            " (LOADER_SONG_MAX_SECONDS) cuts it at the last bar line before them.");
        }
        SongSummary& sum = cut->conversion.summary;
        sum.cut_to_fit = true;
        warnings.push_back(name + ": makes a song of " + std::to_string(cmf.size()) + " bytes, more than the " +
                           std::to_string(kMaxSongBytes) +
                           " the loader takes (one segment), so mksong cut it at the last "
                           "bar line that fits, " +
                           sum.cut_at + ": a pass plays " + clock_time(double(sum.ticks) / kTicksPerSecond) +
                           " of the file's " + clock_time(sum.file_seconds) +
                           " (--max-seconds cuts it shorter; --strict refuses instead).");
        c = std::move(cut->conversion);
        cmf = std::move(cut->cmf);
    }
    // Fitted: a note too many would be our own mistake.  A marker of 0 of
    // the file's own ends a pass there, as in a CMF file.
    const CmfInfo info = check_cmf(cmf, name, true);
    warnings.insert(warnings.end(), info.warnings.begin(), info.warnings.end());
    if (info.restart_tick && *info.restart_tick < c.summary.ticks) c.summary.restart_tick = *info.restart_tick;
    return {std::move(cmf), std::move(c.summary), std::move(warnings)};
}

}  // namespace song
