// song_trace.cpp - the driver's song reading run tick by tick, and the notes
// it starts as the chip's register writes show them.
#include "fmdriver/host/song_trace.h"

#include <stdexcept>

#include "fmdriver/cmf_layout.h"
#include "fmdriver/driver.h"
#include "platform/host/host_session.h"
#include "sim/machine.h"
#include "sim/sound/sound_blaster.h"

namespace fmdrv::host {

namespace {

constexpr uint16_t kSongSegment = 0x4000;
constexpr FarPtr kStatusByte{0x0000, 0x3000};
constexpr uint32_t kSegmentBytes = 0x10000;

sim::SoundConfig card() {
    sim::SoundConfig c;
    c.base = 0x220;
    return c;
}

}  // namespace

struct SongTracer::Impl {
    Impl() : blaster(machine, card()), session(machine) {
        blaster.fm()->add_listener([this](uint8_t reg, uint8_t value) { heard(reg, value); });
    }

    // Key-ons: a melodic voice's key register gaining its key bit, a drum's
    // key in the rhythm register set.
    void heard(uint8_t reg, uint8_t value) {
        if (!trace) return;
        if (reg >= ym3812::kKeyBlock && reg < ym3812::kKeyBlock + abi::kVoices) {
            uint8_t& was = b0[reg - ym3812::kKeyBlock];
            if ((value & ym3812::kKeyOn) && !(was & ym3812::kKeyOn)) trace->notes.push_back({tick, -1});
            was = value;
        } else if (reg == ym3812::kRhythm) {
            uint8_t struck = uint8_t(value & ~bd & ym3812::kDrumKeys);
            for (uint8_t drum = 0; drum < abi::kDrums; ++drum)
                if (struck & abi::drum_key(drum)) trace->notes.push_back({tick, drum});
            bd = value;
        }
    }

    uint16_t word(const std::vector<uint8_t>& song, uint16_t at) const {
        return uint16_t(song[at] | (song[at + 1] << 8));
    }

    sim::Machine machine;
    sim::SoundBlaster blaster;
    platform::host::Session session;
    size_t placed = 0;  // bytes of the previous song, to clear
    SongTrace* trace = nullptr;
    uint64_t tick = 0;
    uint8_t b0[abi::kVoices] = {};
    uint8_t bd = 0;
};

SongTracer::SongTracer() : impl_(std::make_unique<Impl>()) {}
SongTracer::~SongTracer() = default;

SongTrace SongTracer::play(const std::vector<uint8_t>& song, uint64_t max_ticks) {
    if (song.size() < cmf::kHeaderBytes10 || song.size() > kSegmentBytes)
        throw std::invalid_argument("SongTracer::play: not a song of one segment with its header");
    Impl& m = *impl_;
    sim::Memory& memory = m.machine.memory;
    const uint32_t base = uint32_t(kSongSegment) * 16;
    for (size_t i = 0; i < song.size(); ++i) memory.write8(base + uint32_t(i), song[i]);
    for (size_t i = song.size(); i < m.placed; ++i) memory.write8(base + uint32_t(i), 0);
    m.placed = song.size();

    sim::Ym3812& chip = *m.blaster.fm();
    for (uint8_t v = 0; v < abi::kVoices; ++v) m.b0[v] = chip.reg(uint8_t(ym3812::kKeyBlock + v));
    m.bd = chip.reg(ym3812::kRhythm);
    SongTrace trace;
    m.trace = &trace;
    m.tick = 0;

    // A freshly loaded driver, started as the loader starts a song: the
    // count is the header's low byte, widened with its sign.
    reset_state();
    driver_call(int16_t(abi::Function::set_status_address), kStatusByte.offset, 0, kStatusByte.segment);
    driver_call(int16_t(abi::Function::reset), 0, 0, 0);
    uint16_t instruments = m.word(song, cmf::kInstrumentBlock);
    if (instruments)
        driver_call(int16_t(abi::Function::set_instruments), instruments,
                    uint16_t(int16_t(int8_t(song[cmf::kInstrumentCount]))), kSongSegment);
    driver_call(int16_t(abi::Function::play), m.word(song, cmf::kMusicBlock), 0, kSongSegment);

    while (state.playing) {
        // The ticks before the next event only count the wait down.
        if (state.wait > 1) {
            uint32_t idle = state.wait - 1;
            if (m.tick + idle >= max_ticks) break;
            m.tick += idle;
            state.wait = 1;
        }
        if (m.tick >= max_ticks) break;
        ++m.tick;
        play_tick();
    }
    trace.stopped = !state.playing;
    trace.stop_tick = m.tick;
    trace.stop_offset = state.music.offset;
    if (state.playing) driver_call(int16_t(abi::Function::stop), 0, 0, 0);
    m.trace = nullptr;
    return trace;
}

}  // namespace fmdrv::host
