// real_mode_cpu.h - real-mode machine code run for real, on the Unicorn CPU
// emulator, against this simulated PC's ports.
//
// The simulated PC runs our program's host build; this runs the very bytes
// the DOS build made (the FM driver's image, LOADER.EXE), so tests can check what only
// the machine code decides (which registers come back, which stack a
// handler uses, where it jumps) and benchmarks can count its instructions.
// Memory is the emulator's own megabyte, or the machine's (its RAM, and its
// windows such as the video card's A0000h-BFFFFh), for whole programs that
// meet the machine's firmware; IN and OUT go to the machine's port bus, each
// costing the machine's port access time.  Firmware the code reaches (the
// BIOS's INT 8, say) is a host routine at an address holding an IRET; INT n
// goes through the vector table as in real mode.  It can play an older
// processor: the instructions an 8086 lacks then stop the run, and FLAGS
// bits 12-15 read back as on an 8086 or a 286.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/farptr.h"

struct uc_struct;

namespace sim {

class Machine;

struct X86Registers {
    uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0, esi = 0, edi = 0, ebp = 0, esp = 0;
    uint16_t cs = 0, ds = 0, es = 0, fs = 0, gs = 0, ss = 0;
    uint16_t ip = 0;
    uint16_t flags = 0x0202;  // interrupts enabled

    bool operator==(const X86Registers&) const = default;
};

// Whose megabyte the code sees.
enum class CpuMemory { Own, Machine };

// What the code runs on: a 386, or an older processor it must not use.
enum class Processor { I386, I286, I8086 };

class RealModeCpu {
public:
    explicit RealModeCpu(Machine& machine, CpuMemory memory = CpuMemory::Own);
    ~RealModeCpu();
    RealModeCpu(const RealModeCpu&) = delete;
    RealModeCpu& operator=(const RealModeCpu&) = delete;

    void write(uint32_t linear, const std::vector<uint8_t>& bytes);
    std::vector<uint8_t> read(uint32_t linear, uint32_t size);
    uint8_t read8(uint32_t linear) { return read(linear, 1)[0]; }
    uint16_t read16(uint32_t linear);
    void write16(uint32_t linear, uint16_t value);
    void set_vector(uint8_t number, FarPtr handler);
    FarPtr vector(uint8_t number);

    // A far call to `target` from code whose registers are `regs` (its
    // SS:SP is where the return address goes); runs until the callee
    // returns.  The registers as the callee left them, back at the
    // caller's CS:IP.
    X86Registers far_call(FarPtr target, X86Registers regs);

    // A hardware interrupt through `vector` between two instructions of
    // code whose registers are `regs`; runs until the handler (or whatever
    // it passes the interrupt on to) returns from it; the registers as the
    // interrupted code finds them when it goes on.
    X86Registers interrupt(uint8_t vector, X86Registers regs);

    // Runs code from `start` until control reaches `until`, or until
    // firmware calls stop() (DOS's exit, say): the registers then.
    X86Registers run_to(FarPtr start, X86Registers regs, FarPtr until);
    X86Registers run_until_stopped(FarPtr start, X86Registers regs);
    void stop();
    bool stopped() const { return stopped_; }

    // Firmware: `routine` runs when control reaches `at`, then an IRET.
    // The second form sees and may change the caller's registers.  Add it
    // before running any code.
    void add_firmware(FarPtr at, std::function<void()> routine);
    void add_firmware(FarPtr at, std::function<void(X86Registers&)> routine);

    // The instructions an 8086 lacks (the 386's prefixes and FS and GS, two-
    // byte opcodes, the 80186's additions) fault with a Fault naming the
    // first; FLAGS bits 12-15 always read back set (8086) or clear (286).
    void set_processor(Processor processor) { processor_ = processor; }

    // Instructions executed while counting is on.
    void set_counting(bool on);
    uint64_t instructions() const { return instructions_; }
    uint64_t port_accesses() const { return port_accesses_; }

private:
    X86Registers enter(FarPtr target, X86Registers regs, bool as_interrupt);
    X86Registers run(X86Registers regs, FarPtr start, uint32_t stop_linear);
    void set_registers(const X86Registers& r);
    X86Registers registers();

    void run_firmware(uint32_t linear);
    void take_interrupt(uint8_t number);
    void play_processor(uint32_t linear);

    Machine& machine_;
    uc_struct* uc_ = nullptr;
    bool counting_ = false;
    uint64_t instructions_ = 0, port_accesses_ = 0;
    std::map<uint32_t, std::function<void(X86Registers&)>> firmware_;
    Processor processor_ = Processor::I386;
    enum class FlagsFix { None, Pushed, Popped } flags_fix_ = FlagsFix::None;
    std::string refused_;  // the instruction the processor lacks, once met
    bool stopped_ = false;

    friend struct RealModeCpuHooks;
};

}  // namespace sim
