// event_walk.h - the framing of MIDI events, as Standard MIDI Files and
// CMF music blocks both store them: a delta time, then a channel message
// (with running status), a system exclusive message or a meta event.
//
// This only finds where each event starts and ends and refuses bytes that
// cannot be events; what the events mean is read elsewhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "tools/song/song_types.h"

namespace song {

struct RawEvent {
    std::size_t offset = 0;  // of the delta time
    std::uint32_t delta = 0;
    std::uint8_t status = 0;             // in effect, running status resolved
    bool running = false;                // the status byte was left out
    std::uint8_t meta_type = 0;          // for FFh
    const std::uint8_t* data = nullptr;  // channel data bytes, or a meta or sysex payload
    std::size_t size = 0;
};

// Where in the bytes an event cannot be read, and why, as a phrase to
// follow "has" or "is" in a sentence the caller makes.
struct FramingError {
    std::size_t offset;
    std::string what;
};

// Reads the event at `pos` of bytes[0, end) and moves `pos` past it.  `running`
// holds the running status: channel messages set it; sysex and meta events
// leave it as it was, as most files expect.  Throws FramingError.
RawEvent next_event(const std::uint8_t* bytes, std::size_t end, std::size_t& pos, std::uint8_t& running);

// A variable-length quantity as MIDI writes one (at most 0FFFFFFFh).
void put_vlq(Bytes& out, std::uint32_t value);

}  // namespace song
