// instrument_banks.cpp - IBK, OP2 (DMX GENMIDI), AdLib BNK banks and SBI
// sets into an instrument set.  A field outside what the YM3812's register
// holds (a level above 63, level bits in the key scale byte) is refused: it
// would be played as another sound, and such a value means the file is
// damaged or not what its signature says.  The waveform and the feedback
// and connection byte, where OPL3 banks set bits of their own, are
// ChipBits' to clear.
#include "tools/song/readers/instrument_banks.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "fmdriver/ym3812.h"

namespace song {
namespace {

unsigned u16(const Bytes& b, std::size_t at) { return unsigned(b[at] | b[at + 1] << 8); }
int s16(const Bytes& b, std::size_t at) { return int(std::int16_t(std::uint16_t(u16(b, at)))); }
std::uint32_t u32(const Bytes& b, std::size_t at) {
    return std::uint32_t(u16(b, at)) | std::uint32_t(u16(b, at + 2)) << 16;
}

std::string hex(unsigned v) {
    char s[8];
    std::snprintf(s, sizeof s, "%02Xh", v);
    return s;
}

// A name field as --check can print it: up to the first NUL, anything but
// printable ASCII shown as '?', trailing spaces dropped.
std::string name_field(const Bytes& b, std::size_t at, std::size_t size) {
    std::string s;
    for (std::size_t i = 0; i < size && b[at + i]; ++i) {
        std::uint8_t c = b[at + i];
        s += c >= 0x20 && c < 0x7F ? char(c) : '?';
    }
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// --- IBK -------------------------------------------------------------------

constexpr std::size_t kIbkBytes = 4 + 128 * 16;
constexpr std::size_t kIbkNameBytes = 9;  // 128 of them after the patches, where a bank has them

// --- OP2 -------------------------------------------------------------------

constexpr char kOp2Signature[] = "#OPL_II#";
constexpr std::size_t kOp2Instruments = 175, kOp2Melodic = 128, kOp2Record = 36, kOp2NameBytes = 32;
constexpr std::size_t kOp2Bytes = 8 + kOp2Instruments * (kOp2Record + kOp2NameBytes);
constexpr int kFirstDrumKey = 35;
constexpr unsigned kOp2FixedPitch = 0x0001;

// A voice: 20h 60h 80h E0h, key scale and level (40h), C0h for the
// modulator, the same six for the carrier, a spare byte, the note offset.
Patch op2_voice(const Bytes& b, std::size_t v, const std::string& where, ChipBits& chip) {
    struct Op {
        const char* who;
        std::size_t at;
    };
    for (Op op : {Op{"modulator", v}, Op{"carrier", v + 7}}) {
        unsigned scale = b[op.at + 4], level = b[op.at + 5];
        if (scale & ym3812::kLevelMask)
            throw SongError(where + "the " + op.who + "'s key scale byte is " + hex(scale) +
                            "; it holds the top two bits of register 40h (00h, 40h, 80h or C0h).");
        if (level > ym3812::kMostLevel)
            throw SongError(where + "the " + op.who + "'s output level is " + hex(level) +
                            "; it goes from 00h to 3Fh.");
    }
    Patch p{b[v],
            b[v + 7],
            std::uint8_t(b[v + 4] | b[v + 5]),
            std::uint8_t(b[v + 11] | b[v + 12]),
            b[v + 1],
            b[v + 8],
            b[v + 2],
            b[v + 9],
            b[v + 3],
            b[v + 10],
            b[v + 6]};
    chip.fit(p, where);
    return p;
}

// --- BNK -------------------------------------------------------------------

constexpr std::size_t kBnkHeader = 28, kBnkEntry = 12, kBnkRecord = 30, kBnkNameBytes = 9;

// An operator's 13 parameters as the file stores them, one byte each.
struct BnkField {
    const char* name;
    unsigned most;
};
// clang-format off
constexpr BnkField kBnkFields[13] = {
    {"key scale level", 3}, {"frequency multiplier", 15}, {"feedback", 7},       {"attack rate", 15},
    {"sustain level", 15},  {"sustaining flag", 1},       {"decay rate", 15},    {"release rate", 15},
    {"output level", 63},   {"tremolo flag", 1},          {"vibrato flag", 1},   {"key scale rate flag", 1},
    {"connection flag", 1},
};
// clang-format on
enum { kKsl, kMult, kFeedback, kAttack, kSustain, kEg, kDecay, kRelease, kLevel, kAm, kVib, kKsr, kConnection };

Patch bnk_record(const Bytes& b, std::size_t r, const std::string& where, ChipBits& chip) {
    // The carrier's feedback and connection are not the chip's (they belong
    // to the voice, which takes the modulator's).
    for (int op = 0; op < 2; ++op)
        for (int f = 0; f < 13; ++f) {
            if (op == 1 && (f == kFeedback || f == kConnection)) continue;
            unsigned v = b[r + 2 + 13 * op + f];
            if (v > kBnkFields[f].most)
                throw SongError(where + "its " + (op ? "carrier" : "modulator") + "'s " + kBnkFields[f].name + " is " +
                                std::to_string(v) + "; it goes from 0 to " + std::to_string(kBnkFields[f].most) + ".");
        }
    auto field = [&](int op, int f) { return unsigned(b[r + 2 + 13 * op + f]); };
    Patch p{};
    for (int op = 0; op < 2; ++op) {
        std::size_t o = std::size_t(op);
        p[kModulatorCharacter + o] = std::uint8_t(field(op, kAm) << 7 | field(op, kVib) << 6 | field(op, kEg) << 5 |
                                                  field(op, kKsr) << 4 | field(op, kMult));
        p[kModulatorLevel + o] = std::uint8_t(field(op, kKsl) << 6 | field(op, kLevel));
        p[kModulatorAttackDecay + o] = std::uint8_t(field(op, kAttack) << 4 | field(op, kDecay));
        p[kModulatorSustainRelease + o] = std::uint8_t(field(op, kSustain) << 4 | field(op, kRelease));
        p[kModulatorWaveform + o] = b[r + 28 + op];
    }
    // The file's connection is 1 for frequency modulation; the register's
    // bit 0 is set for adding the operators instead.
    p[kFeedbackConnection] = std::uint8_t(field(0, kFeedback) << 1 | (field(0, kConnection) ? 0 : 1));
    chip.fit(p, where);
    return p;
}

// --- SBI -------------------------------------------------------------------

constexpr char kSbiSignature[] = "SBI\x1A";
constexpr std::size_t kSbiRecord = 52, kSbiShortRecord = 51, kSbiNameBytes = 32, kSbiRegistersAt = 4 + kSbiNameBytes;

bool sbi_at(const Bytes& b, std::size_t at) {
    return b.size() - at >= 4 && std::memcmp(b.data() + at, kSbiSignature, 4) == 0;
}

}  // namespace

bool is_ibk_bank(const Bytes& bytes) { return bytes.size() >= 4 && std::memcmp(bytes.data(), "IBK\x1A", 4) == 0; }

bool is_op2_bank(const Bytes& bytes) { return bytes.size() >= 8 && std::memcmp(bytes.data(), kOp2Signature, 8) == 0; }

bool is_bnk_bank(const Bytes& bytes) { return bytes.size() >= 8 && std::memcmp(bytes.data() + 2, "ADLIB-", 6) == 0; }

bool is_sbi(const Bytes& bytes) { return sbi_at(bytes, 0); }

void ChipBits::fit(Patch& p, const std::string& where) {
    bool outputs = false, waveforms = false;
    for (PatchByte at : {kModulatorWaveform, kCarrierWaveform}) {
        if (p[at] <= ym3812::kMostWaveform) continue;
        if (strict_)
            throw SongError(where + "the " + (at == kModulatorWaveform ? "modulator" : "carrier") + "'s waveform is " +
                            std::to_string(p[at]) + "; the YM3812 has waveforms 0 to 3.");
        p[at] &= ym3812::kMostWaveform;
        waveforms = true;
    }
    if (p[kFeedbackConnection] > ym3812::kFeedbackConnectionMask) {
        if (strict_)
            throw SongError(where + "the feedback and connection byte is " + hex(p[kFeedbackConnection]) +
                            "; on the YM3812 it goes from 00h to 0Fh.");
        p[kFeedbackConnection] &= ym3812::kFeedbackConnectionMask;
        outputs = true;
    }
    outputs_ += outputs;
    waveforms_ += waveforms;
    instruments_ += outputs || waveforms;
}

void ChipBits::tell(InstrumentSet& set) const {
    if (!instruments_) return;
    std::vector<std::string> what;
    if (outputs_)
        what.push_back("the OPL3's output channels (bits 4 to 7 of the feedback and connection byte) in " +
                       std::to_string(outputs_));
    if (waveforms_) what.push_back("waveforms above 3 (the OPL3's 4 to 7) in " + std::to_string(waveforms_));
    set.warnings.push_back(set.source + ": " + std::to_string(instruments_) +
                           (instruments_ == 1 ? " instrument sets" : " instruments set") +
                           " bits the YM3812 does not have: " + what[0] + (what.size() > 1 ? " and " + what[1] : "") +
                           "; mksong cleared them, as the YM3812 ignores them (--strict refuses such a bank).");
}

InstrumentSet read_ibk_bank(const Bytes& bytes, const std::string& name, ChipBits& chip) {
    if (bytes.size() < kIbkBytes)
        throw SongError(name +
                        ": is truncated: an IBK bank holds 128 instruments of 16 bytes after its "
                        "signature (" +
                        std::to_string(kIbkBytes) + " bytes), but the file has " + std::to_string(bytes.size()) + ".");
    InstrumentSet set;
    set.source = name;
    set.kind = "an IBK bank";
    for (int p = 0; p < 128; ++p) {
        Instrument& inst = set.by_program[p];
        std::memcpy(inst.patch.data(), bytes.data() + 4 + 16 * p, 16);
        std::size_t name_at = kIbkBytes + kIbkNameBytes * std::size_t(p);
        if (name_at + kIbkNameBytes <= bytes.size()) inst.name = name_field(bytes, name_at, kIbkNameBytes);
        chip.fit(inst.patch, name + ": program " + std::to_string(p) +
                                 (inst.name.empty() ? "" : " (\"" + inst.name + "\")") + ": ");
    }
    return set;
}

InstrumentSet read_op2_bank(const Bytes& bytes, const std::string& name, ChipBits& chip) {
    if (bytes.size() < kOp2Bytes)
        throw SongError(name +
                        ": is truncated: an OP2 bank holds 175 instruments of 36 bytes and their 175 names "
                        "of 32 bytes after its signature (" +
                        std::to_string(kOp2Bytes) + " bytes), but the file has " + std::to_string(bytes.size()) + ".");
    InstrumentSet set;
    set.source = name;
    set.kind = "an OP2 bank";
    for (std::size_t i = 0; i < kOp2Instruments; ++i) {
        std::size_t at = 8 + kOp2Record * i;
        bool drum = i >= kOp2Melodic;
        int number = drum ? kFirstDrumKey + int(i - kOp2Melodic) : int(i);
        Instrument inst;
        inst.name = name_field(bytes, 8 + kOp2Instruments * kOp2Record + kOp2NameBytes * i, kOp2NameBytes);
        std::string where = name + ": " + (drum ? "percussion key " : "program ") + std::to_string(number) +
                            (inst.name.empty() ? "" : " (\"" + inst.name + "\")") + ": ";
        unsigned flags = u16(bytes, at);
        if (flags & kOp2FixedPitch) {
            if (bytes[at + 3] > 127)
                throw SongError(where + "has a fixed note of " + std::to_string(bytes[at + 3]) +
                                "; MIDI notes go from 0 to 127.");
            inst.fixed_note = bytes[at + 3];
        }
        inst.patch = op2_voice(bytes, at + 4, where, chip);
        inst.note_offset = s16(bytes, at + 4 + 14);
        if (inst.note_offset < -127 || inst.note_offset > 127)
            throw SongError(where + "has a note offset of " + std::to_string(inst.note_offset) +
                            " semitones; an offset beyond 127 leaves no MIDI note to play.");
        (drum ? set.by_drum_key[number] : set.by_program[number]) = inst;
    }
    return set;
}

InstrumentSet read_bnk_bank(const Bytes& bytes, const std::string& name, ChipBits& chip) {
    if (bytes.size() < kBnkHeader)
        throw SongError(name + ": is truncated: an AdLib bank's header takes " + std::to_string(kBnkHeader) +
                        " bytes, and the file has " + std::to_string(bytes.size()) + ".");
    if (bytes[0] != 1)
        throw SongError(name + ": is an AdLib bank of version " + std::to_string(bytes[0]) + "." +
                        std::to_string(bytes[1]) + " (version 0.0 is the HMI sound system's own layout); " +
                        "mksong reads version 1.");
    unsigned used = u16(bytes, 8), entries = u16(bytes, 10);
    std::uint32_t names = u32(bytes, 12), data = u32(bytes, 16);
    if (used > entries)
        throw SongError(name + ": says " + std::to_string(used) + " of its " + std::to_string(entries) +
                        " instruments are in use.");
    if (names < kBnkHeader || names > bytes.size() || (bytes.size() - names) / kBnkEntry < entries)
        throw SongError(name + ": the name list at offset " + std::to_string(names) + ", " + std::to_string(entries) +
                        " entries of 12 bytes, lies outside the file (" + std::to_string(bytes.size()) +
                        " bytes, the header taking the first 28).");
    if (data < kBnkHeader || data > bytes.size())
        throw SongError(name + ": the instrument data's offset " + std::to_string(data) + " lies outside the file (" +
                        std::to_string(bytes.size()) + " bytes, the header taking the first 28).");

    InstrumentSet set;
    set.source = name;
    set.kind = "an AdLib BNK bank";
    unsigned marked = 0;
    for (unsigned e = 0; e < entries; ++e) {
        std::size_t at = names + kBnkEntry * e;
        unsigned index = u16(bytes, at), flag = bytes[at + 2];
        std::string inst_name = name_field(bytes, at + 3, kBnkNameBytes);
        std::string where = name + ": instrument \"" + inst_name + "\" (name list entry " + std::to_string(e) + "): ";
        if (flag > 1) throw SongError(where + "its in-use flag is " + std::to_string(flag) + "; it is 0 or 1.");
        if (!flag) continue;
        ++marked;
        if (index >= entries)
            throw SongError(where + "points at data record " + std::to_string(index) + ", past the " +
                            std::to_string(entries) + " the header counts.");
        std::size_t record = data + std::size_t(kBnkRecord) * index;
        if (record + kBnkRecord > bytes.size())
            throw SongError(where + "its data record " + std::to_string(index) + " at offset " +
                            std::to_string(record) + " runs past the end of the file (" + std::to_string(bytes.size()) +
                            " bytes).");
        Patch patch = bnk_record(bytes, record, where, chip);
        if (index < 128) set.by_program.emplace(int(index), Instrument{patch, 0, -1, inst_name});
    }
    if (marked != used)
        throw SongError(name + ": its header counts " + std::to_string(used) + " instrument" + (used == 1 ? "" : "s") +
                        " in use, but its name list marks " + std::to_string(marked) + ".");
    if (set.by_program.empty())
        throw SongError(name + ": holds no instrument in data records 0 to 127, which play programs 0 to 127.");
    return set;
}

InstrumentSet read_sbi_set(const Bytes& bytes, const std::string& name, ChipBits& chip) {
    InstrumentSet set;
    set.source = name;
    set.kind = "a set of SBI instruments";
    std::size_t records = 0, pos = 0;
    while (pos < bytes.size()) {
        std::string where = name + ": SBI record " + std::to_string(records + 1) + " at byte " + std::to_string(pos);
        if (!sbi_at(bytes, pos))
            throw SongError(where + " does not start with \"SBI\" 1Ah; a set of SBI instruments is their records " +
                            "of 52 bytes one after another.");
        if (bytes.size() - pos < kSbiShortRecord)
            throw SongError(where + " is truncated: it has " + std::to_string(bytes.size() - pos) +
                            " bytes, and a record takes 52.");
        std::size_t next = pos + kSbiRecord;
        if (next > bytes.size() || (next < bytes.size() && !sbi_at(bytes, next))) {
            next = pos + kSbiShortRecord;  // the last spare byte left out
            if (next < bytes.size() && !sbi_at(bytes, next))
                throw SongError(name + ": SBI record " + std::to_string(records + 2) + " at byte " +
                                std::to_string(pos + kSbiRecord) + " does not start with \"SBI\" 1Ah; a set of SBI " +
                                "instruments is their records of 52 bytes one after another.");
        }
        if (records < 128) {
            Instrument inst;
            inst.name = name_field(bytes, pos + 4, kSbiNameBytes);
            std::memcpy(inst.patch.data(), bytes.data() + pos + kSbiRegistersAt, next - pos - kSbiRegistersAt);
            chip.fit(inst.patch, name + ": SBI record " + std::to_string(records + 1) + " (program " +
                                     std::to_string(records) + (inst.name.empty() ? "" : ", \"" + inst.name + "\"") +
                                     "): ");
            set.by_program[int(records)] = inst;
        }
        ++records;
        pos = next;
    }
    if (records == 1)
        throw SongError(name +
                        ": is a single SBI instrument; give a bank (IBK, OP2, AdLib BNK, SBI records one after "
                        "another) or a text list of patches.");
    if (records > 128)
        set.warnings.push_back(name + ": has " + std::to_string(records) +
                               " SBI records; the first 128 play programs 0 to 127, and the other " +
                               std::to_string(records - 128) + (records - 128 == 1 ? " is" : " are") + " left out.");
    return set;
}

}  // namespace song
