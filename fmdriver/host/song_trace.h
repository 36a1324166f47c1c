// song_trace.h - a song played by the host build of the FM driver in a bare
// simulated machine, tick after tick, and what the driver did with it.
//
// For tests and fuzz targets that hold the driver against what the song
// tool says of a song.  The song lies at offset 0 of a segment, as the
// loader places it, and starts as the loader starts it (the header's
// instrument block and count, then its music block); then the driver's
// timer tick runs until the song stops.  Ticks on which nothing is due only
// count down the driver's wait, so they are passed in one step: a pause of
// days costs nothing.
//
// Depends on the simulated machine, a Sound Blaster at 220h and the
// platform layer's session, which it holds while it lives: one at a time,
// and not beside another session.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace fmdrv::host {

struct SongTrace {
    // A note the driver started: a melodic voice keyed on, or a drum
    // (abi::Drum: bass drum, snare, tom-tom, cymbal, hi-hat) struck.
    struct Note {
        uint64_t tick;
        int drum;  // -1: melodic
        bool operator==(const Note&) const = default;
    };

    bool stopped = false;      // the driver stopped the song by itself
    uint64_t stop_tick = 0;    // the tick it stopped on (0: while it started)
    uint16_t stop_offset = 0;  // the song's byte the driver would read next
    std::vector<Note> notes;   // in the order the chip was told
};

class SongTracer {
public:
    SongTracer();
    ~SongTracer();
    SongTracer(const SongTracer&) = delete;
    SongTracer& operator=(const SongTracer&) = delete;

    // Plays a whole CMF file (at most 64 KiB; what follows it in the
    // segment is zeros) for at most `max_ticks` ticks.
    SongTrace play(const std::vector<uint8_t>& song, uint64_t max_ticks);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace fmdrv::host
