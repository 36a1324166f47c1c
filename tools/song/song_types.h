// song_types.h - what the song tools share: byte buffers, the error type and
// the CMF figures the loader depends on.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "fmdriver/abi.h"
#include "fmdriver/cmf_layout.h"

namespace song {

using Bytes = std::vector<std::uint8_t>;

// Every error of the song tools: one whole sentence that starts with the
// file it is about.  The program name is added by main().
class SongError : public std::runtime_error {
public:
    explicit SongError(const std::string& message) : std::runtime_error(message) {}
};

// One FM instrument as CMF stores it (cmf_layout.h): 11 register bytes, then
// five spare ones.
using Patch = std::array<std::uint8_t, cmf::kInstrumentBytes>;
constexpr int kPatchRegisters = cmf::kInstrumentRegisters;
// Where each register's byte lies in a patch: the modulator's, then the
// carrier's, of each operator register, then the voice's C0h.
enum PatchByte : std::size_t {
    kModulatorCharacter,  // 20h
    kCarrierCharacter,
    kModulatorLevel,  // 40h
    kCarrierLevel,
    kModulatorAttackDecay,  // 60h
    kCarrierAttackDecay,
    kModulatorSustainRelease,  // 80h
    kCarrierSustainRelease,
    kModulatorWaveform,  // E0h
    kCarrierWaveform,
    kFeedbackConnection,  // C0h
};

// The song plays from one 64 KiB segment, from offset 0.
constexpr std::size_t kMaxSongBytes = 65536;

// Our songs run at 96 clock ticks per second.
constexpr int kTicksPerSecond = 96;

// The timer divisor 1193180 / rate must fit in 16 bits.
constexpr int kLowestClockRate = 19;

// The voices a song plays on, as the FM driver has them (abi.h): nine
// melodic, or six and five rhythm instruments on MIDI channels 12 to 16.
constexpr int kMelodicVoices = fmdrv::abi::kVoices;
constexpr int kRhythmModeMelodicVoices = fmdrv::abi::kMelodicVoicesInRhythmMode;
constexpr int kFirstRhythmChannel = fmdrv::abi::kFirstRhythmChannel;  // counted from 0

}  // namespace song
