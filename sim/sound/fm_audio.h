// fm_audio.h - the FM chip's sound: register writes through an emulator.
//
// Listens to a YM3812's register writes and hands each one, at the moment
// of simulated time it was made, to a YM3812 emulator (AdPlug's), which
// makes 44.1 kHz 16-bit mono samples.  Sound is made only up to the time a
// write or a request for samples asks for, so a run costs nothing when no
// one listens.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "clock.h"
#include "ym3812.h"

class Copl;

namespace sim {

class FmAudio {
public:
    static constexpr unsigned kSampleRate = 44100;

    FmAudio(const Clock& clock, Ym3812& chip);
    ~FmAudio();
    FmAudio(const FmAudio&) = delete;
    FmAudio& operator=(const FmAudio&) = delete;

    // Every sample up to now.
    const std::vector<int16_t>& samples();

    // The samples so far as a WAV file (written whole or not at all).
    void write_wav(const std::string& path);

private:
    void render_to(Nanoseconds t);

    const Clock& clock_;
    std::unique_ptr<Copl> opl_;
    std::vector<int16_t> samples_;
};

}  // namespace sim
