// voices.cpp - the FM chip's voices, note by note, and a song fitted to
// them.
#include "tools/song/convert/voices.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <queue>
#include <tuple>

#include "tools/song/song_types.h"

namespace song {

int VoiceCount::limit() const { return rhythm_ ? kRhythmModeMelodicVoices : kMelodicVoices; }

// A note past the limit is still entered, so sounding() and most() can rise above limit(), and it
// counts until its note_off. Under rhythm mode the rhythm channels return early and take no
// melodic voice.
bool VoiceCount::note_on(int channel, int key) {
    if (is_rhythm(channel)) return true;
    std::uint16_t note = std::uint16_t(channel << 8 | key);
    if (std::find(notes_.begin(), notes_.end(), note) == notes_.end()) notes_.push_back(note);
    most_ = std::max(most_, sounding());
    return sounding() <= limit();
}

// The rhythm mode is not asked here: a note entered before the mode was turned on must still be
// found and taken out, and a rhythm stroke that was never entered is simply not found.
void VoiceCount::note_off(int channel, int key) {
    std::uint16_t note = std::uint16_t(channel << 8 | key);
    auto it = std::find(notes_.begin(), notes_.end(), note);
    if (it != notes_.end()) notes_.erase(it);
}

std::string VoiceCount::voices_phrase() const {
    if (rhythm_)
        return "in rhythm mode the FM chip has " + std::to_string(kRhythmModeMelodicVoices) +
               " melodic voices (channels 12 to 16 play its five rhythm instruments)";
    return "the FM chip has " + std::to_string(kMelodicVoices) + " voices";
}

namespace {

// A note that may give way at one overfull moment; the lowest cost goes first.
struct Candidate {
    std::size_t note;
    bool fresh;  // starts now
    double cost;
    int inner;  // semitones from the nearer of the top and the bass
};

}  // namespace

// Two passes over the same start order: the first only measures the song as written, the second
// changes `end`, `dropped` and `shortened`. Sorting goes through indices, so `notes` keeps its
// order and the indices in the result fit the caller's vector.
FitResult fit_voices(std::vector<FitNote>& notes, const std::vector<VoiceLimit>& limits, int ticks_per_second) {
    FitResult result;
    std::vector<std::size_t> by_start(notes.size());
    for (std::size_t i = 0; i < by_start.size(); ++i) by_start[i] = i;
    std::sort(by_start.begin(), by_start.end(), [&](std::size_t a, std::size_t b) {
        return std::tie(notes[a].start, notes[a].order) < std::tie(notes[b].start, notes[b].order);
    });
    // Each pass brings its own cursor and limit. Of several limits on one tick the last one holds.
    auto limit_at = [&](std::size_t& next, int& limit, Tick tick) {
        while (next < limits.size() && limits[next].tick <= tick) limit = limits[next++].voices;
    };

    // The song as it is: how busy it gets, and where it first overflows,
    // counted as a player counts, note by note.
    {
        // End ticks, soonest first; its size is the number of notes sounding. A note ending on the
        // tick another starts frees its voice first.
        std::priority_queue<Tick, std::vector<Tick>, std::greater<>> ends;
        std::size_t next = 0;
        int limit = kMelodicVoices;
        for (std::size_t i = 0; i < by_start.size();) {
            Tick t = notes[by_start[i]].start;
            while (!ends.empty() && ends.top() <= t) ends.pop();
            limit_at(next, limit, t);
            std::size_t first = by_start[i];
            for (; i < by_start.size() && notes[by_start[i]].start == t; ++i) {
                ends.push(notes[by_start[i]].end);
                // Tested after each push: with 8 sounding, a limit of 9 and three starting
                // together, the second of the three is the first one over, at 10.
                if (!result.first_over && int(ends.size()) > limit) {
                    result.first_over = by_start[i];
                    result.sounding_at_first_over = int(ends.size());
                }
            }
            if (int(ends.size()) > result.busiest) {
                result.busiest = int(ends.size());
                result.busiest_note = first;
            }
        }
    }

    std::vector<std::size_t> active, group;
    std::vector<Candidate> candidates;
    std::size_t next_limit = 0;
    int limit = kMelodicVoices;
    // Stops at limit changes as well as at note starts, since a lower limit can force sounding
    // notes to end where nothing starts; `group` is then empty.
    for (std::size_t i = 0; i < by_start.size() || next_limit < limits.size();) {
        Tick t = i < by_start.size() ? notes[by_start[i]].start : Tick::never();
        if (next_limit < limits.size()) t = std::min(t, limits[next_limit].tick);
        active.erase(std::remove_if(active.begin(), active.end(), [&](std::size_t n) { return notes[n].end <= t; }),
                     active.end());
        limit_at(next_limit, limit, t);
        group.clear();
        for (; i < by_start.size() && notes[by_start[i]].start == t; ++i) group.push_back(by_start[i]);

        std::size_t total = active.size() + group.size();
        if (total > std::size_t(limit)) {
            std::size_t need = total - std::size_t(std::max(limit, 0));
            candidates.clear();
            int top = -1, bass = 128;
            for (std::size_t n : active) top = std::max(top, notes[n].key), bass = std::min(bass, notes[n].key);
            for (std::size_t n : group) top = std::max(top, notes[n].key), bass = std::min(bass, notes[n].key);
            // One note keeps each of the top and the bass: the loudest there.
            std::size_t top_note = SIZE_MAX, bass_note = SIZE_MAX;
            // Only a strictly louder note takes the place, and sounding notes are asked first, so
            // at equal velocity the one already sounding keeps it.
            auto consider = [&](std::size_t n) {
                if (notes[n].key == top && (top_note == SIZE_MAX || notes[n].velocity > notes[top_note].velocity))
                    top_note = n;
                if (notes[n].key == bass && (bass_note == SIZE_MAX || notes[n].velocity > notes[bass_note].velocity))
                    bass_note = n;
            };
            for (std::size_t n : active) consider(n);
            for (std::size_t n : group) consider(n);
            for (std::size_t n : active) {
                const FitNote& f = notes[n];
                double age = double(t - f.start) / ticks_per_second;
                // Its start has been heard; what is left fades with age,
                // and more so once only the pedal holds it.
                double cost = f.velocity * 0.5 / (1.0 + age);
                if (t >= f.key_up) cost *= 0.5;
                // Far above what any velocity can cost, so the outer notes go only when nothing
                // else is left to give.
                if (n == top_note || n == bass_note) cost += 1e6;
                candidates.push_back({n, false, cost, std::min(f.key - bass, top - f.key)});
            }
            for (std::size_t n : group) {
                const FitNote& f = notes[n];
                // Velocities are whole: the half only breaks a tie.
                double cost = f.velocity + (n == top_note || n == bass_note ? 0.5 : 0.0);
                candidates.push_back({n, true, cost, std::min(f.key - bass, top - f.key)});
            }
            std::sort(candidates.begin(), candidates.end(), [&](const Candidate& a, const Candidate& b) {
                if (a.cost != b.cost) return a.cost < b.cost;
                if (a.inner != b.inner) return a.inner > b.inner;
                return notes[a.note].order > notes[b.note].order;
            });
            // With 8 sounding, 3 starting and a limit of 9, `need` is 2: the two cheapest go,
            // whether sounding or new.
            for (std::size_t k = 0; k < need && k < candidates.size(); ++k) {
                FitNote& f = notes[candidates[k].note];
                if (candidates[k].fresh) {
                    f.dropped = true;
                    ++result.dropped;
                } else {
                    f.end = t;
                    f.shortened = true;
                    ++result.shortened;
                }
            }
            active.erase(std::remove_if(active.begin(), active.end(),
                                        [&](std::size_t n) { return notes[n].shortened && notes[n].end <= t; }),
                         active.end());
        }
        // A dropped note never becomes active, so it takes no voice from later ones. Its `end`
        // stays as it was; only the flag tells.
        for (std::size_t n : group)
            if (!notes[n].dropped) active.push_back(n);
    }
    return result;
}

}  // namespace song
