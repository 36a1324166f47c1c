// dos_exe.h - an MZ program put into the real-mode CPU's memory as DOS's
// EXEC puts it, for tests and benchmarks that run the DOS build's bytes.
//
// The load module goes behind a PSP of 256 bytes, each relocation gets the
// load segment added, and the registers are those DOS starts a program
// with: CS:IP and SS:SP from the header, DS = ES = the PSP.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/x86/real_mode_cpu.h"

namespace sim {

struct DosExe {
    uint16_t psp = 0;
    FarPtr entry;        // CS:IP
    X86Registers start;  // as DOS hands them over (CS from `entry`)
};

// `name` says whose bytes they are in an error.  The memory above the
// program, up to segment `memory_top`, is the program's block.
DosExe load_dos_exe(RealModeCpu& cpu, const std::vector<uint8_t>& exe, uint16_t psp, const std::string& name,
                    uint16_t memory_top = 0x9FFF);

}  // namespace sim
