// cmf_write.cpp - a song's events and instruments as a CMF 1.1 file.
#include <algorithm>
#include <iterator>

#include "fmdriver/midi.h"
#include "tools/song/cmf/cmf.h"
#include "tools/song/readers/event_walk.h"

namespace song {
namespace {

void put16(Bytes& b, std::size_t at, std::uint32_t v) {
    b[at] = std::uint8_t(v);
    b[at + 1] = std::uint8_t(v >> 8);
}

constexpr std::size_t kHeaderBytes = cmf::kOurInstrumentBlock;

}  // namespace

Bytes write_cmf(const MidiSong& midi, const std::string& name, std::vector<std::size_t>* offsets) {
    Bytes cmf(kHeaderBytes, 0);
    std::copy(std::begin(cmf::kSignature), std::end(cmf::kSignature), cmf.begin());
    cmf[cmf::kVersion] = 1, cmf[cmf::kVersion + 1] = 1;  // 1.1, minor byte first
    std::size_t music = kHeaderBytes + cmf::kInstrumentBytes * midi.instruments.size();
    put16(cmf, cmf::kInstrumentBlock, kHeaderBytes);
    put16(cmf, cmf::kMusicBlock, std::uint32_t(music));
    // The tempo the song starts with, for the two fields that describe it
    // (players time the song by the clock rate alone).
    double quarter = midi.first_us_per_quarter / 1e6;
    put16(cmf, cmf::kTicksPerQuarter, std::uint32_t(std::max(1.0, quarter * kTicksPerSecond + 0.5)));
    put16(cmf, cmf::kTicksPerSecond, kTicksPerSecond);
    put16(cmf, cmf::kInstrumentCount, std::uint32_t(midi.instruments.size()));
    put16(cmf, cmf::kBasicTempo, std::uint32_t(std::min(65535.0, 60.0 / quarter + 0.5)));
    for (const Patch& p : midi.instruments) cmf.insert(cmf.end(), p.begin(), p.end());

    Tick now;
    std::uint8_t running = 0;
    auto put_delta = [&](Tick tick) {
        if (tick - now > midi::kMostDelta)
            throw SongError(name + ": has a pause of " + std::to_string((tick - now) / kTicksPerSecond) +
                            " seconds, longer than a CMF delta time can hold.");
        put_vlq(cmf, std::uint32_t(tick - now));
        now = tick;
    };
    if (offsets) offsets->clear();
    for (const SongEvent& e : midi.events) {
        if (offsets) offsets->push_back(cmf.size());
        cmf[cmf::kChannelsInUse + midi::channel_of(e.status)] = 1;
        put_delta(e.tick);
        if (e.status != running) cmf.push_back(e.status);
        running = e.status;
        cmf.push_back(e.data1);
        if (midi::data_bytes(e.status) == 2) cmf.push_back(e.data2);
    }
    put_delta(midi.end_tick);
    cmf.insert(cmf.end(), {midi::kMeta, midi::meta::kEndOfTrack, 0});
    return cmf;
}

}  // namespace song
