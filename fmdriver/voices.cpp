// voices.cpp - notes on the YM3812's voices.
//
// Nine two-operator voices, or six and the five rhythm instruments (bass
// drum on voice 6, snare and hi-hat on 7, tom-tom and cymbal on 8) in
// rhythm mode.  A note takes the voice that has been silent longest, or
// else the one that has sounded longest; the channel's instrument is loaded
// into the voice only when it holds another one.  A pitch is an F-number
// and a block: the F-numbers of one octave, interpolated between semitones
// for bends in 1/128 of a semitone.
//
// The chip needs time between writes: after an index write about 3.3 us,
// after a data write about 23 us.  Reads of its status port take about
// 1 us each on any ISA bus, so they measure that time whatever the
// processor's speed.
#include "fmdriver/driver.h"
#include "fmdriver/ym3812_write.h"

namespace fmdrv {

namespace {

using abi::kVoices;

// C to the next C at block 4 (C4 is MIDI note 60): f = F * 49716 / 2^16 Hz.
constexpr uint16_t kFnumber[13] = {345, 365, 387, 410, 435, 460, 488, 517, 547, 580, 615, 651, 690};

uint16_t fm_port() { return uint16_t(state.base_port + 8); }

// Status reads after each half of a register write.
constexpr uint8_t kReadsAfterIndex = 6;
constexpr uint8_t kReadsAfterData = 35;

void wait_reads(uint8_t count) {
    uint16_t p = fm_port();
    while (count--) platform::port_in8(p);
}

uint8_t melodic_voices() { return state.rhythm ? abi::kMelodicVoicesInRhythmMode : kVoices; }

// The instrument's 11 register bytes for a program: the song's when its
// table has it, read in place, else the built-in one.
const uint8_t* patch_for(uint8_t program) {
    static uint8_t copy[cmf::kInstrumentRegisters];
    if (program >= state.instrument_count) return builtin_instruments[(program >> 4) & 7];
    FarPtr p = state.instruments;
    p.offset = uint16_t(p.offset + uint16_t(program) * cmf::kInstrumentBytes);
    for (uint8_t i = 0; i < cmf::kInstrumentRegisters; ++i) {
        copy[i] = platform::far_read8(p);
        p.offset = uint16_t(p.offset + 1);
    }
    return copy;
}

// The carrier's level made quieter for a soft note (and the modulator's too
// when the voice adds its operators).
uint8_t scaled_level(uint8_t level, uint8_t velocity) {
    uint8_t tl = uint8_t((level & ym3812::kLevelMask) + ((127 - velocity) >> 3));
    if (tl > ym3812::kMostLevel) tl = ym3812::kMostLevel;
    return uint8_t((level & ym3812::kKeyScaleMask) | tl);
}

// One operator from half of a patch (0: modulator, 1: carrier), its level
// scaled for the velocity; only the level unless `whole`.  The patch holds
// a pair of bytes for each group, in a CMF instrument's order.
void set_operator(uint8_t op, const uint8_t* patch, uint8_t half, uint8_t velocity, bool whole) {
    static constexpr uint8_t kBase[5] = {ym3812::kCharacter, ym3812::kLevel, ym3812::kAttackDecay,
                                         ym3812::kSustainRelease, ym3812::kWaveform};
    for (uint8_t i = 0; i < 5; ++i) {
        if (i != 1 && !whole) continue;
        uint8_t value = patch[i * 2 + half];
        if (i == 1) value = scaled_level(value, velocity);
        fm_out(uint8_t(kBase[i] + op), value);
    }
}

// The F-number and block registers' values of a pitch, key bit clear.
uint16_t pitch(uint8_t note, int16_t bend) {
    int16_t p = int16_t(int16_t(note) * 128 + bend);
    if (p < 0) p = 0;
    uint8_t semitone = uint8_t(p >> 7), fraction = uint8_t(p & 127);
    uint8_t octave = uint8_t(semitone / 12), step = uint8_t(semitone % 12);
    uint16_t f = uint16_t(kFnumber[step] + (((kFnumber[step + 1] - kFnumber[step]) * fraction) >> 7));
    int8_t block = int8_t(octave - 1);
    if (block < 0) {
        f = uint16_t(f >> -block);
        block = 0;
    }
    while (block > ym3812::kMostBlock) {
        f = uint16_t(f << 1);
        --block;
    }
    if (f > ym3812::kMostFnumber) f = ym3812::kMostFnumber;
    return uint16_t((uint16_t(block) << 10) | f);
}

void write_pitch(uint8_t voice, uint16_t bf, bool key) {
    uint8_t b0 = uint8_t((key ? ym3812::kKeyOn : 0) | (bf >> 8));
    state.voices[voice].b0 = b0;
    fm_out(uint8_t(ym3812::kFnumberLow + voice), uint8_t(bf));
    fm_out(uint8_t(ym3812::kKeyBlock + voice), b0);
}

uint16_t age_of(const Voice& v) { return uint16_t(state.clock - v.age); }

// The drum a channel plays (abi::Drum), or -1 for a melodic one.
int8_t drum_of(uint8_t channel) {
    if (!state.rhythm || channel < abi::kFirstRhythmChannel) return -1;
    return int8_t(channel - abi::kFirstRhythmChannel);
}

void drum_on(int8_t drum, uint8_t channel, uint8_t note, uint8_t velocity) {
    // For each abi::Drum, the voice whose pitch it follows and the operator
    // it sounds on.
    using namespace ym3812;
    static constexpr uint8_t kVoice[abi::kDrums] = {kBassDrumVoice, kHiHatSnareVoice, kTomTomCymbalVoice,
                                                    kTomTomCymbalVoice, kHiHatSnareVoice};
    static constexpr uint8_t kOp[abi::kDrums] = {kBassDrumOperator, kSnareOperator, kTomTomOperator, kCymbalOperator,
                                                 kHiHatOperator};
    const uint8_t* patch = patch_for(state.channels[channel].program);
    if (drum == abi::kBassDrum) {
        set_operator(kBassDrumModulator, patch, 0, 127, true);
        fm_out(kFeedbackConnection + kBassDrumVoice, patch[10]);
    }
    // Single-operator drums take the patch's modulator half.
    set_operator(kOp[drum], patch, drum == abi::kBassDrum, velocity, true);
    write_pitch(kVoice[drum], pitch(note, state.channels[channel].bend), false);
    uint8_t bit = abi::drum_key(uint8_t(drum));
    state.rhythm_bits = uint8_t(state.rhythm_bits & ~bit);
    fm_out(kRhythm, state.rhythm_bits);
    state.rhythm_bits = uint8_t(state.rhythm_bits | bit);
    fm_out(kRhythm, state.rhythm_bits);
}

void drum_off(int8_t drum) {
    state.rhythm_bits = uint8_t(state.rhythm_bits & ~abi::drum_key(uint8_t(drum)));
    fm_out(ym3812::kRhythm, state.rhythm_bits);
}

// The key bit alone: the pitch stays as it was while the note dies away.
void key_off(uint8_t voice) {
    Voice& v = state.voices[voice];
    v.b0 = uint8_t(v.b0 & ~ym3812::kKeyOn);
    fm_out(uint8_t(ym3812::kKeyBlock + voice), v.b0);
    v.on = 0;
    v.age = state.clock++;
}

}  // namespace

void fm_out(uint8_t reg, uint8_t value) {
    ym3812::write_register(
        fm_port(), reg, value, [](uint8_t reads) { wait_reads(reads); }, kReadsAfterIndex, kReadsAfterData);
}

// Timer 1 runs out with timer 2 masked: only a YM3812 (or better) does that.
bool chip_present() {
    using namespace ym3812;
    uint16_t p = fm_port();
    fm_out(kTimerControl, kMaskTimer1 | kMaskTimer2);
    fm_out(kTimerControl, kTimerIrqReset);
    uint8_t before = platform::port_in8(p);
    fm_out(kTimer1, 0xFF);  // one step
    fm_out(kTimerControl, kMaskTimer2 | kStartTimer1);
    wait_reads(100);  // 80 us and more
    uint8_t after = platform::port_in8(p);
    fm_out(kTimerControl, kMaskTimer1 | kMaskTimer2);
    fm_out(kTimerControl, kTimerIrqReset);
    return (before & kStatusTimerBits) == 0 && (after & kStatusTimerBits) == (kStatusIrq | kStatusTimer1);
}

void init_chip() {
    fm_out(ym3812::kTest, ym3812::kWaveformSelectEnable);
    fm_out(ym3812::kCsmKeySplit, 0x00);
    state.rhythm = 0;
    state.rhythm_bits = 0;
    for (uint8_t v = 0; v < kVoices; ++v) {
        state.voices[v].on = 0;
        fm_out(uint8_t(ym3812::kFeedbackConnection + v), 0x00);
    }
    silence(true);
}

void forget_patches() {
    for (Voice& v : state.voices) v.patch = kNoPatch;
}

// Every note off, each at its own pitch so it dies away where it was; at
// once also cuts what is still dying away.
void silence(bool at_once) {
    for (uint8_t v = 0; v < kVoices; ++v) {
        if (state.voices[v].on) key_off(v);
        if (at_once) {
            fm_out(uint8_t(ym3812::kKeyBlock + v), 0x00);
            state.voices[v].patch = kNoPatch;
        }
    }
    if (at_once) {
        // Every operator at its quietest, its release the fastest.
        for (uint8_t op = 0; op < ym3812::kOperatorSlots; ++op) {
            if (!ym3812::is_operator(op)) continue;
            fm_out(uint8_t(ym3812::kLevel + op), ym3812::kMostLevel);
            fm_out(uint8_t(ym3812::kSustainRelease + op), 0xFF);
        }
    }
    state.rhythm_bits = uint8_t(state.rhythm_bits & ym3812::kRhythmOn);
    fm_out(ym3812::kRhythm, state.rhythm_bits);
}

void note_on(uint8_t channel, uint8_t note, uint8_t velocity) {
    int8_t drum = drum_of(channel);
    if (drum >= 0) return drum_on(drum, channel, note, velocity);

    // The same note struck again, else a silent voice, one that holds the
    // channel's instrument first (nothing to load), the one silent longest
    // next; else the one sounding longest.
    uint8_t count = melodic_voices(), pick = 0;
    uint16_t best = 0;
    for (uint8_t i = 0; i < count; ++i) {
        Voice& v = state.voices[i];
        uint16_t score = uint16_t(age_of(v) >> 2);
        if (!v.on)
            score |= v.patch == state.channels[channel].program ? 0xC000 : 0x8000;
        else if (v.channel == channel && v.note == note)
            score = 0xFFFF;
        if (score >= best) {
            best = score;
            pick = i;
        }
    }
    Voice& v = state.voices[pick];
    if (v.on) key_off(pick);  // stolen, or struck again

    Channel& c = state.channels[channel];
    const uint8_t* patch = patch_for(c.program);
    uint8_t op = ym3812::kModulatorOffset[pick];
    bool whole = v.patch != c.program;
    set_operator(op, patch, 0, (patch[10] & ym3812::kAdditive) ? velocity : 127, whole);
    set_operator(uint8_t(op + ym3812::kCarrierAfterModulator), patch, 1, velocity, whole);
    if (whole) fm_out(uint8_t(ym3812::kFeedbackConnection + pick), patch[10]);
    v.patch = c.program;
    v.channel = channel;
    v.note = note;
    v.on = 1;
    v.age = state.clock++;
    write_pitch(pick, pitch(note, c.bend), true);
}

void note_off(uint8_t channel, uint8_t note) {
    int8_t drum = drum_of(channel);
    if (drum >= 0) return drum_off(drum);
    uint8_t count = melodic_voices();
    for (uint8_t i = 0; i < count; ++i) {
        Voice& v = state.voices[i];
        if (v.on && v.channel == channel && v.note == note) key_off(i);
    }
}

void bend_channel(uint8_t channel, int16_t bend) {
    state.channels[channel].bend = bend;
    if (drum_of(channel) >= 0) return;
    uint8_t count = melodic_voices();
    for (uint8_t i = 0; i < count; ++i) {
        Voice& v = state.voices[i];
        if (v.on && v.channel == channel) write_pitch(i, pitch(v.note, bend), true);
    }
}

void set_rhythm(bool on) {
    if (on == bool(state.rhythm)) return;
    if (on) {
        for (uint8_t v = abi::kMelodicVoicesInRhythmMode; v < kVoices; ++v) {
            fm_out(uint8_t(ym3812::kKeyBlock + v), 0x00);
            state.voices[v].on = 0;
            state.voices[v].patch = kNoPatch;
        }
    }
    state.rhythm = on;
    state.rhythm_bits = on ? ym3812::kRhythmOn : 0;
    fm_out(ym3812::kRhythm, state.rhythm_bits);
}

}  // namespace fmdrv
