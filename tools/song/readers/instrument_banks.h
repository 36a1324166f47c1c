// instrument_banks.h - the binary OPL2 banks mksong reads, each told by its
// signature: IBK ("IBK" 1Ah), the DMX GENMIDI/OP2 format ("#OPL_II#") and
// the AdLib BNK format ("ADLIB-" after two version bytes).  Used by
// read_instrument_file(); every reader throws SongError naming the file.
#pragma once

#include <string>

#include "tools/song/readers/instruments.h"

namespace song {

// 128 instruments of 16 bytes, in program order, then (where the bank has
// them) 128 names of 9 bytes.
InstrumentSet read_ibk_bank(const Bytes& bytes, const std::string& name);

// 175 instruments of 36 bytes after the signature, then 175 names of 32
// bytes: programs 0-127, then the General MIDI percussion keys 35-81.  Each
// instrument has flags (1: fixed pitch, 4: two voices), a fine tune for the
// second voice, the fixed note, and two voices of 16 bytes; a voice holds
// the operator bytes and its note offset.  A two-voice instrument plays its
// first voice.
InstrumentSet read_op2_bank(const Bytes& bytes, const std::string& name);

// A header, a name list of 12-byte entries (index of the data record, used
// flag, name) and 30-byte data records of operator parameters.  The record
// at index N plays program N (the data's own order; the name list is sorted
// by name), for N up to 127.  A record's percussion mode and voice are not
// used: the conversion puts channel 10's drums on the rhythm instruments.
InstrumentSet read_bnk_bank(const Bytes& bytes, const std::string& name);

bool is_op2_bank(const Bytes& bytes);
bool is_bnk_bank(const Bytes& bytes);
bool is_ibk_bank(const Bytes& bytes);

}  // namespace song
