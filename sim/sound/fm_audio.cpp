// fm_audio.cpp - rendering the chip's writes in time.
#include "sim/sound/fm_audio.h"

#include <algorithm>
#include <array>

extern "C" {
#include <adplug/fmopl.h>
}

#include "common/wav_file.h"
#include "fmdriver/ym3812.h"

namespace sim {

namespace {

constexpr int kChipClock = 3579545;  // Hz: 49,716 samples a second on the chip
// Voices 0 and 1, 2 and 3, 4 and 5: a voice peaks at 8192 of the
// emulator's level, 16384 when both its operators sound, so two stay inside
// its 16-bit limit.  Voices 6 to 8 together: the chip makes its rhythm
// instruments from them as one.
constexpr int kEmulators = 4;

// The emulator of the voice a register belongs to, or -1 for a register of
// the whole chip.
int emulator_of(uint8_t reg) {
    using namespace ym3812;
    int voice = -1;
    if ((reg >= kCharacter && reg < kFnumberLow) || reg >= kWaveform) {
        // Each group of operator registers is 20h long.
        uint8_t op = uint8_t(reg & 0x1F);
        if (is_operator(op)) voice = voice_of_operator(op);
    } else {
        auto in_group = [reg](uint8_t base) { return reg >= base && reg < base + kVoices; };
        if (in_group(kFnumberLow) || in_group(kKeyBlock) || in_group(kFeedbackConnection)) voice = reg & 0x0F;
    }
    return voice < 0 ? -1 : std::min(voice / 2, kEmulators - 1);
}

}  // namespace

struct FmAudio::Emulators {
    Emulators() {
        for (FM_OPL*& o : opl) {
            o = OPLCreate(OPL_TYPE_YM3812, kChipClock, int(kSampleRate));
            OPLResetChip(o);
        }
    }
    ~Emulators() {
        for (FM_OPL* o : opl) OPLDestroy(o);
    }

    void write_to(int emulator, uint8_t reg, uint8_t value) {
        OPLWrite(opl[size_t(emulator)], 0, reg);
        OPLWrite(opl[size_t(emulator)], 1, value);
    }

    void write(uint8_t reg, uint8_t value) {
        int e = emulator_of(reg);
        if (e >= 0) return write_to(e, reg, value);
        for (int i = 0; i < kEmulators; ++i) {
            // Rhythm mode and its instruments are the last emulator's; the
            // others take only the depths of tremolo and vibrato.
            if (reg == ym3812::kRhythm && i != kEmulators - 1) {
                write_to(i, reg, uint8_t(value & (ym3812::kTremoloDepth | ym3812::kVibratoDepth)));
            } else {
                write_to(i, reg, value);
            }
        }
    }

    void render(int16_t* out, size_t count) {
        while (count) {
            size_t n = std::min(count, part.size());
            std::fill_n(sum.begin(), n, 0);
            for (FM_OPL* o : opl) {
                YM3812UpdateOne(o, part.data(), int(n));
                for (size_t i = 0; i < n; ++i) sum[i] += part[i];
            }
            // At the chip's level, within what its 16-bit output holds.
            for (size_t i = 0; i < n; ++i) out[i] = int16_t(std::clamp(sum[i] / 2, -32768, 32767));
            out += n;
            count -= n;
        }
    }

    std::array<FM_OPL*, kEmulators> opl{};
    std::array<int16_t, 1024> part{};
    std::array<int32_t, 1024> sum{};
};

FmAudio::FmAudio(const Clock& clock, Ym3812& chip) : clock_(clock), emulators_(std::make_unique<Emulators>()) {
    // What the chip already holds (a card set up before we listened).
    for (unsigned r = 0x01; r < 0x100; ++r)
        if (chip.reg(uint8_t(r))) emulators_->write(uint8_t(r), chip.reg(uint8_t(r)));
    chip.add_listener([this](uint8_t reg, uint8_t value) {
        render_to(clock_.now());
        emulators_->write(reg, value);
    });
}

FmAudio::~FmAudio() = default;

void FmAudio::render_to(Nanoseconds t) {
    size_t want = size_t((WideCount)t * kSampleRate / kSecond);
    if (want <= samples_.size()) return;
    size_t have = samples_.size();
    samples_.resize(want);
    emulators_->render(samples_.data() + have, want - have);
}

const std::vector<int16_t>& FmAudio::samples() {
    render_to(clock_.now());
    return samples_;
}

void FmAudio::write_wav(const std::string& path) { wav::write_file(path, samples(), kSampleRate); }

}  // namespace sim
