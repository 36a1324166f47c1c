// cmf_check.cpp - what a ready CMF file must be for the loader to play it.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "fmdriver/midi.h"
#include "tools/song/cmf/cmf.h"
#include "tools/song/readers/event_walk.h"
#include "tools/song/readers/time_map.h"
#include "tools/song/convert/voices.h"

namespace song {
namespace {

std::uint16_t le16(const Bytes& b, std::size_t at) { return std::uint16_t(b[at] | b[at + 1] << 8); }

std::string hex(std::size_t v) {
    char s[16];
    std::snprintf(s, sizeof s, "%zXh", v);
    return s;
}

// "10 notes sound at once at 0:01.50 (tick 144), the last of them on
// channel 3; the FM chip has 9 voices"
std::string overflow_place(const VoiceOverflow& o, int rate) {
    VoiceCount limit;
    limit.set_rhythm_mode(o.rhythm_mode);
    return std::to_string(o.sounding) + " notes sound at once at " + clock_time(double(o.tick) / rate) + " (tick " +
           std::to_string(o.tick) + "), the last of them on channel " + std::to_string(o.channel) + "; " +
           limit.voices_phrase();
}

// The blocks and texts the header points at lie inside the file.
void check_offsets(const Bytes& bytes, const CmfInfo& info, std::size_t header, const std::string& name) {
    std::size_t size = bytes.size();
    if (info.instrument_count > 255)
        throw SongError(name + ": has " + std::to_string(info.instrument_count) +
                        " instruments; the FM driver takes at most 255.");
    if (info.instrument_offset != 0) {
        if (info.instrument_offset < header)
            throw SongError(name + ": the instrument block's offset " + hex(info.instrument_offset) +
                            " points into the header.");
        if (info.instrument_offset + cmf::kInstrumentBytes * std::size_t(info.instrument_count) > size)
            throw SongError(name + ": the instrument block at " + hex(info.instrument_offset) + " with " +
                            std::to_string(info.instrument_count) +
                            " instruments of 16 bytes runs past the end of the file (" + std::to_string(size) +
                            " bytes).");
    }
    if (info.music_offset < header || info.music_offset >= size)
        throw SongError(
            name + ": the music block's offset " + hex(info.music_offset) + " points " +
            (info.music_offset < header ? "into the header" : "outside the file (" + std::to_string(size) + " bytes)") +
            ".");
    const std::pair<const char*, std::uint16_t> texts[] = {
        {"title", cmf::kTitle}, {"composer", cmf::kComposer}, {"remarks", cmf::kRemarks}};
    for (auto [text, field] : texts) {
        std::uint16_t at = le16(bytes, field);
        if (at != 0 && at >= size)
            throw SongError(name + ": the " + text + "'s offset " + hex(at) + " points outside the file (" +
                            std::to_string(size) + " bytes).");
    }
}

// The header's fields, each checked against what the loader and the driver
// need of it.
CmfInfo read_header(const Bytes& bytes, const std::string& name) {
    if (bytes.size() < sizeof cmf::kSignature ||
        std::memcmp(bytes.data(), cmf::kSignature, sizeof cmf::kSignature) != 0)
        throw SongError(name + ": is not a CMF file (it does not start with \"CTMF\").");
    CmfInfo info;
    if (bytes.size() < cmf::kVersion + 2u) throw SongError(name + ": is truncated: it ends inside its CMF header.");
    info.version_minor = bytes[cmf::kVersion];
    info.version_major = bytes[cmf::kVersion + 1];
    std::string version = std::to_string(info.version_major) + "." + std::to_string(info.version_minor);
    if (info.version_major != 1 || info.version_minor > 1)
        throw SongError(name + ": is CMF version " + version + "; the loader plays versions 1.0 and 1.1.");
    // Version 1.0 has a one-byte instrument count and no tempo.
    std::size_t header = info.version_minor == 1 ? cmf::kHeaderBytes11 : cmf::kHeaderBytes10;
    if (bytes.size() < header)
        throw SongError(name + ": is truncated: a CMF " + version + " header takes " + std::to_string(header) +
                        " bytes, and the file has " + std::to_string(bytes.size()) + ".");
    if (bytes.size() > kMaxSongBytes)
        throw SongError(name + ": is " + std::to_string(bytes.size()) + " bytes; the loader takes songs of at most " +
                        std::to_string(kMaxSongBytes) + " bytes (one segment).");

    info.instrument_offset = le16(bytes, cmf::kInstrumentBlock);
    info.music_offset = le16(bytes, cmf::kMusicBlock);
    info.ticks_per_quarter = le16(bytes, cmf::kTicksPerQuarter);
    info.ticks_per_second = std::int16_t(le16(bytes, cmf::kTicksPerSecond));
    std::memcpy(info.channels_in_use.data(), bytes.data() + cmf::kChannelsInUse, cmf::kChannelCount);
    info.instrument_count = info.version_minor == 1 ? le16(bytes, cmf::kInstrumentCount) : bytes[cmf::kInstrumentCount];
    info.basic_tempo = info.version_minor == 1 ? le16(bytes, cmf::kBasicTempo) : 0;

    int rate = info.ticks_per_second;
    if (rate == 0) throw SongError(name + ": has a clock rate of 0 ticks per second, at which nothing plays.");
    if (rate < kLowestClockRate)
        throw SongError(name + ": has a clock rate of " + std::to_string(rate) + " ticks per second; below " +
                        std::to_string(kLowestClockRate) +
                        " the timer divisor 1193180 / rate does not fit in 16 bits.");
    check_offsets(bytes, info, header, name);
    return info;
}

// The music block, event by event, to its end-of-track, read as the driver
// reads it: its channel messages, its length, the most notes at once.
void read_music_block(const Bytes& bytes, CmfInfo& info, bool strict, const std::string& name) {
    const int rate = info.ticks_per_second;
    auto when = [&](std::uint64_t at) { return clock_time(double(at) / rate) + " (tick " + std::to_string(at) + ")"; };
    VoiceCount voices;
    std::size_t pos = info.music_offset;
    std::uint8_t running = 0;
    // The meta or system-exclusive event since the last status byte: it
    // ended running status, for the driver as in MIDI files.
    const char* running_ended_by = nullptr;
    std::uint64_t tick = 0;
    // Markers of 0: the status byte then reads as the song's end.
    unsigned zero_marker = 0;
    std::uint64_t first_zero_marker = 0;
    for (;;) {
        if (pos >= bytes.size())
            throw SongError(name + ": the music block has no end-of-track (FF 2F 00); it runs to the end of the file.");
        RawEvent e;
        try {
            e = next_event(bytes.data(), bytes.size(), pos, running);
        } catch (const FramingError& f) {
            throw SongError(name + ": the music block " + f.what + " at byte " + hex(f.offset) +
                            ", before any end-of-track (FF 2F 00).");
        }
        tick += e.delta;
        if (e.running && running_ended_by)
            throw SongError(name + ": the music block's event at byte " + hex(e.offset) + ", at " + when(tick) +
                            ", has no status byte after a " + running_ended_by +
                            "; such an event ends running status (as in MIDI files), so the FM driver would stop "
                            "the song there.");
        if (e.status == midi::kMeta && e.meta_type == midi::meta::kEndOfTrack) {
            info.end_offset = std::size_t(e.data - bytes.data());
            break;
        }
        if (!midi::is_channel_status(e.status)) {
            running_ended_by = e.status == midi::kMeta ? "meta event" : "system-exclusive event";
            continue;
        }
        running_ended_by = nullptr;
        CmfEvent c{tick, e.status, e.data[0], e.size > 1 ? e.data[1] : std::uint8_t(0)};
        info.events.push_back(c);
        int kind = midi::kind_of(c.status), channel = midi::channel_of(c.status);
        if (kind == midi::kController && c.data1 == cmf::kMarkerController) {
            info.has_marker = true;
            if (c.data2 == 0 && !zero_marker++) first_zero_marker = tick;
        }
        if (kind == midi::kController && c.data1 == cmf::kRhythmModeController) voices.set_rhythm_mode(c.data2 != 0);
        if (kind == midi::kProgram && info.instrument_offset != 0 && c.data1 >= info.instrument_count)
            throw SongError(name + ": the program change at " + when(tick) + " on channel " +
                            std::to_string(channel + 1) + " selects instrument " + std::to_string(c.data1) +
                            ", but the song has " + std::to_string(info.instrument_count) + ".");
        if (kind == midi::kNoteOff || (kind == midi::kNoteOn && c.data2 == 0)) voices.note_off(channel, c.data1);
        if (kind == midi::kNoteOn && c.data2 != 0 && !voices.note_on(channel, c.data1) && !info.overflow)
            info.overflow = VoiceOverflow{tick, voices.sounding(), channel + 1, voices.rhythm_mode()};
    }
    info.end_tick = tick;
    info.most_voices = voices.most();
    if (info.overflow) {
        if (strict) throw SongError(name + ": " + overflow_place(*info.overflow, rate) + ".");
        info.warnings.push_back(name + ": " + overflow_place(*info.overflow, rate) +
                                ", so the FM driver ends the note that has sounded longest to play the new one, "
                                "there and wherever else more notes overlap (at most " +
                                std::to_string(info.most_voices) + " at once).");
    }
    if (zero_marker) info.restart_tick = first_zero_marker;
    if (zero_marker)
        info.warnings.push_back(
            name + ": " + (zero_marker == 1 ? "the marker" : std::to_string(zero_marker) + " markers") +
            " (controller 66h) of 0" + (zero_marker == 1 ? " at " : ", the first at ") + when(first_zero_marker) +
            ", read as the song's end through the driver's status byte, so the loader starts the "
            "song again there.");
}

}  // namespace

CmfInfo check_cmf(const Bytes& bytes, const std::string& name, bool strict) {
    CmfInfo info = read_header(bytes, name);
    read_music_block(bytes, info, strict, name);
    return info;
}

Bytes restore_running_status(const Bytes& bytes, std::size_t& repaired) {
    repaired = 0;
    if (bytes.size() < cmf::kHeaderBytes10 || std::memcmp(bytes.data(), cmf::kSignature, sizeof cmf::kSignature) != 0)
        return bytes;
    const std::size_t music = le16(bytes, cmf::kMusicBlock), size = bytes.size();
    // Where a status byte goes in, as offsets of the file as it is.
    std::vector<std::size_t> inserts;
    std::vector<std::uint8_t> statuses;
    std::size_t pos = music;
    std::uint8_t running = 0;
    bool ended = false;
    try {
        while (pos < size) {
            RawEvent e = next_event(bytes.data(), size, pos, running);
            if (e.running && ended) {
                inserts.push_back(std::size_t(e.data - bytes.data()));
                statuses.push_back(e.status);
            }
            if (e.status == midi::kMeta && e.meta_type == midi::meta::kEndOfTrack) break;
            ended = !midi::is_channel_status(e.status);
        }
    } catch (const FramingError&) {
        return bytes;
    }
    if (inserts.empty()) return bytes;

    Bytes out;
    out.reserve(size + inserts.size());
    std::size_t from = 0;
    for (std::size_t i = 0; i < inserts.size(); ++i) {
        out.insert(out.end(), bytes.begin() + std::ptrdiff_t(from), bytes.begin() + std::ptrdiff_t(inserts[i]));
        out.push_back(statuses[i]);
        from = inserts[i];
    }
    out.insert(out.end(), bytes.begin() + std::ptrdiff_t(from), bytes.end());
    // An offset past an insertion moves by the bytes put in before it.
    for (std::uint16_t field : {cmf::kInstrumentBlock, cmf::kTitle, cmf::kComposer, cmf::kRemarks}) {
        std::size_t at = le16(bytes, field);
        if (at <= music) continue;
        at += std::size_t(std::upper_bound(inserts.begin(), inserts.end(), at) - inserts.begin());
        out[field] = std::uint8_t(at);
        out[field + 1u] = std::uint8_t(at >> 8);
    }
    repaired = inserts.size();
    return out;
}

std::vector<NoteStart> note_starts(const CmfInfo& info) {
    std::vector<NoteStart> out;
    bool rhythm = false;
    for (const CmfEvent& e : info.events) {
        int kind = midi::kind_of(e.status), channel = midi::channel_of(e.status);
        if (kind == midi::kController && e.data1 == cmf::kRhythmModeController) rhythm = e.data2 != 0;
        if (kind == midi::kNoteOn && e.data2 != 0)
            out.push_back({e.tick, rhythm && channel >= kFirstRhythmChannel ? channel - kFirstRhythmChannel : -1});
    }
    return out;
}

}  // namespace song
