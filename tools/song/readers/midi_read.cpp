// midi_read.cpp - MIDI files through libsmf: notes, channel messages, tempo.
//
// libsmf 1.3 trusts what it reads: a track longer than the file, a tempo
// event shorter than three bytes or a track without its end-of-track make
// it read past its buffer or abort, and it takes running status after a
// meta event as a meta event.  So each track is first walked here, event
// by event, and handed to libsmf only as the events a song needs (channel
// messages, tempo, time signature, one end-of-track), with a status byte
// after every meta event.
#include "tools/song/readers/midi_read.h"

#include <glib.h>
#include <smf.h>

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <tuple>

#include "fmdriver/midi.h"
#include "tools/song/readers/event_walk.h"

namespace song {
namespace {

std::uint32_t be32(const Bytes& b, std::size_t at) {
    return std::uint32_t(b[at]) << 24 | std::uint32_t(b[at + 1]) << 16 | std::uint32_t(b[at + 2]) << 8 | b[at + 3];
}
std::uint16_t be16(const Bytes& b, std::size_t at) { return std::uint16_t(b[at] << 8 | b[at + 1]); }

void put_be32(Bytes& out, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(std::uint8_t(v >> s));
}
void put_be16(Bytes& out, std::uint16_t v) {
    out.push_back(std::uint8_t(v >> 8));
    out.push_back(std::uint8_t(v));
}

constexpr std::uint64_t kMostPulses = 0x7FFFFFFF;  // libsmf keeps times in an int
// The header's division with its top bit set counts SMPTE frames, not beats.
constexpr std::uint16_t kSmpteDivision = 0x8000;

// One track's events as libsmf is to see them.
Bytes clean_track(const Bytes& file, std::size_t begin, std::size_t end, int track, const std::string& name) {
    std::string where = name + ": track " + std::to_string(track) + " ";
    Bytes out;
    std::size_t pos = begin;
    std::uint8_t running = 0;
    std::uint8_t written = 0;  // the running status libsmf will have
    std::uint64_t pending = 0, total = 0;
    auto put_delta = [&] {
        put_vlq(out, std::uint32_t(pending));
        pending = 0;
    };
    while (pos < end) {
        RawEvent e;
        try {
            e = next_event(file.data(), end, pos, running);
        } catch (const FramingError& f) {
            throw SongError(where + f.what + " at byte " + std::to_string(f.offset) + " of the file.");
        }
        pending += e.delta;
        total += e.delta;
        if (total > kMostPulses) throw SongError(where + "runs longer than 2^31 pulses.");
        if (pending > midi::kMostDelta) throw SongError(where + "has a pause longer than a MIDI file can hold.");
        if (midi::is_channel_status(e.status)) {
            put_delta();
            if (written != e.status) out.push_back(e.status);
            out.insert(out.end(), e.data, e.data + e.size);
            written = e.status;
        } else if (e.status == midi::kMeta && e.meta_type == midi::meta::kTempo) {
            if (e.size != 3)
                throw SongError(where + "has a tempo event of " + std::to_string(e.size) + " bytes at byte " +
                                std::to_string(e.offset) + " of the file; a tempo takes 3.");
            std::uint32_t us = std::uint32_t(e.data[0]) << 16 | std::uint32_t(e.data[1]) << 8 | e.data[2];
            if (us == 0)
                throw SongError(where + "sets a tempo of 0 microseconds a quarter note at byte " +
                                std::to_string(e.offset) + " of the file.");
            put_delta();
            out.insert(out.end(), {midi::kMeta, midi::meta::kTempo, 3, e.data[0], e.data[1], e.data[2]});
            written = 0;
        } else if (e.status == midi::kMeta && e.meta_type == midi::meta::kTimeSignature) {
            if (e.size != 4 || e.data[0] == 0 || e.data[1] > 6)
                throw SongError(where + "has a malformed time signature at byte " + std::to_string(e.offset) +
                                " of the file.");
            put_delta();
            out.insert(out.end(),
                       {midi::kMeta, midi::meta::kTimeSignature, 4, e.data[0], e.data[1], e.data[2], e.data[3]});
            written = 0;
        } else if (e.status == midi::kMeta && e.meta_type == midi::meta::kEndOfTrack) {
            break;
        }
        // Everything else (text, sysex, other meta events) means nothing to
        // CMF; its time passes on to the next event.
    }
    put_delta();
    out.insert(out.end(), {midi::kMeta, midi::meta::kEndOfTrack, 0});
    return out;
}

// The whole file with its tracks cleaned.
Bytes clean_file(const Bytes& file, const std::string& name) {
    if (file.size() < 8 || std::string(file.begin(), file.begin() + 4) != "MThd")
        throw SongError(name + ": is not a MIDI file (it does not start with \"MThd\").");
    std::uint32_t header = be32(file, 4);
    if (header < 6) throw SongError(name + ": has a MIDI header of " + std::to_string(header) + " bytes; it takes 6.");
    if (header > file.size() - 8) throw SongError(name + ": is truncated: it ends inside its MIDI header.");
    std::uint16_t format = be16(file, 8), tracks = be16(file, 10), division = be16(file, 12);
    if (format == 2)
        throw SongError(name + ": is a MIDI file of format 2 (independent patterns); mksong reads formats 0 and 1.");
    if (format > 2) throw SongError(name + ": has the unknown MIDI format " + std::to_string(format) + ".");
    if (tracks == 0) throw SongError(name + ": has no tracks.");
    if (division & kSmpteDivision)
        throw SongError(name + ": times its events in SMPTE frames; mksong reads MIDI files timed in beats.");
    if (division == 0) throw SongError(name + ": has 0 pulses per quarter note.");

    Bytes out;
    int found = 0;
    std::size_t pos = 8 + header;
    while (pos < file.size() && found < tracks) {
        if (file.size() - pos < 8)
            throw SongError(name + ": is truncated: it ends inside the header of chunk " + std::to_string(found + 1) +
                            ".");
        bool is_track = std::string(file.begin() + long(pos), file.begin() + long(pos) + 4) == "MTrk";
        std::uint32_t length = be32(file, pos + 4);
        std::size_t body = pos + 8;
        if (length > file.size() - body)
            throw SongError(
                name + ": is truncated: " + (is_track ? "track " + std::to_string(found + 1) : std::string("a chunk")) +
                " should hold " + std::to_string(length) + " bytes, but the file ends after " +
                std::to_string(file.size() - body) + ".");
        if (is_track) {
            ++found;
            Bytes track = clean_track(file, body, body + length, found, name);
            out.insert(out.end(), {'M', 'T', 'r', 'k'});
            put_be32(out, std::uint32_t(track.size()));
            out.insert(out.end(), track.begin(), track.end());
        }
        pos = body + length;
    }
    if (found < tracks)
        throw SongError(name + ": is truncated: its header announces " + std::to_string(tracks) +
                        " tracks, but it holds " + std::to_string(found) + ".");
    Bytes head = {'M', 'T', 'h', 'd', 0, 0, 0, 6};
    put_be16(head, format);
    put_be16(head, std::uint16_t(found));
    put_be16(head, division);
    head.insert(head.end(), out.begin(), out.end());
    return head;
}

// What libsmf says while it reads, for the message when it gives up.
struct LibsmfLog {
    std::string first;
    guint handler;
    explicit LibsmfLog() {
        handler = g_log_set_handler(
            "libsmf", GLogLevelFlags(G_LOG_LEVEL_MASK | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION),
            [](const gchar*, GLogLevelFlags, const gchar* message, gpointer self) {
                auto* log = static_cast<LibsmfLog*>(self);
                if (log->first.empty() && message) log->first = message;
            },
            this);
    }
    ~LibsmfLog() { g_log_remove_handler("libsmf", handler); }
    LibsmfLog(const LibsmfLog&) = delete;
    LibsmfLog& operator=(const LibsmfLog&) = delete;
};

}  // namespace

MidiFile read_midi_file(const Bytes& bytes, const std::string& name) {
    Bytes clean = clean_file(bytes, name);

    LibsmfLog log;
    std::unique_ptr<smf_t, void (*)(smf_t*)> smf(smf_load_from_memory(clean.data(), int(clean.size())), smf_delete);
    if (!smf) throw SongError(name + ": libsmf cannot read it" + (log.first.empty() ? "" : ": " + log.first) + ".");

    std::vector<TimeMap::Change> changes;
    for (int i = 0;; ++i) {
        smf_tempo_t* t = smf_get_tempo_by_number(smf.get(), i);
        if (!t) break;
        changes.push_back({Pulse(std::uint64_t(t->time_pulses)), std::uint32_t(t->microseconds_per_quarter_note),
                           t->numerator, t->denominator});
    }
    MidiFile file;
    file.map = TimeMap(smf->ppqn, changes);
    file.format = smf->format;
    file.tracks = smf->number_of_tracks;

    std::size_t order = 0;
    for (int t = 1; t <= smf->number_of_tracks; ++t) {
        smf_track_t* track = smf_get_track_by_number(smf.get(), t);
        // The notes sounding, by channel << 8 | key: when and how hard each started.
        std::map<int, std::deque<std::tuple<Pulse, std::uint8_t, std::size_t>>> open;
        Pulse track_end;
        auto keep = [&](Pulse start, Pulse end, int channel, int key, std::uint8_t velocity, std::size_t on_order) {
            if (end > start || (channel == midi::kDrumChannel && end == start))
                file.notes.push_back({start, end, std::uint8_t(channel), std::uint8_t(key), velocity, t, on_order});
        };
        for (int n = 1; n <= track->number_of_events; ++n) {
            smf_event_t* e = smf_track_get_event_by_number(track, n);
            Pulse pulse(std::uint64_t(e->time_pulses));
            track_end = std::max(track_end, pulse);
            if (e->midi_buffer_length < 2 || !midi::is_channel_status(e->midi_buffer[0])) continue;
            std::uint8_t status = e->midi_buffer[0], kind = midi::kind_of(status), channel = midi::channel_of(status);
            std::uint8_t d1 = e->midi_buffer[1], d2 = e->midi_buffer_length > 2 ? e->midi_buffer[2] : 0;
            ++order;
            if (kind == midi::kNoteOn || kind == midi::kNoteOff) {
                auto& queue = open[channel << 8 | d1];
                if (kind == midi::kNoteOn && d2) {
                    queue.emplace_back(pulse, d2, order);
                } else if (!queue.empty()) {
                    auto [start, velocity, on_order] = queue.front();
                    queue.pop_front();
                    keep(start, pulse, channel, d1, velocity, on_order);
                }
            } else {
                file.events.push_back({pulse, status, d1, d2, t, order});
            }
        }
        // A note still on when its track ends stops there.
        for (auto& [id, queue] : open)
            for (auto [start, velocity, on_order] : queue)
                keep(start, track_end, id >> 8, id & 0xFF, velocity, on_order);
        file.end_pulse = std::max(file.end_pulse, track_end);
    }
    std::stable_sort(file.events.begin(), file.events.end(),
                     [](const SourceEvent& a, const SourceEvent& b) { return a.pulse < b.pulse; });
    return file;
}

}  // namespace song
