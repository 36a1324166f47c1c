// fm_audio.cpp - rendering the chip's writes in time, and WAV files.
#include "fm_audio.h"

#include <adplug/emuopl.h>

#include "output_files.h"

namespace sim {

FmAudio::FmAudio(const Clock& clock, Ym3812& chip) : clock_(clock), opl_(std::make_unique<CEmuopl>(kSampleRate, true, false)) {
    opl_->init();
    // What the chip already holds (a card set up before we listened).
    for (unsigned r = 0x01; r < 0x100; ++r)
        if (chip.reg(uint8_t(r))) opl_->write(int(r), chip.reg(uint8_t(r)));
    chip.add_listener([this](uint8_t reg, uint8_t value) {
        render_to(clock_.now());
        opl_->write(reg, value);
    });
}

FmAudio::~FmAudio() = default;

void FmAudio::render_to(Nanoseconds t) {
    size_t want = size_t((WideCount)t * kSampleRate / kSecond);
    if (want <= samples_.size()) return;
    size_t have = samples_.size();
    samples_.resize(want);
    opl_->update(samples_.data() + have, int(want - have));
}

const std::vector<int16_t>& FmAudio::samples() {
    render_to(clock_.now());
    return samples_;
}


namespace {
void put32(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
void put16(std::vector<uint8_t>& b, uint16_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}

// A 16-bit mono PCM WAV file, written whole or not at all.
void write_wav_file(const std::string& path, const std::vector<int16_t>& samples, unsigned rate) {
    uint32_t data_bytes = uint32_t(samples.size() * 2);
    std::vector<uint8_t> h;
    h.insert(h.end(), {'R', 'I', 'F', 'F'});
    put32(h, 36 + data_bytes);
    h.insert(h.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put32(h, 16);
    put16(h, 1);  // PCM
    put16(h, 1);  // mono
    put32(h, rate);
    put32(h, rate * 2);
    put16(h, 2);
    put16(h, 16);
    h.insert(h.end(), {'d', 'a', 't', 'a'});
    put32(h, data_bytes);

    h.reserve(h.size() + data_bytes);
    for (int16_t s : samples) put16(h, uint16_t(s));
    tools::write_files_atomically({{path, h}});
}

}  // namespace

void FmAudio::write_wav(const std::string& path) { write_wav_file(path, samples(), kSampleRate); }

}  // namespace sim
