// driver.h - our FM music driver: its functions, its state, its parts.
//
// The driver plays a Creative Music File's music block on the YM3812 from
// the PC timer's interrupt and reports through a status byte whether a song
// is still playing.  A program reaches it by a far call to offset 0 of the
// segment the image was copied to, with the function number in BX and its
// arguments in AX, CX and DX (driver_call below).  The driver is a program
// of its own: it shares no code or data with whoever loads it, and reaches
// the machine only through the platform layer and its target file
// (driver_target.h: where its handlers are, which segment it runs in).
//
// Parts: driver.cpp (the functions, the interrupt hooks, the timer rate),
// song_reader.cpp (the music block's events), voices.cpp (notes on the
// chip's voices, pitches, instruments, rhythm mode), instruments.cpp (the
// built-in set).
#pragma once

#include <stdint.h>

#include "driver_target.h"
#include "fmdriver/abi.h"
#include "fmdriver/cmf_layout.h"
#include "fmdriver/midi.h"
#include "fmdriver/ym3812.h"
#include "platform/platform.h"

namespace fmdrv {

constexpr uint8_t kNoPatch = 0xFF;

struct Voice {
    uint8_t channel;  // MIDI channel of its note
    uint8_t note;
    uint8_t on;
    uint8_t patch;  // program loaded into it, kNoPatch: none known
    uint8_t b0;     // its key, block and F-number high bits as last written
    uint16_t age;   // when its note last started or stopped
};

struct Channel {
    uint8_t program;
    int16_t bend;  // in 1/128 of a semitone
};

struct State {
    uint8_t in_call;  // set by the call's entry, read by the timer's
    uint8_t hooked;
    uint16_t base_port;
    FarPtr status;           // segment 0: the driver's own byte
    uint16_t divisor;        // the timer's divisor for the song's clock, 0: 65536
    uint32_t since_chain;    // timer input ticks since the previous INT 8 last ran
    uint16_t pending_ticks;  // ticks that came while a call was running

    uint8_t playing;
    uint8_t running_status;
    uint8_t rhythm;
    uint8_t rhythm_bits;  // ym3812::kRhythm as last written
    FarPtr music;         // the next byte of the music block
    uint32_t wait;        // ticks until the next event
    FarPtr instruments;
    uint8_t instrument_count;  // 0: the built-in set
    uint16_t clock;            // counts note starts and stops, for the voices' ages
    Channel channels[abi::kChannels];
    Voice voices[abi::kVoices];
};

extern State state;
// The entry's assembly tests state.in_call as the record's first byte.
static_assert(offsetof(State, in_call) == 0);
// The vectors of INT 8 and INT 9 found when the driver hooked them (the
// handlers pass their interrupts on through them).
extern "C" FarPtr driver_old_vectors[2];

// The far call's work, on the driver's own stack with interrupts enabled:
// returns AX in the low word and, for function 1, DX in the high word.
extern "C" DRIVER_ENTRY uint32_t driver_call(int16_t function, uint16_t ax, uint16_t cx, uint16_t dx);
// One timer interrupt: plays a song tick; returns non-zero when the
// interrupt must go on to the previous INT 8 (which ends it), having ended it
// at the interrupt controller otherwise.
extern "C" DRIVER_ENTRY uint16_t driver_timer_tick();

// The state of a freshly loaded image.
void reset_state();

// driver.cpp
void write_status(uint8_t value);
void stop_song();

// song_reader.cpp
void start_reading(FarPtr music);
void play_tick();

// voices.cpp
void fm_out(uint8_t reg, uint8_t value);
bool chip_present();
void init_chip();
void silence(bool at_once);
void note_on(uint8_t channel, uint8_t note, uint8_t velocity);
void note_off(uint8_t channel, uint8_t note);
void bend_channel(uint8_t channel, int16_t bend);
void set_rhythm(bool on);
void forget_patches();

// instruments.cpp: 8 instruments of a record's 11 register bytes, one for
// each 16 General MIDI programs.
extern const uint8_t builtin_instruments[8][cmf::kInstrumentRegisters];

}  // namespace fmdrv
