// convert.cpp - a MIDI file's notes and controllers into the events of the
// loader's CMF song, stage by stage (stages.h): the file walked in time,
// its notes put on the song's clock and cut where asked, the drums on the
// rhythm instruments, the melodic notes on channels the driver plays as
// melodic and fitted to the voices, the instrument table, the pitch bends,
// the events in playing order, and the summary of it all.
#include "tools/song/convert/convert.h"

#include <cmath>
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
    out.summary = summarize(file, name, instruments,
                            {timeline, timed, cut, drums, rhythm, channels, fitted, table, bends, out.song});
    return out;
}

namespace {

// How much of a song too long for one segment fits: the last bar line
// where a cut leaves at most 64 KiB, as whole seconds to pass to
// --max-seconds, or 0 when not even the first bar fits.  Before a cut the
// song is what it was (the cut changes nothing earlier), so the size at a
// tick is the bytes before it, an off for each note still sounding and the
// end; that guess is then made for real, a bar earlier at a time if need be.
long seconds_that_fit(const MidiFile& file, const Conversion& whole, const std::vector<std::size_t>& offsets,
                      const InstrumentSet& instruments, ConvertOptions options, const std::string& name) {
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
    for (int tries = 0; tries < 64 && bar > Pulse(0); ++tries) {
        long seconds = long(std::floor(map.seconds(bar) + 1e-9));
        if (seconds > 0) {
            options.max_seconds = double(seconds);
            try {
                if (write_cmf(convert_song(file, instruments, options, name).song, name).size() <= kMaxSongBytes)
                    return seconds;
            } catch (const SongError&) {
            }
        }
        bar = map.bar_start(bar - 1);
    }
    return 0;
}

}  // namespace

MadeCmf midi_to_cmf(const Bytes& midi, const std::string& name, const InstrumentSet& instruments,
                    const ConvertOptions& options) {
    MidiFile file = read_midi_file(midi, name);
    Conversion c = convert_song(file, instruments, options, name);
    std::vector<std::size_t> offsets;
    Bytes cmf = write_cmf(c.song, name, &offsets);
    if (cmf.size() > kMaxSongBytes) {
        std::string says = name + ": makes a song of " + std::to_string(cmf.size()) +
                           " bytes; the loader takes at most 65536 (one segment).";
        long seconds = seconds_that_fit(file, c, offsets, instruments, options, name);
        if (seconds > 0)
            says += " The first " + std::to_string(seconds) + " seconds fit: --max-seconds " + std::to_string(seconds) +
                    " (LOADER_SONG_MAX_SECONDS) cuts it at the last bar line before them.";
        else
            says += " Not even its first bar fits.";
        throw SongError(says);
    }
    check_cmf(cmf, name, true);  // fitted: a note too many would be our own mistake
    return {std::move(cmf), std::move(c.summary), std::move(file.warnings)};
}

}  // namespace song
