// instrument_fuzz_seeds.cpp - writes the instruments fuzz target's bank
// seeds, banks of our own like the tests': an OP2 bank with fixed-pitch
// drums, a two-voice instrument and note offsets, an OP2 bank made for the
// OPL3 (output channels and waveforms 4 to 7), an AdLib BNK bank with an
// unused entry, an IBK bank, and a set of SBI records.
//
// Usage: instrument_fuzz_seeds DIRECTORY
#include <cstdio>
#include <string>

#include "tools/common/output_files.h"
#include "tools/song/fixtures/bank_fixtures.h"

namespace fx = song::fixtures;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: instrument_fuzz_seeds DIRECTORY\n");
        return 2;
    }
    std::string dir = argv[1];

    fx::Op2Bank op2;
    op2.instruments[0].flags = 0x0004;
    op2.instruments[0].name = "Two voices";
    op2.instruments[1].voices[0].note_offset = -12;
    for (int key = 35; key <= 81; ++key) {
        fx::Op2Instrument& drum = op2.instruments[std::size_t(128 + key - 35)];
        drum.flags = 0x0001;
        drum.fixed_note = std::uint8_t(key + 1);
    }

    fx::Op2Bank opl3;
    for (std::size_t i = 0; i < opl3.instruments.size(); i += 3) opl3.instruments[i].voices[0].feedback = 0x36;
    opl3.instruments[7].voices[0].carrier[3] = 6;

    fx::BnkInstrument bass{"BASS", true, 1}, piano{"PIANO", true, 0}, old{"OLD", false, 2};
    bass.operators[0].connection = 0;
    bass.waves = {1, 2};

    std::array<song::Patch, 128> patches{};
    for (std::size_t p = 0; p < patches.size(); ++p)
        patches[p] = song::Patch{0x01, 0x11, std::uint8_t(p & 0x3F), 0x00, 0xF2, 0xF3, 0x34, 0x25, 0x00, 0x00, 0x06};

    std::vector<fx::SbiInstrument> sbi;
    for (std::size_t p = 0; p < 8; ++p) sbi.push_back({"SBI" + std::to_string(p), patches[p]});
    sbi[3].patch[song::kModulatorWaveform] = 5;

    const song::Bytes op2_bytes = op2.bytes(), bnk = fx::bnk_bank({bass, old, piano}), ibk = fx::ibk_bank(patches);
    try {
        tools::write_files_atomically({{dir + "/bank.op2", op2_bytes},
                                       {dir + "/opl3.op2", opl3.bytes()},
                                       {dir + "/bank.bnk", bnk},
                                       {dir + "/bank.ibk", ibk},
                                       {dir + "/set.sbi", fx::sbi_set(sbi)}});
    } catch (const tools::OutputError& e) {
        std::fprintf(stderr, "instrument_fuzz_seeds: %s\n", e.what());
        return 1;
    }
    return 0;
}
