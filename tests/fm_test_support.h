// fm_test_support.h - a simulated PC with a Sound Blaster, the loader's
// copy of the FM driver, music blocks placed in memory and what the chip
// was told.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <vector>

#include "tests/loader_pc.h"
#include "fmdriver/abi.h"
#include "fmdriver/midi.h"
#include "fmdriver/ym3812.h"
#include "platform/platform.h"
#include "sound/fmdriver.h"
#include "sound/soundblaster.h"

// Function numbers in test messages.
namespace fmdrv::abi {
inline void PrintTo(Function f, std::ostream* o) { *o << "function " << int(f); }
}  // namespace fmdrv::abi

// One register write the FM chip took.
struct ChipWrite {
    sim::Nanoseconds time;
    uint8_t reg, value;
};

// Key-ons in the chip's register writes (a voice's key register going from
// key off to key on), as voice and pitch.
struct KeyOn {
    sim::Nanoseconds time;
    uint8_t voice;
    uint16_t block_fnum;  // block in bits 10-12
};

inline std::vector<KeyOn> key_ons(const std::vector<ChipWrite>& writes) {
    std::vector<KeyOn> out;
    using namespace ym3812;
    uint8_t b0[kVoices] = {}, a0[kVoices] = {};
    for (auto& w : writes) {
        if (w.reg >= kFnumberLow && w.reg < kFnumberLow + kVoices) a0[w.reg - kFnumberLow] = w.value;
        if (w.reg < kKeyBlock || w.reg >= kKeyBlock + kVoices) continue;
        uint8_t v = uint8_t(w.reg - kKeyBlock);
        if ((w.value & kKeyOn) && !(b0[v] & kKeyOn))
            out.push_back({w.time, v, uint16_t(((w.value & kBlockFnumberMask) << 8) | a0[v])});
        b0[v] = w.value;
    }
    return out;
}

struct DriverPc : LoaderPc {
    explicit DriverPc(const sim::SoundConfig& card = card_at(0x220)) : LoaderPc("vesa", card) {
        if (auto* fm = pc.sound_blaster ? pc.sound_blaster->fm() : nullptr)
            fm->add_listener([this](uint8_t r, uint8_t v) { writes.push_back({machine().clock.now(), r, v}); });
        if (card.base) sound_state.sb_base_port = *card.base;
        sound_state.fm_driver_entry = load_fm_driver();
    }

    sim::Ym3812& chip() { return *pc.sound_blaster->fm(); }

    // A raw far call into the driver.
    platform::Regs call(fmdrv::abi::Function function, uint16_t ax = 0, uint16_t cx = 0, uint16_t dx = 0) {
        platform::Regs r{};
        r.bx = uint16_t(function);
        r.ax = ax;
        r.cx = cx;
        r.dx = dx;
        platform::far_call(sound_state.fm_driver_entry, r);
        return r;
    }

    // The bytes in a DOS block of their own.
    FarPtr place(const std::vector<uint8_t>& bytes) {
        platform::Regs r{};
        r.ax = 0x4800;
        r.bx = uint16_t((bytes.size() + 15) / 16 + 1);
        platform::interrupt<0x21>(r);
        EXPECT_FALSE(r.carry());
        for (size_t i = 0; i < bytes.size(); ++i) machine().memory.write8(uint32_t(r.ax) * 16 + uint32_t(i), bytes[i]);
        return far_ptr(r.ax, 0);
    }

    // Lets simulated time pass with interrupts on, as the wait loop does.
    void wait(sim::Nanoseconds t) {
        sim::Nanoseconds end = machine().clock.now() + t;
        while (machine().clock.now() < end) platform::port_in8(0x61);
    }

    std::vector<KeyOn> key_ons() const { return ::key_ons(writes); }

    std::vector<ChipWrite> writes;
};

// Block and F-number of a pitch, packed as the key-on log has them.
constexpr uint16_t block_fnum(uint8_t block, uint16_t fnum) { return uint16_t((block << 10) | fnum); }
