// song.cpp - the header fields into the driver's four calls.
#include "sound/song.h"

#include "loader/loader_state.h"
#include "sound/fmdriver.h"

namespace {

constexpr uint16_t kInstrumentOffset = 0x06;
constexpr uint16_t kMusicOffset = 0x08;
constexpr uint16_t kTicksPerSecond = 0x0C;
constexpr uint16_t kInstrumentCount = 0x24;
constexpr int32_t kTimerInputHz = 1193180;

FarPtr in_song(uint16_t offset) {
    FarPtr p = loader_state.song;
    p.offset = uint16_t(p.offset + offset);
    return p;
}

}  // namespace

void start_song() {
    FarPtr instruments = in_song(platform::far_read16(in_song(kInstrumentOffset)));
    FarPtr music = in_song(platform::far_read16(in_song(kMusicOffset)));
    fm_reset();
    int32_t rate = int16_t(platform::far_read16(in_song(kTicksPerSecond)));
    fm_set_clock_rate(uint16_t(kTimerInputHz / rate));
    if (instruments.offset != 0) {
        int16_t count = int8_t(platform::far_read8(in_song(kInstrumentCount)));
        fm_set_instruments(instruments, uint16_t(count));
    }
    fm_play(music);
}
