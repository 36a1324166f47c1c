// dos_exe.cpp - the MZ header read, the module placed and relocated.
#include "sim/x86/dos_exe.h"

#include <stdexcept>

namespace sim {

namespace {

uint16_t word(const std::vector<uint8_t>& b, size_t at, const std::string& name) {
    if (at + 2 > b.size()) throw std::runtime_error(name + ": the MZ header is cut short.");
    return uint16_t(b[at] | (b[at + 1] << 8));
}

}  // namespace

DosExe load_dos_exe(RealModeCpu& cpu, const std::vector<uint8_t>& exe, uint16_t psp, const std::string& name,
                    uint16_t memory_top) {
    if (exe.size() < 28 || exe[0] != 'M' || exe[1] != 'Z') throw std::runtime_error(name + ": not an MZ program.");
    const uint16_t last_page = word(exe, 2, name), pages = word(exe, 4, name);
    const uint16_t relocations = word(exe, 6, name), header_paragraphs = word(exe, 8, name);
    const uint32_t file_size = uint32_t(pages) * 512 - (last_page ? 512 - last_page : 0);
    const uint32_t header = uint32_t(header_paragraphs) * 16;
    if (file_size > exe.size() || header > file_size)
        throw std::runtime_error(name + ": the header's sizes do not fit the file.");
    const uint16_t load = uint16_t(psp + 0x10);
    cpu.write(uint32_t(load) * 16, std::vector<uint8_t>(exe.begin() + header, exe.begin() + file_size));
    const uint16_t table = word(exe, 24, name);
    for (uint16_t i = 0; i < relocations; ++i) {
        uint16_t offset = word(exe, table + 4u * i, name), segment = word(exe, table + 4u * i + 2, name);
        uint32_t at = uint32_t(load + segment) * 16 + offset;
        cpu.write16(at, uint16_t(cpu.read16(at) + load));
    }
    // The PSP: INT 20h at its start, the block's top, an empty command tail.
    std::vector<uint8_t> block(256, 0);
    block[0] = 0xCD;
    block[1] = 0x20;
    block[2] = uint8_t(memory_top);
    block[3] = uint8_t(memory_top >> 8);
    block[0x81] = 0x0D;
    cpu.write(uint32_t(psp) * 16, block);

    DosExe p;
    p.psp = psp;
    p.entry = FarPtr{word(exe, 20, name), uint16_t(load + word(exe, 22, name))};
    p.start.cs = p.entry.segment;
    p.start.ds = p.start.es = psp;
    p.start.ss = uint16_t(load + word(exe, 14, name));
    p.start.esp = word(exe, 16, name);
    return p;
}

}  // namespace sim
