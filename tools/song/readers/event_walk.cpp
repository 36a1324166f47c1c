// event_walk.cpp - finding where MIDI events start and end.
#include "tools/song/readers/event_walk.h"

#include <cstdio>

#include "fmdriver/midi.h"

namespace song {
namespace {

constexpr const char* kCutOff = "ends in the middle of an event";

// Each byte of a variable-length number holds seven of its bits, the
// highest first; every byte but the last has its top bit set.
constexpr std::uint8_t kMoreBytes = 0x80;

std::string hex_byte(std::uint8_t b) {
    char s[8];
    std::snprintf(s, sizeof s, "%02Xh", b);
    return s;
}

std::uint32_t read_vlq(const std::uint8_t* bytes, std::size_t end, std::size_t& pos, std::size_t event_start) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        if (pos >= end) throw FramingError{event_start, kCutOff};
        std::uint8_t b = bytes[pos++];
        value = value << 7 | (b & midi::kDataMask);
        if (!(b & kMoreBytes)) return value;
    }
    throw FramingError{event_start, "has a variable-length number longer than four bytes"};
}

}  // namespace

RawEvent next_event(const std::uint8_t* bytes, std::size_t end, std::size_t& pos, std::uint8_t& running) {
    RawEvent e;
    e.offset = pos;
    e.delta = read_vlq(bytes, end, pos, e.offset);
    if (pos >= end) throw FramingError{e.offset, kCutOff};

    std::uint8_t first = bytes[pos];
    if (midi::is_status(first)) {
        e.status = first;
        ++pos;
    } else {
        if (!running)
            throw FramingError{e.offset, "has a data byte (" + hex_byte(first) +
                                             ") where an event should start, with no running status to continue"};
        e.status = running;
        e.running = true;
    }

    if (midi::is_channel_status(e.status)) {
        running = e.status;
        int n = midi::data_bytes(e.status);
        e.data = bytes + pos;
        e.size = std::size_t(n);
        for (int i = 0; i < n; ++i, ++pos) {
            if (pos >= end) throw FramingError{e.offset, kCutOff};
            if (midi::is_status(bytes[pos]))
                throw FramingError{e.offset, "has a " + hex_byte(midi::kind_of(e.status)) +
                                                 " message cut short by the status byte " + hex_byte(bytes[pos])};
        }
        return e;
    }

    if (e.status == midi::kMeta) {
        if (pos >= end) throw FramingError{e.offset, kCutOff};
        e.meta_type = bytes[pos++];
        if (midi::is_status(e.meta_type))
            throw FramingError{e.offset, "has a meta event of type " + hex_byte(e.meta_type) + ", which is not one"};
    } else if (e.status != midi::kSysEx && e.status != midi::kSysExContinued) {
        throw FramingError{e.offset,
                           "has a system message (" + hex_byte(e.status) + "), which does not belong in a song"};
    }
    std::uint32_t length = read_vlq(bytes, end, pos, e.offset);
    if (length > end - pos) throw FramingError{e.offset, kCutOff};
    e.data = bytes + pos;
    e.size = length;
    pos += length;
    return e;
}

void put_vlq(Bytes& out, std::uint32_t value) {
    std::uint8_t groups[4];
    int n = 0;
    do {
        groups[n++] = std::uint8_t(value & midi::kDataMask);
        value >>= 7;
    } while (value && n < 4);
    while (n > 1) out.push_back(std::uint8_t(groups[--n] | kMoreBytes));
    out.push_back(groups[0]);
}

}  // namespace song
