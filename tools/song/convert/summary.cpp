// summary.cpp - the account of a conversion in words.
#include "tools/song/convert/summary.h"

#include <cstdio>

#include "tools/song/convert/drums.h"
#include "tools/song/readers/time_map.h"

namespace song {

// Puts the number in front of the word: "1 note", but "0 notes" and "2 notes". summarize.cpp words
// its counts with it too.
std::string plural(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

namespace {

// "a", "a and b", "a, b and c".
std::string listed(const std::vector<std::string>& items) {
    std::string s;
    // The first item is tested before the last, so a single item gets no " and " before it. No
    // items give an empty string.
    for (std::size_t i = 0; i < items.size(); ++i)
        s += (i == 0 ? "" : i + 1 == items.size() ? " and " : ", ") + items[i];
    return s;
}

// Steps of the chip's attenuation, 0.75 dB each: "2.25 dB".
std::string decibels(int steps) {
    // Room for twelve characters of number before " dB" and the closing zero; snprintf would cut a
    // longer one short rather than write past the end.
    char s[16];
    std::snprintf(s, sizeof s, "%.2f dB", 0.75 * steps);
    return s;
}

std::string pass(const SongSummary& s) {
    // The cast makes this a floating-point division, which keeps the part of a second.
    return clock_time(double(s.pass_ticks()) / kTicksPerSecond) + " a pass (" +
           plural(std::size_t(s.pass_ticks()), "tick", "ticks") + ")";
}

// The names of the rhythm instruments struck at least once, in the order of their numbers and not
// of their first stroke.
std::vector<std::string> rhythm_used(const SongSummary& s) {
    std::vector<std::string> used;
    for (int r = 0; r < kRhythmInstruments; ++r)
        if (!s.drums[std::size_t(r)].empty()) used.push_back(rhythm_name(r));
    return used;
}

// Gives nullptr for a controller without a name here, so the caller must test before making a
// string of it.
const char* controller_name(int c) {
    switch (c) {
    case 0:
    // In MIDI, controllers 32 to 63 carry the fine half of 0 to 31, so 32, 33 and 42 share the
    // names of 0, 1 and 10. They are still tallied under their own numbers.
    case 32: return "bank select";
    case 1:
    case 33: return "modulation";
    case 2: return "breath";
    case 4: return "foot pedal";
    case 5: return "portamento time";
    case 8: return "balance";
    case 10:
    case 42: return "pan";
    case 65: return "portamento";
    case 66: return "sostenuto";
    case 67: return "soft pedal";
    case 71: return "resonance";
    case 72: return "release time";
    case 73: return "attack time";
    case 74: return "brightness";
    case 91: return "reverb";
    case 93: return "chorus";
    default: return nullptr;
    }
}

// What was altered rather than left out, for both changes_line and check_report. Merged bends are
// not among these; check_report adds them itself, so the short line says nothing of them.
std::vector<std::string> changes(const SongSummary& s) {
    std::vector<std::string> parts;
    // Either count brings in the whole phrase, so one of them may read 0: "to fit 9 voices 3 notes
    // shortened and 0 dropped".
    if (s.shortened || s.dropped)
        parts.push_back("to fit " + plural(std::size_t(s.voices), "voice", "voices") + " " +
                        plural(s.shortened, "note", "notes") + " shortened and " + std::to_string(s.dropped) +
                        " dropped, the busiest place " + s.busiest_at + " with " + std::to_string(s.busiest) +
                        " notes at once");
    if (s.bends_clamped)
        parts.push_back(plural(s.bends_clamped, "pitch bend", "pitch bends") +
                        " beyond 127/128 of a semitone set to the nearest");
    if (s.patches_shared)
        parts.push_back(plural(s.patches_shared, "patch", "patches") +
                        " played with the nearest other, as a song holds at most 128 instruments");
    if (s.strokes_merged)
        parts.push_back(plural(s.strokes_merged, "drum stroke", "drum strokes") +
                        " on an instrument already struck at that moment left out");
    return parts;
}

// Gives the texts add_left_out stored, in its order. With detail, the entry for controllers also
// gets a list by number, such as "pan (10) x3 and controller 80 x2".
std::vector<std::string> left_out(const SongSummary& s, bool detail) {
    std::vector<std::string> parts;
    for (auto& [n, what] : s.left_out) {
        std::string part = what;
        // The match is on wording alone. "program change" does not contain these words, so the
        // drum kits' entry stays as it is.
        if (detail && what.find("controller change") != std::string::npos) {
            std::vector<std::string> each;
            for (auto& [c, count] : s.controllers_left_out) {
                const char* known = controller_name(c);
                each.push_back(
                    (known ? std::string(known) + " (" + std::to_string(c) + ")" : "controller " + std::to_string(c)) +
                    " x" + std::to_string(count));
            }
            part += ": " + listed(each);
        }
        parts.push_back(part);
    }
    return parts;
}

}  // namespace

// The one-line account of what plays. Its cut, voices, drums and softening are told only where
// they apply, each bringing its own separator, so a clause can be taken out without mending its
// neighbours.
std::string played_line(const SongSummary& s) {
    std::string line = s.name + ": plays " + pass(s);
    if (!s.cut_at.empty()) line += ", cut at " + s.cut_at + (s.cut_to_fit ? " to fit one segment" : "");
    if (s.most_voices)
        line += "; at most " + std::to_string(s.most_voices) + " of " + std::to_string(s.voices) +
                " melodic voices at once";
    else
        line += "; no melodic notes";
    // s.rhythm is set only when there are strokes, and the same strokes fill s.drums, so the list
    // is not empty here.
    if (s.rhythm) line += ", drums on the " + listed(rhythm_used(s));
    line += "; " + plural(s.instruments, "instrument", "instruments");
    if (s.softer_steps) line += "; every note " + decibels(s.softer_steps) + " softer, for a card's headroom";
    return line + ".";
}

// Tells of drums by rhythm_mode, not by rhythm as played_line does: a file that turns rhythm mode
// on itself counts as having drums here though no stroke came from channel 10.
std::string song_line(const SongSummary& s) {
    std::string line = "song: " + s.name + ", " + clock_time(double(s.pass_ticks()) / kTicksPerSecond) + " a pass";
    if (!s.cut_at.empty())
        line += std::string(s.cut_to_fit ? ", cut to fit one 64 KiB segment" : ", cut by --max-seconds") + " at " +
                s.cut_at + " of " + clock_time(s.file_seconds);
    line +=
        s.most_voices ? ", at most " + plural(std::size_t(s.most_voices), "voice", "voices") : ", no melodic voices";
    line += s.rhythm_mode ? ", drums (the chip's rhythm mode)" : ", no drums";
    line += ", " + plural(s.instruments, "instrument", "instruments");
    // An empty kind stands for the built-in set, and instruments_from is then not printed;
    // check_report goes by the same rule.
    if (s.instruments_kind.empty())
        line += " of our built-in set";
    else
        line += " from " + s.instruments_from + " (" + s.instruments_kind + ")";
    return line;
}

// Gives an empty string, without even the song's name, when nothing was changed or left out. The
// items hold commas of their own, so semicolons part them, and all that was left out goes in as
// one last item.
std::string changes_line(const SongSummary& s) {
    std::vector<std::string> parts = changes(s);
    std::vector<std::string> out = left_out(s, false);
    if (!out.empty()) parts.push_back("left out " + listed(out));
    if (parts.empty()) return "";
    std::string line = s.name + ": ";
    for (std::size_t i = 0; i < parts.size(); ++i) line += (i ? "; " : "") + parts[i];
    return line + ".";
}

// The long account over several lines, each section ending its own line so that the next can start
// with its indent. The size is passed in by the caller because it comes from the CMF, not from the
// summary.
std::string check_report(const SongSummary& s, std::size_t cmf_bytes) {
    std::string r = s.name + ": a MIDI file of format " + std::to_string(s.format) + " with " +
                    plural(std::size_t(s.tracks), "track", "tracks") + ", " + clock_time(s.file_seconds) +
                    " long; the loader's song from it is CMF 1.1 of " + std::to_string(cmf_bytes) + " bytes.\n";
    r += "  length: " + pass(s) + " at " + std::to_string(kTicksPerSecond) + " ticks a second, then it starts again";
    if (!s.cut_at.empty())
        r += std::string(s.cut_to_fit ? "; cut to fit one 64 KiB segment" : "; cut by --max-seconds") +
             " at the bar line " + s.cut_at;
    r += ".\n";
    // The brackets around each choice are needed: + binds tighter than ?:, and without them the
    // text so far would become part of the condition.
    r += "  voices: " +
         (s.most_voices ? "at most " + plural(std::size_t(s.most_voices), "melodic note", "melodic notes") +
                              " at once, of " + std::to_string(s.voices)
                        : std::string("no melodic notes")) +
         (s.rhythm ? " (rhythm mode: the drums have the other three).\n" : ".\n");
    // Only fixed words and one number go through this buffer; names, which can be of any length,
    // are joined as strings.
    char level[160];
    std::snprintf(level, sizeof level, "  level: the loudest moment %.1f voices at full level at once", s.loudest);
    r += level + (s.softer_steps ? "; every note " + decibels(s.softer_steps) + " softer for a card's headroom.\n"
                                 : std::string(", within a card's headroom.\n"));
    r += "  instruments: " +
         (s.instruments_kind.empty() ? std::string("our built-in set")
                                     : s.instruments_from + ", " + s.instruments_kind) +
         ".\n";
    if (!s.rhythm) {
        r += "  drums: none.\n";
    } else {
        r += "  drums: in rhythm mode, with " + s.drum_source + ":\n";
        for (int rhythm = 0; rhythm < kRhythmInstruments; ++rhythm) {
            const auto& keys = s.drums[std::size_t(rhythm)];
            // A rhythm instrument that is never struck gets no line.
            if (keys.empty()) continue;
            std::vector<std::string> each;
            for (auto& [key, n] : keys) {
                std::string e = "key " + std::to_string(key) + " x" + std::to_string(n);
                // Looked up by the drum key alone, giving the patch of that key's first stroke. An
                // entry reads like: key 38 x12 ("Snare", instrument 4).
                auto patch = s.drum_patches.find(key);
                if (patch != s.drum_patches.end())
                    e += " (\"" + patch->second.first + "\", instrument " + std::to_string(patch->second.second) + ")";
                each.push_back(e);
            }
            // Channels are printed counted from 1, hence the 1 added; the instrument numbers above
            // are printed as the table has them.
            std::string line = "    " + std::string(rhythm_name(rhythm)) + " (channel " +
                               std::to_string(kFirstRhythmChannel + rhythm + 1) + "): ";
            for (std::size_t i = 0; i < each.size(); ++i) line += (i ? ", " : "") + each[i];
            r += line + "\n";
        }
    }
    r += "  programs:" + std::string(s.programs.empty() ? " none.\n" : "\n");
    for (const ProgramUse& p : s.programs) {
        std::string channels;
        for (int c : p.channels) channels += (channels.empty() ? "" : ", ") + std::to_string(c);
        // One channel gives "on channel 3", several "on channels 3, 5". The program number is
        // printed as MIDI sends it, from 0, while the channels were already made to count from 1
        // in program_uses.
        r += "    " + std::to_string(p.program) + ": \"" + p.patch + "\", instrument " + std::to_string(p.instrument) +
             ", on channel" + (p.channels.size() == 1 ? " " : "s ") + channels + " (" +
             plural(p.notes, "note", "notes") + ")\n";
    }
    if (!s.moved_channels.empty()) {
        std::vector<std::string> each;
        for (auto [from, to] : s.moved_channels) each.push_back(std::to_string(from) + " to " + std::to_string(to));
        r += "  channels moved: " + listed(each) + " (rhythm mode plays 12 to 16 as drums).\n";
    }
    // A copy of the shared list, so the merged bends can be added for this report alone.
    std::vector<std::string> changed = changes(s);
    if (s.bends_merged)
        changed.push_back(plural(s.bends_merged, "pitch bend", "pitch bends") +
                          " merged with the next on its channel's tick or changing nothing");
    r += "  changed: ";
    // An empty list prints "nothing" and then passes the loop without a turn, so the two never
    // both print; the left-out list below works alike.
    if (changed.empty()) r += "nothing";
    for (std::size_t i = 0; i < changed.size(); ++i) r += (i ? "; " : "") + changed[i];
    r += ".\n  left out: ";
    std::vector<std::string> out = left_out(s, true);
    if (out.empty()) r += "nothing";
    for (std::size_t i = 0; i < out.size(); ++i) r += (i ? "; " : "") + out[i];
    return r + ".\n";
}

}  // namespace song
