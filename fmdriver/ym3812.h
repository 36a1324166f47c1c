// ym3812.h - the YM3812 (OPL2) FM chip's registers, named once.
//
// For whoever writes to the chip or models it: the driver, the loader's
// card detection, the simulated card, the song tool's patches and the
// tests.  Only <stdint.h>, so the 16-bit build takes it as the host build
// does.  The chip is reached at two ports, an index (which reads back as
// the status) and a data port: base + 8 and base + 9 on a Sound Blaster.
#pragma once

#include <stdint.h>

namespace ym3812 {

// The status port's bits.
constexpr uint8_t kStatusIrq = 0x80;
constexpr uint8_t kStatusTimer1 = 0x40;
constexpr uint8_t kStatusTimer2 = 0x20;
constexpr uint8_t kStatusTimerBits = kStatusIrq | kStatusTimer1 | kStatusTimer2;

// Registers of the chip as a whole.
constexpr uint8_t kTest = 0x01;
constexpr uint8_t kWaveformSelectEnable = 0x20;  // in kTest: waveforms 1-3 on
constexpr uint8_t kTimer1 = 0x02;                // counts up in 80 us steps
constexpr uint8_t kTimer2 = 0x03;                // in 320 us steps
constexpr uint8_t kTimerControl = 0x04;
constexpr uint8_t kTimerIrqReset = 0x80;  // in kTimerControl: clears the flags
constexpr uint8_t kMaskTimer1 = 0x40;
constexpr uint8_t kMaskTimer2 = 0x20;
constexpr uint8_t kStartTimer2 = 0x02;
constexpr uint8_t kStartTimer1 = 0x01;
constexpr uint8_t kCsmKeySplit = 0x08;
constexpr uint8_t kRhythm = 0xBD;  // depths, rhythm mode and the five drums' keys
constexpr uint8_t kTremoloDepth = 0x80;
constexpr uint8_t kVibratoDepth = 0x40;
constexpr uint8_t kRhythmOn = 0x20;
constexpr uint8_t kBassDrumKey = 0x10;
constexpr uint8_t kSnareKey = 0x08;
constexpr uint8_t kTomTomKey = 0x04;
constexpr uint8_t kCymbalKey = 0x02;
constexpr uint8_t kHiHatKey = 0x01;
constexpr uint8_t kDrumKeys = 0x1F;  // all five

// Operator registers: the group's base plus the operator's offset.
constexpr uint8_t kCharacter = 0x20;  // tremolo, vibrato, sustain, key scaling, multiple
constexpr uint8_t kLevel = 0x40;      // key scale level (bits 6-7), attenuation (0-5)
constexpr uint8_t kAttackDecay = 0x60;
constexpr uint8_t kSustainRelease = 0x80;
constexpr uint8_t kWaveform = 0xE0;  // 0-3
constexpr uint8_t kLevelMask = 0x3F;
constexpr uint8_t kKeyScaleMask = 0xC0;
constexpr uint8_t kMostLevel = 0x3F;  // the quietest
constexpr uint8_t kMostWaveform = 3;
// Operator offsets run from 00h to 15h, three voices' worth in each eight:
// 06h, 07h, 0Eh and 0Fh are no operator's.
constexpr uint8_t kOperatorSlots = 0x16;
constexpr bool is_operator(uint8_t offset) { return offset < kOperatorSlots && (offset & 7) < 6; }
// The voice an operator belongs to.
constexpr uint8_t voice_of_operator(uint8_t offset) { return uint8_t(3 * (offset >> 3) + (offset & 7) % 3); }

// Voice registers: the group's base plus the voice (0-8).
constexpr uint8_t kFnumberLow = 0xA0;
constexpr uint8_t kKeyBlock = 0xB0;  // key on, block (bits 2-4), F-number bits 8-9
constexpr uint8_t kKeyOn = 0x20;
constexpr uint8_t kBlockFnumberMask = 0x1F;    // in kKeyBlock: all but the key
constexpr uint8_t kFeedbackConnection = 0xC0;  // feedback (bits 1-3), connection (bit 0)
constexpr uint8_t kFeedbackConnectionMask = 0x0F;
constexpr uint8_t kAdditive = 0x01;  // in kFeedbackConnection: both operators sound
constexpr uint16_t kMostFnumber = 0x3FF;
constexpr uint8_t kMostBlock = 7;

constexpr uint8_t kVoices = 9;
// A voice's two operators: the modulator at this offset, the carrier 3 on.
constexpr uint8_t kModulatorOffset[kVoices] = {0x00, 0x01, 0x02, 0x08, 0x09, 0x0A, 0x10, 0x11, 0x12};
constexpr uint8_t kCarrierAfterModulator = 3;

// In rhythm mode voices 6 to 8 play the drums: the bass drum on voice 6
// (both operators), the hi-hat (modulator) and snare (carrier) on 7, the
// tom-tom (modulator) and cymbal (carrier) on 8.
constexpr uint8_t kMelodicVoicesInRhythmMode = 6;
constexpr uint8_t kBassDrumVoice = 6;
constexpr uint8_t kHiHatSnareVoice = 7;
constexpr uint8_t kTomTomCymbalVoice = 8;
constexpr uint8_t kBassDrumModulator = kModulatorOffset[kBassDrumVoice];
constexpr uint8_t kBassDrumOperator = kBassDrumModulator + kCarrierAfterModulator;  // the carrier
constexpr uint8_t kHiHatOperator = kModulatorOffset[kHiHatSnareVoice];
constexpr uint8_t kSnareOperator = kHiHatOperator + kCarrierAfterModulator;
constexpr uint8_t kTomTomOperator = kModulatorOffset[kTomTomCymbalVoice];
constexpr uint8_t kCymbalOperator = kTomTomOperator + kCarrierAfterModulator;

// The chip's master clock over 72: F-number f at block b sounds at
// f * kSampleRate / 2^(20 - b) Hz.
constexpr uint32_t kSampleRate = 49716;

}  // namespace ym3812
