// song_test.cpp - mksong: MIDI files built here into CMF (fitted to the
// voices, drums, controllers, long songs cut), ready CMF files kept byte for
// byte, the instrument sources, and every refusal.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <tuple>
#include <string>
#include <vector>

#include "tools/song/cmf/cmf.h"
#include "tools/song/convert/convert.h"
#include "tools/song/convert/drums.h"
#include "tools/song/readers/event_walk.h"
#include "tools/song/readers/instruments.h"
#include "tools/song/commands/mksong_run.h"
#include "tools/song/convert/voices.h"
#include "tools/song/fixtures/sample_songs.h"
#include "tools/song/readers/midi_read.h"

namespace {

namespace fs = std::filesystem;
using song::Bytes;

// --- Building MIDI files ---------------------------------------------------

Bytes vlq(std::uint32_t v) {
    // The deltas of the built files come from the tool's own put_vlq, so they are only as right as
    // it is: 300 has to come out as 82h 2Ch, seven bits a byte, the high part first with its top
    // bit set.
    Bytes out;
    song::put_vlq(out, v);
    return out;
}

// An event as it is written in the file: a delta time, then the bytes
// (leave the status out for running status).
struct Ev {
    // Pulses since the event before it in the same track, not since the start of the song.
    // track_at() below turns absolute pulses into these.
    std::uint32_t delta;
    // Written into the track unchecked, which lets the refusal tests build cut or misplaced
    // events.
    Bytes bytes;
};

// A track chunk around events already written.
Bytes track_chunk(const Bytes& data) {
    // Room made first: GCC 12 at -O3 warns falsely (-Warray-bounds) of an
    // insert after eight bytes.
    Bytes chunk;
    chunk.reserve(8 + data.size());
    // The tag and then the length, high byte first as MIDI has it. Each cast keeps the low eight
    // bits of its shift, so 300 bytes of data give 00 00 01 2C.
    for (std::uint8_t b :
         {std::uint8_t('M'), std::uint8_t('T'), std::uint8_t('r'), std::uint8_t('k'), std::uint8_t(data.size() >> 24),
          std::uint8_t(data.size() >> 16), std::uint8_t(data.size() >> 8), std::uint8_t(data.size())})
        chunk.push_back(b);
    chunk.insert(chunk.end(), data.begin(), data.end());
    return chunk;
}

// Pass false for end_of_track when the last event has to be the end of the data: a track that
// lacks its end-of-track, an event cut off, or an end-of-track of the test's own that comes after
// a pause.
Bytes track(const std::vector<Ev>& events, bool end_of_track = true) {
    Bytes data;
    for (const Ev& e : events) {
        Bytes d = vlq(e.delta);
        data.insert(data.end(), d.begin(), d.end());
        data.insert(data.end(), e.bytes.begin(), e.bytes.end());
    }
    // These four bytes, a delta of 0 among them, count in the chunk's length. One note on and one
    // note off of four bytes each thus make a track of 12 bytes, the figure the truncation
    // sentence gives.
    if (end_of_track) data.insert(data.end(), {0x00, 0xFF, 0x2F, 0x00});
    return track_chunk(data);
}

// A negative `announced` writes the real number of tracks; any other value goes into the header as
// it is, so that a header can promise more than the file holds. The format and the track count
// each get one byte here, so this helper stops at 255 tracks.
Bytes smf(int format, int ppq, const std::vector<Bytes>& tracks, int announced = -1) {
    int n = announced < 0 ? int(tracks.size()) : announced;
    Bytes out = {'M',
                 'T',
                 'h',
                 'd',
                 0,
                 0,
                 0,
                 6,
                 0,
                 std::uint8_t(format),
                 0,
                 std::uint8_t(n),
                 std::uint8_t(ppq >> 8),
                 std::uint8_t(ppq)};
    // The header before this is 14 bytes: the format at byte 8, the track count at 10, the pulses
    // a quarter note at 12, high byte first. The refusal tests patch bytes 9 and 12 by number, so
    // the layout must stay.
    for (const Bytes& t : tracks) out.insert(out.end(), t.begin(), t.end());
    return out;
}

// Microseconds a quarter note in three bytes, high byte first: 600000 becomes 09 27 C0. A value
// past 24 bits would lose its top.
Bytes tempo(std::uint32_t us) {
    return {0xFF, 0x51, 0x03, std::uint8_t(us >> 16), std::uint8_t(us >> 8), std::uint8_t(us)};
}
// Channels count from 0 in these helpers, as in the status byte, while mksong's sentences and
// summaries count from 1: on(9, ...) is a note on channel 10, the drums.
Bytes on(int ch, int key, int vel) { return {std::uint8_t(0x90 | ch), std::uint8_t(key), std::uint8_t(vel)}; }
// The release velocity of 40h is there to be lost: the converted songs end a note with a note on
// of velocity 0, as the expected events below show.
Bytes off(int ch, int key) { return {std::uint8_t(0x80 | ch), std::uint8_t(key), 0x40}; }
Bytes program(int ch, int p) { return {std::uint8_t(0xC0 | ch), std::uint8_t(p)}; }
Bytes control(int ch, int c, int v) { return {std::uint8_t(0xB0 | ch), std::uint8_t(c), std::uint8_t(v)}; }

// Takes the string's full length, zero bytes included, and adds no terminator, so binary data such
// as the start of an IBK bank can be passed as a string built with its length.
Bytes bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

// --- Running mksong --------------------------------------------------------

struct Made {
    Bytes cmf;
    std::vector<std::string> warnings;
};

// Runs the whole of make_song on a MIDI or a CMF file, always under the name song.mid, which is
// why the refusals of CMF files start with that name too. An empty `instruments` means no file at
// all and passes a null pointer; an instrument file that is itself empty cannot be expressed this
// way.
Made make(const Bytes& song, const std::string& instruments = "", const song::SongOptions& options = {}) {
    Made m;
    Bytes inst = bytes_of(instruments);
    song::MadeSong made =
        song::make_song(song, "song.mid", instruments.empty() ? nullptr : &inst, "instruments.txt", options);
    m.cmf = made.cmf;
    m.warnings = made.warnings;
    return m;
}

// Gives the sentence of the refusal, or "(accepted)" when the song was taken, so that both
// outcomes compare as strings. Anything thrown that is not a SongError passes through and fails
// the test, since a bad song has to end in a sentence.
std::string refusal(const Bytes& song, const std::string& instruments = "", const song::SongOptions& options = {}) {
    try {
        make(song, instruments, options);
    } catch (const song::SongError& e) {
        return e.what();
    }
    return "(accepted)";
}

// One event of a music block in the form the tests compare and print, at its absolute tick instead
// of a delta.
struct E {
    std::uint64_t tick;
    std::uint8_t status, data1, data2;
    bool operator==(const E&) const = default;
};

// Found by GoogleTest when a comparison fails. The tick prints in decimal and the three bytes in
// hex, so a key of 60 shows as 3c; std::dec at the end keeps the hex from leaking into what is
// printed next.
std::ostream& operator<<(std::ostream& o, const E& e) {
    return o << "{" << e.tick << ", " << std::hex << int(e.status) << " " << int(e.data1) << " " << int(e.data2)
             << std::dec << "}";
}

std::vector<E> events_of(const song::CmfInfo& info) {
    std::vector<E> out;
    // A program change has a single data byte. Its second is set to 0 here, so the expected lists
    // can write 0 whatever the reader leaves in that field.
    for (const song::CmfEvent& e : info.events)
        out.push_back({e.tick, e.status, e.data1, std::uint8_t((e.status & 0xF0) == 0xC0 ? 0 : e.data2)});
    return out;
}

// --- MIDI into CMF ---------------------------------------------------------

struct Conversion {
    const char* what;
    Bytes midi;
    std::vector<E> events;  // program changes show the instrument index
    // The tick of the end-of-track, which may lie after the last event: with 288 pulses of silence
    // after a note that ends at tick 48, it is 48 + 144 = 192.
    std::uint64_t end_tick;
};

// The expected ticks are time at 96 ticks a second. With 96 pulses a quarter and the default
// 500000 us, a pulse is half a tick, so 96 pulses make 48; at 1000000 us the same 96 pulses make
// 96, hence 48 + 96 = 144 after the tempo change. In the last case a quarter is 0.458334 * 96 =
// 44.00006 ticks, and after 164 of them the excess is still only a hundredth of a tick. Rounding
// each delta on its own, instead of the absolute time, could drift away from these numbers.
TEST(MidiToCmf, EventsAndTheirTicks) {
    // clang-format off
    const std::vector<Conversion> cases = {
        {"format 0, one note at the default 120 bpm",
         smf(0, 96, {track({{0, on(0, 60, 100)}, {96, off(0, 60)}})}),
         {{0, 0xC0, 0, 0}, {0, 0x90, 60, 100}, {48, 0x90, 60, 0}},
         48},
        {"running status, and a note on of velocity 0 as its off",
         smf(0, 96, {track({{0, on(0, 60, 100)}, {48, {62, 80}}, {48, {60, 0}}, {48, {62, 0}}})}),
         {{0, 0xC0, 0, 0}, {0, 0x90, 60, 100}, {24, 0x90, 62, 80}, {48, 0x90, 60, 0}, {72, 0x90, 62, 0}},
         72},
        {"running status continued across a meta event",
         smf(0, 96, {track({{0, on(0, 60, 100)}, {48, {0xFF, 0x01, 0x02, 'h', 'i'}}, {0, {60, 0}}})}),
         {{0, 0xC0, 0, 0}, {0, 0x90, 60, 100}, {24, 0x90, 60, 0}},
         24},
        {"a tempo change is baked into the ticks",
         smf(0, 96, {track({{0, on(0, 60, 100)}, {96, off(0, 60)}, {0, tempo(1000000)}, {0, on(0, 62, 100)},
                           {96, off(0, 62)}})}),
         {{0, 0xC0, 0, 0}, {0, 0x90, 60, 100}, {48, 0x90, 60, 0}, {48, 0x90, 62, 100}, {144, 0x90, 62, 0}},
         144},
        {"format 1: a tempo track and two channels merged in time, ticks rounded",
         smf(1, 96,
             {track({{0, tempo(600000)}}),
              track({{0, program(0, 33)}, {0, on(0, 40, 90)}, {96, off(0, 40)}}),
              track({{0, program(3, 81)}, {48, on(3, 72, 70)}, {96, off(3, 72)}})}),
         // 48 pulses are 0.3 s, 28.8 ticks; 96 pulses 57.6; 144 pulses 86.4.
         {{0, 0xC0, 0, 0}, {0, 0xC3, 1, 0}, {0, 0x90, 40, 90}, {29, 0x93, 72, 70}, {58, 0x90, 40, 0},
          {86, 0x93, 72, 0}},
         86},
        {"two tracks set a tempo on one pulse: the later track's holds, as in the tracks merged",
         smf(1, 96, {track({{0, tempo(600000)}}), track({{0, tempo(300000)}, {0, on(0, 60, 100)}, {96, off(0, 60)}})}),
         {{0, 0xC0, 0, 0}, {0, 0x90, 60, 100}, {29, 0x90, 60, 0}},
         29},
        {"two tracks on one channel",
         smf(1, 96, {track({{0, on(2, 60, 100)}, {96, off(2, 60)}}), track({{48, on(2, 64, 100)}, {96, off(2, 64)}})}),
         {{0, 0xC2, 0, 0}, {0, 0x92, 60, 100}, {24, 0x92, 64, 100}, {48, 0x92, 60, 0}, {72, 0x92, 64, 0}},
         72},
        {"at one tick, notes end before others start, whatever the track order",
         smf(1, 96, {track({{96, on(1, 64, 100)}, {96, off(1, 64)}}), track({{0, on(0, 60, 100)}, {96, off(0, 60)}})}),
         {{0, 0xC0, 0, 0}, {0, 0xC1, 0, 0}, {0, 0x90, 60, 100}, {48, 0x90, 60, 0}, {48, 0x91, 64, 100},
          {96, 0x91, 64, 0}},
         96},
        {"a key struck again while it sounds ends the earlier note; a zero-length note is dropped",
         smf(0, 96, {track({{0, on(0, 60, 100)}, {0, on(0, 50, 100)}, {0, off(0, 50)}, {48, on(0, 60, 90)},
                           {48, off(0, 60)}, {48, off(0, 60)}})}),
         {{0, 0xC0, 0, 0}, {0, 0x90, 60, 100}, {24, 0x90, 60, 0}, {24, 0x90, 60, 90}, {72, 0x90, 60, 0}},
         72},
        {"the CMF controllers pass; a pitch bend and 68h/69h of one tick make one bend",
         smf(0, 96, {track({{0, control(0, 0x67, 1)}, {0, control(0, 0x07, 100)}, {0, on(0, 60, 100)},
                           {48, control(0, 0x68, 32)}, {0, {0xE0, 0x00, 0x50}}, {0, control(0, 0x69, 16)},
                           {0, control(0, 0x66, 5)}, {48, off(0, 60)}})}),
         {{0, 0xC0, 0, 0}, {0, 0xB0, 0x67, 1}, {0, 0x90, 60, 100}, {24, 0xB0, 0x69, 16}, {24, 0xB0, 0x66, 5},
          {48, 0x90, 60, 0}},
         48},
        {"a program change later in a channel: its first notes play program 0",
         smf(0, 96, {track({{0, on(5, 60, 100)}, {96, off(5, 60)}, {0, program(5, 40)}, {0, on(5, 62, 100)},
                           {96, off(5, 62)}})}),
         {{0, 0xC5, 0, 0}, {0, 0x95, 60, 100}, {48, 0x95, 60, 0}, {48, 0xC5, 1, 0}, {48, 0x95, 62, 100},
          {96, 0x95, 62, 0}},
         96},
        {"a program change on a note's tick, a few pulses after its start, is the note's (as it is played)",
         smf(0, 480, {track({{0, on(0, 60, 100)}, {2, program(0, 40)}, {478, off(0, 60)}})}),
         {{0, 0xC0, 0, 0}, {0, 0x90, 60, 100}, {48, 0x90, 60, 0}},
         48},
        {"the end-of-track stays where the file put it, after the last note",
         smf(0, 96, {track({{0, on(0, 60, 100)}, {96, off(0, 60)}, {288, {0xFF, 0x2F, 0x00}}}, false)}),
         {{0, 0xC0, 0, 0}, {0, 0x90, 60, 100}, {48, 0x90, 60, 0}},
         192},
        {"a note still on when its track ends stops there; a track may lack its end-of-track",
         smf(0, 96, {track({{0, on(0, 60, 100)}, {192, on(0, 64, 100)}, {0, off(0, 64)}}, false)}),
         {{0, 0xC0, 0, 0}, {0, 0x90, 60, 100}, {96, 0x90, 60, 0}},
         96},
        {"130.909 quarter notes a minute at 480 pulses a quarter: 44 ticks a beat",
         smf(0, 480, {track({{0, tempo(458334)}, {0, on(0, 60, 100)}, {480 * 7, off(0, 60)}, {0, on(0, 62, 100)},
                            {480 * 157, off(0, 62)}})}),
         {{0, 0xC0, 0, 0}, {0, 0x90, 60, 100}, {7 * 44, 0x90, 60, 0}, {7 * 44, 0x90, 62, 100},
          {164 * 44, 0x90, 62, 0}},
         164 * 44},
    };
    // clang-format on
    for (const Conversion& c : cases) {
        // Names the case in each failure below; without it a failing row of the table could not be
        // told from the others.
        SCOPED_TRACE(c.what);
        Made m = make(c.midi);
        // Reads the written song back with the tool's CMF reader, which undoes running status and
        // adds up the deltas. A song it refuses throws here and fails the test.
        song::CmfInfo info = song::check_cmf(m.cmf, "out.cmf");
        EXPECT_EQ(events_of(info), c.events);
        EXPECT_EQ(info.end_tick, c.end_tick);
        EXPECT_EQ(info.end_offset, m.cmf.size()) << "the end-of-track is the last thing in the file";
    }
}

// Notes end with a note on of velocity 0, so the one 90h serves for both notes and both ends;
// after it an event is just its delta, key and velocity. The closing delta of 0 puts the
// end-of-track on the tick of the last note's end.
TEST(MidiToCmf, MusicBlockBytesUseRunningStatusAndEndWithEndOfTrack) {
    Made m = make(smf(0, 96, {track({{0, on(0, 60, 100)}, {48, on(0, 64, 90)}, {48, off(0, 60)}, {300, off(0, 64)}})}));
    song::CmfInfo info = song::check_cmf(m.cmf, "out.cmf");
    // Taken up to the end of the file and not to the reader's end offset, so a stray byte after
    // the end-of-track would show in the comparison.
    Bytes music(m.cmf.begin() + info.music_offset, m.cmf.end());
    // 300 pulses after tick 48 is tick 198: a delta of 150 ticks, 81h 16h.
    EXPECT_EQ(music, (Bytes{0x00, 0xC0, 0x00, 0x00, 0x90, 60, 100,  24,   64,   90,  24,
                            60,   0,    0x81, 0x16, 64,   0,  0x00, 0xFF, 0x2F, 0x00}));
}

TEST(MidiToCmf, HeaderFields) {
    // Channel 10 changes its program but plays nothing, and channels 2 and 5 both play. The header
    // therefore has to go by the notes: no flag for channel 10, no rhythm mode, and one patch for
    // each program that is heard.
    Made m = make(smf(0, 96,
                      {track({{0, tempo(400000)},
                              {0, program(1, 0)},
                              {0, program(9, 0)},
                              {0, on(1, 60, 100)},
                              {0, program(4, 40)},
                              {0, on(4, 50, 100)},
                              {96, off(1, 60)},
                              {0, off(4, 50)}})}));
    const Bytes& c = m.cmf;
    // Stops the test here if the header is short, as the checks below index straight into the
    // bytes.
    ASSERT_GE(c.size(), cmf::kHeaderBytes11);
    EXPECT_EQ(Bytes(c.begin(), c.begin() + 6), (Bytes{'C', 'T', 'M', 'F', 1, 1}));
    // CMF words are little-endian, unlike the lengths and counts of a MIDI file.
    auto word = [&](std::size_t at) { return c[at] | c[at + 1] << 8; };
    EXPECT_EQ(word(cmf::kInstrumentBlock), 0x28);
    EXPECT_EQ(word(cmf::kInstrumentCount), 2) << "programs 0 and 40: a piano and a string patch";
    // The music starts right behind the instruments: 28h and two records of 16 bytes make 48h.
    EXPECT_EQ(word(cmf::kMusicBlock), 0x28 + 2 * 16);
    // 0.4 s at 96 ticks a second is 38.4, which the whole-number field holds as 38. The ticks of
    // the events come from the time itself and do not suffer from this rounding.
    EXPECT_EQ(word(cmf::kTicksPerQuarter), 38) << "0.4 s a quarter note at 96 ticks a second";
    EXPECT_EQ(word(cmf::kTicksPerSecond), 96);
    // The three offsets are joined with OR, so the result is 0 only when each of them is 0.
    EXPECT_EQ(word(cmf::kTitle) | word(cmf::kComposer) | word(cmf::kRemarks), 0) << "no title, composer or remarks";
    // 60 s over 0.4 s.
    EXPECT_EQ(word(cmf::kBasicTempo), 150) << "the basic tempo, in quarter notes a minute";
    Bytes in_use(c.begin() + cmf::kChannelsInUse, c.begin() + cmf::kChannelsInUse + cmf::kChannelCount);
    EXPECT_EQ(in_use, (Bytes{0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})) << "channel 10 left out";
}

// --- Instruments -----------------------------------------------------------

song::Patch patch_of(const Bytes& cmf, int index) {
    song::Patch p{};
    // Looks where the converter puts its instruments, not where the header says, so this is for
    // converted songs: ready_cmf() has a title in between and its instruments at 2Eh. The index is
    // not checked against the count; one too high reads into the music block.
    auto record = cmf.begin() + cmf::kOurInstrumentBlock + cmf::kInstrumentBytes * index;
    std::copy(record, record + cmf::kInstrumentBytes, p.begin());
    return p;
}

// Three programs on channels 1 to 3, all struck at tick 0. The program changes come out in channel
// order, so program_indices() gives the instrument chosen for a, b and c in that order.
Bytes three_programs(int a, int b, int c) {
    return smf(0, 96,
               {track({{0, program(0, a)},
                       {0, program(1, b)},
                       {0, program(2, c)},
                       {0, on(0, 60, 100)},
                       {0, on(1, 62, 100)},
                       {0, on(2, 64, 100)},
                       {96, off(0, 60)},
                       {0, off(1, 62)},
                       {0, off(2, 64)}})});
}

// The instrument each program change selects, in file order. The index is a place in the song's
// own instrument block and not a MIDI program number.
std::vector<int> program_indices(const Bytes& cmf) {
    std::vector<int> out;
    for (const song::CmfEvent& e : song::check_cmf(cmf, "out.cmf").events)
        if ((e.status & 0xF0) == 0xC0) out.push_back(e.data1);
    return out;
}

TEST(Instruments, TextListGivesEachProgramItsPatchOnce) {
    const std::string list =
        "# comments and blank lines\n"
        "\n"
        "0-7  keys   11 11 5A 00 F3 F2 74 63 00 00 06   # a range of programs\n"
        "10   lead   61 61 1A 00 F2 E2 24 15 00 00 0A 01 02 03 04 05\n";
    // Programs 3 and 5 both fall in the range 0-7 and so have one patch between them. Instruments
    // are numbered by program, not by first use: that patch is 0 and the patch of program 10 is 1,
    // although program 10 plays on the first channel.
    Made m = make(three_programs(10, 3, 5), list);
    EXPECT_EQ(program_indices(m.cmf), (std::vector<int>{1, 0, 0}))
        << "programs 3 and 5 share one patch, in program order";
    // The list gives 11 register bytes; the other five of the 16-byte record have to be 0, as they
    // are in this partly filled Patch.
    EXPECT_EQ(patch_of(m.cmf, 0), (song::Patch{0x11, 0x11, 0x5A, 0x00, 0xF3, 0xF2, 0x74, 0x63, 0x00, 0x00, 0x06}));
    // Here the list goes on past the 11 register bytes, and the five extra ones have to land in
    // bytes 11 to 15 of the record.
    EXPECT_EQ(patch_of(m.cmf, 1),
              (song::Patch{0x61, 0x61, 0x1A, 0x00, 0xF2, 0xE2, 0x24, 0x15, 0x00, 0x00, 0x0A, 1, 2, 3, 4, 5}));
}

TEST(Instruments, IbkBankByProgramNumber) {
    Bytes ibk = {'I', 'B', 'K', 0x1A};
    // Each patch is p, p + 1, ... p + 15, so a single byte tells which program and which position
    // it came from: byte 15 of program 100 is 115.
    for (int p = 0; p < 128; ++p)
        for (int i = 0; i < 16; ++i) ibk.push_back(std::uint8_t(p + i));
    // An IBK bank closes with 128 names of 9 bytes. They have to be present, as a bank that ends
    // early is refused as truncated.
    ibk.resize(ibk.size() + 128 * 9, 0);
    std::vector<std::string> warnings;
    Made m;
    // Called directly because make() would name the source instruments.txt. This form of make_song
    // returns just the bytes and adds its warnings to the list passed in.
    m.cmf = song::make_song(three_programs(100, 7, 100), "song.mid", &ibk, "bank.ibk", warnings);
    // Program 7 sorts before program 100, so it is instrument 0; the two channels with program 100
    // share instrument 1.
    EXPECT_EQ(program_indices(m.cmf), (std::vector<int>{1, 0, 1}));
    EXPECT_EQ(patch_of(m.cmf, 0)[0], 7);
    EXPECT_EQ(patch_of(m.cmf, 1)[15], 115);
}

TEST(Instruments, BuiltInSetGivesEachProgramItsOwnPatch) {
    const song::InstrumentSet& set = song::builtin_instruments();
    Made m = make(three_programs(0, 7, 8));
    EXPECT_EQ(program_indices(m.cmf), (std::vector<int>{0, 1, 2}));
    // Instrument 1 is program 7, the second lowest of the three. at() throws if the built-in set
    // should lack the program, where [] would make an empty patch and compare against that.
    EXPECT_EQ(patch_of(m.cmf, 1), set.by_program.at(7).patch);
}

// --- Ready CMF files -------------------------------------------------------

// A small CMF 1.1 as another tool might write it: a title before the
// instruments, and its own choices of header fields.
Bytes ready_cmf(int rate = 96) {
    // The fields not set below stay 0: composer and remarks, which are then absent, and the high
    // bytes of words whose low byte alone is written.
    Bytes c(cmf::kHeaderBytes11, 0);
    std::copy(std::begin(cmf::kSignature), std::end(cmf::kSignature), c.begin());
    c[cmf::kVersion] = 1, c[cmf::kVersion + 1] = 1;
    // 28h bytes of header and the six bytes of the title. A change to the title's length has to be
    // carried into this offset, the next one, the 4Eh used by other tests and the size of 92 bytes
    // in several sentences.
    c[cmf::kInstrumentBlock] = 0x2E;      // instruments after the title
    c[cmf::kMusicBlock] = 0x2E + 2 * 16;  // the music block
    c[cmf::kTicksPerQuarter] = 48;
    // Low byte first: a rate of 1000 is E8 03. The rates above 255 are what make the second byte
    // matter.
    c[cmf::kTicksPerSecond] = std::uint8_t(rate), c[cmf::kTicksPerSecond + 1] = std::uint8_t(rate >> 8);
    c[cmf::kTitle] = 0x28;
    c[cmf::kChannelsInUse] = 1;
    c[cmf::kInstrumentCount] = 2;
    c[cmf::kBasicTempo] = 120;
    // The length of 6 is given so that the string keeps its closing zero; from the literal alone
    // it would stop before it and shift everything after it by one byte.
    for (char ch : std::string("Tune!\0", 6)) c.push_back(std::uint8_t(ch));
    // Two instrument records whose 32 bytes all differ, so that any byte lost or moved would show.
    for (int i = 0; i < 32; ++i) c.push_back(std::uint8_t(0xA0 + i));
    // Selects instrument 1, plays key 60 from tick 0 to 30h and ends at 40h. The 14 bytes start at
    // 4Eh, so the file is 78 + 14 = 92 bytes, and the refusal tests count their offsets from this
    // layout.
    Bytes music = {0x00, 0xC0, 0x01, 0x00, 0x90, 60, 100, 0x30, 60, 0, 0x10, 0xFF, 0x2F, 0x00};
    c.insert(c.end(), music.begin(), music.end());
    return c;
}

TEST(ReadyCmf, IsKeptByteForByte) {
    // 19 is the lowest rate allowed, as 1193180 / 19 = 62799 still fits the 16-bit timer divisor
    // and 1193180 / 18 = 66287 does not. 96 is the rate of the converted songs, and 1000 needs the
    // field's high byte.
    for (int rate : {96, 19, 1000}) {
        SCOPED_TRACE(rate);
        Bytes c = ready_cmf(rate);
        EXPECT_EQ(make(c).cmf, c);
    }
    Bytes c = ready_cmf();
    song::CmfInfo info = song::check_cmf(c, "ready.cmf");
    // 30h ticks of the note and 10h more before the end-of-track.
    EXPECT_EQ(info.end_tick, 0x40u);
    EXPECT_EQ(info.instrument_count, 2u);

    // Version 1.0: a one-byte instrument count, no basic tempo.
    c[cmf::kVersion] = 0;
    // In a 1.1 file this would be the high byte of the count and make 7F02h instruments, far past
    // the end of the file. That the file is accepted shows the byte is not read as part of the
    // count in version 1.0.
    c[cmf::kInstrumentCount + 1] = 0x7F;
    EXPECT_EQ(make(c).cmf, c);
    // Exactly 64 KiB is still one segment.
    c = ready_cmf();
    // The padding lies after the end-of-track, so it has to be passed over and kept. One byte
    // more, 65537, is refused below.
    c.resize(65536, 0);
    EXPECT_EQ(make(c).cmf, c);
}

// A ready CMF's music block: the header and instruments of ready_cmf(),
// then `music`.
Bytes ready_cmf_playing(const Bytes& music) {
    Bytes c = ready_cmf();
    // Cuts off the 14 bytes of music that ready_cmf() wrote and keeps everything before 4Eh.
    c.resize(0x4E);
    c.insert(c.end(), music.begin(), music.end());
    return c;
}

// Notes on at `delta`, one on each of `channels` (from 0), and the
// end-of-track after them.
Bytes chord(std::uint8_t delta, std::vector<int> channels, Bytes before = {}) {
    for (int ch : channels) {
        // Each channel gets its own key, 60 + ch. The delta is written as a single byte, so it has
        // to stay below 80h; the largest one used here is 60h.
        before.insert(before.end(), {delta, std::uint8_t(0x90 | ch), std::uint8_t(60 + ch), 100});
        // Only the first note waits; the rest follow at a delta of 0 and so fall on its tick.
        delta = 0;
    }
    // No note is let go: they all sound until the song ends 30h ticks later, so they count as
    // sounding together.
    before.insert(before.end(), {0x30, 0xFF, 0x2F, 0x00});
    return before;
}

// The driver gives every note a voice, taking the one sounding longest when
// none is free: more notes than voices are told, with the first place, and
// the song is kept; the strict check refuses it there.
TEST(ReadyCmf, MoreNotesThanVoicesAreKeptWithTheirPlace) {
    struct Case {
        const char* what;
        Bytes music;
        // The first place where the notes pass the voices. Its channel counts from 1, and in
        // rhythm mode the number sounding leaves out the rhythm instruments.
        song::VoiceOverflow place;
        // The most at once anywhere in the song, which can lie later than the first place: the
        // third case goes over at tick 0 with 10 notes and reaches 12 after that.
        int most;
        std::string says;
    };
    Bytes ten_then_off = chord(0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    // Takes off the four bytes of the end-of-track with its delta, so that the note offs and a
    // second chord can follow in the same block.
    ten_then_off.resize(ten_then_off.size() - 4);
    for (int ch = 0; ch < 10; ++ch)
        ten_then_off.insert(ten_then_off.end(),
                            {std::uint8_t(ch ? 0 : 0x30), std::uint8_t(0x80 | ch), std::uint8_t(60 + ch), 0});
    // clang-format off
    const std::vector<Case> cases = {
        {"ten notes", chord(0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}), {0, 10, 10, false}, 10,
         "10 notes sound at once at 0:00.00 (tick 0), the last of them on channel 10; the FM chip has 9 voices"},
        {"seven melodic notes in rhythm mode, drums aside", chord(24, {11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6}, {0, 0xB0, 0x67, 1}),
         {24, 7, 7, true}, 7,
         "7 notes sound at once at 0:00.25 (tick 24), the last of them on channel 7; in rhythm mode the FM chip has "
         "6 melodic voices (channels 12 to 16 play its five rhythm instruments)"},
        {"the first place, and the most later", chord(0x60, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, ten_then_off),
         {0, 10, 10, false}, 12,
         "10 notes sound at once at 0:00.00 (tick 0), the last of them on channel 10; the FM chip has 9 voices"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes file = ready_cmf_playing(c.music);
        // The lenient path: the song comes back unchanged and the overflow is told as a warning.
        // The strict check further down gives the same place as a refusal.
        Made m = make(file);
        EXPECT_EQ(m.cmf, file);
        // ASSERT and not EXPECT, as the next line reads the first warning and there might be none.
        ASSERT_EQ(m.warnings.size(), 1u);
        EXPECT_EQ(m.warnings[0], "song.mid: " + c.says +
                                     ", so the FM driver ends the note that has sounded longest to play the new one, "
                                     "there and wherever else more notes overlap (at most " +
                                     std::to_string(c.most) + " at once).");
        song::CmfInfo info = song::check_cmf(file, "ready.cmf");
        // Has to hold before the fields behind it are read; the overflow is an optional that is
        // empty for a song that fits.
        ASSERT_TRUE(info.overflow);
        EXPECT_EQ(info.overflow->tick, c.place.tick);
        EXPECT_EQ(info.overflow->sounding, c.place.sounding);
        EXPECT_EQ(info.overflow->channel, c.place.channel);
        EXPECT_EQ(info.overflow->rhythm_mode, c.place.rhythm_mode);
        EXPECT_EQ(info.most_voices, c.most);
        try {
            // The third argument makes the check strict: the overflow it reported a moment ago is
            // now thrown.
            song::check_cmf(file, "ready.cmf", true);
            // Reached only when nothing was thrown; without this line a strict check that let the
            // song pass would go unnoticed.
            ADD_FAILURE() << "the strict check took it";
        } catch (const song::SongError& e) {
            // The sentence ends after the place and the voices. What the driver does about it is
            // said only in the warning, where the song is kept.
            EXPECT_EQ(std::string(e.what()), "ready.cmf: " + c.says + ".");
        }
    }
    // Nine notes fit; so do six and the five rhythm instruments.
    for (const Bytes& fits : {chord(0, {0, 1, 2, 3, 4, 5, 6, 7, 8}),
                              chord(0, {11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5}, {0, 0xB0, 0x67, 1})}) {
        // Strict, so one note counted too many would throw here. In the second chord the first
        // event turns rhythm mode on, after which channels 12 to 16 no longer count against the
        // six melodic voices.
        song::CmfInfo info = song::check_cmf(ready_cmf_playing(fits), "ready.cmf", true);
        EXPECT_FALSE(info.overflow);
        EXPECT_TRUE(make(ready_cmf_playing(fits)).warnings.empty());
    }
}

// The driver writes a marker's value to its status byte, where 0 means the
// song has ended: the loader starts it again there.
TEST(ReadyCmf, AMarkerOfZeroIsToldWithItsPlace) {
    struct Case {
        Bytes music;
        std::string says;  // empty: no warning
    };
    const Bytes note_on = {0x00, 0x90, 60, 100}, note_off = {0x30, 0x80, 60, 0}, end = {0x00, 0xFF, 0x2F, 0x00};
    // Controller 66h on channel 1, its value the last byte.
    auto marker = [](std::uint8_t delta, std::uint8_t value) { return Bytes{delta, 0xB0, 0x66, value}; };
    // Puts the parts between a note on at tick 0 and its note off. The note stays on across the
    // markers and ends 30h ticks after the last part, so each song goes on past its marker.
    auto block = [&](std::vector<Bytes> parts) {
        Bytes b = note_on;
        for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
        b.insert(b.end(), note_off.begin(), note_off.end());
        b.insert(b.end(), end.begin(), end.end());
        return b;
    };
    // The places come from the deltas: 30h is 48 ticks or 0.50 s. In the second song the markers
    // of 0 are at ticks 24 and 72 with a 5 between them, so two are counted and the first is told.
    // Values other than 0 raise no warning.
    const Case cases[] = {
        {block({marker(0x30, 0)}),
         "song.mid: the marker (controller 66h) of 0 at 0:00.50 (tick 48), read as the song's end through the "
         "driver's status byte, so the loader starts the song again there."},
        {block({marker(0x18, 0), marker(0x18, 5), marker(0x18, 0)}),
         "song.mid: 2 markers (controller 66h) of 0, the first at 0:00.25 (tick 24), read as the song's end"},
        {block({marker(0x30, 1), marker(0x00, 127)}), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        Bytes file = ready_cmf_playing(c.music);
        Made m = make(file);
        EXPECT_EQ(m.cmf, file);
        if (c.says.empty()) {
            EXPECT_TRUE(m.warnings.empty());
        } else {
            ASSERT_EQ(m.warnings.size(), 1u);
            // rfind with position 0 tries a match at the start alone, so a result of 0 means
            // "begins with". The same test is used for the other openings in this file.
            EXPECT_EQ(m.warnings[0].rfind(c.says, 0), 0u) << m.warnings[0];
        }
    }
}

// A MIDI file may hold the CMF marker itself: one of 0 ends a pass there,
// as the loader plays it, and says so as for a CMF song.
TEST(MidiToCmf, AMarkerOfZeroEndsThePassWhereTheLoaderStartsAgain) {
    // The marker is at pulse 192, tick 96, in the middle of a note that lasts to tick 192. A pass
    // is therefore half as long as the file.
    const Bytes file = smf(0, 96, {track({{0, on(0, 60, 100)}, {192, control(0, 0x66, 0)}, {192, off(0, 60)}})});
    // Called directly because make() keeps the bytes and the warnings but not the summary.
    song::MadeSong made = song::make_song(file, "song.mid", nullptr, "", {});
    ASSERT_TRUE(made.summary);
    EXPECT_EQ(made.summary->pass_ticks(), 96u);  // 192 pulses at 120 a minute: a second
    // The reader finds the restart in the written song as well, so the marker was carried over and
    // not just used to work out the length.
    EXPECT_EQ(song::check_cmf(made.cmf, "song.mid").restart_tick, std::optional<std::uint64_t>(96));
    ASSERT_EQ(made.warnings.size(), 1u);
    EXPECT_EQ(made.warnings[0].rfind("song.mid: the marker (controller 66h) of 0 at 0:01.00 (tick 96)", 0), 0u)
        << made.warnings[0];
    EXPECT_NE(song::played_line(*made.summary).find("0:01.00 a pass (96 ticks)"), std::string::npos)
        << song::played_line(*made.summary);
}

// --- Refusals --------------------------------------------------------------

struct Bad {
    const char* what;
    Bytes song;
    // Sought anywhere in the sentence, so a case may give just the part that matters, such as
    // "format 2".
    std::string says;
    // With these two defaults most cases need just a name, a song and the sentence.
    std::string instruments = "";
    song::SongOptions options = {};
};

// The three options in order: strict, leave the drums out, and the most seconds, where 0 sets no
// limit. Other tests spell them out in braces, as {false, true, 0} for --drums drop.
const song::SongOptions kStrict{true, false, 0};

// Writes over the bytes from `at` on in its own copy of the file, so the caller's song stays good
// for the next case. Nothing is inserted, so offsets and length stay as they were, and `at` has to
// lie inside the file.
Bytes with(Bytes b, std::size_t at, std::initializer_list<std::uint8_t> v) {
    for (std::uint8_t x : v) b[at++] = x;
    return b;
}

// A note takes two pulses, one of silence and one of sound, so 11000 notes last 22000 pulses or
// about 115 s. Both ends of a note cost a delta, a key and a velocity in the music block: 22000
// events of three bytes are 66000, a little more than one segment holds.
Bytes many_notes(int notes) {
    std::vector<Ev> ev;
    for (int i = 0; i < notes; ++i) {
        // The key moves through 40 to 79, so neighbouring notes differ and a note is not taken for
        // a repeat of the one before.
        ev.push_back({1, on(0, 40 + i % 40, 100)});
        ev.push_back({1, off(0, 40 + i % 40)});
    }
    return smf(0, 96, {track(ev)});
}

TEST(MksongRefuses, EachBadSongWithItsSentence) {
    // The track's data starts at byte 22, after 14 bytes of file header and 8 of chunk header. The
    // positions in the sentences count from there: a first event of four bytes puts the second at
    // byte 26.
    Bytes good_midi = smf(0, 96, {track({{0, on(0, 60, 100)}, {96, off(0, 60)}})});
    Bytes cmf = ready_cmf();
    // Where ready_cmf() has its music block. Its first event is 00 C0 01, so music + 2 is the
    // instrument number; setting it to 2 selects one past the two instruments there are.
    std::size_t music = 0x4E;
    // Ten notes, the tenth on channel 3 of track 2, at the second beat of
    // the third bar of 3/4: pulse 96 * 7.
    Bytes ten_at_once = smf(1, 96,
                            {track({{0, {0xFF, 0x58, 0x04, 3, 2, 24, 8}}}), track({{96 * 7, on(0, 40, 100)},
                                                                                   {0, {41, 100}},
                                                                                   {0, {42, 100}},
                                                                                   {0, {43, 100}},
                                                                                   {0, on(1, 44, 100)},
                                                                                   {0, {45, 100}},
                                                                                   {0, {46, 100}},
                                                                                   {0, on(3, 47, 100)},
                                                                                   {0, on(5, 48, 100)},
                                                                                   {0, on(2, 49, 100)},
                                                                                   {96, {0xFF, 0x01, 0x00}}})});
    // Rhythm mode: six melodic notes and the five rhythm instruments fit;
    // a seventh melodic note does not.
    std::vector<Ev> rhythm = {{0, control(0, 0x67, 1)}};
    // Channels 12 to 16, one stroke for each of the five rhythm instruments. The controller 67h
    // before them turns rhythm mode on, without which these would count as melodic notes.
    for (int ch = 11; ch < 16; ++ch) rhythm.push_back({0, on(ch, 60, 100)});
    for (int i = 0; i < 6; ++i) rhythm.push_back({0, on(i, 60, 100)});
    auto held = [](std::vector<Ev> ev) {
        // An empty text event a quarter later moves the end of the track to pulse 96. With the
        // end-of-track at pulse 0 the notes, which have no offs, would have no length and be
        // dropped.
        ev.push_back({96, {0xFF, 0x01, 0x00}});
        return smf(0, 96, {track(ev)});
    };
    Bytes eleven = held(rhythm);
    // `eleven` was built from a copy, so adding to the list now changes the second song alone.
    rhythm.push_back({0, on(6, 60, 100)});
    Bytes twelve = held(rhythm);
    // The other side of the limit: six melodic notes and five rhythm instruments pass under the
    // strict option, so the refusal of seven in the table is due to the one note added.
    EXPECT_EQ(refusal(eleven, "", kStrict), "(accepted)");

    // clang-format off
    const std::vector<Bad> cases = {
        {"empty", {}, "song.mid: is empty"},
        {"a PNG", {0x89, 'P', 'N', 'G', 0x0D, 0x0A}, "song.mid: is neither a MIDI file nor a CMF file (it starts with 89 50 4E 47)."},
        {"truncated inside a track", Bytes(good_midi.begin(), good_midi.end() - 3),
         "song.mid: is truncated: track 1 should hold 12 bytes, but the file ends after 9."},
        {"fewer tracks than announced", smf(1, 96, {track({{0, on(0, 60, 100)}, {96, off(0, 60)}})}, 2),
         "song.mid: is truncated: its header announces 2 tracks, but it holds 1."},
        {"an event cut off", smf(0, 96, {track({{0, on(0, 60, 100)}, {96, {0x80, 60}}}, false)}),
         "song.mid: track 1 ends in the middle of an event at byte 26 of the file."},
        {"a data byte without running status", smf(0, 96, {track({{0, {60, 100}}})}),
         "song.mid: track 1 has a data byte (3Ch) where an event should start, with no running status to continue at byte 22"},
        {"a short tempo event", smf(0, 96, {track({{0, {0xFF, 0x51, 0x02, 0x07, 0xA1}}})}),
         "song.mid: track 1 has a tempo event of 2 bytes at byte 22 of the file; a tempo takes 3."},
        {"format 2", with(good_midi, 9, {2}), "format 2"},
        {"SMPTE time", with(good_midi, 12, {0xE7, 0x28}), "song.mid: times its events in SMPTE frames"},
        {"no notes", smf(0, 96, {track({{0, program(0, 5)}})}), "song.mid: has no notes to play."},
        {"ten notes at once",
         ten_at_once,
         "song.mid: 10 notes sound at once at 0:03.50 (bar 3, beat 2), the last of them on track 2, channel 3; the FM "
         "chip has 9 voices.",
         "", kStrict},
        {"seven melodic notes in rhythm mode", twelve,
         "song.mid: 7 notes sound at once at 0:00.00 (bar 1, beat 1), the last of them on track 1, channel 7; in rhythm "
         "mode the FM chip has 6 melodic voices (channels 12 to 16 play its five rhythm instruments).",
         "", kStrict},
        {"over 64 KiB once converted, when strict", many_notes(11000), "song.mid: makes a song of", "", kStrict},
        {"a program the instrument list lacks", three_programs(0, 40, 0),
         "song.mid: track 1, channel 2, selects program 40 but instruments.txt has no patch for it.",
         "0 piano 11 11 5A 00 F3 F2 74 63 00 00 06\n"},
        {"program 0 by default, which the list lacks", good_midi,
         "song.mid: channel 1 plays before any program change, so with program 0, but instruments.txt has no patch for it.",
         "5 piano 11 11 5A 00 F3 F2 74 63 00 00 06\n"},
        {"an instrument list line without a program", good_midi,
         "instruments.txt: line 2: \"x7\" is not a MIDI program number (0 to 127) or a range of them such as 32-39.",
         "0 a 11 11 5A 00 F3 F2 74 63 00 00 06\nx7 b 11 11 5A 00 F3 F2 74 63 00 00 06\n"},
        {"an instrument list line with ten bytes", good_midi,
         "instruments.txt: line 1: the patch \"piano\" has 10 register bytes; it takes 11",
         "0 piano 11 11 5A 00 F3 F2 74 63 00 00\n"},
        {"an instrument list byte that is not hex", good_midi,
         "instruments.txt: line 1: \"5G\" in the patch \"piano\" is not a byte in two hex digits.",
         "0 piano 11 11 5G 00 F3 F2 74 63 00 00 06\n"},
        {"a program given two patches", good_midi,
         "instruments.txt: line 2: program 3 already has a patch, on line 1.",
         "0-7 a 11 11 5A 00 F3 F2 74 63 00 00 06\n3 b 11 11 5A 00 F3 F2 74 63 00 00 06\n"},
        {"a truncated IBK bank", good_midi, "instruments.txt: is truncated: an IBK bank holds 128 instruments",
         std::string("IBK\x1A", 4) + std::string(100, '\x01')},
        {"instruments for a CMF song", cmf, "song.mid: is a CMF file, which carries its own instruments",
         "0 piano 11 11 5A 00 F3 F2 74 63 00 00 06\n"},

        {"a CMF cut inside its header", Bytes(cmf.begin(), cmf.begin() + 20),
         "song.mid: is truncated: a CMF 1.1 header takes 40 bytes, and the file has 20."},
        {"a CMF of version 2.0", with(cmf, cmf::kVersion, {0, 2}), "song.mid: is CMF version 2.0; the loader plays versions 1.0 and 1.1."},
        {"a CMF over 64 KiB", [&] { Bytes b = cmf; b.resize(65537); return b; }(),
         "song.mid: is 65537 bytes; the loader takes songs of at most 65536 bytes (one segment)."},
        {"a clock rate of 0", with(cmf, cmf::kTicksPerSecond, {0, 0}), "song.mid: has a clock rate of 0 ticks per second"},
        {"a clock rate of 18", with(cmf, cmf::kTicksPerSecond, {18, 0}),
         "song.mid: has a clock rate of 18 ticks per second; below 19 the timer divisor 1193180 / rate does not fit in "
         "16 bits."},
        {"a clock rate the loader reads as negative", with(cmf, cmf::kTicksPerSecond, {0x00, 0x80}),
         "song.mid: has a clock rate of -32768 ticks per second"},
        {"instruments running past the end", with(cmf, cmf::kInstrumentCount, {200}),
         "song.mid: the instrument block at 2Eh with 200 instruments of 16 bytes runs past the end of the file (92 bytes)."},
        {"a music block outside the file", with(cmf, cmf::kMusicBlock, {0x00, 0x01}),
         "song.mid: the music block's offset 100h points outside the file (92 bytes)."},
        {"a music block in the header", with(cmf, cmf::kMusicBlock, {0x10, 0x00}), "song.mid: the music block's offset 10h points into the header."},
        {"a title outside the file", with(cmf, cmf::kTitle, {0x00, 0x02}), "song.mid: the title's offset 200h points outside the file"},
        {"a music block without its end-of-track", Bytes(cmf.begin(), cmf.end() - 4),
         "song.mid: the music block has no end-of-track (FF 2F 00); it runs to the end of the file."},
        {"a music block cut inside an event", Bytes(cmf.begin(), cmf.end() - 6),
         "song.mid: the music block ends in the middle of an event at byte 55h, before any end-of-track (FF 2F 00)."},
        {"a program change past the instruments", with(cmf, music + 2, {2}),
         "song.mid: the program change at 0:00.00 (tick 0) on channel 1 selects instrument 2, but the song has 2."},
    };
    // clang-format on
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.what);
        std::string said = refusal(c.song, c.instruments, c.options);
        // On a failure prints what was really said; "(accepted)" there means that the song was not
        // refused at all.
        EXPECT_NE(said.find(c.says), std::string::npos) << said;
    }
}

// The reader at its edges: the most tracks a header counts, bytes after the
// last track, and the bound on what a song may hold.
TEST(MidiRead, ManyTracksBytesAfterTheLastAndTheBoundOnEvents) {
    for (auto others : {song::samples::OtherTracks::kEndOfTrack, song::samples::OtherTracks::kEmpty}) {
        // 65535 is the most the header's 16-bit count can say. smf() above writes one byte of it,
        // so this file comes from the sample songs.
        song::MidiFile many = song::read_midi_file(song::samples::many_tracks(65535, others), "many.mid");
        EXPECT_EQ(many.tracks, 65535);
        EXPECT_EQ(many.notes.size(), 4u);
        EXPECT_TRUE(many.warnings.empty());
    }

    const Bytes tune = smf(0, 96, {track({{0, on(0, 60, 100)}, {96, off(0, 60)}})});
    struct After {
        const char* what;
        Bytes midi;
        std::string warning;
    };
    const std::vector<After> cases = {
        {"junk", song::samples::with_bytes_after(tune, 40, -1),
         "song.mid: has 40 bytes after its last track (track 1), which mksong passes over."},
        {"zeros", song::samples::with_bytes_after(tune, 1000, 0),
         "song.mid: has 1000 bytes of zeros after its last track (track 1), which mksong passes over."},
        {"one byte", song::samples::with_bytes_after(tune, 1, 0x0A),
         "song.mid: has 1 byte after its last track (track 1), which mksong passes over."},
        {"a track more than the header counts",
         [&] {
             // A whole track chunk without events, 8 bytes of header and the 4 of its
             // end-of-track. Since the header counts one track, these 12 bytes are passed over
             // like any others.
             Bytes b = tune;
             Bytes t = track({});
             b.insert(b.end(), t.begin(), t.end());
             return b;
         }(),
         "song.mid: has 12 bytes after its last track (track 1), which mksong passes over."},
    };
    // The song without the extra bytes, to which the others are compared: the bytes after the last
    // track may add a warning but must not change the CMF.
    const Made plain = make(tune);
    ASSERT_TRUE(plain.warnings.empty());
    for (const After& c : cases) {
        SCOPED_TRACE(c.what);
        Made m = make(c.midi);
        EXPECT_EQ(m.cmf, plain.cmf);
        // Compares the whole list, so a second warning would fail as well.
        EXPECT_EQ(m.warnings, std::vector<std::string>{c.warning});
    }

    // Past the bound, with running status: three bytes a message.
    Bytes events = {0, 0xB0, 10, 64};
    // Starts at 1 because the message with the status byte is already there, so the loop ends at
    // one message past the bound. Leaving the status out saves a byte in each of some two million
    // messages.
    for (std::size_t i = 1; i <= song::kMostChannelMessages; ++i) events.insert(events.end(), {0, 10, 64});
    Bytes big = smf(0, 96, {track_chunk(events)});
    // The song holds no note, yet the limit is what gets told: it is checked while the tracks are
    // read, before it is asked whether there is anything to play.
    EXPECT_EQ(refusal(big),
              "song.mid: holds more than 2000000 notes and other channel messages (the limit is passed in "
              "track 1); mksong reads at most that many from one song.");
    // And tempo changes, which hold memory as notes do: seven bytes each.
    Bytes tempos;
    // From 0 up to and including the bound, which is one change more than is allowed. Each is a
    // delta of 0 and a tempo of 07 A1 20, 500000 us.
    for (std::size_t i = 0; i <= song::kMostMetaChanges; ++i)
        tempos.insert(tempos.end(), {0, 0xFF, 0x51, 3, 7, 0xA1, 0x20});
    EXPECT_EQ(refusal(smf(0, 96, {track_chunk(tempos)})),
              "song.mid: holds more than 2000000 tempo and time-signature changes (the limit is passed in "
              "track 1); mksong reads at most that many from one song.");
}

// --- The command -----------------------------------------------------------

class Mksong : public ::testing::Test {
protected:
    // The process id and the test's name make the directory's name, so tests that run at the same
    // time in several processes keep their files apart.
    void SetUp() override {
        dir = fs::temp_directory_path() / ("mksong_test_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
    }
    // Whatever a test leaves behind goes with the directory. A test that changes into it has to be
    // back out first, as the Restore of the options test sees to.
    void TearDown() override { fs::remove_all(dir); }

    std::string put(const char* name, const Bytes& b) {
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete before its path is handed to mksong.
        std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), long(b.size()));
        return (dir / name).string();
    }
    Bytes get(const char* name) {
        // A file that is not there reads as no bytes and raises no error, so comparing with the
        // wanted bytes also tells that the file was written.
        std::ifstream in(dir / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // Runs the command inside this process and returns its exit status: 0 for success, 1 for a
    // song it refuses, 2 for wrong usage. Both output strings are replaced on each run, so checks
    // have to follow the run they belong to.
    int run(const std::vector<std::string>& args) {
        std::ostringstream o, e;
        int status = song::run_mksong(args, o, e);
        out = o.str();
        err = e.str();
        return status;
    }

    fs::path dir;
    std::string out, err;
};

TEST_F(Mksong, WritesTheSongOrNothing) {
    Bytes cmf = ready_cmf();
    std::string output = (dir / "song.cmf").string();
    ASSERT_EQ(run({put("ready.cmf", cmf), output}), 0) << err;
    EXPECT_EQ(get("song.cmf"), cmf);

    // The aftertouch message after the note is there to be left out, so that one song shows both
    // the line on standard output and a warning on standard error.
    Bytes midi = smf(0, 96, {track({{0, on(0, 60, 100)}, {96, off(0, 60)}, {0, {0xD0, 0x40}}})});
    // Writes over the song.cmf of the run before; the comparison that follows would fail if the
    // old file had been kept.
    ASSERT_EQ(run({put("tune.mid", midi), output}), 0) << err;
    EXPECT_EQ(get("song.cmf"), make(midi).cmf);
    EXPECT_EQ(out, "mksong: " + (dir / "tune.mid").string() +
                       ": plays 0:00.50 a pass (48 ticks); at most 1 of 9 melodic voices at once; 1 instrument.\n");
    EXPECT_EQ(err, "mksong: warning: " + (dir / "tune.mid").string() + ": left out 1 aftertouch message.\n");

    // Cleared so that an output of the failing run below could not be mistaken for this one.
    fs::remove(output);
    Bytes bad = ready_cmf();
    // Loses its end-of-track, which the reader finds only after it has gone through the whole
    // music block.
    bad.resize(bad.size() - 4);
    EXPECT_EQ(run({put("bad.cmf", bad), output}), 1);
    EXPECT_EQ(err.rfind("mksong: " + (dir / "bad.cmf").string() + ": the music block has no end-of-track", 0), 0u)
        << err;
    // The three are the inputs put() wrote: ready.cmf, tune.mid and bad.cmf. A song.cmf or a
    // half-written file beside them would make four.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator{}), 3) << "no output, no temporary";
}

TEST_F(Mksong, ACmfWithMoreNotesThanVoicesIsCheckedAndWrittenWithOneWarning) {
    Bytes cmf = ready_cmf_playing(chord(0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    // A name full of characters a shell would act on. It has to reach the file and the warning
    // unchanged.
    std::string song = put("ten (at once) & 'more' $x.cmf", cmf);
    const std::string warning = "mksong: warning: " + song + ": 10 notes sound at once at 0:00.00 (tick 0)";
    ASSERT_EQ(run({"--check", song}), 0) << err;
    EXPECT_EQ(err.rfind(warning, 0), 0u) << err;
    // One line end is one warning. The text itself was compared by its opening alone, so this is
    // what rules out a second.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
    EXPECT_NE(out.find("at most 10 notes at once"), std::string::npos) << out;
    ASSERT_EQ(run({song, (dir / "out & (1).cmf").string()}), 0) << err;
    EXPECT_EQ(err.rfind(warning, 0), 0u) << err;
    // Written as it was in spite of the warning: ready CMF songs are not fitted to the voices.
    EXPECT_EQ(get("out & (1).cmf"), cmf);
}

TEST_F(Mksong, HelpUsageAndCheck) {
    EXPECT_EQ(run({"--help"}), 0);
    EXPECT_NE(out.find("CMF 1.1"), std::string::npos);
    EXPECT_NE(out.find("Standard MIDI File"), std::string::npos);
    EXPECT_TRUE(err.empty());

    // One name without --check lacks its output file, which is wrong usage and gives status 2; a
    // file that cannot be read is a failure of the run and gives 1.
    EXPECT_EQ(run({"only-one.mid"}), 2);
    EXPECT_NE(err.find("usage: mksong"), std::string::npos);
    EXPECT_EQ(run({"--bogus", "a.mid", "b.cmf"}), 2);
    EXPECT_NE(err.find("there is no option --bogus"), std::string::npos);
    EXPECT_EQ(run({"missing.mid", (dir / "out.cmf").string()}), 1);
    EXPECT_EQ(err, "mksong: missing.mid: cannot be read (No such file or directory).\n");

    std::string song = put("ready.cmf", ready_cmf());
    EXPECT_EQ(run({"--check", song}), 0) << err;
    // The whole line follows from ready_cmf(): 64 ticks at 96 a second are 0.67 s, and its one
    // note is the most at once.
    EXPECT_EQ(out, song +
                       ": CMF 1.1, 92 bytes: 2 instruments at 2Eh, the music block at 4Eh, 64 ticks (0:00.67 at 96 "
                       "ticks per second), at most 1 note at once.\n");
    // Neither the run with the missing input nor --check may leave an output file.
    EXPECT_FALSE(fs::exists(dir / "out.cmf"));
}

// --- What the loader plays: notes as the CMF holds them -------------------

struct Played {
    // In ticks, the end not included: a note that ends at 24 leaves its voice free for one that
    // starts at 24.
    std::uint64_t start, end;
    int channel, key, velocity;
    bool operator==(const Played&) const = default;
};

std::ostream& operator<<(std::ostream& o, const Played& p) {
    return o << "{" << p.start << "-" << p.end << " ch" << p.channel << " key " << p.key << " v" << p.velocity << "}";
}

// Every note of the music block, from its on to its off (or to the next on
// of its key, as a drum struck again), in the order they start.
std::vector<Played> played(const song::CmfInfo& info) {
    std::vector<Played> out;
    // The notes now sounding, by channel and key. It holds places in `out` and not pointers, since
    // `out` moves its elements as it grows.
    std::map<int, std::size_t> open;
    for (const song::CmfEvent& e : info.events) {
        // Only note ons are looked at, which is enough for converted songs as they end their notes
        // with a velocity of 0. A ready CMF with 80h events would seem to hold its notes on.
        if ((e.status & 0xF0) != 0x90) continue;
        int id = (e.status & 0x0F) << 8 | e.data1;
        // Both a velocity of 0 and a new stroke on the same key close the note that is open; a
        // velocity above 0 then opens the next one below.
        auto it = open.find(id);
        if (it != open.end()) {
            out[it->second].end = e.tick;
            open.erase(it);
        }
        if (e.data2) {
            open[id] = out.size();
            // The end stays at the largest number until an off or another stroke sets it. A note
            // that is never closed thus fails the check in expect_fits() that nothing sounds past
            // the end.
            out.push_back({e.tick, UINT64_MAX, e.status & 0x0F, e.data1, e.data2});
        }
    }
    return out;
}

struct Converted {
    // From reading the written bytes back, while the summary beside it is what the converter says
    // of itself. The tests hold one against the other.
    song::CmfInfo info;
    song::SongSummary summary;
    Bytes cmf;
    std::vector<Played> notes;
};

Converted convert(const Bytes& midi, const song::ConvertOptions& options = {},
                  const song::InstrumentSet& set = song::builtin_instruments()) {
    // The converter alone, without the strict option, the cases for CMF files and the warnings
    // that make_song adds around it.
    song::MadeCmf made = song::midi_to_cmf(midi, "song.mid", set, options);
    Converted c{song::check_cmf(made.cmf, "song.cmf"), made.summary, made.cmf, {}};
    // Filled in afterwards, as it is worked out from the info that was stored the line before.
    c.notes = played(c.info);
    return c;
}

std::vector<int> keys_of(const std::vector<Played>& notes) {
    std::vector<int> k;
    for (const Played& p : notes) k.push_back(p.key);
    return k;
}

// Notes sounding at each tick never pass the voices there are, and at the
// end of the song nothing sounds.
void expect_fits(const Converted& c, int voices) {
    // For each tick the starts less the ends. Netting them lets a note that ends where another
    // begins hand over its voice; counted start by start, the two would seem to overlap.
    std::map<std::uint64_t, int> change;
    for (const Played& p : c.notes) {
        // In rhythm mode channels 12 to 16 play on the chip's rhythm instruments and take none of
        // the melodic voices. Outside it they are channels like the rest.
        if (p.channel >= song::kFirstRhythmChannel && c.summary.rhythm) continue;
        ++change[p.start];
        --change[p.end];
    }
    int now = 0;
    for (const Played& p : c.notes) EXPECT_LE(p.end, c.info.end_tick) << p << " sounds past the end";
    for (auto [tick, d] : change) {
        // The map goes through the ticks in order, so `now` is the number of melodic notes
        // sounding from this tick on.
        now += d;
        EXPECT_LE(now, voices) << "at tick " << tick;
    }
    EXPECT_EQ(now, 0);
    // The reader's own count has to agree, which guards against a slip in the sum above.
    EXPECT_LE(c.info.most_voices, voices);
}

// A chord of these keys at tick 0 on channel 0, held a beat, with these
// velocities (one for all when a single one is given).
std::vector<Ev> chord(int channel, const std::vector<int>& keys, const std::vector<int>& velocity, std::uint32_t at,
                      std::uint32_t length) {
    std::vector<Ev> ev;
    // `at` is the wait before the first note and the others follow at 0. The velocities are one
    // for all or one for each key; a list of any other length would be read past its end.
    for (std::size_t i = 0; i < keys.size(); ++i)
        ev.push_back({i ? 0 : at, on(channel, keys[i], velocity.size() == 1 ? velocity[0] : velocity[i])});
    // All keys are let go together, `length` pulses after the chord was struck.
    for (std::size_t i = 0; i < keys.size(); ++i) ev.push_back({i ? 0 : length, off(channel, keys[i])});
    return ev;
}

TEST(FittingTheVoices, WhoGivesWay) {
    struct Case {
        const char* what;
        Bytes midi;
        // What is still heard, whole or shortened. A dropped note is missing here, while one that
        // was cut stays in the list.
        std::vector<int> kept_keys;  // in the order they start, then by key
        std::size_t shortened, dropped;
        int busiest;
        std::string busiest_at;
        int voices = 9;
    };
    // With ten keys for nine voices the lowest and the highest are safe and the one left out lies
    // in the middle: 67, with 64 and 72 as neighbours in what is kept.
    const std::vector<int> ten = {48, 52, 55, 60, 64, 67, 72, 76, 79, 84};
    // A pad of six held from the downbeat with the bass and the tune, then
    // a chord of three struck on beat 2: two of the pad give way there.
    std::vector<Ev> lines = {{0, on(0, 36, 100)}, {0, on(0, 96, 110)}};
    // The pad is the softer part, velocity 70 against 90 to 110, and has a channel of its own.
    for (int k : {50, 53, 57, 60, 62, 65}) lines.push_back({0, on(1, k, 70)});
    // The first of the three waits the 96 pulses and the others join it. Eight notes are held by
    // then, so 11 sound at once and two have to go.
    for (int k : {67, 71, 74}) lines.push_back({k == 67 ? 96u : 0u, on(2, k, 90)});
    // Moves the end of the track to pulse 192. None of these notes has an off, so they last until
    // there, which is tick 96.
    lines.push_back({96, {0xFF, 0x01, 0x00}});
    // Eleven struck at once: the two quietest go, wherever they lie.
    std::vector<int> loudness = {100, 100, 40, 100, 100, 100, 100, 100, 30, 100, 100};
    std::vector<int> eleven = {40, 44, 47, 50, 53, 56, 59, 62, 65, 68, 71};
    // Drums take three voices: with a stroke, seven melodic notes are one
    // too many.
    std::vector<Ev> drums = chord(0, {48, 52, 55, 60, 64, 67, 72}, {100}, 0, 96);
    // Put in front with a delta of 0, so the chord still starts at pulse 0. This one stroke turns
    // on rhythm mode for the song and leaves six melodic voices; of the seven keys the middle one,
    // 60, goes.
    drums.insert(drums.begin(), {0, on(9, 36, 100)});
    // clang-format off
    const std::vector<Case> cases = {
        {"a ten-note chord: the inmost gives way", smf(0, 96, {track(chord(0, ten, {100}, 0, 96))}),
         {48, 52, 55, 60, 64, 72, 76, 79, 84}, 0, 1, 10, "0:00.00 (bar 1, beat 1)"},
        {"lines against a held pad: the pad's inner notes are cut where the chord comes",
         smf(0, 96, {track(lines)}), {36, 50, 53, 57, 60, 62, 65, 96, 67, 71, 74}, 2, 0, 11,
         "0:00.50 (bar 1, beat 2)"},
        {"the quietest of one moment go first, not the inmost",
         smf(0, 96, {track(chord(3, eleven, loudness, 0, 96))}), {40, 44, 50, 53, 56, 59, 62, 68, 71}, 0, 2, 11,
         "0:00.00 (bar 1, beat 1)"},
        {"beside the drums six melodic voices", smf(0, 96, {track(drums)}), {48, 52, 55, 64, 67, 72}, 0, 1, 7,
         "0:00.00 (bar 1, beat 1)", 6},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Converted got = convert(c.midi);
        // The strokes are set aside, as they play on the rhythm instruments and had no part in the
        // fitting.
        std::vector<Played> melodic;
        for (const Played& p : got.notes)
            if (!(got.summary.rhythm && p.channel >= song::kFirstRhythmChannel)) melodic.push_back(p);
        // Notes of one tick may be written in any order that suits the converter, so they are put
        // in order of start and key before they are compared.
        std::stable_sort(melodic.begin(), melodic.end(), [](const Played& a, const Played& b) {
            return std::tie(a.start, a.key) < std::tie(b.start, b.key);
        });
        std::vector<int> want = c.kept_keys;
        std::vector<int> keys = keys_of(melodic);
        // Within one start, by key.
        EXPECT_EQ(keys, want);
        EXPECT_EQ(got.summary.shortened, c.shortened);
        EXPECT_EQ(got.summary.dropped, c.dropped);
        EXPECT_EQ(got.summary.busiest, c.busiest);
        EXPECT_EQ(got.summary.busiest_at, c.busiest_at);
        EXPECT_EQ(got.summary.voices, c.voices);
        // The checks above are about who gives way; this one is that enough did, at each tick of
        // the song.
        expect_fits(got, c.voices);
    }
    // The held lines: the pad's two inmost notes are cut at beat 2; the
    // tune, the bass and the rest of the pad sound on to the end.
    Converted held = convert(smf(0, 96, {track(lines)}));
    // At beat 2, tick 48, the sounding keys are 36 50 53 57 60 62 65 67 71 74 96. 62 is the middle
    // one; 67 and up have just been struck, and 65 is the other pad note that gives way.
    for (const Played& p : held.notes) EXPECT_EQ(p.end, p.key == 62 || p.key == 65 ? 48u : 96u) << p;
}

// The song's loudest moment against what a card takes: chords of patches
// at full level, the carrier alone or both operators added.  Above the
// budget every note is softer by whole steps of 0.75 dB (8 of velocity
// each, the driver's own scale), the softest kept at 1; within it the song
// is as it was.
TEST(Headroom, ALoudSongIsMadeSofterByWholeStepsAQuietOneIsNot) {
    // The two patches differ in their last byte, which says how the operators are joined: at 00
    // one feeds the other and the carrier alone is heard, at 01 both are heard and a note counts
    // as two voices.
    const std::string carrier = "0 fm 01 01 00 00 F0 F0 00 00 00 00 00\n";
    const std::string added = "0 am 01 01 00 00 F0 F0 00 00 00 00 01\n";
    struct Case {
        const char* what;
        std::string patch;
        std::vector<int> velocities;  // one note each, struck together
        // A velocity of 127 counts as 1. Each whole 8 below it takes off 0.75 dB: 100 is 27 below,
        // three steps, and 5 is 122 below, fifteen steps. The amplitudes of the notes struck
        // together are added up.
        double loudest;               // in voices at full level
        // The steps place the budget between 4.64 and 5.05 voices: six voices come to 5.05 after
        // two steps and 4.63 after three, twelve come to 5.06 after ten and 4.64 after eleven.
        // Four voices stay as they are.
        int steps;
    };
    const std::vector<Case> cases = {
        {"one note", carrier, {100}, std::pow(10.0, -0.75 * 3 / 20), 0},
        {"four at full level", carrier, {127, 127, 127, 127}, 4, 0},
        {"six at full level", carrier, {127, 127, 127, 127, 127, 127}, 6, 3},
        {"six, both operators sounding", added, {127, 127, 127, 127, 127, 127}, 12, 11},
        {"a soft one among them", carrier, {127, 127, 127, 127, 127, 127, 5}, 6 + std::pow(10.0, -0.75 * 15 / 20), 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<int> keys;
        // Different keys, so each velocity is a note of its own; even the longest case has seven,
        // so no voice runs out and nothing but the level changes the notes.
        for (std::size_t i = 0; i < c.velocities.size(); ++i) keys.push_back(60 + 2 * int(i));
        song::InstrumentSet set = song::read_instrument_file(bytes_of(c.patch), "patch.txt");
        Converted got = convert(smf(0, 96, {track(chord(0, keys, c.velocities, 0, 96))}), {}, set);
        EXPECT_NEAR(got.summary.loudest, c.loudest, 1e-6);
        EXPECT_EQ(got.summary.softer_steps, c.steps);
        char said[96];
        std::snprintf(said, sizeof said, "; every note %.2f dB softer, for a card's headroom.", 0.75 * c.steps);
        const std::string line = song::played_line(got.summary);
        // The phrase has to be there exactly when the song was made softer. With no steps the text
        // sought says 0.00 dB, and the line must not contain it.
        EXPECT_EQ(line.find(said) != std::string::npos, c.steps > 0) << line;
        ASSERT_EQ(got.notes.size(), keys.size());
        // Three steps take 24 from each velocity: 127 becomes 103, and 5 would go below 0 and is
        // kept at 1, since a velocity of 0 would end the note and not play it.
        for (std::size_t i = 0; i < keys.size(); ++i)
            EXPECT_EQ(got.notes[i].velocity, std::max(1, c.velocities[i] - 8 * c.steps)) << got.notes[i];
    }
}

TEST(FittingTheVoices, ChangesAreToldInOneLine) {
    // Goes through make() because the sentence is a warning put together by make_song; the
    // converter itself only fills in the counts.
    Made m = make(smf(0, 96, {track(chord(0, {48, 52, 55, 60, 64, 67, 72, 76, 79, 84}, {100}, 0, 96))}));
    ASSERT_EQ(m.warnings.size(), 1u);
    EXPECT_EQ(m.warnings[0],
              "song.mid: to fit 9 voices 0 notes shortened and 1 dropped, the busiest place 0:00.00 (bar 1, beat 1) "
              "with 10 notes at once.");
}

// --- Drums -----------------------------------------------------------------

TEST(Drums, ChannelTenPlaysOnTheRhythmInstruments) {
    // One stroke of each rhythm instrument at tick 0, two bass drums at once
    // at beat 2, a key no drum is mapped to, and melodic notes on channels 1
    // and 12.
    Bytes midi = smf(
        1, 96,
        {track({{0, on(9, 45, 90)},
                {0, on(9, 36, 120)},
                {0, on(9, 49, 80)},
                {0, on(9, 38, 100)},
                {0, on(9, 42, 70)},
                {24, off(9, 45)},
                {0, off(9, 36)},
                {0, off(9, 49)},
                {0, off(9, 38)},
                {0, off(9, 42)},
                {72, on(9, 35, 60)},
                {0, on(9, 36, 110)},
                {0, on(9, 20, 100)},
                {24, off(9, 35)},
                {0, off(9, 36)},
                {0, off(9, 20)}}),
         track(
             {{0, program(11, 33)}, {0, on(11, 40, 100)}, {0, on(0, 60, 100)}, {192, off(11, 40)}, {0, off(0, 60)}})});
    Converted c = convert(midi);
    ASSERT_FALSE(c.info.events.empty());
    // BBh is a controller on channel 12. It has to come first because until rhythm mode is on, the
    // channels from 12 up play as ordinary melodic ones.
    EXPECT_EQ(c.info.events[0].status, 0xBB) << "rhythm mode on before anything else";
    EXPECT_EQ(c.info.events[0].data1, 0x67);
    EXPECT_EQ(c.info.events[0].data2, 1);

    // Strokes: channel, pitch, velocity, in the order they are written.
    std::vector<std::tuple<std::uint64_t, int, int, int>> strokes;
    // Channels below 12 are left out, so a melodic note that had stayed on channel 12 would show
    // up here as an extra stroke.
    for (const song::CmfEvent& e : c.info.events)
        if ((e.status & 0xF0) == 0x90 && e.data2 && (e.status & 0x0F) >= 11)
            strokes.push_back({e.tick, e.status & 0x0F, e.data1, e.data2});
    // clang-format off
    const std::vector<std::tuple<std::uint64_t, int, int, int>> want = {
        // The cymbal and the hi-hat first, then the bass drum, snare, tom-tom.
        {0, 14, 50, 80}, {0, 15, 60, 70}, {0, 11, 33, 120}, {0, 12, 60, 100}, {0, 13, 47, 90},
        // Two bass drums at once: the louder.
        {48, 11, 33, 110}};
    // The order within tick 0 is the converter's, not the file's, which has the tom-tom first. At
    // pulse 96, tick 48, keys 35 and 36 both go to the bass drum and the velocity of 110 wins over
    // 60; key 20 gives no stroke.
    EXPECT_EQ(strokes, want);

    // Each rhythm channel selects its drum patch before its first stroke.
    std::map<int, int> selected;
    for (const song::CmfEvent& e : c.info.events) {
        int ch = e.status & 0x0F;
        if ((e.status & 0xF0) == 0xC0) selected[ch] = e.data1;
        if ((e.status & 0xF0) == 0x90 && e.data2 && ch >= 11) {
            // Fails if a stroke comes before any program change on its channel, when the driver
            // would have no drum patch chosen for it.
            ASSERT_TRUE(selected.count(ch)) << "channel " << ch + 1;
        }
    }
    auto patch_at = [&](int index) { return patch_of(c.cmf, index); };
    EXPECT_EQ(patch_at(selected[11]), song::drum_patch(0).patch) << "the kick";
    EXPECT_EQ(std::string(song::drum_patch(0).name), "kick");
    // Each of the others is compared with the bass drum's patch, and the bass drum with the
    // snare's. This does not say that the five all differ from one another.
    for (int ch = 11; ch < 16; ++ch) EXPECT_NE(patch_at(selected[ch]), patch_at(selected[ch == 11 ? 12 : 11]));

    // The melodic note of channel 12 moved to a channel the driver plays as
    // melodic; channel 1 stayed.
    std::set<int> melodic;
    for (const Played& p : c.notes)
        if (p.channel < 11) melodic.insert(p.channel);
    // Channel 1 and, for the notes moved from 12, channel 2: the first melodic channel that was
    // free. The summary's pair {12, 2} counts from 1, this set from 0.
    EXPECT_EQ(melodic, (std::set<int>{0, 1}));
    EXPECT_EQ(c.summary.moved_channels, (std::vector<std::pair<int, int>>{{12, 2}}));
    // Counted by the key that was played: 36 sounds at tick 0 and again at tick 48, while the
    // softer 35 went into that second stroke and is counted as merged.
    EXPECT_EQ(c.summary.drums[song::kBassDrum], (std::map<int, std::size_t>{{36, 2}}));
    EXPECT_EQ(c.summary.strokes_merged, 1u);
    ASSERT_EQ(c.summary.left_out.size(), 1u);
    EXPECT_EQ(c.summary.left_out[0].second, "1 drum note on keys no drum is mapped to (20)");
    expect_fits(c, 6);

    // --drums drop: channel 10 left out, nine voices, channel 12 where it was.
    song::ConvertOptions drop;
    drop.drop_drums = true;
    Converted d = convert(midi, drop);
    // Without drums nothing may turn rhythm mode on, as it would take three voices from the melody
    // and turn channel 12 back into a drum.
    for (const song::CmfEvent& e : d.info.events) EXPECT_FALSE((e.status & 0xF0) == 0xB0 && e.data1 == 0x67);
    std::set<int> channels;
    for (const Played& p : d.notes) channels.insert(p.channel);
    EXPECT_EQ(channels, (std::set<int>{0, 11}));
    EXPECT_FALSE(d.summary.rhythm);
    EXPECT_EQ(d.summary.voices, 9);
    ASSERT_EQ(d.summary.left_out.size(), 1u);
    // Five strokes at tick 0 and three at beat 2, the one on the unmapped key 20 among them, since
    // the channel is left out as a whole.
    EXPECT_EQ(d.summary.left_out[0].second, "8 notes on channel 10, General MIDI's drums (--drums drop)");
}

TEST(Drums, EveryGeneralMidiKeyHasARhythmInstrumentAndAPitch) {
    // A wider range than the 35 to 81 of General MIDI's first level; the keys just outside it, 26
    // and 88, have to give no drum.
    for (int key = 27; key <= 87; ++key) {
        SCOPED_TRACE(key);
        const song::DrumSound* d = song::drum_for_key(key);
        // Stops at a key without a drum, as the lines after it read through the pointer.
        ASSERT_NE(d, nullptr);
        EXPECT_GE(d->rhythm, 0);
        EXPECT_LT(d->rhythm, song::kRhythmInstruments);
        EXPECT_GE(d->patch, 0);
        EXPECT_LT(d->patch, song::kDrumPatches);
        // The shared voices: every snare and hi-hat at one pitch.
        if (d->rhythm == song::kSnare || d->rhythm == song::kHiHat) {
            EXPECT_EQ(d->note, 60);
        }
    }
    EXPECT_EQ(song::drum_for_key(26), nullptr);
    EXPECT_EQ(song::drum_for_key(88), nullptr);
    // The toms rise with their keys.
    int last = 0;
    for (int key : {41, 43, 45, 47, 48, 50}) {
        // Strictly higher each time, so two neighbouring toms may not fall on one pitch.
        EXPECT_GT(song::drum_for_key(key)->note, last) << key;
        last = song::drum_for_key(key)->note;
    }
}

TEST(Drums, ABanksDrumSoundsAreUsedOnTheirOperator) {
    // A copy, so that the drum sounds added below do not reach the shared built-in set.
    song::InstrumentSet set = song::builtin_instruments();
    set.source = "bank.op2";
    // The bytes come in pairs, the modulator's and then the carrier's, here ending in A and B so
    // that one can see which half a byte came from.
    song::Patch snare{0x0A, 0x0B, 0x1A, 0x1B, 0x2A, 0x2B, 0x3A, 0x3B, 0x4A, 0x4B, 0x0E};
    song::Patch kick{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x00, 0x00, 0x0C};
    // After the patch come the semitones to move the note by, a fixed pitch and the name. A fixed
    // pitch of -1 means there is none, as with the kick below.
    set.by_drum_key[38] = {snare, 0, 67, "Snare"};
    set.by_drum_key[36] = {kick, 0, -1, "Kick"};
    Converted c = convert(smf(0, 96, {track({{0, on(9, 38, 100)}, {0, on(9, 36, 100)}, {0, on(9, 42, 100)},
                                             {48, off(9, 38)}, {0, off(9, 36)}, {0, off(9, 42)}})}),
                          {}, set);
    std::map<int, std::pair<int, int>> by_channel;  // channel -> instrument, pitch
    int selected[16] = {};
    for (const song::CmfEvent& e : c.info.events) {
        if ((e.status & 0xF0) == 0xC0) selected[e.status & 0x0F] = e.data1;
        // A stroke is paired with the program selected on its channel at that moment, so this
        // tells which patch really sounds.
        if ((e.status & 0xF0) == 0x90 && e.data2) by_channel[e.status & 0x0F] = {selected[e.status & 0x0F], e.data1};
    }
    // The snare sounds on one operator from the modulator half: the bank's
    // carrier registers moved there; its fixed pitch kept.
    EXPECT_EQ(patch_of(c.cmf, by_channel[12].first),
              (song::Patch{0x0B, 0x0B, 0x1B, 0x1B, 0x2B, 0x2B, 0x3B, 0x3B, 0x4B, 0x4B, 0x0E}));
    // The pitch given by the bank wins over the 60 that our own snare is played at.
    EXPECT_EQ(by_channel[12].second, 67);
    // The bass drum uses both operators: the patch whole, at our pitch.
    EXPECT_EQ(patch_of(c.cmf, by_channel[11].first), kick);
    // The bank's kick has no fixed pitch, so the pitch of our own bass drum stays.
    EXPECT_EQ(by_channel[11].second, 33);
    // A key the bank has no sound for: ours.
    EXPECT_EQ(patch_of(c.cmf, by_channel[15].first), song::drum_patch(song::drum_for_key(42)->patch).patch);
    // Both sources are named because the hi-hat had to come from our patches; the bank gives a
    // snare and a kick.
    EXPECT_EQ(c.summary.drum_source, "bank.op2 and our drum patches");
}

TEST(Drums, ElevenMelodicChannelsAndDrumsShareWhatIsLeft) {
    // Melodic notes on every channel but 10, one after another, programs
    // changing on the ones that have to share: channels 12 to 16 go to 10
    // and, as none is free after that, onto channels already in use.
    std::vector<Ev> ev = {{0, on(9, 36, 100)}, {0, off(9, 36)}};
    for (int ch = 0; ch < 16; ++ch) {
        if (ch == 9) continue;
        // Channels eight apart get the same program, so eight programs are spread over fifteen
        // channels.
        ev.push_back({0, program(ch, 8 * (ch % 8))});
        // The key carries the channel the note came from, which is read back from the CMF below,
        // after the notes have moved.
        ev.push_back({0, on(ch, 60 + ch, 100)});
        // One note is over before the next begins, so the voices are not in question here, just
        // the channels.
        ev.push_back({48, off(ch, 60 + ch)});
    }
    Converted c = convert(smf(0, 96, {track(ev)}));
    // Every melodic note plays on a melodic channel with its own program's
    // patch selected at that moment.
    int selected[16];
    // -1 stands for nothing selected yet, since 0 is a real instrument.
    std::fill(std::begin(selected), std::end(selected), -1);
    for (const song::CmfEvent& e : c.info.events) {
        int ch = e.status & 0x0F;
        if ((e.status & 0xF0) == 0xC0) selected[ch] = e.data1;
        if ((e.status & 0xF0) == 0x90 && e.data2 && ch < 11) {
            int source = e.data1 - 60;
            ASSERT_GE(selected[ch], 0);
            // Where two channels were put together, a program change has to come between their
            // notes. A missing one would let a note play with the patch of its neighbour.
            EXPECT_EQ(patch_of(c.cmf, selected[ch]), song::builtin_instruments().by_program.at(8 * (source % 8)).patch)
                << "the note of channel " << source + 1;
        }
    }
    EXPECT_EQ(c.summary.moved_channels.size(), 5u);
    // Channel 10 is free because its strokes have gone to channel 12, so the first channel that
    // has to move takes it. The four after it share.
    EXPECT_EQ(c.summary.moved_channels[0], (std::pair<int, int>{12, 10}));
    std::size_t melodic = 0;
    for (const Played& p : c.notes) melodic += p.channel < 11;
    // Fifteen notes went in, so none was lost on the way to a shared channel.
    EXPECT_EQ(melodic, 15u);
}

// --- What the driver can play, kept ------------------------------------------

TEST(KeptControllers, VolumeExpressionAndVelocityFold) {
    struct Case {
        const char* what;
        std::vector<Ev> events;
        // A velocity is scaled by volume times expression against the loudest channel's: 100 * 64
        // / 127 gives 50, and 120 * 32 / 127 gives 30. A channel that sets no volume has 100, so
        // 127 becomes 100 under a channel at 127. A result below 1 is raised to 1, since a
        // velocity of 0 would be a note off.
        std::vector<int> velocities;  // of the notes played, in order
        // Notes left out because their volume or expression is 0, which is a case apart from the
        // very soft ones that are kept at 1.
        std::size_t silent = 0;
    };
    // clang-format on
    auto note = [](int ch, int key, int vel) { return std::vector<Ev>{{0, on(ch, key, vel)}, {24, off(ch, key)}}; };
    // Joins pieces into one track. Each piece starts where the one before it ended, since the
    // deltas are relative; a piece of controllers at 0 takes no time.
    auto join = [](std::initializer_list<std::vector<Ev>> parts) {
        std::vector<Ev> all;
        for (auto& p : parts) all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {"no volume anywhere: the velocities as written", join({note(0, 60, 100), note(0, 62, 37)}), {100, 37}},
        {"the same volume everywhere: as written", join({{{0, control(0, 7, 90)}, {0, control(1, 7, 90)}},
                                                         note(0, 60, 100), note(1, 62, 80)}),
         {100, 80}},
        {"half the loudest channel's volume: half the velocity",
         join({{{0, control(0, 7, 127)}, {0, control(1, 7, 64)}}, note(0, 60, 100), note(1, 62, 100)}), {100, 50}},
        {"expression multiplies in; a change acts from the next note",
         join({{{0, control(0, 7, 127)}}, note(0, 60, 120), {{0, control(0, 11, 32)}}, note(0, 62, 120)}),
         {120, 30}},
        {"a channel at the default volume under a louder one",
         join({{{0, control(1, 7, 127)}}, note(1, 60, 127), note(0, 62, 127)}), {127, 100}},
        {"volume 0: the note is left out", join({note(0, 60, 100), {{0, control(0, 7, 0)}}, note(0, 62, 100)}),
         {100}, 1},
        {"a quiet note stays audible", join({{{0, control(0, 7, 127)}, {0, control(1, 7, 1)}}, note(0, 60, 100),
                                              note(1, 62, 1)}),
         {100, 1}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Converted got = convert(smf(0, 96, {track(c.events)}));
        std::vector<int> v;
        for (const Played& p : got.notes) v.push_back(p.velocity);
        EXPECT_EQ(v, c.velocities);
        std::size_t silent = 0;
        // Finds the entry by its wording, as the list also holds other reasons. With no such entry
        // the count stays 0.
        for (auto& [n, what] : got.summary.left_out)
            if (what.find("volume or expression 0") != std::string::npos) silent = n;
        EXPECT_EQ(silent, c.silent);
    }
}

TEST(KeptControllers, TheSustainPedalHoldsNotesUntilItIsLetUp) {
    struct Case {
        const char* what;
        std::vector<Ev> events;
        // In ticks, half the pulses above them. In the first case the key comes up at pulse 24 and
        // the pedal at pulse 96, so the note ends at tick 48 and not 12. In the last, the all
        // notes off at pulse 24 acts like letting the keys go and the pedal holds on, until the
        // all sound off at pulse 48 cuts both at tick 24.
        std::vector<Played> notes;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {"a note let go under the pedal sounds until the pedal comes up",
         {{0, control(0, 64, 127)}, {0, on(0, 60, 100)}, {24, off(0, 60)}, {72, control(0, 64, 0)}},
         {{0, 48, 0, 60, 100}}},
        {"a note still held when the pedal comes up ends with its key",
         {{0, control(0, 64, 100)}, {0, on(0, 60, 100)}, {24, control(0, 64, 0)}, {72, off(0, 60)}},
         {{0, 48, 0, 60, 100}}},
        {"pedal values below 64 are up", {{0, control(0, 64, 63)}, {0, on(0, 60, 100)}, {24, off(0, 60)}, {72, on(0, 61, 90)},
                                         {24, off(0, 61)}},
         {{0, 12, 0, 60, 100}, {48, 60, 0, 61, 90}}},
        {"a key struck again under the pedal ends the note it held",
         {{0, control(0, 64, 127)}, {0, on(0, 60, 100)}, {24, off(0, 60)}, {24, on(0, 60, 80)}, {24, off(0, 60)},
          {48, control(0, 64, 0)}},
         {{0, 24, 0, 60, 100}, {24, 60, 0, 60, 80}}},
        {"the pedal of one channel holds no other", {{0, control(1, 64, 127)}, {0, on(0, 60, 100)}, {24, off(0, 60)},
                                                     {72, control(1, 64, 0)}},
         {{0, 12, 0, 60, 100}}},
        {"a note let go before an all notes off keeps its end; the others end there",
         {{0, on(0, 60, 100)}, {0, on(0, 64, 100)}, {0, on(0, 67, 90)}, {24, off(0, 60)}, {24, control(0, 123, 0)},
          {48, off(0, 64)}, {0, off(0, 67)}},
         {{0, 12, 0, 60, 100}, {0, 24, 0, 64, 100}, {0, 24, 0, 67, 90}}},
        {"all notes off under the pedal: held on; all sound off: cut",
         {{0, control(0, 64, 127)}, {0, on(0, 60, 100)}, {0, on(0, 64, 100)}, {24, control(0, 123, 0)},
          {24, control(0, 120, 0)}, {48, off(0, 60)}, {0, off(0, 64)}},
         {{0, 24, 0, 60, 100}, {0, 24, 0, 64, 100}}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Converted got = convert(smf(0, 96, {track(c.events)}));
        EXPECT_EQ(got.notes, c.notes);
    }
}

TEST(KeptControllers, PitchBendsBecomeControllers68hAnd69h) {
    struct Case {
        const char* what;
        std::vector<Ev> events;  // on channel 2, before and around a note
        // The controllers count 1/128 of a semitone, 68h up and 69h down. With the default range
        // of two semitones, 2048 of 8192 is half a semitone, 64; 1024 down is a quarter, 32. A
        // full bend under a range of 50 cents comes to 63.99 and rounds to 64.
        std::vector<E> bends;    // the 68h/69h events written
        // Bends set to the nearest value because they reach past 127/128 of a semitone.
        std::size_t clamped;
    };
    // The 14 bits go out in two sevens, the low one first, around a centre of 8192: 8192 + 2048 is
    // 00 50h.
    auto bend = [](int value) { return Bytes{0xE2, std::uint8_t(value & 0x7F), std::uint8_t(value >> 7)}; };
    // Controllers 101 and 100 select parameter 0, the bend range; the data entry that follows, 6
    // and 38, then sets its semitones and cents. After an NRPN was selected the same data entry
    // means something else, which a later case shows.
    auto rpn0 = [](int semitones, int cents) {
        return std::vector<Ev>{{0, control(2, 101, 0)},
                               {0, control(2, 100, 0)},
                               {0, control(2, 6, semitones)},
                               {0, control(2, 38, cents)}};
    };
    // A local join of two event lists; inside this test it hides the with() above that patches
    // bytes.
    auto with = [](std::vector<Ev> a, std::vector<Ev> b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {"two semitones when no range is set: a quarter up is half a semitone",
         {{0, bend(8192 + 2048)}}, {{0, 0xB2, 0x68, 64}}, 0},
        {"down", {{0, bend(8192 - 1024)}}, {{0, 0xB2, 0x69, 32}}, 0},
        {"beyond what the controllers hold: the nearest, counted", {{0, bend(16383)}, {12, bend(0)}},
         {{0, 0xB2, 0x68, 127}, {6, 0xB2, 0x69, 127}}, 2},
        {"RPN 0 sets the range: one semitone", with(rpn0(1, 0), {{0, bend(8192 + 4096)}}), {{0, 0xB2, 0x68, 64}}, 0},
        {"RPN 0 with cents: half a semitone all the way", with(rpn0(0, 50), {{0, bend(16383)}}),
         {{0, 0xB2, 0x68, 64}}, 0},
        {"an NRPN's data entry leaves the range alone",
         {{0, control(2, 99, 0)}, {0, control(2, 98, 0)}, {0, control(2, 6, 12)}, {0, bend(8192 + 2048)}},
         {{0, 0xB2, 0x68, 64}}, 0},
        {"one a channel a tick, the last; none that changes nothing",
         {{0, bend(8192 + 512)}, {0, bend(8192 + 1024)}, {0, bend(8192 + 2048)}, {24, bend(8192 + 2048)},
          {24, bend(8192)}},
         {{0, 0xB2, 0x68, 64}, {24, 0xB2, 0x68, 0}}, 0},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The note sounds before the first bend and past the last one, so the bends are all within
        // a sounding note.
        std::vector<Ev> ev = {{0, on(2, 60, 100)}};
        ev.insert(ev.end(), c.events.begin(), c.events.end());
        ev.push_back({96, off(2, 60)});
        Converted got = convert(smf(0, 96, {track(ev)}));
        std::vector<E> bends;
        // Only the two bend controllers; the range settings on 101, 100, 6 and 38 are used up in
        // the conversion.
        for (const E& e : events_of(got.info))
            if ((e.status & 0xF0) == 0xB0 && (e.data1 == 0x68 || e.data1 == 0x69)) bends.push_back(e);
        EXPECT_EQ(bends, c.bends);
        EXPECT_EQ(got.summary.bends_clamped, c.clamped);
    }
}

TEST(KeptControllers, ProgramsMidSongAndTheBanksPitches) {
    song::InstrumentSet set;
    set.source = "bank.op2";
    // After the patch: semitones to move the notes by, a fixed pitch or -1, and the name. Bytes of
    // the patch that are not given are 0.
    set.by_program[0] = {{0x01}, 0, -1, "organ"};
    set.by_program[1] = {{0x02}, -12, -1, "bass"};
    set.by_program[2] = {{0x03}, 0, 70, "gong"};
    Converted c = convert(smf(0, 96,
                              {track({{0, program(4, 1)},
                                      {0, on(4, 60, 100)},
                                      {24, off(4, 60)},
                                      {0, program(4, 2)},
                                      {0, on(4, 61, 100)},
                                      {24, off(4, 61)},
                                      {0, program(4, 0)},
                                      {0, on(4, 62, 100)},
                                      {24, off(4, 62)}})}),
                          {}, set);
    // Key 60 goes down an octave with the bass, 61 becomes the gong's fixed 70, and 62 stays as
    // the organ adds nothing.
    EXPECT_EQ(keys_of(c.notes), (std::vector<int>{48, 70, 62}));
    std::vector<int> selected;
    for (const E& e : events_of(c.info))
        if ((e.status & 0xF0) == 0xC0) selected.push_back(e.data1);
    // The song plays programs 1, 2, 0, and each one's instrument number equals its program number
    // because the numbers are given out in program order.
    EXPECT_EQ(selected, (std::vector<int>{1, 2, 0})) << "programs 0, 1 and 2 in program order";
    ASSERT_EQ(c.summary.programs.size(), 3u);
    EXPECT_EQ(c.summary.programs[1].program, 1);
    EXPECT_EQ(c.summary.programs[1].instrument, 1);
    // The summary counts channels from 1, so the 4 used above is 5 here.
    EXPECT_EQ(c.summary.programs[1].channels, (std::set<int>{5}));
    EXPECT_EQ(c.summary.programs[1].patch, "bass");
}

// --- Long songs ----------------------------------------------------------------

// A track from events at absolute pulses.
Bytes track_at(std::vector<std::pair<std::uint32_t, Bytes>> events) {
    // Stable, so events on one pulse keep the order they were listed in: the time signature and
    // tempo stay ahead of the first notes.
    std::stable_sort(events.begin(), events.end(), [](auto& a, auto& b) { return a.first < b.first; });
    std::vector<Ev> ev;
    std::uint32_t now = 0;
    for (auto& [at, bytes] : events) {
        // Unsigned, so this relies on the sort just before; an event out of order would wrap round
        // to a huge delta.
        ev.push_back({at - now, bytes});
        now = at;
    }
    return track(ev);
}

// Eight bars of 3/4 at 90 quarter notes a minute (2 s a bar), each with a
// chord held 48 pulses into the next bar and a drum on two beats.
Bytes eight_bars() {
    std::vector<std::pair<std::uint32_t, Bytes>> ev = {{0, {0xFF, 0x58, 0x04, 3, 2, 24, 8}}, {0, tempo(666667)}};
    for (std::uint32_t bar = 0; bar < 8; ++bar) {
        std::uint32_t t = bar * 288;
        // Two chords without a key in common take turns. Each lasts into the next bar, and with
        // the same keys the new stroke would end the old note at the bar line, leaving nothing to
        // hang over a cut.
        for (int key : bar % 2 ? std::vector<int>{62, 65} : std::vector<int>{60, 64}) {
            ev.push_back({t, on(0, key, 100)});
            // A bar of 288 pulses and 48 more. This is what makes a cut at a bar line meet
            // sounding notes.
            ev.push_back({t + 336, off(0, key)});
        }
        ev.push_back({t, on(9, 36, 100)});
        ev.push_back({t + 24, off(9, 36)});
        ev.push_back({t + 96, on(9, 42, 100)});
        ev.push_back({t + 120, off(9, 42)});
    }
    return smf(0, 96, {track_at(ev)});
}

TEST(LongSongs, MaxSecondsCutsAtABarLineAndEveryNoteEndsThere) {
    for (double seconds : {5.0, 6.0, 7.9}) {
        SCOPED_TRACE(seconds);
        song::ConvertOptions o;
        o.max_seconds = seconds;
        Converted c = convert(eight_bars(), o);
        // The last bar line within the limit, in ticks: 5.0 s gives two bars of 2 s, 384, and 7.9
        // s gives three, 576.
        std::uint64_t bar_line = std::uint64_t(seconds / 2) * 2 * 96;
        EXPECT_EQ(c.info.end_tick, bar_line);
        EXPECT_FALSE(c.summary.cut_at.empty());
        for (const Played& p : c.notes) {
            EXPECT_LT(p.start, bar_line) << p;
            // The song starts again at its end, so a note left on there would sound into the next
            // pass.
            EXPECT_LE(p.end, bar_line) << p << " hangs over the loop";
        }
        // The drums put the song in rhythm mode, which leaves six voices.
        expect_fits(c, 6);
    }
    song::ConvertOptions past;
    past.max_seconds = 100;
    EXPECT_TRUE(convert(eight_bars(), past).summary.cut_at.empty()) << "a song shorter than that is not cut";
    // The first bar line after the start is at 2 s, so 1.5 s leaves none to cut at; cutting at 0
    // would leave an empty song.
    EXPECT_EQ(refusal(eight_bars(), "", {false, false, 1.5}),
              "song.mid: its first bar line after the start comes after 0:01.50, so --max-seconds has no bar line to "
              "cut at.");
}

// Our sample songs at any length, the short ones the fuzz seeds are among
// them: each a MIDI file as long as it says, which converts.
TEST(SampleSongs, AtEveryLengthAreMidiFilesThatConvert) {
    for (double seconds : {3.0, 6.0, 12.0}) {
        for (const song::samples::Sample& s :
             {song::samples::band(seconds), song::samples::ballad(seconds), song::samples::chiptune(seconds)}) {
            SCOPED_TRACE(s.name + " of " + std::to_string(seconds) + " s");
            song::MidiFile file = song::read_midi_file(s.midi, s.name);
            // The length is worked out from the tempo map at the last pulse and has to match what
            // the sample says of itself to a hundredth of a second.
            EXPECT_NEAR(file.map.seconds(file.end_pulse), s.seconds, 0.01);
            EXPECT_LT(s.seconds, seconds + 8) << "a few bars past the length asked for at most";
            // Converted without an instrument file or options: at these lengths the samples have
            // to pass as they are.
            EXPECT_NO_THROW(song::midi_to_cmf(s.midi, s.name, song::builtin_instruments(), {}));
        }
    }
}

// A song over one segment: cut at the last bar line that fits by default,
// shorter with --max-seconds, refused with the seconds that fit when strict.
TEST(LongSongs, OverOneSegmentIsCutAtTheLastBarLineThatFits) {
    const Bytes long_song = many_notes(11000);
    std::string said = refusal(long_song, "", kStrict);
    EXPECT_EQ(said.rfind("song.mid: makes a song of ", 0), 0u) << said;
    std::size_t at = said.find("The first ");
    ASSERT_NE(at, std::string::npos) << said;
    // "The first " has ten characters, so the number starts right behind it, and stol stops at the
    // space that follows. The same number must then appear in the advice.
    long seconds = std::stol(said.substr(at + 10));
    EXPECT_NE(said.find(" seconds fit: --max-seconds " + std::to_string(seconds) +
                        " (LOADER_SONG_MAX_SECONDS) cuts it at the last bar line before them."),
              std::string::npos)
        << said;

    song::ConvertOptions fit;
    Converted c = convert(long_song, fit);
    EXPECT_LE(c.cmf.size(), 65536u);
    EXPECT_GT(c.cmf.size(), 60000u) << "close to the limit, not far below it";
    // Tells a cut made because of the size from one that --max-seconds asked for; the two are
    // worded differently.
    EXPECT_TRUE(c.summary.cut_to_fit);
    // 4/4 at 120 a minute: a bar line every 2 s, 192 ticks.
    EXPECT_EQ(c.info.end_tick % 192, 0u);
    // The refusal gives whole seconds, rounded down from the bar line, so the song cut by default
    // is at least as long as the time it advises.
    EXPECT_GE(double(c.info.end_tick) / 96, double(seconds)) << "the bar line itself, not its whole seconds";
    for (const Played& p : c.notes) EXPECT_LE(p.end, c.info.end_tick) << p << " hangs over the loop";
    Made m = make(long_song);
    const std::string kept = song::clock_time(double(c.info.end_tick) / 96);
    ASSERT_EQ(m.warnings.size(), 1u);
    EXPECT_EQ(m.warnings[0].rfind("song.mid: makes a song of ", 0), 0u) << m.warnings[0];
    EXPECT_NE(m.warnings[0].find(" bytes, more than the 65536 the loader takes (one segment), so mksong cut it at the "
                                 "last bar line that fits, " +
                                 c.summary.cut_at + ": a pass plays " + kept + " of the file's " +
                                 song::clock_time(c.summary.file_seconds) +
                                 " (--max-seconds cuts it shorter; --strict refuses instead)."),
              std::string::npos)
        << m.warnings[0];
    // The warning comes with the very song the converter made, so the wording above describes
    // these bytes.
    EXPECT_EQ(m.cmf, c.cmf);

    // --max-seconds still cuts shorter; past what fits, the song is cut to fit.
    song::ConvertOptions shorter;
    shorter.max_seconds = 30;
    Converted s = convert(long_song, shorter);
    // 30 s is itself a bar line at 2 s a bar, so the cut falls exactly on the limit.
    EXPECT_EQ(s.info.end_tick, 30u * 96);
    EXPECT_FALSE(s.summary.cut_to_fit);
    // A cut the user asked for is no warning, in contrast to the one above that mksong made on its
    // own.
    EXPECT_TRUE(make(long_song, "", {false, false, 30}).warnings.empty());
    song::ConvertOptions longer;
    longer.max_seconds = 1000;
    // The file lasts about 115 s, so a limit of 1000 s does nothing and the size decides, with the
    // same bytes as without the option.
    EXPECT_EQ(convert(long_song, longer).cmf, c.cmf);
}

TEST_F(Mksong, OptionsEndAtDoubleDashAndNamesAreData) {
    // A drum and a ten-note chord: fitted by default, refused with --strict.
    std::vector<Ev> ev = chord(0, {48, 52, 55, 60, 64, 67, 72, 76, 79, 84}, {100}, 0, 96);
    ev.insert(ev.begin(), {0, on(9, 36, 100)});
    ev.push_back({0, off(9, 36)});
    // Makes the track 96 + 384 = 480 pulses long, which is the 240 ticks or 2.50 s told below.
    ev.push_back({384, {0xFF, 0x01, 0x00}});
    Bytes midi = smf(0, 96, {track(ev)});
    fs::path was = fs::current_path();
    // Inside the directory the names can be given bare, so that they start with a dash; with a
    // path in front they would not look like options.
    fs::current_path(dir);
    struct Restore {
        fs::path to;
        // A destructor, because a failed ASSERT returns from the middle of the test. The old
        // directory has to be current again before TearDown removes this one.
        ~Restore() { fs::current_path(to); }
    } restore{was};
    for (const char* name : {"-x.mid", "a song & \"its\" (copy) $1 'q'.mid", "--check"}) {
        SCOPED_TRACE(name);
        put(name, midi);
        // After -- even a file called --check is a name and not an option.
        ASSERT_EQ(run({"--drums", "drop", "--", name, "-out.cmf"}), 0) << err;
        EXPECT_EQ(get("-out.cmf"), make(midi, "", {false, true, 0}).cmf);
        EXPECT_EQ(out.rfind(std::string("mksong: ") + name + ": plays 0:02.50 a pass (240 ticks); at most 9 of 9", 0),
                  0u)
            << out;
        EXPECT_EQ(err, std::string("mksong: warning: ") + name +
                           ": to fit 9 voices 0 notes shortened and 1 dropped, the busiest place 0:00.00 (bar 1, beat "
                           "1) with 10 notes at once; left out 1 note on channel 10, General MIDI's drums (--drums "
                           "drop).\n");
        // Run without --drums drop, so the stroke turns on rhythm mode and six voices remain. The
        // strict run stops at the first note too many, hence 7 notes here and not the ten of the
        // chord.
        EXPECT_EQ(run({"--strict", "--", name, "-out.cmf"}), 1);
        EXPECT_EQ(err,
                  std::string("mksong: ") + name +
                      ": 7 notes sound at once at 0:00.00 (bar 1, beat 1), the last of them on track 1, channel 1; "
                      "in rhythm mode the FM chip has 6 melodic voices (channels 12 to 16 play its five rhythm "
                      "instruments).\n");
        // Removed so that the next name has to write its own output.
        fs::remove("-out.cmf");
    }
    EXPECT_EQ(run({"-x.mid", "out.cmf"}), 2) << "without --, a name starting with - is an option";
    EXPECT_NE(err.find("mksong: there is no option -x.mid (a file of that name goes after --)."), std::string::npos);

    struct Usage {
        std::vector<std::string> args;
        std::string says;
    };
    // clang-format off
    const std::vector<Usage> usage = {
        {{"--max-seconds", "abc", "--", "-x.mid", "o.cmf"}, "mksong: --max-seconds takes a number of seconds above 0, not abc."},
        {{"--max-seconds", "0", "--", "-x.mid", "o.cmf"}, "not 0."},
        {{"--max-seconds", "-3", "--", "-x.mid", "o.cmf"}, "not -3."},
        {{"--drums", "maybe", "--", "-x.mid", "o.cmf"}, "mksong: --drums takes rhythm or drop, not \"maybe\"."},
        {{"--", "-x.mid"}, "usage: mksong"},
    };
    // clang-format on
    for (const Usage& u : usage) {
        SCOPED_TRACE(u.says);
        EXPECT_EQ(run(u.args), 2);
        // A sentence given in full, from "mksong:" on, has to open the output. For a fragment such
        // as "not 0." the text sought here is empty, which matches at once, and the line below
        // does the checking.
        EXPECT_EQ(err.rfind(u.says.rfind("mksong:", 0) == 0 ? u.says : "", 0), 0u) << err;
        EXPECT_NE(err.find(u.says), std::string::npos) << err;
    }
    // Wrong usage has to be found before any output is opened.
    EXPECT_FALSE(fs::exists("o.cmf"));

    // A CMF is kept as it is: the options that change a MIDI song are refused.
    put("ready.cmf", ready_cmf());
    // The limit is a valid one, so the usage is right and the status is 1: it is the kind of song
    // that does not go with the option.
    EXPECT_EQ(run({"--max-seconds", "10", "ready.cmf", "o.cmf"}), 1);
    EXPECT_EQ(err, "mksong: ready.cmf: is a CMF file, which is kept byte for byte; --max-seconds cuts MIDI songs.\n");
    // --strict is fine with a CMF because it changes nothing in the song; it refuses one with too
    // many notes, and this has one.
    EXPECT_EQ(run({"--strict", "ready.cmf", "o.cmf"}), 0) << err;
}

TEST_F(Mksong, CheckTellsWhatTheLoaderPlaysFromAMidiFile) {
    // Two tracks: a piano under the pedal, a bass that bends too far,
    // drums, a cut at the bar line before 3 s (after it, the aftertouch,
    // which is not told as left out: it is cut).
    Bytes midi = smf(1, 96,
                     {track({{0, program(0, 0)},
                             {0, control(0, 10, 64)},
                             {0, control(0, 64, 127)},
                             {0, on(0, 60, 100)},
                             {0, on(0, 64, 100)},
                             {96, off(0, 60)},
                             {0, off(0, 64)},
                             {192, control(0, 64, 0)},
                             {480, {0xD0, 20}}}),
                      track({{0, on(9, 36, 100)},
                             {0, on(9, 42, 80)},
                             {24, off(9, 36)},
                             {0, off(9, 42)},
                             {0, program(1, 33)},
                             {0, on(1, 36, 110)},
                             {0, {0xE1, 0x7F, 0x7F}},
                             {384, off(1, 36)}})});
    std::string song = put("tune.mid", midi);
    // --check takes no output name, but the options that shape the conversion apply, so the report
    // is of the song that would be written.
    ASSERT_EQ(run({"--max-seconds", "3", "--check", song}), 0) << err;
    // The bend and the pan that did not make it are in the report, so they are not repeated as
    // warnings.
    EXPECT_TRUE(err.empty()) << err;
    // The first track runs 96 + 192 + 480 = 768 pulses, 4 s, and the last bar line before 3 s is
    // at 2 s, tick 192. The bass would sound to pulse 408, 2.125 s, so it is cut there. The two
    // piano notes under the pedal and the bass are the three melodic notes. The melodic programs
    // get instruments 0 and 1, the drums come after them.
    const std::vector<std::string> lines = {
        song + ": a MIDI file of format 1 with 2 tracks, 0:04.00 long; the loader's song from it is CMF 1.1 of ",
        "  length: 0:02.00 a pass (192 ticks) at 96 ticks a second, then it starts again; cut by --max-seconds at the "
        "bar line 0:02.00 (bar 2, beat 1).\n",
        "  voices: at most 3 melodic notes at once, of 6 (rhythm mode: the drums have the other three).\n"
        "  level: the loudest moment 2.7 voices at full level at once, within a card's headroom.\n"
        "  instruments: our built-in set.\n",
        "  drums: in rhythm mode, with our drum patches:\n"
        "    bass drum (channel 12): key 36 x1 (\"kick\", instrument 2)\n",
        "    hi-hat (channel 16): key 42 x1 (\"closed-hat\", instrument 3)\n",
        "  programs:\n    0: \"" + song::builtin_instruments().by_program.at(0).name +
            "\", instrument 0, on channel 1 (2 notes)\n",
        "    33: \"" + song::builtin_instruments().by_program.at(33).name + "\", instrument 1, on channel 2 (1 note)\n",
        "  changed: 1 pitch bend beyond 127/128 of a semitone set to the nearest.\n",
        "  left out: 1 controller change the FM chip has no counterpart for: pan (10) x1.\n",
    };
    // Looks for pieces, as the byte count of the song lies between the first and the second. On a
    // failure the whole report is printed.
    for (const std::string& l : lines) EXPECT_NE(out.find(l), std::string::npos) << l << "\nin\n" << out;
    EXPECT_FALSE(fs::exists(dir / "tune.cmf"));
}

// What the summary tells and mkloader's song line: the cut and why, the
// instruments' source, counts after the cut, singular and plural.  --check
// says what a conversion warns of beside its report.
TEST_F(Mksong, TheSummaryTellsTheCutTheInstrumentsAndCountsAfterTheCut) {
    // One note a bar and a bend beyond reach in each of four bars of 2 s.
    std::vector<Ev> ev;
    // A bar is three events, and the bend comes first in each. All four bends are the same, so
    // just the first changes anything, yet each one counts as set to the nearest.
    for (int bar = 0; bar < 4; ++bar) {
        ev.push_back({0, {0xE0, 0x7F, 0x7F}});
        ev.push_back({0, on(0, 60, 100)});
        ev.push_back({384, off(0, 60)});
    }
    const Bytes bars = smf(0, 96, {track(ev)});
    const Bytes drums = smf(0, 96, {track({{0, on(9, 36, 100)}, {96, off(9, 36)}})});
    // The file's own rhythm mode, turned on in the last bar (at 6 s).
    std::vector<Ev> late = ev;
    // Nine events are three bars, so this lands at the head of the fourth, on pulse 1152 or 6 s.
    // The cut at 4 s comes before it, and then the song has no drums to report.
    late.insert(late.begin() + 9, {0, control(0, 0x67, 1)});
    const Bytes own_rhythm = smf(0, 96, {track(late)});
    const std::string list = "0 piano 11 11 5A 00 F3 F2 74 63 00 00 06\n";
    struct Case {
        const char* what;
        Bytes midi;
        std::string instruments;
        double max_seconds;
        std::string line, played;
        // The cut at 4 s keeps two bars. The third bend lies exactly on that bar line and is no
        // longer counted, so 2 remain of the 4.
        std::size_t bends_clamped;
    };
    const std::vector<Case> cases = {
        {"whole", bars, "", 0,
         "song: song.mid, 0:08.00 a pass, at most 1 voice, no drums, 1 instrument of our built-in set",
         "song.mid: plays 0:08.00 a pass (768 ticks); at most 1 of 9 melodic voices at once; 1 instrument.", 4},
        {"cut by --max-seconds", bars, list, 5,
         "song: song.mid, 0:04.00 a pass, cut by --max-seconds at 0:04.00 (bar 3, beat 1) of 0:08.00, at most 1 "
         "voice, no drums, 1 instrument from instruments.txt (a text list of patches)",
         "song.mid: plays 0:04.00 a pass (384 ticks), cut at 0:04.00 (bar 3, beat 1); at most 1 of 9 melodic voices "
         "at once; 1 instrument.",
         2},
        {"drums alone", drums, "", 0,
         "song: song.mid, 0:00.50 a pass, no melodic voices, drums (the chip's rhythm mode), 1 instrument of our "
         "built-in set",
         "song.mid: plays 0:00.50 a pass (48 ticks); no melodic notes, drums on the bass drum; 1 instrument.", 0},
        {"the file's own rhythm mode", own_rhythm, "", 0,
         "song: song.mid, 0:08.00 a pass, at most 1 voice, drums (the chip's rhythm mode), 1 instrument of our "
         "built-in set",
         "song.mid: plays 0:08.00 a pass (768 ticks); at most 1 of 9 melodic voices at once; 1 instrument.", 4},
        {"the file's own rhythm mode past the cut", own_rhythm, "", 5,
         "song: song.mid, 0:04.00 a pass, cut by --max-seconds at 0:04.00 (bar 3, beat 1) of 0:08.00, at most 1 "
         "voice, no drums, 1 instrument of our built-in set",
         "song.mid: plays 0:04.00 a pass (384 ticks), cut at 0:04.00 (bar 3, beat 1); at most 1 of 9 melodic voices "
         "at once; 1 instrument.",
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes inst = bytes_of(c.instruments);
        // Called directly because make() does not pass on the summary from which both lines are
        // written.
        song::MadeSong made = song::make_song(c.midi, "song.mid", c.instruments.empty() ? nullptr : &inst,
                                              "instruments.txt", {false, false, c.max_seconds});
        ASSERT_TRUE(made.summary);
        EXPECT_EQ(song::song_line(*made.summary), c.line);
        EXPECT_EQ(song::played_line(*made.summary), c.played);
        EXPECT_EQ(made.summary->bends_clamped, c.bends_clamped) << "counted up to the cut";
    }

    // With no options given, so the song is cut to fit one segment, and the line has to give that
    // as the reason in place of --max-seconds.
    song::MadeSong fit = song::make_song(many_notes(11000), "song.mid", nullptr, "");
    ASSERT_TRUE(fit.summary);
    EXPECT_EQ(song::song_line(*fit.summary)
                  .find("song: song.mid, " + song::clock_time(double(fit.summary->ticks) / 96) +
                        " a pass, cut to fit one 64 KiB segment at " + fit.summary->cut_at + " of "),
              0u)
        << song::song_line(*fit.summary);

    // --check: the report, and on standard error what the conversion warns
    // of but the changes the report holds.
    const std::string song = put("junk after.mid", song::samples::with_bytes_after(bars, 3, 0));
    ASSERT_EQ(run({"--check", song}), 0) << err;
    // The whole of standard error: the bytes after the last track are a matter of the file, so
    // they are told here, while the bends set to the nearest are in the report on standard output.
    EXPECT_EQ(err, "mksong: warning: " + song +
                       ": has 3 bytes of zeros after its last track (track 1), which "
                       "mksong passes over.\n");
    EXPECT_NE(out.find("  changed: 4 pitch bends beyond"), std::string::npos) << out;
}

TEST(KeptControllers, MoreThan128PatchesShareTheNearest) {
    // Every program a patch of its own, two drums of ours: 130 patches, two
    // more than a program change can select.  Programs 126 and 127 play
    // once, the rest twice: those two give way to program 125's patch.
    song::InstrumentSet set;
    set.source = "bank.op2";
    // The first byte is the program number, so a patch in the song tells whose it is; programs
    // next to each other have patches that differ least.
    for (int p = 0; p < 128; ++p) set.by_program[p] = {{std::uint8_t(p), 0x55}, 0, -1, std::to_string(p)};
    std::vector<Ev> ev;
    for (int p = 0; p < 128; ++p) {
        ev.push_back({0, program(0, p)});
        for (int n = 0; n < (p >= 126 ? 1 : 2); ++n) {
            ev.push_back({0, on(0, 60, 100)});
            ev.push_back({4, off(0, 60)});
        }
    }
    // Three strokes each make the two drum patches used more often than any program, so it is not
    // they that give way.
    for (int n = 0; n < 3; ++n)
        for (int key : {36, 38}) ev.push_back({0, on(9, key, 100)}), ev.push_back({4, off(9, key)});
    Converted c = convert(smf(0, 96, {track(ev)}), {}, set);
    EXPECT_EQ(c.info.instrument_count, 128u);
    EXPECT_EQ(c.summary.patches_shared, 2u);
    std::vector<std::uint8_t> first_byte;
    // Channel 1 alone, to leave out the program changes of the rhythm channels. There is one for
    // each of the 128 programs, even for the last two, which select the instrument that is already
    // chosen.
    for (const E& e : events_of(c.info))
        if ((e.status & 0xF0) == 0xC0 && (e.status & 0x0F) == 0) first_byte.push_back(patch_of(c.cmf, e.data1)[0]);
    ASSERT_EQ(first_byte.size(), 128u);
    // Programs 0 to 125 keep their own patch; 126 and 127 read back as 125.
    for (int p = 0; p < 128; ++p) EXPECT_EQ(first_byte[std::size_t(p)], std::min(p, 125)) << p;
}

// The fitting's rules, on notes of every length and loudness, some held by
// a pedal, struck up to a dozen at a time, under a limit that changes.
TEST(FittingTheVoices, ItsRulesHoldOnABusySong) {
    // A small generator of its own with a fixed seed, so the notes are the same on every platform
    // and a failure can be repeated. The unsigned arithmetic is meant to wrap.
    std::uint32_t seed = 12345;
    auto next = [&](int n) {
        seed = seed * 1103515245u + 12345u;
        // Uses the upper half of the state, because the low bits of such a generator repeat after
        // a few steps. The result runs from 0 to n - 1.
        return int((seed >> 16) % std::uint32_t(n));
    };
    std::vector<song::FitNote> notes;
    using song::Tick;
    std::map<std::pair<std::uint64_t, int>, bool> taken;  // one (start, key): keys sound once
    for (std::uint64_t t = 0; t < 4000; t += 1 + std::uint64_t(next(12))) {
        int chord = 1 + next(12);
        for (int i = 0; i < chord; ++i) {
            int key = 30 + next(60);
            std::uint64_t length = 1 + std::uint64_t(next(200));
            // A second note on the same key and tick is skipped, after its key and length were
            // drawn. It is what lets the pass below end a note at the next start of its key and
            // still leave it a length of at least one tick.
            if (taken[{t, key}]) continue;
            taken[{t, key}] = true;
            // The moment the key is let go: with a divisor of 1 that is the note's end, otherwise
            // it lies earlier and the rest of the note is held by the pedal.
            std::uint64_t up = t + std::max<std::uint64_t>(1, length / (1 + std::uint64_t(next(3))));
            notes.push_back({Tick(t), Tick(t + length), Tick(up), key, 1 + next(127), notes.size()});
        }
    }
    // Keys sound once: a note ends by the next start of its key.
    std::map<int, std::vector<std::size_t>> by_key;
    for (std::size_t i = 0; i < notes.size(); ++i) by_key[notes[i].key].push_back(i);
    for (auto& [key, list] : by_key)
        for (std::size_t k = 0; k + 1 < list.size(); ++k) {
            song::FitNote& n = notes[list[k]];
            // The lists are in order of start, as the notes were made in that order, so the next
            // entry is the next stroke of the key.
            n.end = std::min(n.end, notes[list[k + 1]].start);
            n.key_up = std::min(n.key_up, n.end);
        }
    const std::vector<song::VoiceLimit> limits = {{Tick(0), 9}, {Tick(1000), 6}, {Tick(2500), 9}};
    // fit_voices changes the notes in place, so the state before is kept to compare the ends with.
    std::vector<song::FitNote> before = notes;
    song::FitResult r = song::fit_voices(notes, limits, 96);
    // Not a claim about the exact numbers but a guard for the rest: with few notes dropped or
    // shortened the rules below would hold without being tried.
    ASSERT_GT(r.dropped, 100u);
    ASSERT_GT(r.shortened, 100u);
    ASSERT_TRUE(r.first_over.has_value());

    // Repeats the three limits above by hand, so the two have to be changed together.
    auto limit_at = [&](Tick t) { return t >= Tick(2500) ? 9 : t >= Tick(1000) ? 6 : 9; };
    std::size_t shortened = 0, dropped = 0;
    std::map<Tick, std::vector<std::size_t>> starting;
    for (std::size_t i = 0; i < notes.size(); ++i) {
        shortened += notes[i].shortened;
        dropped += notes[i].dropped;
        EXPECT_FALSE(notes[i].shortened && notes[i].dropped);
        EXPECT_LE(notes[i].end, before[i].end);
        // A note may be cut but not down to nothing; one that would have no length left has to be
        // dropped instead.
        EXPECT_GT(notes[i].end, notes[i].start);
        // The mark and the change go together both ways: an end that moved is marked, and a marked
        // note has really moved.
        EXPECT_EQ(notes[i].end != before[i].end, notes[i].shortened);
        starting[notes[i].start].push_back(i);
    }
    EXPECT_EQ(shortened, r.shortened);
    EXPECT_EQ(dropped, r.dropped);
    // The last start is below 4000 and a length is at most 200, so by tick 4300 everything is over
    // and the walk has seen every note through.
    for (Tick t; t < Tick(4300); t = t + 1) {
        int sounding = 0;
        for (const song::FitNote& n : notes)
            if (!n.dropped && n.start <= t && t < n.end) ++sounding;
        ASSERT_LE(sounding, limit_at(t)) << "at tick " << t.count();
    }
    // No start is dropped while a quieter one of its moment is kept.
    for (auto& [t, list] : starting) {
        // Start values that let a moment pass when nothing was dropped or nothing was kept: 0 is
        // below and 128 above any velocity.
        int loudest_dropped = 0, quietest_kept = 128;
        for (std::size_t i : list)
            (notes[i].dropped ? loudest_dropped : quietest_kept) = notes[i].dropped
                                                                       ? std::max(loudest_dropped, notes[i].velocity)
                                                                       : std::min(quietest_kept, notes[i].velocity);
        // Equal is allowed: among notes of one loudness the place in the chord decides who goes.
        EXPECT_LE(loudest_dropped, quietest_kept) << "at tick " << t.count();
    }
    // A note cut short was never the highest or the lowest sounding then.
    for (std::size_t i = 0; i < notes.size(); ++i) {
        if (!notes[i].shortened) continue;
        // A shortened note ends on the tick where it had to give way, so the notes sounding at
        // that tick are the ones it was weighed against.
        Tick t = notes[i].end;
        bool higher = false, lower = false;
        for (std::size_t j = 0; j < notes.size(); ++j) {
            // The moment's notes: those starting then (kept or not), and
            // those sounding on into it (or cut there too).
            const song::FitNote& n = notes[j];
            bool sounds = n.start == t || (n.start < t && !n.dropped && (n.end > t || (n.shortened && n.end == t)));
            if (j == i || !sounds) continue;
            higher |= notes[j].key > notes[i].key;
            lower |= notes[j].key < notes[i].key;
        }
        // Both have to be found, so the outer notes, usually the tune and the bass, are not the
        // ones cut short.
        EXPECT_TRUE(higher && lower) << "note " << i << " cut at tick " << t.count();
    }
}

}  // namespace
