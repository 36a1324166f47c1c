// song_types.h - what the song tools share: byte buffers, the error type and
// the CMF figures the loader depends on.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace song {

using Bytes = std::vector<std::uint8_t>;

// Every error of the song tools: one whole sentence that starts with the
// file it is about.  The program name is added by main().
class SongError : public std::runtime_error {
public:
    explicit SongError(const std::string& message) : std::runtime_error(message) {}
};

// One FM instrument as CMF stores it: the registers 20h, 23h, 40h, 43h, 60h,
// 63h, 80h, 83h, E0h, E3h, C0h (modulator before carrier), then five spare
// bytes.
using Patch = std::array<std::uint8_t, 16>;
constexpr int kPatchRegisters = 11;

// The song plays from one 64 KiB segment, from offset 0.
constexpr std::size_t kMaxSongBytes = 65536;

// Our songs run at 96 clock ticks per second.
constexpr int kTicksPerSecond = 96;

// The timer divisor 1193180 / rate must fit in 16 bits.
constexpr int kLowestClockRate = 19;

// The YM3812's voices: nine melodic, or six and five rhythm instruments.
constexpr int kMelodicVoices = 9;
constexpr int kRhythmModeMelodicVoices = 6;

}  // namespace song
