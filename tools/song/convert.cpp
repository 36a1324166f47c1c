// convert.cpp - a MIDI file's notes and controllers into the events of the
// loader's CMF song.
//
// The file is walked once in time, channel by channel, for what decides
// how each note sounds (program, volume, expression, the pedal, the bend
// range); then the drums go to the rhythm instruments, the melodic notes to
// channels the driver plays as melodic, the song is cut where asked and
// fitted to the voices, and the events are put in playing order: at one
// tick, notes end, then programs and controllers change, then notes start.
#include "tools/song/convert.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <map>
#include <iterator>
#include <set>
#include <tuple>

#include "tools/song/cmf.h"
#include "tools/song/drums.h"
#include "tools/song/time_map.h"
#include "tools/song/voices.h"

namespace song {
namespace {

constexpr int kDataEntry = 6, kVolume = 7, kExpression = 11, kDataEntryFine = 38, kSustain = 64;
constexpr int kNrpnFine = 98, kNrpnCoarse = 99, kRpnFine = 100, kRpnCoarse = 101;
constexpr int kAllSoundOff = 120, kResetControllers = 121, kAllNotesOff = 123;
constexpr int kMostBend = 127;  // in 1/128 of a semitone, what 68h and 69h hold
constexpr std::size_t kMostInstruments = 128;

// A note on its way into the song.
struct Note {
    const SourceNote* src;
    std::uint64_t key_up = 0, sound_end = 0;  // pulses: the key let go; the sound ended (the pedal up)
    bool up = false, ended = false;
    int program = 0, program_track = 0;  // in effect at its start tick; track 0: the channel's default
    long loudness = 0;                   // volume x expression at its start
    int velocity = 0;
    // In the song:
    std::uint64_t start = 0, end = 0, key_up_tick = 0;
    int channel = 0, key = 0;
    bool counted = true;  // takes a melodic voice
    bool gone = false;
};

struct Bend {
    std::uint64_t pulse;
    std::size_t order;
    int channel;
    int value;   // 1/128 semitone, not yet limited
    bool reset;  // put back by "reset all controllers", not the file's own bend
};

struct Stroke {
    std::uint64_t start, end;
    int rhythm, note, velocity, key;
    Patch patch;
    std::string patch_name;
    std::size_t order;
    int instrument = -1;
    bool gone = false;
};

// An event of the song before the table's indices are known.
struct Out {
    std::uint64_t tick;
    int kind;  // 0 note off, 1 program or controller, 2 melodic note on, 3 drum stroke
    std::uint64_t order;
    SongEvent event;
    int instrument = -1;  // a note that needs this instrument on its channel first
};

struct ChannelState {
    int volume = 100, expression = 127;
    bool pedal = false;
    int rpn_coarse = 127, rpn_fine = 127;
    bool nrpn = false;
    int range_semitones = 2, range_cents = 0;
    std::vector<std::size_t> down, held;  // notes with the key down; let go but held by the pedal
};

std::string plural(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

Conversion convert_song(const MidiFile& file, const InstrumentSet& instruments, const ConvertOptions& options,
                        const std::string& name) {
    const TimeMap& map = file.map;
    Conversion out;
    SongSummary& sum = out.summary;
    sum.name = name;
    sum.format = file.format;
    sum.tracks = file.tracks;
    sum.file_seconds = map.seconds(file.end_pulse);

    // --- The file walked in time: what each note's sound depends on ---
    std::vector<Note> notes(file.notes.size());
    for (std::size_t i = 0; i < notes.size(); ++i) {
        notes[i].src = &file.notes[i];
        notes[i].key_up = notes[i].sound_end = file.notes[i].end;
    }
    // Points in time: key up (0), a controller or program (1), key down (2).
    struct Point {
        std::uint64_t pulse;
        int kind;
        std::size_t order, index;
    };
    std::vector<Point> points;
    points.reserve(2 * notes.size() + file.events.size());
    for (std::size_t i = 0; i < notes.size(); ++i) {
        points.push_back({file.notes[i].start, 2, file.notes[i].order, i});
        points.push_back({file.notes[i].end, 0, file.notes[i].order, i});
    }
    for (std::size_t i = 0; i < file.events.size(); ++i)
        points.push_back({file.events[i].pulse, 1, file.events[i].order, i});
    std::sort(points.begin(), points.end(), [](const Point& a, const Point& b) {
        return std::tie(a.pulse, a.kind, a.order) < std::tie(b.pulse, b.kind, b.order);
    });

    ChannelState ch[16];
    std::vector<Bend> bends;
    std::vector<const SourceEvent*> programs, markers, rhythm_switches;
    std::vector<const SourceEvent*> unplayed;  // aftertouch, drum kits, controllers of no use: told if not cut
    std::size_t drum_bends = 0;
    auto let_go = [&](std::size_t i, std::uint64_t pulse) {
        Note& n = notes[i];
        if (n.up) return;
        n.up = true;
        n.key_up = pulse;
        ChannelState& c = ch[n.src->channel];
        c.down.erase(std::remove(c.down.begin(), c.down.end(), i), c.down.end());
        if (c.pedal) {
            c.held.push_back(i);
        } else {
            n.sound_end = pulse;
            n.ended = true;
        }
    };
    auto pedal_up = [&](ChannelState& c, std::uint64_t pulse) {
        c.pedal = false;
        for (std::size_t i : c.held) {
            notes[i].sound_end = pulse;
            notes[i].ended = true;
        }
        c.held.clear();
    };
    for (const Point& p : points) {
        if (p.kind == 2) {
            Note& n = notes[p.index];
            ChannelState& c = ch[n.src->channel];
            n.loudness = long(c.volume) * c.expression;
            if (!n.up) c.down.push_back(p.index);  // a drum stroke of no length is up already
            continue;
        }
        if (p.kind == 0) {
            let_go(p.index, p.pulse);
            continue;
        }
        const SourceEvent& e = file.events[p.index];
        int channel = e.status & 0x0F, kind = e.status & 0xF0;
        ChannelState& c = ch[channel];
        if (kind == 0xC0) {
            if (channel == kDrumChannel) {
                unplayed.push_back(&e);
                continue;
            }
            programs.push_back(&e);
        } else if (kind == 0xE0) {
            int value = (e.data2 << 7 | e.data1) - 8192;
            int range = c.range_semitones * 128 + c.range_cents * 128 / 100;
            bends.push_back({e.pulse, e.order, channel, int(std::lround(double(value) * range / 8192.0)), false});
        } else if (kind == 0xA0 || kind == 0xD0) {
            unplayed.push_back(&e);
        } else if (kind == 0xB0) {
            int v = e.data2;
            switch (e.data1) {
            case kVolume: c.volume = v; break;
            case kExpression: c.expression = v; break;
            case kSustain:
                if (v >= 64)
                    c.pedal = true;
                else
                    pedal_up(c, e.pulse);
                break;
            case kRpnCoarse: c.rpn_coarse = v, c.nrpn = false; break;
            case kRpnFine: c.rpn_fine = v, c.nrpn = false; break;
            case kNrpnCoarse:
            case kNrpnFine: c.nrpn = true; break;
            case kDataEntry:
                if (!c.nrpn && c.rpn_coarse == 0 && c.rpn_fine == 0) c.range_semitones = v;
                break;
            case kDataEntryFine:
                if (!c.nrpn && c.rpn_coarse == 0 && c.rpn_fine == 0) c.range_cents = std::min(v, 99);
                break;
            case kResetControllers:
                c.expression = 127;
                pedal_up(c, e.pulse);
                c.rpn_coarse = c.rpn_fine = 127;
                bends.push_back({e.pulse, e.order, channel, 0, true});
                break;
            case kAllSoundOff:
                for (std::size_t i : std::vector<std::size_t>(c.down)) let_go(i, e.pulse);
                pedal_up(c, e.pulse);
                break;
            case kAllNotesOff:
            case 124:
            case 125:
            case 126:
            case 127:
                for (std::size_t i : std::vector<std::size_t>(c.down)) let_go(i, e.pulse);
                break;
            case cmf::kMarkerController: markers.push_back(&e); break;
            case cmf::kRhythmModeController: rhythm_switches.push_back(&e); break;
            case cmf::kBendUpController:
            case cmf::kBendDownController:
                bends.push_back({e.pulse, e.order, channel, e.data1 == cmf::kBendUpController ? v : -v, false});
                break;
            default: unplayed.push_back(&e); break;
            }
        }
    }
    // A pedal never let up holds its notes to the end of the file.
    for (Note& n : notes)
        if (!n.ended) n.sound_end = std::max(n.sound_end, file.end_pulse);

    // Velocity, volume and expression as one: the loudest channel setting
    // in the song plays its velocities as written.
    long loudest = 0;
    for (const Note& n : notes) loudest = std::max(loudest, n.loudness);
    for (Note& n : notes) {
        if (n.loudness == 0) {
            n.gone = true;
            continue;
        }
        n.velocity =
            std::clamp(int(std::lround(double(n.src->velocity) * double(n.loudness) / double(loudest))), 1, 127);
    }

    // --- Ticks, and the cut ---
    std::uint64_t end_tick = map.tick(file.end_pulse);
    // Programs by tick: at a tick, programs change before notes start, so a
    // program change a few pulses after a note on its tick is the note's.
    std::vector<std::pair<std::uint64_t, const SourceEvent*>> program_at[16];
    for (const SourceEvent* e : programs) program_at[e->status & 0x0F].push_back({map.tick(e->pulse), e});
    for (Note& n : notes) {
        n.start = map.tick(n.src->start);
        const auto& list = program_at[n.src->channel];
        auto after = std::upper_bound(list.begin(), list.end(), n.start,
                                      [](std::uint64_t t, const auto& p) { return t < p.first; });
        if (after != list.begin()) {
            n.program = std::prev(after)->second->data1;
            n.program_track = std::prev(after)->second->track;
        } else {
            n.program = 0;
            n.program_track = 0;
        }
        n.end = std::max(map.tick(n.sound_end), n.start + 1);
        n.key_up_tick = std::clamp(map.tick(n.key_up), n.start + 1, n.end);
        bool dropped_drum = options.drop_drums && n.src->channel == kDrumChannel;
        if (!n.gone && !dropped_drum) end_tick = std::max(end_tick, n.end);
    }
    std::uint64_t cut = UINT64_MAX;
    if (options.max_seconds > 0) {
        // To the tick: a bar line a few microseconds past the time still counts.
        std::uint64_t cut_pulse = map.bar_start(map.pulse_at(options.max_seconds + 0.5 / kTicksPerSecond));
        if (cut_pulse == 0)
            throw SongError(name + ": its first bar line after the start comes after " +
                            clock_time(options.max_seconds) + ", so --max-seconds has no bar line to cut at.");
        std::uint64_t t = map.tick(cut_pulse);
        if (t < end_tick) {
            cut = end_tick = t;
            sum.cut_at = map.where(cut_pulse);
        }
    }
    auto cut_note = [&](std::uint64_t start, std::uint64_t& end) {
        if (start >= cut) return false;
        end = std::min(end, cut);
        return true;
    };
    std::size_t silent = 0, aftertouch = 0, drum_programs = 0;
    for (const Note& n : notes) silent += n.loudness == 0 && n.start < cut;
    for (const SourceEvent* e : unplayed) {
        if (map.tick(e->pulse) >= cut) continue;
        int kind = e->status & 0xF0;
        if (kind == 0xC0)
            ++drum_programs;
        else if (kind == 0xB0)
            ++sum.controllers_left_out[e->data1];
        else
            ++aftertouch;
    }

    // --- Drums ---
    std::vector<Stroke> strokes;
    std::size_t drums_dropped = 0, no_drum = 0;
    std::set<int> keys_without_drum;
    bool bank_drums = false, our_drums = false;
    for (Note& n : notes) {
        if (n.src->channel != kDrumChannel || n.gone) continue;
        n.gone = true;  // not a melodic note, whatever becomes of it
        if (n.start >= cut) continue;
        if (options.drop_drums) {
            ++drums_dropped;
            continue;
        }
        const DrumSound* sound = drum_for_key(n.src->key);
        if (!sound) {
            ++no_drum;
            keys_without_drum.insert(n.src->key);
            continue;
        }
        Stroke s{n.start, n.end, sound->rhythm, sound->note, n.velocity, n.src->key, {}, {}, n.src->order};
        auto bank = instruments.by_drum_key.find(n.src->key);
        if (bank != instruments.by_drum_key.end()) {
            s.patch = rhythm_patch_from_bank(bank->second, sound->rhythm);
            s.patch_name = bank->second.name.empty() ? "drum " + std::to_string(n.src->key) : bank->second.name;
            if (bank->second.fixed_note >= 0) s.note = std::clamp(bank->second.fixed_note, 0, 127);
            bank_drums = true;
        } else {
            s.patch = drum_patch(sound->patch).patch;
            s.patch_name = drum_patch(sound->patch).name;
            our_drums = true;
        }
        if (cut_note(s.start, s.end)) strokes.push_back(s);
    }
    sum.rhythm = !strokes.empty();
    sum.rhythm_mode = sum.rhythm;
    if (sum.rhythm)
        sum.drum_source = bank_drums && our_drums ? instruments.source + " and our drum patches"
                          : bank_drums            ? instruments.source
                                                  : "our drum patches";
    // One stroke an instrument a tick, the loudest; each ends by the next.
    std::stable_sort(strokes.begin(), strokes.end(), [](const Stroke& a, const Stroke& b) {
        return std::tie(a.rhythm, a.start) < std::tie(b.rhythm, b.start);
    });
    for (std::size_t i = 0; i < strokes.size(); ++i) {
        Stroke& s = strokes[i];
        if (s.gone) continue;
        std::size_t j = i + 1;
        for (; j < strokes.size() && strokes[j].rhythm == s.rhythm && strokes[j].start == s.start; ++j) {
            Stroke& other = strokes[j];
            if (other.velocity > s.velocity) std::swap(s, other);
            other.gone = true;
            ++sum.strokes_merged;
        }
        if (j < strokes.size() && strokes[j].rhythm == s.rhythm) s.end = std::min(s.end, strokes[j].start);
    }
    strokes.erase(std::remove_if(strokes.begin(), strokes.end(), [](const Stroke& s) { return s.gone; }),
                  strokes.end());

    // --- Melodic notes: instruments, pitches, channels ---
    std::vector<std::size_t> melodic;
    for (std::size_t i = 0; i < notes.size(); ++i)
        if (!notes[i].gone) melodic.push_back(i);
    if (melodic.empty() && strokes.empty()) {
        if (drums_dropped)
            throw SongError(name + ": has no notes to play but drums on channel 10, which --drums drop leaves out.");
        if (silent) throw SongError(name + ": has no notes to play: every note is at volume 0 or expression 0.");
        throw SongError(name + ": has no notes to play.");
    }

    // A program the instruments lack is refused, naming who asked for it.
    {
        std::map<int, std::pair<const SourceEvent*, const Note*>> first_use;
        for (const SourceEvent* e : programs) first_use.emplace(e->data1, std::make_pair(e, nullptr));
        for (std::size_t i : melodic)
            if (notes[i].program_track == 0) first_use.emplace(notes[i].program, std::make_pair(nullptr, &notes[i]));
        for (auto& [program, who] : first_use) {
            if (instruments.by_program.count(program)) continue;
            std::string asks = who.first ? "track " + std::to_string(who.first->track) + ", channel " +
                                               std::to_string((who.first->status & 0x0F) + 1) + ", selects program " +
                                               std::to_string(program)
                                         : "channel " + std::to_string(who.second->src->channel + 1) +
                                               " plays before any program change, so with program 0,";
            throw SongError(name + ": " + asks + " but " + instruments.source + " has no patch for it.");
        }
    }
    for (std::size_t i : melodic) {
        Note& n = notes[i];
        const Instrument& inst = instruments.by_program.at(n.program);
        n.key = inst.fixed_note >= 0 ? std::clamp(inst.fixed_note, 0, 127)
                                     : std::clamp(int(n.src->key) + inst.note_offset, 0, 127);
    }

    // The file's own rhythm mode, when it has one and no drums of ours:
    // its channels 12 to 16 are rhythm instruments while it is on.
    std::vector<VoiceLimit> limits{{0, sum.rhythm ? kRhythmModeMelodicVoices : kMelodicVoices}};
    std::vector<std::pair<std::uint64_t, bool>> file_rhythm;
    if (!sum.rhythm)
        for (const SourceEvent* e : rhythm_switches) {
            std::uint64_t t = map.tick(e->pulse);
            if (t >= cut) break;
            file_rhythm.push_back({t, e->data2 != 0});
            limits.push_back({t, e->data2 ? kRhythmModeMelodicVoices : kMelodicVoices});
        }
    auto file_rhythm_at = [&](std::uint64_t t) {
        bool on = false;
        for (auto [when, v] : file_rhythm)
            if (when <= t) on = v;
        return on;
    };

    // Channels: as in the file, but in our rhythm mode the driver plays 12
    // to 16 as drums, so melodic notes there move to channels no melodic
    // note uses, or share one when none is free.
    int channel_of[16];
    bool shared[16] = {};
    for (int c = 0; c < 16; ++c) channel_of[c] = c;
    if (sum.rhythm) {
        bool used[16] = {};
        std::size_t count[16] = {};
        for (std::size_t i : melodic) used[notes[i].src->channel] = true, ++count[notes[i].src->channel];
        for (const SourceEvent* e : programs) used[e->status & 0x0F] = true;
        std::vector<int> free;
        for (int c = 0; c < kFirstRhythmChannel; ++c)
            if (!used[c]) free.push_back(c);
        for (int c = kFirstRhythmChannel; c < 16; ++c) {
            if (!used[c]) continue;
            int to;
            if (!free.empty()) {
                to = free.front();
                free.erase(free.begin());
            } else {
                to = 0;
                for (int h = 1; h < kFirstRhythmChannel; ++h)
                    if (count[h] < count[to]) to = h;
                shared[to] = true;
            }
            channel_of[c] = to;
            count[to] += count[c];
            sum.moved_channels.push_back({c + 1, to + 1});
        }
    }
    for (std::size_t i : melodic) {
        Note& n = notes[i];
        n.channel = channel_of[n.src->channel];
        n.counted = !(n.channel >= kFirstRhythmChannel && file_rhythm_at(n.start));
        if (!cut_note(n.start, n.end)) n.gone = true;
        n.key_up_tick = std::min(n.key_up_tick, n.end);
    }

    // One key on one channel sounds once: a note struck again while it
    // sounds (an overlap, two tracks on one channel, two keys made one by a
    // bank's pitches) ends the earlier one.
    std::sort(melodic.begin(), melodic.end(), [&](std::size_t a, std::size_t b) {
        const Note &x = notes[a], &y = notes[b];
        return std::tie(x.channel, x.key, x.start, x.src->order) < std::tie(y.channel, y.key, y.start, y.src->order);
    });
    {
        std::vector<std::size_t> kept;
        for (std::size_t k = 0; k < melodic.size(); ++k) {
            Note& n = notes[melodic[k]];
            if (n.gone) continue;
            std::size_t next = k + 1;
            while (next < melodic.size() && notes[melodic[next]].gone) ++next;
            if (next < melodic.size() && notes[melodic[next]].channel == n.channel && notes[melodic[next]].key == n.key)
                n.end = std::min(n.end, notes[melodic[next]].start);
            n.key_up_tick = std::min(n.key_up_tick, n.end);
            if (n.end > n.start)
                kept.push_back(melodic[k]);
            else
                n.gone = true;
        }
        melodic.swap(kept);
    }

    // --- Fitted to the voices ---
    {
        std::vector<FitNote> fit;
        std::vector<std::size_t> which;
        for (std::size_t i : melodic) {
            const Note& n = notes[i];
            if (!n.counted) continue;
            fit.push_back({n.start, n.end, n.key_up_tick, n.key, n.velocity, n.src->order});
            which.push_back(i);
        }
        FitResult r = fit_voices(fit, limits, kTicksPerSecond);
        if (options.strict && r.first_over) {
            const Note& n = notes[which[*r.first_over]];
            bool rhythm_now = sum.rhythm || file_rhythm_at(n.start);
            VoiceCount phrase;
            phrase.set_rhythm_mode(rhythm_now);
            throw SongError(name + ": " + std::to_string(r.sounding_at_first_over) + " notes sound at once at " +
                            map.where(n.src->start) + ", the last of them on track " + std::to_string(n.src->track) +
                            ", channel " + std::to_string(n.src->channel + 1) + "; " + phrase.voices_phrase() + ".");
        }
        for (std::size_t k = 0; k < fit.size(); ++k) {
            Note& n = notes[which[k]];
            if (fit[k].dropped) n.gone = true;
            n.end = fit[k].end;
        }
        sum.shortened = r.shortened;
        sum.dropped = r.dropped;
        sum.voices = sum.rhythm ? kRhythmModeMelodicVoices : kMelodicVoices;
        if (!fit.empty()) {
            sum.busiest = r.busiest;
            sum.busiest_at = map.where(notes[which[r.busiest_note]].src->start);
        }
        melodic.erase(std::remove_if(melodic.begin(), melodic.end(), [&](std::size_t i) { return notes[i].gone; }),
                      melodic.end());
    }

    // --- The instrument table: the programs in program order, then the drums ---
    // Programs change where the file changes them on a channel of its own;
    // on a shared channel, and for the drums, just before a note needs it.
    std::vector<const SourceEvent*> kept_programs;
    for (const SourceEvent* e : programs) {
        int c = channel_of[e->status & 0x0F];
        if (!shared[c] && map.tick(e->pulse) < cut) kept_programs.push_back(e);
    }
    // A channel that plays before its first program change plays program 0.
    std::vector<int> default_program;
    for (int c = 0; c < 16; ++c) {
        if (shared[c]) continue;
        std::uint64_t first_note = UINT64_MAX, first_program = UINT64_MAX;
        for (std::size_t i : melodic)
            if (notes[i].channel == c) first_note = std::min(first_note, notes[i].start);
        for (const SourceEvent* e : kept_programs)
            if (channel_of[e->status & 0x0F] == c) first_program = std::min(first_program, map.tick(e->pulse));
        if (first_note != UINT64_MAX && first_program > first_note) default_program.push_back(c);
    }
    std::set<int> used_programs;
    for (const SourceEvent* e : kept_programs) used_programs.insert(e->data1);
    if (!default_program.empty()) used_programs.insert(0);
    for (std::size_t i : melodic)
        if (shared[notes[i].channel]) used_programs.insert(notes[i].program);
    std::map<Patch, int> index_of_patch;
    std::map<int, int> index_of_program;
    auto add_patch = [&](const Patch& p) {
        auto [at, fresh] = index_of_patch.emplace(p, int(out.song.instruments.size()));
        if (fresh) out.song.instruments.push_back(p);
        return at->second;
    };
    for (int p : used_programs) index_of_program[p] = add_patch(instruments.by_program.at(p).patch);
    for (Stroke& s : strokes) s.instrument = add_patch(s.patch);
    // A program change selects an instrument by a data byte: 128 at most.
    // Past that the least used give way, each to the kept patch of the
    // nearest program (a drum's: the most used of its rhythm instrument).
    if (out.song.instruments.size() > kMostInstruments) {
        std::size_t count = out.song.instruments.size();
        std::vector<std::size_t> uses(count, 0);
        std::vector<int> program_of(count, -1), rhythm_of(count, -1);
        for (auto [p, i] : index_of_program)
            if (program_of[std::size_t(i)] < 0) program_of[std::size_t(i)] = p;
        for (std::size_t i : melodic) ++uses[std::size_t(index_of_program.at(notes[i].program))];
        for (const Stroke& s : strokes)
            ++uses[std::size_t(s.instrument)], rhythm_of[std::size_t(s.instrument)] = s.rhythm;
        std::vector<std::size_t> by_use(count);
        for (std::size_t i = 0; i < count; ++i) by_use[i] = i;
        std::stable_sort(by_use.begin(), by_use.end(), [&](std::size_t a, std::size_t b) { return uses[a] > uses[b]; });
        std::vector<bool> kept(count, false);
        for (std::size_t k = 0; k < kMostInstruments; ++k) kept[by_use[k]] = true;
        std::vector<int> remap(count, -1);
        std::vector<Patch> table;
        for (std::size_t i = 0; i < count; ++i)
            if (kept[i]) remap[i] = int(table.size()), table.push_back(out.song.instruments[i]);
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
            ++sum.patches_shared;
        }
        for (auto& [p, i] : index_of_program) i = remap[std::size_t(i)];
        for (Stroke& s : strokes) s.instrument = remap[std::size_t(s.instrument)];
        out.song.instruments = std::move(table);
    }
    for (const Stroke& s : strokes) sum.drum_patches.emplace(s.key, std::make_pair(s.patch_name, s.instrument));
    sum.instruments = out.song.instruments.size();

    // --- Pitch bends: one a channel a tick, changes only, within reach ---
    std::vector<Out> events;
    {
        std::stable_sort(bends.begin(), bends.end(), [](const Bend& a, const Bend& b) {
            return std::tie(a.pulse, a.order) < std::tie(b.pulse, b.order);
        });
        int current[16] = {};
        std::size_t within = 0, written = 0;
        std::map<std::pair<int, std::uint64_t>, const Bend*> last;  // by channel, tick
        std::vector<std::pair<int, std::uint64_t>> in_order;
        for (const Bend& b : bends) {
            if (b.channel == kDrumChannel) {
                drum_bends += !b.reset;
                continue;
            }
            if (b.value > kMostBend || b.value < -kMostBend) ++sum.bends_clamped;
            std::uint64_t t = map.tick(b.pulse);
            if (t >= cut) continue;
            sum.bends += !b.reset;
            within += !b.reset;
            auto key = std::make_pair(channel_of[b.channel], t);
            auto [it, fresh] = last.emplace(key, &b);
            if (fresh)
                in_order.push_back(key);
            else
                it->second = &b;
        }
        for (const auto& key : in_order) {
            const Bend& b = *last[key];
            int v = std::clamp(b.value, -kMostBend, kMostBend);
            int c = key.first;
            if (v == current[c]) continue;
            current[c] = v;
            written += !b.reset;
            std::uint8_t status = std::uint8_t(0xB0 | c);
            events.push_back({key.second,
                              1,
                              b.order,
                              {key.second, status, v >= 0 ? cmf::kBendUpController : cmf::kBendDownController,
                               std::uint8_t(std::abs(v))}});
        }
        sum.bends_merged = within - std::min(within, written);
    }

    // --- The events in playing order ---
    if (sum.rhythm)
        events.insert(events.begin(),
                      Out{0, 1, 0, {0, std::uint8_t(0xB0 | kFirstRhythmChannel), cmf::kRhythmModeController, 1}});
    for (int c : default_program) events.push_back({0, 1, 0, {0, std::uint8_t(0xC0 | c), 0, 0}});
    for (const SourceEvent* e : kept_programs) {
        std::uint64_t t = map.tick(e->pulse);
        int c = channel_of[e->status & 0x0F];
        events.push_back({t, 1, e->order, {t, std::uint8_t(0xC0 | c), std::uint8_t(index_of_program.at(e->data1)), 0}});
    }
    for (const SourceEvent* e : markers) {
        std::uint64_t t = map.tick(e->pulse);
        if (t < cut) events.push_back({t, 1, e->order, {t, e->status, e->data1, e->data2}});
    }
    std::size_t own_rhythm_left_out = 0;
    for (const SourceEvent* e : rhythm_switches) {
        std::uint64_t t = map.tick(e->pulse);
        if (t >= cut) continue;
        if (sum.rhythm) {
            ++own_rhythm_left_out;
        } else {
            events.push_back({t, 1, e->order, {t, e->status, e->data1, e->data2}});
            sum.rhythm_mode = sum.rhythm_mode || e->data2 != 0;
        }
    }
    std::map<int, ProgramUse> uses;
    for (std::size_t i : melodic) {
        const Note& n = notes[i];
        std::uint8_t on = std::uint8_t(0x90 | n.channel);
        int instrument = shared[n.channel] ? index_of_program.at(n.program) : -1;
        events.push_back(
            {n.start, 2, n.src->order, {n.start, on, std::uint8_t(n.key), std::uint8_t(n.velocity)}, instrument});
        events.push_back({n.end, 0, n.src->order, {n.end, on, std::uint8_t(n.key), 0}});
        ProgramUse& u = uses[n.program];
        u.program = n.program;
        u.channels.insert(n.channel + 1);
        ++u.notes;
    }
    // Strokes of one tick: the cymbal and the hi-hat before the snare and
    // the tom-tom, whose pitches matter more where they share a voice.
    static constexpr int kStrokeRank[kRhythmInstruments] = {2, 3, 4, 0, 1};
    for (std::size_t i = 0; i < strokes.size(); ++i) {
        const Stroke& s = strokes[i];
        std::uint8_t pitch = std::uint8_t(s.note);
        std::uint8_t on = std::uint8_t(0x90 | (kFirstRhythmChannel + s.rhythm));
        events.push_back({s.start,
                          3,
                          (std::uint64_t(kStrokeRank[s.rhythm]) << 48) | s.order,
                          {s.start, on, pitch, std::uint8_t(s.velocity)},
                          s.instrument});
        // The next stroke of the instrument strikes it afresh; an off there
        // would only cost bytes.
        bool next_at_end = i + 1 < strokes.size() && strokes[i + 1].rhythm == s.rhythm && strokes[i + 1].start == s.end;
        if (!next_at_end) events.push_back({s.end, 0, s.order, {s.end, on, pitch, 0}});
        ++sum.drums[std::size_t(s.rhythm)][s.key];
    }
    std::stable_sort(events.begin(), events.end(), [](const Out& a, const Out& b) {
        return std::tie(a.tick, a.kind, a.order) < std::tie(b.tick, b.kind, b.order);
    });
    int current_program[16];
    std::fill(std::begin(current_program), std::end(current_program), -1);
    out.song.events.reserve(events.size() + 64);
    for (const Out& o : events) {
        int c = o.event.status & 0x0F;
        if ((o.event.status & 0xF0) == 0xC0) current_program[c] = o.event.data1;
        if (o.instrument >= 0 && current_program[c] != o.instrument) {
            out.song.events.push_back({o.tick, std::uint8_t(0xC0 | c), std::uint8_t(o.instrument), 0});
            current_program[c] = o.instrument;
        }
        out.song.events.push_back(o.event);
    }
    out.song.end_tick = end_tick;
    out.song.first_us_per_quarter = map.first_us_per_quarter();

    // --- The account ---
    sum.ticks = end_tick;
    {
        VoiceCount voices;
        for (const SongEvent& e : out.song.events) {
            int kind = e.status & 0xF0, c = e.status & 0x0F;
            if (kind == 0xB0 && e.data1 == cmf::kRhythmModeController) voices.set_rhythm_mode(e.data2 != 0);
            if (kind == 0x90 && e.data2 == 0) voices.note_off(c, e.data1);
            if (kind == 0x90 && e.data2 != 0) voices.note_on(c, e.data1);
        }
        sum.most_voices = voices.most();
    }
    for (auto& [program, u] : uses) {
        u.instrument = index_of_program.at(program);
        const std::string& patch_name = instruments.by_program.at(program).name;
        u.patch = patch_name.empty() ? "program " + std::to_string(program) + " of " + instruments.source : patch_name;
        sum.programs.push_back(u);
    }
    if (drums_dropped)
        sum.left_out.push_back({drums_dropped, plural(drums_dropped, "note", "notes") +
                                                   " on channel 10, General MIDI's drums (--drums drop)"});
    if (no_drum) {
        std::string keys;
        for (int k : keys_without_drum) keys += (keys.empty() ? "" : ", ") + std::to_string(k);
        sum.left_out.push_back(
            {no_drum, plural(no_drum, "drum note", "drum notes") + " on keys no drum is mapped to (" + keys + ")"});
    }
    if (silent) sum.left_out.push_back({silent, plural(silent, "note", "notes") + " at volume or expression 0"});
    if (aftertouch)
        sum.left_out.push_back({aftertouch, plural(aftertouch, "aftertouch message", "aftertouch messages")});
    std::size_t controllers = 0;
    for (auto& [c, n] : sum.controllers_left_out) controllers += n;
    if (controllers)
        sum.left_out.push_back({controllers, plural(controllers, "controller change", "controller changes") +
                                                 " the FM chip has no counterpart for"});
    if (drum_bends)
        sum.left_out.push_back({drum_bends, plural(drum_bends, "pitch bend", "pitch bends") + " on channel 10"});
    if (drum_programs)
        sum.left_out.push_back(
            {drum_programs, plural(drum_programs, "program change", "program changes") + " on channel 10 (drum kits)"});
    if (own_rhythm_left_out)
        sum.left_out.push_back(
            {own_rhythm_left_out, plural(own_rhythm_left_out, "rhythm-mode switch", "rhythm-mode switches") +
                                      " (controller 67h) of the file's own, as its drums use rhythm mode"});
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
    std::uint64_t fits = 0;
    std::set<int> sounding;
    for (std::size_t k = 0; k < events.size(); ++k) {
        const SongEvent& e = events[k];
        if (k == 0 || e.tick != events[k - 1].tick) {
            if (offsets[k] + 4 * sounding.size() + 4 > kMaxSongBytes) break;
            fits = e.tick;
        }
        if ((e.status & 0xF0) == 0x90) {
            int id = (e.status & 0x0F) << 8 | e.data1;
            if (e.data2)
                sounding.insert(id);
            else
                sounding.erase(id);
        }
    }
    const TimeMap& map = file.map;
    std::uint64_t bar = map.bar_start(map.pulse_at(double(fits) / kTicksPerSecond));
    for (int tries = 0; tries < 64 && bar > 0; ++tries) {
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
    return {std::move(cmf), std::move(c.summary)};
}

}  // namespace song
