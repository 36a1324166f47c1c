// default_song_test.cpp - our own song as the build makes it: the header
// the loader reads, its seven instruments, one pass of 7284 ticks, and a
// music block that loops cleanly within the FM chip's nine voices.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include "tools/song/cmf/cmf.h"
#include "fmdriver/abi.h"
#include "fmdriver/cmf_layout.h"
#include "fmdriver/midi.h"
#include "tools/song/readers/instruments.h"

namespace {

using song::Bytes;

Bytes read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class DefaultSong : public ::testing::Test {
protected:
    void SetUp() override {
        cmf = read(LOADER_ASSET_DIR "/default_song.cmf");
        ASSERT_FALSE(cmf.empty());
        info = song::check_cmf(cmf, "default_song.cmf");
    }
    int word(std::size_t at) const { return cmf[at] | cmf[at + 1] << 8; }

    Bytes cmf;
    song::CmfInfo info;
};

TEST_F(DefaultSong, HeaderAsTheLoaderReadsIt) {
    EXPECT_EQ(Bytes(cmf.begin(), cmf.begin() + 6), (Bytes{'C', 'T', 'M', 'F', 1, 1}));
    EXPECT_EQ(word(cmf::kInstrumentBlock), 0x28);
    EXPECT_EQ(word(cmf::kMusicBlock), 0x98);
    EXPECT_EQ(word(cmf::kTicksPerSecond), 96);
    EXPECT_EQ(cmf[cmf::kInstrumentCount], 7);
    EXPECT_EQ(word(cmf::kTicksPerQuarter), 44) << "130.909 quarter notes a minute";
    EXPECT_LE(cmf.size(), 65536u);
}

TEST_F(DefaultSong, InstrumentsAreTheSevenPatchesOfItsFile) {
    const std::string path = LOADER_SOURCE_DIR "/assets/song/instruments.txt";
    song::InstrumentSet file = song::read_instrument_file(read(path), path);
    ASSERT_EQ(file.by_program.size(), 7u);
    std::set<song::Patch> distinct;
    for (const auto& [program, instrument] : file.by_program) {
        SCOPED_TRACE(program);
        auto record = cmf.begin() + cmf::kOurInstrumentBlock + cmf::kInstrumentBytes * program;
        EXPECT_EQ(Bytes(record, record + cmf::kInstrumentBytes),
                  Bytes(instrument.patch.begin(), instrument.patch.end()));
        distinct.insert(instrument.patch);
    }
    EXPECT_EQ(distinct.size(), 7u);
}

TEST_F(DefaultSong, OnePassLoopsCleanly) {
    EXPECT_EQ(info.end_tick, 7284u) << "the sum of every delta time through the end-of-track";
    EXPECT_EQ(info.end_offset, cmf.size());
    EXPECT_EQ(Bytes(cmf.end() - 3, cmf.end()), (Bytes{midi::kMeta, midi::meta::kEndOfTrack, 0x00}));
    EXPECT_FALSE(info.has_marker);
    EXPECT_LE(info.most_voices, fmdrv::abi::kVoices);

    // Notes from the downbeat on; every note off before the end-of-track,
    // so nothing hangs into the next pass.
    std::map<int, std::uint64_t> sounding;  // channel << 8 | key -> since
    std::set<int> channels;
    std::uint64_t first_note = UINT64_MAX, last_off = 0;
    for (const song::CmfEvent& e : info.events) {
        int kind = midi::kind_of(e.status), id = midi::channel_of(e.status) << 8 | e.data1;
        if (kind == midi::kNoteOn && e.data2) {
            first_note = std::min(first_note, e.tick);
            sounding[id] = e.tick;
            channels.insert(midi::channel_of(e.status));
        } else if (kind == midi::kNoteOff || kind == midi::kNoteOn) {
            sounding.erase(id);
            last_off = std::max(last_off, e.tick);
        }
    }
    EXPECT_LE(first_note, 1u);
    EXPECT_TRUE(sounding.empty()) << sounding.size() << " notes still sound at the end";
    EXPECT_LT(last_off, 7284u);
    EXPECT_GE(channels.size(), 3u) << "at least three voices";
}

}  // namespace
