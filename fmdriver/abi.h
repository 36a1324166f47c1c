// abi.h - how a program calls our FM music driver, and what the image is.
//
// The one home of the driver's calling convention: the function numbers
// (BX), the results (AX), the image's header and its size, and the voices
// and channels a song plays on.  The driver (both builds), the loader's
// wrappers, the host runner, the asset check, the song tool and the tests
// take them from here; the entry's assembly and the linker script take the
// few they need as macros, and CMake reads the image size from this file.
// Freestanding: it builds for the 16-bit DOS target too.
#pragma once

// The image is padded to exactly this many bytes (CMake reads this line).
#define FMDRV_IMAGE_BYTES 5300

// A call made while another call into the driver runs.
#define FMDRV_RESULT_BUSY 0xFFF8

// Bytes 3 to 7 of the image, followed by a 0.
#define FMDRV_SIGNATURE "FMDRV"

#ifndef __ASSEMBLER__

#include <stddef.h>
#include <stdint.h>

#include "fmdriver/midi.h"
#include "fmdriver/ym3812.h"

namespace fmdrv::abi {

// BX of a far call to offset 0 of the image; arguments in AX, CX and DX.
enum class Function : int16_t {
    set_base_port = -3,      // AX = the card's base port
    shutdown = -2,           // stops, gives back INT 8 and INT 9
    start = -1,              // 1: chip found, INT 8 and INT 9 hooked; 0: not
    set_status_address = 1,  // DX:AX = the status byte; DX:AX = the one before
    set_instruments = 2,     // DX:AX = the table, CL = the count
    set_clock = 4,           // AX = the timer divisor
    play = 6,                // DX:AX = the music block
    stop = 7,
    reset = 8,  // stop, built-in instruments, default clock
};

// AX after a call, beside the function's own result.
enum Result : uint16_t {
    kOk = 0,
    kBusy = FMDRV_RESULT_BUSY,
    kAlreadyPlaying = 0xFFFE,  // play while a song plays or is paused
    kNotPlaying = 0xFFFD,      // stop with no song
    kNoSuchFunction = 0xFFFF,
};

// The status byte (function 1) holds kStatusPlaying while a song plays,
// a marker's value (cmf::kMarkerController) once one is reached, and
// kStatusStopped when no song plays.
constexpr uint8_t kStatusStopped = 0;
constexpr uint8_t kStatusPlaying = 0xFF;

// What a song plays on: the chip's nine voices, or six of them and the
// five drums of rhythm mode, which MIDI channels 12 to 16 play, one each
// in Drum's order; the other channels take the melodic voices.
constexpr uint8_t kVoices = ym3812::kVoices;
constexpr uint8_t kMelodicVoicesInRhythmMode = ym3812::kMelodicVoicesInRhythmMode;
constexpr uint8_t kChannels = midi::kChannels;
constexpr uint8_t kFirstRhythmChannel = 11;  // MIDI channel 12, counted from 0
enum Drum : uint8_t { kBassDrum, kSnare, kTomTom, kCymbal, kHiHat, kDrums };
// A drum's key in the chip's rhythm register: the bass drum's is the
// highest bit, the others follow in Drum's order.
constexpr uint8_t drum_key(uint8_t drum) { return uint8_t(ym3812::kBassDrumKey >> drum); }
static_assert(drum_key(kHiHat) == ym3812::kHiHatKey && drum_key(kCymbal) == ym3812::kCymbalKey);

// The image's first bytes.
struct [[gnu::packed]] ImageHeader {
    uint8_t jump;  // E9h: a near jump to the dispatcher
    uint16_t jump_offset;
    char signature[5];  // "FMDRV"
    uint8_t zero;
    uint16_t port;       // the base port it starts with
    uint16_t version;    // BCD, major in the high byte
    uint8_t own_status;  // the status byte it writes before one is registered
};

constexpr uint8_t kNearJump = 0xE9;
constexpr char kSignature[6] = FMDRV_SIGNATURE;
constexpr uint16_t kImageBytes = FMDRV_IMAGE_BYTES;
// The image only works from offset 0 of a segment: a DOS block of its own.
constexpr uint16_t kImageParagraphs = (kImageBytes + 15) / 16;

static_assert(offsetof(ImageHeader, signature) == 3);
static_assert(offsetof(ImageHeader, zero) == 8);
static_assert(offsetof(ImageHeader, port) == 9);
static_assert(offsetof(ImageHeader, version) == 11);
static_assert(offsetof(ImageHeader, own_status) == 13);
static_assert(sizeof(ImageHeader) == 14);
static_assert(sizeof(ImageHeader) <= kImageBytes);

}  // namespace fmdrv::abi

#endif
