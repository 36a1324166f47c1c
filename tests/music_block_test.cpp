// Music blocks read twice: by the song tool's CMF check (what mksong takes)
// and by the FM driver's host build (what the loader plays).  One table of
// the cases where the two could part: running status across meta and
// system-exclusive events, zero-length events, events the driver passes
// over, where the end-of-track lies, damaged bytes.  A block the check takes
// must play in the driver note for note to its end-of-track on the tick the
// check reports; for one it refuses, the table says what the driver would
// do instead.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/song/cmf/cmf.h"
#include "tools/song/commands/mksong_run.h"
#include "fmdriver/abi.h"
#include "fmdriver/cmf_layout.h"
#include "fmdriver/host/song_trace.h"
#include "fmdriver/midi.h"

namespace fmdrv::host {
void PrintTo(const SongTrace::Note& n, std::ostream* o) { *o << "{tick " << n.tick << ", drum " << n.drum << "}"; }
}  // namespace fmdrv::host

namespace {

using song::Bytes;
using Note = fmdrv::host::SongTrace::Note;

// A CMF 1.1 at 96 ticks a second around the block, with `instruments`
// records (zeros) or no instrument block.
Bytes song_of(const Bytes& block, int instruments = 0) {
    std::size_t music = cmf::kHeaderBytes11 + std::size_t(instruments) * cmf::kInstrumentBytes;
    Bytes c(music + block.size(), 0);
    std::copy(std::begin(cmf::kSignature), std::end(cmf::kSignature), c.begin());
    c[cmf::kVersion] = 1, c[cmf::kVersion + 1] = 1;
    if (instruments) c[cmf::kInstrumentBlock] = cmf::kHeaderBytes11;
    c[cmf::kMusicBlock] = std::uint8_t(music);
    c[cmf::kTicksPerSecond] = 96;
    c[cmf::kInstrumentCount] = std::uint8_t(instruments);
    std::copy(block.begin(), block.end(), c.begin() + std::ptrdiff_t(music));
    return c;
}

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

const Bytes kEnd = {0x00, midi::kMeta, midi::meta::kEndOfTrack, 0x00};

// A note at tick 0, then a 64 KiB song's worth of text, then its end: the
// end-of-track is the segment's last three bytes.
Bytes fills_the_segment() {
    const std::size_t text = 0x10000 - cmf::kHeaderBytes11 - 4 - 6 - 4;
    // clang-format off
    Bytes b = {0x00, midi::kNoteOn, 60, 100,
               0x10, midi::kMeta, midi::meta::kText,
               std::uint8_t(0x80 | text >> 14), std::uint8_t(0x80 | (text >> 7 & 0x7F)), std::uint8_t(text & 0x7F)};
    // clang-format on
    b.resize(b.size() + text, 'x');
    return cat({b, kEnd});
}

Bytes ten_at_once() {
    Bytes b;
    for (std::uint8_t ch = 0; ch < 10; ++ch)
        b.insert(b.end(), {0x00, std::uint8_t(midi::kNoteOn | ch), std::uint8_t(50 + ch), 100});
    return cat({b, {0x10, midi::kMeta, midi::meta::kEndOfTrack, 0x00}});
}

struct Case {
    const char* what;
    Bytes song;
    const char* refusal;         // what the check says, or nullptr: it takes the song
    std::uint64_t driver_stops;  // the tick the driver stops the song on
    std::vector<Note> notes;     // the notes it starts (drum -1: melodic)
};

Note m(std::uint64_t tick) { return {tick, -1}; }

TEST(MusicBlock, TheCheckAndTheDriverReadItAlike) {
    using namespace midi;
    constexpr std::uint8_t kRhythm = cmf::kRhythmModeController;
    constexpr std::uint8_t kBassDrumChannel = fmdrv::abi::kFirstRhythmChannel + fmdrv::abi::kBassDrum;
    constexpr std::uint8_t kHiHatChannel = fmdrv::abi::kFirstRhythmChannel + fmdrv::abi::kHiHat;
    // clang-format off
    const Case cases[] = {
        {"running status, a note on of velocity 0 as its off",
         song_of(cat({{0x00, kNoteOn, 60, 100, 0x18, 62, 100, 0x18, 60, 0, 0x18, 62, 0}, kEnd})), nullptr, 72, {m(0), m(24)}},
        {"running status after a meta event",
         song_of(cat({{0x00, kNoteOn, 60, 100, 0x30, kMeta, meta::kText, 0x02, 'h', 'i', 0x00, 62, 100, 0x30, kNoteOff, 60, 0},
                      kEnd})),
         "song.cmf: the music block's event at byte 32h, at 0:00.50 (tick 48), has no status byte after a meta event; "
         "such an event ends running status (as in MIDI files), so the FM driver would stop the song there.",
         48, {m(0)}},
        {"running status after a system-exclusive event",
         song_of(cat({{0x00, kNoteOn, 60, 100, 0x30, kSysEx, 0x02, 0x01, kSysExContinued, 0x00, 62, 100, 0x30, kNoteOff, 60, 0},
                      kEnd})),
         "has no status byte after a system-exclusive event", 48, {m(0)}},
        {"running status after an escape (F7h)",
         song_of(cat({{0x00, kNoteOn, 60, 100, 0x30, kSysExContinued, 0x01, 0xFE, 0x00, 62, 100}, kEnd})),
         "has no status byte after a system-exclusive event", 48, {m(0)}},
        {"running status after a zero-length meta event",
         song_of(cat({{0x00, kNoteOn, 60, 100, 0x10, kMeta, meta::kMarker, 0x00, 0x00, 62, 100}, kEnd})),
         "has no status byte after a meta event", 16, {m(0)}},
        {"a status byte again after a meta event",
         song_of(cat({{0x00, kNoteOn, 60, 100, 0x30, kMeta, meta::kText, 0x02, 'h', 'i', 0x00, kNoteOn, 62, 100,
                       0x30, kNoteOff, 60, 0, 0x00, kNoteOff, 62, 0},
                      kEnd})),
         nullptr, 96, {m(0), m(48)}},
        {"zero-length meta, system-exclusive and escape events",
         song_of(cat({{0x00, kMeta, meta::kText, 0x00, 0x00, kSysEx, 0x00, 0x00, kSysExContinued, 0x00,
                       0x00, kNoteOn, 60, 100, 0x60, kNoteOff, 60, 0},
                      kEnd})),
         nullptr, 96, {m(0)}},
        {"controllers and messages the driver passes over",
         song_of(cat({{0x00, kController, controller::kVolume, 100, 0x00, kController, controller::kSustain, 127,
                       0x00, kKeyPressure, 60, 16, 0x00, kChannelPressure, 32, 0x00, kPitchBend, 0x00, 0x40,
                       0x00, kNoteOn, 60, 100, 0x00, kController, controller::kPan, 0x30,
                       0x10, kController, controller::kResetControllers, 0x00, 0x00, kNoteOff, 60, 0},
                      kEnd})),
         nullptr, 16, {m(0)}},
        {"running status through a program change and a controller",
         song_of(cat({{0x00, kProgram, 1, 0x00, 2, 0x00, kController, controller::kVolume, 100,
                       0x00, controller::kPan, 0x40, 0x00, kNoteOn, 60, 100, 0x08, 60, 0},
                      kEnd})),
         nullptr, 8, {m(0)}},
        {"a marker, and rhythm mode: channels 12 to 16 strike drums",
         song_of(cat({{0x00, kController, cmf::kMarkerController, 5, 0x00, kController, kRhythm, 1,
                       0x00, kNoteOn | kBassDrumChannel, 36, 100, 0x00, kNoteOn | kHiHatChannel, 42, 100, 0x00, kNoteOn, 60, 100,
                       0x08, kNoteOff | kBassDrumChannel, 36, 0, 0x00, kController, kRhythm, 0,
                       0x00, kNoteOn | kBassDrumChannel, 36, 100, 0x08, kNoteOff | kBassDrumChannel, 36, 0, 0x00, kNoteOff, 60, 0},
                      kEnd})),
         nullptr, 16, {{0, fmdrv::abi::kBassDrum}, {0, fmdrv::abi::kHiHat}, m(0), m(8)}},
        {"more notes than voices: each new one takes a voice", song_of(ten_at_once()), nullptr, 16,
         std::vector<Note>(10, m(0))},
        {"the end-of-track at once", song_of(kEnd), nullptr, 0, {}},
        {"the end-of-track after the longest pause a delta time holds",
         song_of({0x00, kNoteOn, 60, 100, 0xFF, 0xFF, 0xFF, 0x7F, kMeta, meta::kEndOfTrack, 0x00}), nullptr, kMostDelta,
         {m(0)}},
        {"the end-of-track in the middle: nothing after it plays",
         song_of(cat({{0x00, kNoteOn, 60, 100, 0x10, kMeta, meta::kEndOfTrack, 0x00, 0x00, kNoteOn, 62, 100}, kEnd})),
         nullptr, 16, {m(0)}},
        {"an end-of-track with a length of its own",
         song_of({0x00, kNoteOn, 60, 100, 0x10, kMeta, meta::kEndOfTrack, 0x01, 0x00}), nullptr, 16, {m(0)}},
        {"the end-of-track as the last bytes of the segment", song_of(fills_the_segment()), nullptr, 16, {m(0)}},
        {"a data byte first, with no running status yet", song_of(cat({{0x00, 60, 100}, kEnd})),
         "has a data byte (3Ch) where an event should start, with no running status to continue", 0, {}},
        {"a status byte no song has", song_of(cat({{0x00, kNoteOn, 60, 100, 0x10, 0xF4}, kEnd})),
         "has a system message (F4h), which does not belong in a song", 16, {m(0)}},
        {"a delta time of five bytes",
         song_of(cat({{0x00, kNoteOn, 60, 100, 0x81, 0x81, 0x81, 0x81, 0x01, kNoteOff, 60, 0}, kEnd})),
         "has a variable-length number longer than four bytes", 0, {m(0)}},
        // Damaged bytes the driver reads on through, differently from what
        // was meant: the check refuses them.
        {"a status byte inside a note: the driver takes it for the velocity",
         song_of(cat({{0x00, kNoteOn, 60, kNoteOn, 0x10, kNoteOff, 60, 0}, kEnd})),
         "has a 90h message cut short by the status byte 90h", 16, {m(0)}},
        {"a meta event of type 80h",
         song_of(cat({{0x00, kNoteOn, 60, 100, 0x10, kMeta, 0x80, 0x00, 0x10, kNoteOff, 60, 0}, kEnd})),
         "has a meta event of type 80h, which is not one", 32, {m(0)}},
        // Past its table the driver plays its own instrument; the check
        // takes that for a damaged song.
        {"a program change past the song's instruments",
         song_of(cat({{0x00, kProgram, 1, 0x00, kNoteOn, 60, 100, 0x10, kNoteOff, 60, 0}, kEnd}), 1),
         "selects instrument 1, but the song has 1", 16, {m(0)}},
    };
    // clang-format on
    fmdrv::host::SongTracer driver;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fmdrv::host::SongTrace played = driver.play(c.song, 1ull << 32);
        EXPECT_TRUE(played.stopped);
        EXPECT_EQ(played.stop_tick, c.driver_stops);
        EXPECT_EQ(played.notes, c.notes);

        song::CmfInfo info;
        try {
            info = song::check_cmf(c.song, "song.cmf");
        } catch (const song::SongError& e) {
            EXPECT_TRUE(c.refusal && std::string(e.what()).find(c.refusal) != std::string::npos) << e.what();
            continue;
        }
        if (c.refusal) {
            ADD_FAILURE() << "the check took it";
            continue;
        }
        EXPECT_EQ(info.end_tick, played.stop_tick);
        EXPECT_EQ(std::uint16_t(info.end_offset), played.stop_offset) << "the driver read to the end-of-track";
        std::vector<Note> starts;
        for (const song::NoteStart& n : song::note_starts(info)) starts.push_back({n.tick, n.drum});
        EXPECT_EQ(starts, played.notes);
    }
}

}  // namespace

// What mksong does with a ready CMF that leans on running status past a
// meta or system-exclusive event: it writes the status byte in, so the
// driver plays every note the file means, and moves the offsets that lie
// past it; --strict takes the file as it is or stops.
TEST(MusicBlock, RunningStatusPastAMetaEventIsRestoredByMksong) {
    const struct {
        const char* what;
        Bytes block;
        std::uint64_t driver_stops;
        std::vector<Note> notes;
    } cases[] = {
        {"after a meta event",
         cat({{0x00,
               midi::kNoteOn,
               60,
               100,
               0x30,
               midi::kMeta,
               midi::meta::kText,
               0x02,
               'h',
               'i',
               0x00,
               62,
               100,
               0x30,
               midi::kNoteOff,
               60,
               0,
               0x00,
               midi::kNoteOff,
               62,
               0},
              kEnd}),
         96,
         {m(0), m(48)}},
        {"twice, after a system-exclusive event and an escape",
         cat({{0x00, midi::kNoteOn, 60, 100, 0x10, midi::kSysEx, 0x02, 0x01, midi::kSysExContinued, 0x00, 62, 100, 0x10,
               midi::kSysExContinued, 0x01, 0xFE, 0x00, 64, 100},
              kEnd}),
         32,
         {m(0), m(16), m(32)}},
    };
    fmdrv::host::SongTracer driver;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes file = song_of(c.block, 1);
        // The title after the music block, as some editors write it.
        const std::size_t title = file.size();
        file.insert(file.end(), {'T', 'u', 'n', 'e', 0});
        file[cmf::kTitle] = std::uint8_t(title), file[cmf::kTitle + 1] = std::uint8_t(title >> 8);

        song::MadeSong made = song::make_song(file, "song.cmf", nullptr, "");
        ASSERT_EQ(made.warnings.size(), 1u);
        EXPECT_NE(made.warnings[0].find("wrote the status byte in"), std::string::npos) << made.warnings[0];
        const std::size_t added = made.cmf.size() - file.size();
        EXPECT_EQ(added, c.notes.size() - 1);
        const std::size_t moved = std::size_t(made.cmf[cmf::kTitle] | made.cmf[cmf::kTitle + 1] << 8);
        EXPECT_EQ(moved, title + added);
        EXPECT_EQ(std::string(made.cmf.begin() + std::ptrdiff_t(moved), made.cmf.end()), std::string("Tune\0", 5));

        fmdrv::host::SongTrace played = driver.play(made.cmf, 1ull << 32);
        EXPECT_EQ(played.stop_tick, c.driver_stops);
        EXPECT_EQ(played.notes, c.notes);
        song::CmfInfo info = song::check_cmf(made.cmf, "song.cmf");
        EXPECT_EQ(info.end_tick, played.stop_tick);

        song::SongOptions strict;
        strict.strict = true;
        EXPECT_THROW(song::make_song(file, "song.cmf", nullptr, "", strict), song::SongError);
    }
    // Nothing to restore: the bytes as they are.
    Bytes plain = song_of(
        cat({{0x00, midi::kNoteOn, 60, 100, 0x30, midi::kMeta, midi::meta::kText, 0x00, 0x00, midi::kNoteOn, 62, 100},
             kEnd}));
    EXPECT_TRUE(song::make_song(plain, "song.cmf", nullptr, "").cmf == plain);
}
