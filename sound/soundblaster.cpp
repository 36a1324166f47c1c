// soundblaster.cpp - the port scan, the DSP's reset and identification,
// and the FM chip's timer test.
#include "sound/soundblaster.h"

#include "fmdriver/ym3812.h"
#include "fmdriver/ym3812_write.h"

SoundState sound_state PROGRAM_DATA = {0, 100, 600, 0x220, {0, 0}, {0, 0}};

namespace {

constexpr uint16_t kDspReset = 0x06;
constexpr uint16_t kFmIndexStatus = 0x08;  // and its data port after it
constexpr uint16_t kDspReadData = 0x0A;
constexpr uint16_t kDspWrite = 0x0C;
constexpr uint16_t kDspReadStatus = 0x0E;

constexpr uint16_t kStatusReads = 512;
constexpr uint16_t kResetAttempts = 32;
constexpr uint16_t kFmStatusReads = 64;

constexpr uint8_t kDspIdentify = 0xE0;
constexpr uint8_t kIdentifyProbe = 0xC6;

uint16_t port(uint16_t offset) { return uint16_t(sound_state.sb_base_port + offset); }

// Reads the card's port at `offset` up to `reads` times until the bits of
// `mask` read as `want`: every wait on the card is a count of reads.
bool wait_for(uint16_t offset, uint8_t mask, uint8_t want, uint16_t reads) {
    uint16_t p = port(offset);
    while (reads--)
        if ((platform::port_in8(p) & mask) == want) return true;
    return false;
}

bool dsp_read(uint8_t& byte) {
    if (!wait_for(kDspReadStatus, 0x80, 0x80, kStatusReads)) return false;
    byte = platform::port_in8(port(kDspReadData));
    return true;
}

bool dsp_write(uint8_t byte) {
    if (!wait_for(kDspWrite, 0x80, 0x00, kStatusReads)) return false;
    platform::port_out8(port(kDspWrite), byte);
    return true;
}

bool reset_dsp() {
    platform::port_out8(port(kDspReset), 0x01);
    platform::busy_wait(256);
    platform::port_out8(port(kDspReset), 0x00);
    for (uint16_t attempt = 0; attempt < kResetAttempts; ++attempt) {
        uint8_t byte;
        if (dsp_read(byte) && byte == 0xAA) return true;
    }
    return false;
}

bool fm_wait_status(uint8_t expected) {
    return wait_for(kFmIndexStatus, ym3812::kStatusTimerBits, uint8_t(expected & ym3812::kStatusTimerBits),
                    kFmStatusReads);
}

void fm_write(uint8_t reg, uint8_t value) {
    ym3812::write_register<const uint16_t&>(
        port(kFmIndexStatus), reg, value, [](uint16_t passes) { platform::busy_wait(passes); },
        sound_state.fm_index_delay, sound_state.fm_data_delay);
}

// Register writes of the FM chip's timer test, as index and value.
constexpr uint8_t kMaskAndReset[] = {ym3812::kTest,         0x00,
                                     ym3812::kTimerControl, ym3812::kMaskTimer1 | ym3812::kMaskTimer2,
                                     ym3812::kTimerControl, ym3812::kTimerIrqReset};
constexpr uint8_t kRunTimer1[] = {ym3812::kTimer1, 0xFF, ym3812::kTimerControl,
                                  ym3812::kMaskTimer2 | ym3812::kStartTimer1};

void fm_writes(const uint8_t* pairs, uint16_t count) {
    for (uint16_t i = 0; i < count; i += 2) fm_write(pairs[i], pairs[i + 1]);
}

// One base port: 4 when the DSP answers, 2 when the FM chip does.
uint16_t probe_card_at() {
    uint16_t found = 0;
    uint8_t answer;
    if (reset_dsp() && dsp_write(kDspIdentify) && dsp_write(kIdentifyProbe) && dsp_read(answer) &&
        answer == uint8_t(~kIdentifyProbe))
        found = kSoundDsp;

    // Timer 1 must run out with timer 2 masked: only an FM chip does that.
    fm_writes(kMaskAndReset, sizeof kMaskAndReset);
    if (!fm_wait_status(0)) return found;
    fm_writes(kRunTimer1, sizeof kRunTimer1);
    if (!fm_wait_status(ym3812::kStatusIrq | ym3812::kStatusTimer1)) return found;
    // Both timers masked again and the flags cleared: the last two writes
    // of the first sequence.
    fm_writes(kMaskAndReset + 2, sizeof kMaskAndReset - 2);
    return uint16_t(found | kSoundFm);
}

}  // namespace

uint16_t detect_sound_card() {
    static const uint16_t kPorts[] = {0x220, 0x230, 0x240, 0x250, 0x260};
    for (uint16_t base : kPorts) {
        sound_state.sb_base_port = base;
        uint16_t found = probe_card_at();
        if (found) return found;
    }
    sound_state.sb_base_port = 0x210;
    return probe_card_at();
}
