// instrument_banks.h - the binary OPL2 banks mksong reads, each told by its
// signature: IBK ("IBK" 1Ah), the DMX GENMIDI/OP2 format ("#OPL_II#"), the
// AdLib BNK format ("ADLIB-" after two version bytes) and SBI records one
// after another ("SBI" 1Ah each).  Used by read_instrument_file(); every
// reader throws SongError naming the file, and passes each patch through
// ChipBits, so that every kind of bank treats the OPL3's bits alike.
#pragma once

#include <cstddef>
#include <string>

#include "tools/song/readers/instruments.h"

namespace song {

// Banks made for the OPL3 set bits the YM3812 does not have: the output
// channels (bits 4-7 of C0h) and waveforms 4 to 7 (bit 2 of E0h, whose
// bits 2-7 the YM3812 ignores).  They are cleared, as the chip would, and
// counted for one warning, or refused when strict.
class ChipBits {
public:
    explicit ChipBits(bool strict) : strict_(strict) {}
    // `where` starts the sentence of a refusal: "bank.op2: program 5: ".
    void fit(Patch& patch, const std::string& where);
    // The one warning for the whole bank, when anything was cleared.
    void tell(InstrumentSet& set) const;

private:
    bool strict_;
    std::size_t outputs_ = 0, waveforms_ = 0, instruments_ = 0;  // instruments with each, with either
};

// 128 instruments of 16 bytes, in program order, then (where the bank has
// them) 128 names of 9 bytes.
InstrumentSet read_ibk_bank(const Bytes& bytes, const std::string& name, ChipBits& chip);

// 175 instruments of 36 bytes after the signature, then 175 names of 32
// bytes: programs 0-127, then the General MIDI percussion keys 35-81.  Each
// instrument has flags (1: fixed pitch, 4: two voices), a fine tune for the
// second voice, the fixed note, and two voices of 16 bytes; a voice holds
// the operator bytes and its note offset.  A two-voice instrument plays its
// first voice.
InstrumentSet read_op2_bank(const Bytes& bytes, const std::string& name, ChipBits& chip);

// A header, a name list of 12-byte entries (index of the data record, used
// flag, name) and 30-byte data records of operator parameters.  The record
// at index N plays program N (the data's own order; the name list is sorted
// by name), for N up to 127.  A record's percussion mode and voice are not
// used: the conversion puts channel 10's drums on the rhythm instruments.
InstrumentSet read_bnk_bank(const Bytes& bytes, const std::string& name, ChipBits& chip);

// SBI records of 52 bytes (some writers leave out the last spare byte, 51):
// the signature, a name of 32 bytes, the 11 registers and spare bytes.
// Record N plays program N, up to 127; records after that are left out with
// a warning.  A file of one record is a single instrument, not a bank, and
// is refused.
InstrumentSet read_sbi_set(const Bytes& bytes, const std::string& name, ChipBits& chip);

bool is_op2_bank(const Bytes& bytes);
bool is_bnk_bank(const Bytes& bytes);
bool is_ibk_bank(const Bytes& bytes);
bool is_sbi(const Bytes& bytes);

}  // namespace song
