// midi.h - MIDI's event kinds, meta events and controllers, named once.
//
// A CMF music block is a MIDI track, so the driver reads these, the song
// tool reads and writes them and the tests look into songs with them.
// Only <stdint.h>, so the 16-bit build takes it as the host build does.
// The CMF controllers of its own (66h to 69h) are in cmf_layout.h.
#pragma once

#include <stdint.h>

namespace midi {

// A status byte: the event's kind in the high nibble, its channel (0-15)
// in the low one.  Data bytes have bit 7 clear.
constexpr uint8_t kStatusBit = 0x80;
constexpr uint8_t kDataMask = 0x7F;
constexpr uint8_t kKindMask = 0xF0;
constexpr uint8_t kChannelMask = 0x0F;

enum Kind : uint8_t {
    kNoteOff = 0x80,
    kNoteOn = 0x90,  // velocity 0 is a note off
    kKeyPressure = 0xA0,
    kController = 0xB0,
    kProgram = 0xC0,
    kChannelPressure = 0xD0,
    kPitchBend = 0xE0,  // 14 bits, low 7 first; 2000h is the middle
    kSystem = 0xF0,     // not a channel event
};

// Status bytes of the system events a MIDI file holds.
constexpr uint8_t kSysEx = 0xF0;
constexpr uint8_t kSysExContinued = 0xF7;
constexpr uint8_t kMeta = 0xFF;

constexpr uint8_t kind_of(uint8_t status) { return uint8_t(status & kKindMask); }
constexpr uint8_t status(Kind kind, int channel) { return uint8_t(kind | (channel & kChannelMask)); }
constexpr uint8_t channel_of(uint8_t status) { return uint8_t(status & kChannelMask); }
constexpr bool is_status(uint8_t byte) { return (byte & kStatusBit) != 0; }
constexpr bool is_channel_status(uint8_t byte) { return is_status(byte) && byte < kSystem; }
// Program changes and channel pressure have one data byte, the rest two.
constexpr uint8_t data_bytes(uint8_t status) {
    return kind_of(status) == kProgram || kind_of(status) == kChannelPressure ? 1 : 2;
}

// The type byte after FFh.
namespace meta {
constexpr uint8_t kSequenceNumber = 0x00;
constexpr uint8_t kText = 0x01;
constexpr uint8_t kCopyright = 0x02;
constexpr uint8_t kTrackName = 0x03;
constexpr uint8_t kInstrumentName = 0x04;
constexpr uint8_t kLyric = 0x05;
constexpr uint8_t kMarker = 0x06;
constexpr uint8_t kCuePoint = 0x07;
constexpr uint8_t kChannelPrefix = 0x20;
constexpr uint8_t kPort = 0x21;
constexpr uint8_t kEndOfTrack = 0x2F;
constexpr uint8_t kTempo = 0x51;  // 3 bytes: microseconds a quarter note
constexpr uint8_t kSmpteOffset = 0x54;
constexpr uint8_t kTimeSignature = 0x58;  // 4 bytes: numerator, log2 denominator, clocks, 32nds
constexpr uint8_t kKeySignature = 0x59;
constexpr uint8_t kSequencerSpecific = 0x7F;
}  // namespace meta

// Controller numbers (the first data byte of a kController event).
namespace controller {
constexpr uint8_t kBankSelect = 0;
constexpr uint8_t kModulation = 1;
constexpr uint8_t kDataEntry = 6;
constexpr uint8_t kVolume = 7;
constexpr uint8_t kPan = 10;
constexpr uint8_t kExpression = 11;
constexpr uint8_t kBankSelectLow = 32;
constexpr uint8_t kDataEntryLow = 38;
constexpr uint8_t kSustain = 64;  // 64 and above: down
constexpr uint8_t kDataIncrement = 96;
constexpr uint8_t kDataDecrement = 97;
constexpr uint8_t kNrpnLow = 98;
constexpr uint8_t kNrpnHigh = 99;
constexpr uint8_t kRpnLow = 100;
constexpr uint8_t kRpnHigh = 101;
constexpr uint8_t kAllSoundOff = 120;
constexpr uint8_t kResetControllers = 121;
constexpr uint8_t kAllNotesOff = 123;
constexpr uint8_t kOmniOff = 124;  // these four end every note too
constexpr uint8_t kOmniOn = 125;
constexpr uint8_t kMonoOn = 126;
constexpr uint8_t kPolyOn = 127;
// A switch such as the sustain pedal is on from this value up.
constexpr uint8_t kSwitchOn = 64;
}  // namespace controller

// Registered parameter numbers (RPN high, low).
constexpr uint16_t kRpnBendRange = 0x0000;
constexpr uint16_t kRpnNone = 0x3FFF;

constexpr uint8_t kChannels = 16;
constexpr uint8_t kDrumChannel = 9;  // channel 10 as people count
constexpr uint8_t kMiddleC = 60;
constexpr uint16_t kBendCentre = 0x2000;
// The largest delta time a variable-length number holds (four bytes).
constexpr uint32_t kMostDelta = 0x0FFFFFFF;

}  // namespace midi
