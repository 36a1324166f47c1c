// fitting.cpp - the melodic notes fitted to the chip's voices (voices.h
// chooses which give way), or refused where one is too many when strict.
#include "tools/song/convert/stages.h"
#include "tools/song/readers/time_map.h"

namespace song::stages {

// Only counted notes go to fit_voices, as copies; its shortened ends and drops are then carried
// back by index. A strict refusal throws before any note is altered.
Fitted fit_to_voices(std::vector<MelodicNote> notes, const RhythmMode& rhythm, const TimeMap& map,
                     const ConvertOptions& options, const std::string& name) {
    std::vector<FitNote> fit;
    std::vector<std::size_t> which;  // the note each one is
    for (std::size_t i = 0; i < notes.size(); ++i) {
        const MelodicNote& n = notes[i];
        // An uncounted note takes no part in the fitting, so it is never dropped here and keeps
        // its end.
        if (!n.counted) continue;
        fit.push_back({n.start, n.end, n.key_up, n.key, n.velocity, n.src->order});
        // With notes 0, 1, 2 and note 1 uncounted, which is {0, 2}, so fit[1] speaks for notes[2].
        which.push_back(i);
    }
    FitResult r = fit_voices(fit, rhythm.limits, kTicksPerSecond);
    if (options.strict && r.first_over) {
        const MelodicNote& n = notes[which[*r.first_over]];
        // The limit quoted is the one in force where this note starts, since the file may switch
        // rhythm mode midway.
        VoiceCount phrase;
        phrase.set_rhythm_mode(rhythm.ours || rhythm.file_on_at(n.start));
        throw SongError(name + ": " + std::to_string(r.sounding_at_first_over) + " notes sound at once at " +
                        map.where(n.src->start) + ", the last of them on track " + std::to_string(n.src->track) +
                        ", channel " + std::to_string(n.src->channel + 1) + "; " + phrase.voices_phrase() + ".");
    }
    Fitted fitted;
    fitted.shortened = r.shortened;
    fitted.dropped = r.dropped;
    fitted.voices = rhythm.ours ? kRhythmModeMelodicVoices : kMelodicVoices;
    // With nothing counted, which is empty and busiest_note would index past it.
    if (!fit.empty()) {
        fitted.busiest = r.busiest;
        fitted.busiest_at = map.where(notes[which[r.busiest_note]].src->start);
    }
    std::vector<bool> dropped(notes.size(), false);
    for (std::size_t k = 0; k < fit.size(); ++k) {
        notes[which[k]].end = fit[k].end;
        dropped[which[k]] = fit[k].dropped;
    }
    fitted.notes.reserve(notes.size());
    // Survivors keep their incoming order.
    for (std::size_t i = 0; i < notes.size(); ++i)
        if (!dropped[i]) fitted.notes.push_back(notes[i]);
    return fitted;
}

}  // namespace song::stages
