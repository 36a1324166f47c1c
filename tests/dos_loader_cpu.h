// dos_loader_cpu.h - LOADER.EXE's own bytes on the real-mode CPU in a
// simulated PC, for the tests and the wipe's benchmark.
//
// The program is loaded as DOS loads it into the machine's memory, which
// the CPU shares (so the card's window and the BIOS's buffers are the ones
// the code sees), and runs from its entry: INT 10h reaches the simulated
// video BIOS and INT 21h a DOS that grants the start-up's resize.  The run
// stops where the program enters a function named in loader.elf, and can
// then go on to that function's return.
#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "sim/pc.h"
#include "sim/x86/dos_exe.h"
#include "sim/x86/real_mode_cpu.h"
#include "tools/common/elf_file.h"

struct DosLoaderCpu {
    static constexpr uint16_t kPsp = 0x1000;

    DosLoaderCpu(const char* card, const std::string& exe_path, const std::string& elf_path)
        : pc(sim::PcConfig{*sim::personality(card), {}}),
          cpu(pc.machine, sim::CpuMemory::Machine),
          symbols(elf_file::elf_symbols(elf_path)),
          exe(sim::load_dos_exe(cpu, elf_file::read_file(exe_path), kPsp, exe_path)),
          regs(exe.start) {
        const FarPtr video_bios = pc.machine.vector(0x10);
        cpu.add_firmware(video_bios, [this, video_bios](sim::X86Registers& r) {
            platform::Regs in{uint16_t(r.eax),
                              uint16_t(r.ebx),
                              uint16_t(r.ecx),
                              uint16_t(r.edx),
                              uint16_t(r.esi),
                              uint16_t(r.edi),
                              r.ds,
                              r.es,
                              r.flags};
            pc.machine.cpu.jump(video_bios, in);
            auto low = [](uint32_t& wide, uint16_t v) { wide = (wide & 0xFFFF0000u) | v; };
            low(r.eax, in.ax), low(r.ebx, in.bx), low(r.ecx, in.cx), low(r.edx, in.dx);
            low(r.esi, in.si), low(r.edi, in.di);
            r.ds = in.ds, r.es = in.es;
        });
        const FarPtr dos = far_ptr(0xF000, 0xE000);
        cpu.set_vector(0x21, dos);
        // Nothing may throw through the emulator: a call it does not answer
        // stops the run, and the run says why.
        cpu.add_firmware(dos, [this](sim::X86Registers& r) {
            if (((r.eax >> 8) & 0xFF) == 0x4A) return;
            unanswered = uint8_t(r.eax >> 8);
            cpu.stop();
        });
        regs.ip = exe.entry.offset;
    }

    // From where the run stands to the entry of `function`.
    void run_to(const std::string& function) {
        auto it = symbols.find(function);
        if (it == symbols.end()) throw std::runtime_error("loader.elf has no " + function);
        const FarPtr entry{uint16_t(it->second), exe.entry.segment};
        go(entry);
    }

    // From a function's entry to its return: our DOS functions return by a
    // 32-bit near RET, whose address is on top of the stack.
    void finish_call() {
        const uint32_t top = uint32_t(regs.ss) * 16 + uint16_t(regs.esp);
        const FarPtr back{cpu.read16(top), regs.cs};
        go(back);
    }

    void go(FarPtr until) {
        regs = cpu.run_to(FarPtr{regs.ip, regs.cs}, regs, until);
        if (cpu.stopped())
            throw std::runtime_error("the program made DOS call " + std::to_string(unanswered) +
                                     " (decimal), which the harness does not answer");
    }

    sim::Pc pc;
    sim::RealModeCpu cpu;
    std::map<std::string, uint32_t> symbols;
    sim::DosExe exe;
    sim::X86Registers regs;  // where the run stands
    uint8_t unanswered = 0;
};
