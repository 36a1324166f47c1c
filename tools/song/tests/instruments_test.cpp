// instruments_test.cpp - the OPL2 banks mksong reads (OP2, AdLib BNK), each
// a small bank of our own written field by field: what each field becomes,
// which instrument plays which program or drum key, and the banks refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/song/fixtures/bank_fixtures.h"
#include "tools/song/readers/instruments.h"
#include "tools/song/commands/mksong_run.h"

namespace {

using song::Bytes;
using song::kCarrierWaveform;
using song::kFeedbackConnection;
using song::kModulatorWaveform;
using song::Patch;
namespace fx = song::fixtures;

// Turns a refused bank into the text of its error, so that a test can compare it. A bank that is
// accepted gives "(accepted)", which matches none of the expected texts, so a missing refusal
// fails the comparison. Only SongError is caught; an exception of another type leaves the helper
// and fails the test by itself.
std::string refusal(const Bytes& bank, const std::string& name) {
    try {
        song::read_instrument_file(bank, name);
    } catch (const song::SongError& e) {
        return e.what();
    }
    return "(accepted)";
}

// Format 0, 96 ticks a quarter: program 5, one note.
Bytes program_5_note() {
    // The track length of 15 counts the program change (3 bytes), the note on (4), the note off
    // after 96 pulses (4) and the end of track (4). It must be changed along with the events.
    return {'M', 'T', 'h', 'd', 0,    0, 0, 6,    0,  0,   0,  1,    0,  96, 'M', 'T',  'r',  'k', 0,
            0,   0,   15,  0,   0xC0, 5, 0, 0x90, 60, 100, 96, 0x80, 60, 0,  0,   0xFF, 0x2F, 0};
}

// --- OP2 ---------------------------------------------------------------------

TEST(Op2Bank, ProgramsTakeTheFirstVoiceWithItsNoteOffsetAndDrumKeysTheirFixedNotes) {
    fx::Op2Bank bank;
    fx::Op2Instrument& piano = bank.instruments[0];
    piano.flags = 0x0004;  // two voices: the first one plays
    // The control character 01h is expected to come out as "?". The escape ends before the "p",
    // since that is no hexadecimal digit.
    piano.name = "Our \x01piano";
    // Each operator is given as its 20h, 60h, 80h and E0h bytes, then the key scale bits and the
    // output level, which share register 40h. The feedback and connection byte stands between
    // modulator and carrier, and the note offset comes last.
    piano.voices[0] = {{0x31, 0xF4, 0x53, 0x01, 0x40, 0x1A}, 0x0C, {0x21, 0xF2, 0x35, 0x02, 0x80, 0x05}, -12};
    // The second voice holds a key scale byte and a level that would be refused in a voice that is
    // read. The bank loads all the same, so this voice must be neither played nor checked.
    piano.voices[1] = {{0x7F, 0x11, 0x22, 0x07, 0xFF, 0xFF}, 0xFF, {0x7F, 0x11, 0x22, 0x07, 0xFF, 0xFF}, 99};
    bank.instruments[127].name = std::string(32, 'x');  // no NUL: all 32 bytes are the name
    // Instruments from 128 on are percussion: the key is the index less 93, so 128 is key 35 and
    // 174 is key 81.
    fx::Op2Instrument& kick = bank.instruments[128];    // key 35
    kick.flags = 0x0001;
    kick.fixed_note = 36;
    kick.name = "Kick";
    bank.instruments[174].fixed_note = 90;  // key 81, no fixed-pitch flag: the note is ignored

    song::InstrumentSet set = song::read_instrument_file(bank.bytes(), "bank.op2");
    EXPECT_EQ(set.source, "bank.op2");
    ASSERT_EQ(set.by_program.size(), 128u);
    // 128 programs and the 47 keys from 35 to 81 make up the bank's 175 instruments.
    ASSERT_EQ(set.by_drum_key.size(), 47u);
    EXPECT_EQ(set.by_drum_key.begin()->first, 35);
    EXPECT_EQ(set.by_drum_key.rbegin()->first, 81);

    // 20h 23h 40h 43h 60h 63h 80h 83h E0h E3h C0h from the voice's fields.
    const song::Instrument& p0 = set.by_program.at(0);
    // The two level bytes are joined from two fields each: 40h with 1Ah gives 5Ah, and 80h with
    // 05h gives 85h. The five spare bytes, not listed here, are zero in the expected patch and so
    // are compared too.
    EXPECT_EQ(p0.patch, (Patch{0x31, 0x21, 0x5A, 0x85, 0xF4, 0xF2, 0x53, 0x35, 0x01, 0x02, 0x0C}));
    EXPECT_EQ(p0.note_offset, -12);
    // -1 means that the instrument has no fixed note and follows the note played.
    EXPECT_EQ(p0.fixed_note, -1);
    EXPECT_EQ(p0.name, "Our ?piano");
    EXPECT_EQ(set.by_program.at(127).name, std::string(32, 'x'));
    // The first patch byte equals the instrument's index in the bank here: 100 for this program,
    // 128 for key 35 and 174 for key 81. An instrument filed under the wrong number would show up
    // in these checks.
    EXPECT_EQ(set.by_program.at(100).patch[0], 100) << "each instrument in its place";

    const song::Instrument& k = set.by_drum_key.at(35);
    EXPECT_EQ(k.fixed_note, 36);
    EXPECT_EQ(k.name, "Kick");
    EXPECT_EQ(k.patch[0], 128);
    EXPECT_EQ(set.by_drum_key.at(81).fixed_note, -1);
    EXPECT_EQ(set.by_drum_key.at(81).patch[0], 174);
}

// Follows a bank instrument through make_song into the finished CMF: the song's one note plays
// program 5, so that program's patch must stand first in the song's instrument table.
TEST(Op2Bank, AMidiSongGetsTheBanksPatchForItsProgram) {
    fx::Op2Bank bank;
    // Only the modulator is set, so the carrier's bytes and the feedback byte in the expected
    // patch are the fixture's own. C0h and 11h join to D1h, the third byte.
    bank.instruments[5].voices[0].modulator = {0x05, 0xE3, 0x47, 0x02, 0xC0, 0x11};
    Bytes midi = program_5_note();
    Bytes op2 = bank.bytes();
    std::vector<std::string> warnings;
    Bytes cmf = song::make_song(midi, "song.mid", &op2, "bank.op2", warnings);
    // Bytes 6 and 7 of a CMF header hold the offset of the instrument table, low byte first.
    unsigned table = unsigned(cmf[6] | cmf[7] << 8);
    EXPECT_EQ(Bytes(cmf.begin() + table, cmf.begin() + table + 11),
              (Bytes{0x05, 0x21, 0xD1, 0x00, 0xE3, 0xF3, 0x47, 0x25, 0x02, 0x00, 0x06}));
}

// --- AdLib BNK ---------------------------------------------------------------

TEST(BnkBank, EachDataRecordPlaysTheProgramOfItsPlaceInTheData) {
    // A name list entry carries the number of its data record, and that number, not the entry's
    // place in the list, is the program. APPLE comes first in the list but points at record 2, so
    // it plays program 2; ORGAN comes last and plays program 0.
    fx::BnkInstrument apple{"APPLE", true, 2};
    // In order: key scale, multiplier, feedback, attack, sustain level, sustaining flag, decay,
    // release, output level, tremolo, vibrato, key scale rate, connection. One value each, they
    // have to be packed into register bytes.
    apple.operators[0] = {2, 3, 5, 12, 4, 1, 6, 7, 0x21, 1, 0, 1, 1};  // frequency modulation
    apple.operators[1] = {1, 1, 7, 15, 2, 0, 3, 9, 0x05, 0, 1, 0, 0};  // feedback, connection not the carrier's
    apple.waves = {1, 3};
    fx::BnkInstrument organ{"ORGAN", true, 0};
    organ.operators[0].connection = 0;  // the operators added
    organ.operators[0].feedback = 3;
    fx::BnkInstrument gone{"MIDDLE", false, 1};
    // A level above 63 is refused in an instrument that is in use, so loading this bank proves
    // that the unused record is skipped before its fields are checked.
    gone.operators[0].level = 200;  // unused: never read
    // The name list sorted by name, as the bank's editor keeps it.
    song::InstrumentSet set = song::read_instrument_file(fx::bnk_bank({apple, gone, organ}), "bank.bnk");

    ASSERT_EQ(set.by_program.size(), 2u) << "record 1 is not in use";
    EXPECT_EQ(set.by_program.at(2).name, "APPLE");
    // The modulator's 20h byte is tremolo 80h, sustaining 20h, key scale rate 10h and multiplier
    // 3, together B3h. Its 40h byte is key scale 2 shifted up six bits plus level 21h, A1h. Attack
    // 12 and decay 6 make C6h. Feedback 5 shifted up one bit is 0Ah, with the connection bit
    // clear.
    EXPECT_EQ(set.by_program.at(2).patch, (Patch{0xB3, 0x41, 0xA1, 0x45, 0xC6, 0xF3, 0x47, 0x29, 0x01, 0x03, 0x0A}));
    EXPECT_EQ(set.by_program.at(0).name, "ORGAN");
    // The bank's connection flag is the reverse of the chip's bit: 0 in the bank adds the
    // operators, which is 1 in C0h. Feedback 3 shifted up one bit is 6, and with that bit it is 7.
    EXPECT_EQ(set.by_program.at(0).patch[10], 0x07);
    EXPECT_EQ(set.by_program.at(0).note_offset, 0);
    EXPECT_TRUE(set.by_drum_key.empty());

    // Records past 127 have no program to play.
    std::vector<fx::BnkInstrument> many;
    // Records 128 to 139 are in use and well formed, yet they are dropped and not refused.
    for (std::uint16_t i = 0; i < 140; ++i) {
        std::string name = "I";  // appended, not "I" + ...: GCC 12 at -O3 warns falsely of overlap
        name += std::to_string(i);
        many.push_back({name, true, i});
    }
    set = song::read_instrument_file(fx::bnk_bank(many), "big.bnk");
    EXPECT_EQ(set.by_program.size(), 128u);
    EXPECT_EQ(set.by_program.rbegin()->second.name, "I127");
}

// --- IBK -------------------------------------------------------------------

TEST(IbkBank, NamesComeFromTheTableAfterThePatchesWhereTheBankHasOne) {
    std::array<Patch, 128> patches{};
    patches[5][0] = 0x21;
    Bytes ibk = fx::ibk_bank(patches);
    song::InstrumentSet set = song::read_instrument_file(ibk, "bank.ibk");
    EXPECT_EQ(set.by_program.at(5).name, "IBK5");
    EXPECT_EQ(set.by_program.at(5).patch[0], 0x21);
    // Cuts the file down to its 4-byte signature and 128 patches of 16 bytes, which removes the
    // name table. The bank must still load.
    ibk.resize(4 + 128 * 16);
    EXPECT_EQ(song::read_instrument_file(ibk, "bank.ibk").by_program.at(5).name, "") << "no names, no matter";
}

// --- SBI ---------------------------------------------------------------------

TEST(SbiSet, RecordsOneAfterAnotherAreABankInProgramOrder) {
    std::vector<fx::SbiInstrument> many;
    for (int i = 0; i < 130; ++i) {
        fx::SbiInstrument x{"SBI "};
        x.name += std::to_string(i);
        x.patch[0] = std::uint8_t(i);
        // Marks the last spare byte, to tell a full 52-byte record, which keeps it, from a 51-byte
        // one, where it reads as 0.
        x.patch[15] = 0x5A;
        many.push_back(x);
    }
    // Exactly 128 records fill the programs without a warning; the whole list of 130 is used
    // further down for the surplus.
    const std::vector<fx::SbiInstrument> first128(many.begin(), many.begin() + 128);
    song::InstrumentSet set = song::read_instrument_file(fx::sbi_set(first128), "set.sbi");
    ASSERT_EQ(set.by_program.size(), 128u);
    EXPECT_EQ(set.by_program.at(77).name, "SBI 77");
    EXPECT_EQ(set.by_program.at(77).patch,
              (Patch{77, 0x11, 0x20, 0x00, 0xF2, 0xF3, 0x34, 0x25, 0, 0, 0x06, 0, 0, 0, 0, 0x5A}));
    EXPECT_TRUE(set.warnings.empty());

    set = song::read_instrument_file(fx::sbi_set(first128, true), "short.sbi");
    EXPECT_EQ(set.by_program.at(127).patch[0], 127) << "51-byte records, the last spare byte left out";
    EXPECT_EQ(set.by_program.at(127).patch[15], 0);

    set = song::read_instrument_file(fx::sbi_set(many), "more.sbi");
    EXPECT_EQ(set.by_program.size(), 128u);
    EXPECT_EQ(
        set.warnings,
        std::vector<std::string>{
            "more.sbi: has 130 SBI records; the first 128 play programs 0 to 127, and the other 2 are left out."});

    // Two full records take 104 bytes, the second starting at byte 52. Cutting off the last 10
    // leaves 94, so record 2 has 42 bytes.
    Bytes two = fx::sbi_set({many[0], many[1]});
    struct Bad {
        const char* what;
        Bytes bytes;
        std::string says;
    };
    const std::vector<Bad> cases = {
        {"one record", fx::sbi_set({many[0]}),
         "set.sbi: is a single SBI instrument; give a bank (IBK, OP2, AdLib BNK, SBI records one after another) or a "
         "text list of patches."},
        {"one short record", fx::sbi_set({many[0]}, true), "set.sbi: is a single SBI instrument;"},
        {"junk after the first",
         [&] {
             Bytes b = two;
             b[52] = 'X';
             return b;
         }(),
         "set.sbi: SBI record 2 at byte 52 does not start with \"SBI\" 1Ah; a set of SBI instruments is their records "
         "of 52 bytes one after another."},
        {"the last cut short", Bytes(two.begin(), two.end() - 10),
         "set.sbi: SBI record 2 at byte 52 is truncated: it has 42 bytes, and a record takes 52."},
    };
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.what);
        // The refusal must begin with the expected text, so a case may give only the start of a
        // long message.
        EXPECT_EQ(refusal(c.bytes, "set.sbi").find(c.says), 0u) << refusal(c.bytes, "set.sbi");
    }
}

// --- Bits the YM3812 does not have -------------------------------------------

// An OPL3 bank's output channels and waveforms 4 to 7, in every kind of
// bank: cleared as the chip ignores them, with one warning that counts the
// instruments, or refused with --strict.
TEST(InstrumentBanks, TheOpl3sBitsAreClearedWithOneWarningOrRefusedWhenStrict) {
    fx::Op2Bank op2;
    op2.instruments[5].name = "Electric Piano 2";
    op2.instruments[5].voices[0].feedback = 0x17;
    // This instrument has both kinds of extra bits. It counts once among the instruments but under
    // outputs and under waveforms too, which is why 2 and 2 go with a total of 3.
    op2.instruments[9].voices[0].feedback = 0x3E;
    op2.instruments[9].voices[0].carrier[3] = 6;
    op2.instruments[130].voices[0].modulator[3] = 7;  // percussion key 37
    fx::BnkInstrument a{"A", true, 0};
    a.waves = {2, 5};
    std::array<Patch, 128> ibk{};
    // Waveform 7 and feedback byte 36h are both out of range; the strict refusal expected below
    // names the waveform.
    ibk[3] = Patch{0x01, 0x11, 0x20, 0x00, 0xF2, 0xF3, 0x34, 0x25, 0x07, 0x00, 0x36};
    fx::SbiInstrument one{"one"}, two{"two"};
    two.patch[kCarrierWaveform] = 6;

    struct Case {
        const char* what;
        std::string name;
        Bytes bank;
        std::size_t instruments, outputs, waveforms;
        std::string strict_says;
    };
    // The three numbers are the instruments changed, those with output bits and those with high
    // waveforms. With strict set, the message names the first fault found: for the OP2 bank that
    // is program 5, though program 9 and key 37 have faults too.
    const std::vector<Case> cases = {
        {"OP2", "bank.op2", op2.bytes(), 3, 2, 2,
         "bank.op2: program 5 (\"Electric Piano 2\"): the feedback and connection byte is 17h; on the YM3812 it goes "
         "from 00h to 0Fh."},
        {"BNK", "bank.bnk", fx::bnk_bank({a}), 1, 0, 1,
         "bank.bnk: instrument \"A\" (name list entry 0): the carrier's waveform is 5; the YM3812 has waveforms 0 to "
         "3."},
        {"IBK", "bank.ibk", fx::ibk_bank(ibk), 1, 1, 1,
         "bank.ibk: program 3 (\"IBK3\"): the modulator's waveform is 7; the YM3812 has waveforms 0 to 3."},
        {"SBI", "bank.sbi", fx::sbi_set({one, two}), 1, 0, 1,
         "bank.sbi: SBI record 2 (program 1, \"two\"): the carrier's waveform is 6; the YM3812 has waveforms 0 to "
         "3."},
        {"text list", "list.txt", Bytes{}, 1, 1, 1,
         "list.txt: line 2: in the patch \"piano\", the modulator's waveform is 7; the YM3812 has waveforms 0 to 3."},
    };
    // The first patch has the highest values the YM3812 takes, waveforms 3 and 3 and feedback byte
    // 0Fh, and must not be counted. Only the second one is.
    const std::string list = "0 organ 01 11 20 00 F2 F3 34 25 03 03 0F\n1 piano 01 11 20 00 F2 F3 34 25 07 00 36\n";
    // Taken by copy, because the text list's case has an empty bank that is filled in here.
    for (Case c : cases) {
        SCOPED_TRACE(c.what);
        if (c.bank.empty()) c.bank.assign(list.begin(), list.end());
        song::InstrumentSet set = song::read_instrument_file(c.bank, c.name);
        // Both maps are checked, since one of the OP2 bank's changed instruments is a drum key.
        for (const auto* map : {&set.by_program, &set.by_drum_key})
            for (const auto& [number, inst] : *map) {
                EXPECT_LE(inst.patch[kModulatorWaveform], 3) << number;
                EXPECT_LE(inst.patch[kCarrierWaveform], 3) << number;
                EXPECT_LE(inst.patch[kFeedbackConnection], 0x0F) << number;
            }
        std::vector<std::string> parts;
        if (c.outputs)
            parts.push_back("the OPL3's output channels (bits 4 to 7 of the feedback and connection byte) in " +
                            std::to_string(c.outputs));
        if (c.waveforms) parts.push_back("waveforms above 3 (the OPL3's 4 to 7) in " + std::to_string(c.waveforms));
        // Relies on each case having outputs or waveforms above zero; with neither, parts would be
        // empty and parts[0] out of range.
        std::string counted = parts[0] + (parts.size() > 1 ? " and " + parts[1] : "");
        EXPECT_EQ(set.warnings,
                  std::vector<std::string>{c.name + ": " + std::to_string(c.instruments) +
                                           (c.instruments == 1 ? " instrument sets" : " instruments set") +
                                           " bits the YM3812 does not have: " + counted +
                                           "; mksong cleared them, as the YM3812 ignores them (--strict refuses "
                                           "such a bank)."});
        try {
            song::read_instrument_file(c.bank, c.name, true);
            ADD_FAILURE() << "accepted with --strict";
        } catch (const song::SongError& e) {
            EXPECT_EQ(e.what(), c.strict_says);
        }
    }
    // What the chip plays: the low bits kept.
    song::InstrumentSet set = song::read_instrument_file(op2.bytes(), "bank.op2");
    // Masking keeps the low four bits of the feedback byte, 17h to 07h and 3Eh to 0Eh, and the low
    // two of a waveform, 6 to 2 and 7 to 3.
    EXPECT_EQ(set.by_program.at(5).patch[kFeedbackConnection], 0x07);
    EXPECT_EQ(set.by_program.at(9).patch[kFeedbackConnection], 0x0E);
    EXPECT_EQ(set.by_program.at(9).patch[kCarrierWaveform], 2);
    EXPECT_EQ(set.by_drum_key.at(37).patch[kModulatorWaveform], 3);

    // Through mksong: the bank's warning first; --strict refuses.
    Bytes midi = program_5_note();
    Bytes bank = op2.bytes();
    // This form of make_song returns the warnings with the song and takes no list to fill. The
    // bank has the same name as in the direct read above, so the two warnings can be compared word
    // for word.
    song::MadeSong made = song::make_song(midi, "song.mid", &bank, "bank.op2");
    ASSERT_FALSE(made.warnings.empty());
    EXPECT_EQ(made.warnings[0], set.warnings[0]);
    song::SongOptions strict;
    strict.strict = true;
    EXPECT_THROW(song::make_song(midi, "song.mid", &bank, "bank.op2", strict), song::SongError);
}

// --- Refusals ------------------------------------------------------------------

Bytes with(Bytes b, std::size_t at, std::vector<std::uint8_t> bytes) {
    // Overwrites bytes in place and never lengthens the buffer, so the new bytes must fit between
    // the given offset and the end. The bank comes in by value, so the caller's own stays whole
    // for the next case.
    std::copy(bytes.begin(), bytes.end(), b.begin() + std::ptrdiff_t(at));
    return b;
}

// Each case spoils one thing in a bank that is otherwise good, so that the refusal can only come
// from that fault.
TEST(InstrumentBanks, ADamagedBankIsRefusedNamingTheFileAndTheFault) {
    auto op2 = [](auto change) {
        fx::Op2Bank bank;
        bank.instruments[3].name = "Tinny";
        change(bank);
        return bank.bytes();
    };
    fx::BnkInstrument a{"A", true, 0}, b{"B", true, 1};
    // Two entries of 12 bytes after the 28-byte header put the data at 52, and two records of 30
    // bytes end it at 112. Offsets in the cases below depend on this: record 1 starts at 82, and a
    // file one byte short cuts it off.
    Bytes bnk = fx::bnk_bank({a, b});  // names at 28, data at 52, 112 bytes
    Bytes whole_op2 = op2([](auto&) {});
    // Changes instrument A alone; B stays in use and valid, so the header's counts still hold.
    auto bnk_with = [&](auto change) {
        fx::BnkInstrument x = a;
        change(x);
        return fx::bnk_bank({x, b});
    };
    struct Bad {
        const char* what;
        Bytes bank;
        std::string says;
    };
    // Numbers patched into the BNK header are stored low byte first: A0h 86h 01h 00h is 100000.
    // The in-use flag is the third byte of a list entry, after the two of the record number, hence
    // 28 + 2.
    const std::vector<Bad> cases = {
        {"an OP2 bank without its last name byte", Bytes(whole_op2.begin(), whole_op2.end() - 1),
         "bank.op2: is truncated: an OP2 bank holds 175 instruments of 36 bytes and their 175 names of 32 bytes after "
         "its signature (11908 bytes), but the file has 11907."},
        {"a key scale byte with level bits", op2([](auto& k) { k.instruments[133].voices[0].carrier[4] = 0x41; }),
         "bank.op2: percussion key 40: the carrier's key scale byte is 41h; it holds the top two bits of register "
         "40h (00h, 40h, 80h or C0h)."},
        {"an output level past 3Fh", op2([](auto& k) { k.instruments[3].voices[0].modulator[5] = 0x40; }),
         "bank.op2: program 3 (\"Tinny\"): the modulator's output level is 40h; it goes from 00h to 3Fh."},
        {"a fixed note past 127", op2([](auto& k) { k.instruments[3].flags = 1, k.instruments[3].fixed_note = 128; }),
         "bank.op2: program 3 (\"Tinny\"): has a fixed note of 128; MIDI notes go from 0 to 127."},
        {"a note offset past any note", op2([](auto& k) { k.instruments[3].voices[0].note_offset = -200; }),
         "bank.op2: program 3 (\"Tinny\"): has a note offset of -200 semitones"},

        {"a BNK header cut short", Bytes(bnk.begin(), bnk.begin() + 20),
         "bank.bnk: is truncated: an AdLib bank's header takes 28 bytes, and the file has 20."},
        {"the HMI layout", with(bnk, 0, {0, 0}),
         "bank.bnk: is an AdLib bank of version 0.0 (version 0.0 is the HMI sound system's own layout); mksong reads "
         "version 1."},
        {"more in use than there are", with(bnk, fx::kBnkUsedAt, {5, 0}),
         "bank.bnk: says 5 of its 2 instruments are in use."},
        {"a name list past the end", with(bnk, fx::kBnkEntriesAt, {50, 0}),
         "bank.bnk: the name list at offset 28, 50 entries of 12 bytes, lies outside the file (112 bytes, the "
         "header taking the first 28)."},
        {"a name list in the header", with(bnk, fx::kBnkNamesAt, {4, 0, 0, 0}), "bank.bnk: the name list at offset 4,"},
        {"data past the end", with(bnk, fx::kBnkDataAt, {0xA0, 0x86, 0x01, 0x00}),
         "bank.bnk: the instrument data's offset 100000 lies outside the file (112 bytes, the header taking the "
         "first 28)."},
        {"an in-use flag of 2", with(bnk, 28 + 2, {2}),
         "bank.bnk: instrument \"A\" (name list entry 0): its in-use flag is 2; it is 0 or 1."},
        {"a record past the count", bnk_with([](auto& x) { x.index = 5; }),
         "bank.bnk: instrument \"A\" (name list entry 0): points at data record 5, past the 2 the header counts."},
        {"a record past the end", Bytes(bnk.begin(), bnk.end() - 1),
         "bank.bnk: instrument \"B\" (name list entry 1): its data record 1 at offset 82 runs past the end of the "
         "file (111 bytes)."},
        {"an output level of 64", bnk_with([](auto& x) { x.operators[0].level = 64; }),
         "bank.bnk: instrument \"A\" (name list entry 0): its modulator's output level is 64; it goes from 0 to 63."},
        {"a multiple of 16", bnk_with([](auto& x) { x.operators[1].multiple = 16; }),
         "its carrier's frequency multiplier is 16; it goes from 0 to 15."},
        {"a sustaining flag of 2", bnk_with([](auto& x) { x.operators[0].sustaining = 2; }),
         "its modulator's sustaining flag is 2; it goes from 0 to 1."},
        {"a count of used entries the list does not match", with(bnk, fx::kBnkUsedAt, {1, 0}),
         "bank.bnk: its header counts 1 instrument in use, but its name list marks 2."},
        {"nothing in use", fx::bnk_bank({{"A", false, 0}}),
         "bank.bnk: holds no instrument in data records 0 to 127, which play programs 0 to 127."},
    };
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.what);
        // An OP2 bank's signature starts with "#", which tells the cases apart and picks the file
        // name their messages expect.
        bool op2_bank = c.bank.size() > 8 && c.bank[0] == '#';
        std::string said = refusal(c.bank, op2_bank ? "bank.op2" : "bank.bnk");
        // The text may stand anywhere in the message, since some cases give only the part that
        // follows the instrument's name.
        EXPECT_NE(said.find(c.says), std::string::npos) << said;
    }
}

}  // namespace
