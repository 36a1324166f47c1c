// midi_read.cpp - a Standard MIDI File read in one pass: the header chunk,
// then each track's events, framed by event_walk.h, taken as notes, other
// channel messages and the tempo map.  Chunks of other kinds, and events a
// song has no use for (text, sysex, most meta events), are passed over with
// their time.  The work and the memory grow with the events and tracks,
// and the events are bounded, so no file can hold the machine.
#include "tools/song/readers/midi_read.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <tuple>

#include "fmdriver/midi.h"
#include "tools/song/readers/event_walk.h"

namespace song {
namespace {

std::uint32_t be32(const Bytes& b, std::size_t at) {
    return std::uint32_t(b[at]) << 24 | std::uint32_t(b[at + 1]) << 16 | std::uint32_t(b[at + 2]) << 8 | b[at + 3];
}
std::uint16_t be16(const Bytes& b, std::size_t at) { return std::uint16_t(b[at] << 8 | b[at + 1]); }

// Pulses stay below 2^31, so that the tempo map's products fit 64 bits.
constexpr std::uint64_t kMostPulses = 0x7FFFFFFF;
// The header's division with its top bit set counts SMPTE frames, not beats.
constexpr std::uint16_t kSmpteDivision = 0x8000;
constexpr std::uint32_t kDefaultTempo = 500000;  // 120 quarter notes a minute

std::string plural_bytes(std::size_t n) { return std::to_string(n) + (n == 1 ? " byte" : " bytes"); }

// A tempo or time signature, from any track: the map is the file's.
struct MetaChange {
    Pulse pulse;
    bool is_tempo;
    std::uint32_t us_per_quarter;
    int numerator, denominator;
};

struct Header {
    int format, tracks, division;
    std::size_t chunks;  // where the first chunk after the header starts
};

Header read_header(const Bytes& file, const std::string& name) {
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
    return {format, tracks, division, 8 + std::size_t(header)};
}

class TrackReader {
public:
    TrackReader(const Bytes& file, const std::string& name, MidiFile& out, std::vector<MetaChange>& meta)
        : file_(file), name_(name), out_(out), meta_(meta) {}

    // Track `track` (from 1) in bytes [begin, end): to its end-of-track, or
    // to the chunk's end when it has none.
    void read(std::size_t begin, std::size_t end, int track) {
        track_ = track;
        auto where = [&] { return name_ + ": track " + std::to_string(track) + " "; };
        open_.clear();
        std::size_t pos = begin;
        std::uint8_t running = 0;
        Pulse now;
        while (pos < end) {
            RawEvent e;
            try {
                e = next_event(file_.data(), end, pos, running);
            } catch (const FramingError& f) {
                throw SongError(where() + f.what + " at byte " + std::to_string(f.offset) + " of the file.");
            }
            now = now + e.delta;
            if (now.count() > kMostPulses) throw SongError(where() + "runs longer than 2^31 pulses.");
            if (midi::is_channel_status(e.status)) {
                channel_message(e, now);
            } else if (e.status == midi::kMeta && e.meta_type == midi::meta::kTempo) {
                if (e.size != 3)
                    throw SongError(where() + "has a tempo event of " + std::to_string(e.size) + " bytes at byte " +
                                    std::to_string(e.offset) + " of the file; a tempo takes 3.");
                std::uint32_t us = std::uint32_t(e.data[0]) << 16 | std::uint32_t(e.data[1]) << 8 | e.data[2];
                if (us == 0)
                    throw SongError(where() + "sets a tempo of 0 microseconds a quarter note at byte " +
                                    std::to_string(e.offset) + " of the file.");
                keep_meta({now, true, us, 0, 0});
            } else if (e.status == midi::kMeta && e.meta_type == midi::meta::kTimeSignature) {
                if (e.size != 4 || e.data[0] == 0 || e.data[1] > 6)
                    throw SongError(where() + "has a malformed time signature at byte " + std::to_string(e.offset) +
                                    " of the file.");
                keep_meta({now, false, 0, e.data[0], 1 << e.data[1]});
            } else if (e.status == midi::kMeta && e.meta_type == midi::meta::kEndOfTrack) {
                break;
            }
        }
        // A note still on when its track ends stops there.
        for (auto& [id, queue] : open_)
            for (auto [start, velocity, on_order] : queue) keep(start, now, id >> 8, id & 0xFF, velocity, on_order);
        out_.end_pulse = std::max(out_.end_pulse, now);
    }

private:
    void keep_meta(const MetaChange& change) {
        if (meta_.size() >= kMostMetaChanges)
            throw SongError(name_ + ": holds more than " + std::to_string(kMostMetaChanges) +
                            " tempo and time-signature changes (the limit is passed in track " +
                            std::to_string(track_) + "); mksong reads at most that many from one song.");
        meta_.push_back(change);
    }

    void channel_message(const RawEvent& e, Pulse pulse) {
        if (++order_ > kMostChannelMessages)
            throw SongError(name_ + ": holds more than " + std::to_string(kMostChannelMessages) +
                            " notes and other channel messages (the limit is passed in track " +
                            std::to_string(track_) + "); mksong reads at most that many from one song.");
        std::uint8_t status = e.status, kind = midi::kind_of(status), channel = midi::channel_of(status);
        std::uint8_t d1 = e.data[0], d2 = e.size > 1 ? e.data[1] : 0;
        if (kind == midi::kNoteOn || kind == midi::kNoteOff) {
            auto& queue = open_[channel << 8 | d1];
            if (kind == midi::kNoteOn && d2) {
                queue.emplace_back(pulse, d2, order_);
            } else if (!queue.empty()) {
                auto [start, velocity, on_order] = queue.front();
                queue.pop_front();
                keep(start, pulse, channel, d1, velocity, on_order);
            }
        } else {
            out_.events.push_back({pulse, status, d1, d2, track_, order_});
        }
    }

    // A note whose on and off fall on one pulse is a drum stroke on
    // channel 10 and nothing elsewhere.
    void keep(Pulse start, Pulse end, int channel, int key, std::uint8_t velocity, std::size_t on_order) {
        if (end > start || (channel == midi::kDrumChannel && end == start))
            out_.notes.push_back({start, end, std::uint8_t(channel), std::uint8_t(key), velocity, track_, on_order});
    }

    const Bytes& file_;
    const std::string& name_;
    MidiFile& out_;
    std::vector<MetaChange>& meta_;
    int track_ = 0;
    std::size_t order_ = 0;  // channel messages so far, over every track
    // The notes sounding, by channel << 8 | key: when and how hard each
    // started, and their place among the channel messages.
    std::map<int, std::deque<std::tuple<Pulse, std::uint8_t, std::size_t>>> open_;
};

// The tempo map: 120 quarter notes a minute in 4/4 until the file says
// otherwise; where tracks disagree on one pulse, the later track has the
// last word, as when the tracks are played merged.
std::vector<TimeMap::Change> tempo_changes(std::vector<MetaChange> meta) {
    std::stable_sort(meta.begin(), meta.end(),
                     [](const MetaChange& a, const MetaChange& b) { return a.pulse < b.pulse; });
    std::vector<TimeMap::Change> changes = {{Pulse(0), kDefaultTempo, 4, 4}};
    for (const MetaChange& m : meta) {
        if (m.pulse != changes.back().pulse) {
            changes.push_back(changes.back());
            changes.back().pulse = m.pulse;
        }
        TimeMap::Change& c = changes.back();
        if (m.is_tempo) {
            c.us_per_quarter = m.us_per_quarter;
        } else {
            c.numerator = m.numerator;
            c.denominator = m.denominator;
        }
    }
    return changes;
}

}  // namespace

MidiFile read_midi_file(const Bytes& file, const std::string& name) {
    const Header header = read_header(file, name);
    MidiFile out;
    out.format = header.format;
    out.tracks = header.tracks;
    std::vector<MetaChange> meta;
    TrackReader reader(file, name, out, meta);

    int found = 0;
    std::size_t pos = header.chunks;
    while (pos < file.size() && found < header.tracks) {
        if (file.size() - pos < 8)
            throw SongError(name + ": is truncated: it ends inside the header of chunk " + std::to_string(found + 1) +
                            ".");
        bool is_track = std::memcmp(file.data() + pos, "MTrk", 4) == 0;
        std::uint32_t length = be32(file, pos + 4);
        std::size_t body = pos + 8;
        if (length > file.size() - body)
            throw SongError(
                name + ": is truncated: " + (is_track ? "track " + std::to_string(found + 1) : std::string("a chunk")) +
                " should hold " + std::to_string(length) + " bytes, but the file ends after " +
                std::to_string(file.size() - body) + ".");
        if (is_track) reader.read(body, body + length, ++found);
        pos = body + length;
    }
    if (found < header.tracks)
        throw SongError(name + ": is truncated: its header announces " + std::to_string(header.tracks) +
                        " tracks, but it holds " + std::to_string(found) + ".");
    if (pos < file.size()) {
        std::size_t extra = file.size() - pos;
        bool zeros = std::all_of(file.begin() + long(pos), file.end(), [](std::uint8_t b) { return b == 0; });
        out.warnings.push_back(name + ": has " + plural_bytes(extra) + (zeros ? " of zeros" : "") +
                               " after its last track (track " + std::to_string(found) +
                               "), which mksong passes over.");
    }

    out.map = TimeMap(header.division, tempo_changes(std::move(meta)));
    std::stable_sort(out.events.begin(), out.events.end(),
                     [](const SourceEvent& a, const SourceEvent& b) { return a.pulse < b.pulse; });
    return out;
}

}  // namespace song
