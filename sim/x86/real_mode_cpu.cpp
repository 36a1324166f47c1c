// real_mode_cpu.cpp - the emulator, its port and code hooks, calls and
// interrupts.
#include "sim/x86/real_mode_cpu.h"

#include <unicorn/unicorn.h>

#include <cstdio>
#include <stdexcept>
#include <string>

#include "sim/machine.h"

namespace sim {

namespace {

// Where a call or an interrupt returns to: a HLT the emulator stops at.
constexpr uint16_t kReturnSegment = 0x0000;
constexpr uint16_t kReturnOffset = 0x0600;
constexpr uint32_t kReturnLinear = 0x0600;

// Where the machine's devices lay their memory windows (the video card's).
constexpr uint32_t kWindowsBase = 0xA0000, kWindowsSize = 0x20000;

void check(uc_err e, const char* what) {
    if (e != UC_ERR_OK) throw std::runtime_error(std::string(what) + ": " + uc_strerror(e));
}

}  // namespace

// Unicorn 2.0.1 leaks a block of its translation cache when memory holding
// code it has translated is written; LeakSanitizer (in the sanitizer build)
// reads this list of what is not ours to free.
extern "C" const char* __lsan_default_suppressions() { return "leak:libunicorn.so\n"; }

struct RealModeCpuHooks {
    static uint32_t in(uc_engine*, uint32_t port, int size, void* user) {
        auto* cpu = static_cast<RealModeCpu*>(user);
        uint32_t value = 0;
        for (int i = 0; i < size; ++i) {
            cpu->machine_.clock.advance(cpu->machine_.costs.port_access);
            ++cpu->port_accesses_;
            value |= uint32_t(cpu->machine_.ports.in8(uint16_t(port + i))) << (8 * i);
        }
        return value;
    }
    static void out(uc_engine*, uint32_t port, int size, uint32_t value, void* user) {
        auto* cpu = static_cast<RealModeCpu*>(user);
        cpu->machine_.clock.advance(cpu->machine_.costs.port_access);
        ++cpu->port_accesses_;
        if (size == 1)
            cpu->machine_.ports.out8(uint16_t(port), uint8_t(value));
        else if (size == 2)
            cpu->machine_.ports.out16(uint16_t(port), uint16_t(value));
        else
            throw std::runtime_error("a 32-bit OUT reached the port bus");
    }
    static void count(uc_engine*, uint64_t address, uint32_t, void* user) {
        auto* cpu = static_cast<RealModeCpu*>(user);
        if (cpu->counting_) ++cpu->instructions_;
        if (cpu->processor_ != Processor::I386) cpu->play_processor(uint32_t(address));
    }
    static void firmware(uc_engine*, uint64_t address, uint32_t, void* user) {
        static_cast<RealModeCpu*>(user)->run_firmware(uint32_t(address));
    }
    // The emulator hands INT n (and the processor's own exceptions) to us:
    // through the vector table, as a real-mode processor goes.
    static void soft_interrupt(uc_engine*, uint32_t number, void* user) {
        static_cast<RealModeCpu*>(user)->take_interrupt(uint8_t(number));
    }
    // The machine's windows (the video card's memory) byte by byte.
    static uint64_t window_read(uc_engine*, uint64_t offset, unsigned size, void* user) {
        auto* cpu = static_cast<RealModeCpu*>(user);
        uint64_t value = 0;
        for (unsigned i = 0; i < size; ++i)
            value |= uint64_t(cpu->machine_.memory.read8(kWindowsBase + uint32_t(offset) + i)) << (8 * i);
        return value;
    }
    static void window_write(uc_engine*, uint64_t offset, unsigned size, uint64_t value, void* user) {
        auto* cpu = static_cast<RealModeCpu*>(user);
        for (unsigned i = 0; i < size; ++i)
            cpu->machine_.memory.write8(kWindowsBase + uint32_t(offset) + i, uint8_t(value >> (8 * i)));
    }
};

RealModeCpu::RealModeCpu(Machine& machine, CpuMemory memory) : machine_(machine) {
    check(uc_open(UC_ARCH_X86, UC_MODE_16, &uc_), "uc_open");
    if (memory == CpuMemory::Own) {
        check(uc_mem_map(uc_, 0, 1u << 20, UC_PROT_ALL), "uc_mem_map");
    } else {
        // The machine's RAM itself, and its windows through the machine.
        uint8_t* ram = machine.memory.ram();
        check(uc_mem_map_ptr(uc_, 0, kWindowsBase, UC_PROT_ALL, ram), "uc_mem_map_ptr");
        check(uc_mmio_map(uc_, kWindowsBase, kWindowsSize, &RealModeCpuHooks::window_read, this,
                          &RealModeCpuHooks::window_write, this),
              "uc_mmio_map");
        check(uc_mem_map_ptr(uc_, kWindowsBase + kWindowsSize, (1u << 20) - kWindowsBase - kWindowsSize, UC_PROT_ALL,
                             ram + kWindowsBase + kWindowsSize),
              "uc_mem_map_ptr");
    }
    write(kReturnLinear, {0xF4});  // HLT
    uc_hook h;
    check(uc_hook_add(uc_, &h, UC_HOOK_INSN, reinterpret_cast<void*>(&RealModeCpuHooks::in), this, 1, 0, UC_X86_INS_IN),
          "uc_hook_add IN");
    check(
        uc_hook_add(uc_, &h, UC_HOOK_INSN, reinterpret_cast<void*>(&RealModeCpuHooks::out), this, 1, 0, UC_X86_INS_OUT),
        "uc_hook_add OUT");
    check(uc_hook_add(uc_, &h, UC_HOOK_INTR, reinterpret_cast<void*>(&RealModeCpuHooks::soft_interrupt), this, 1, 0),
          "uc_hook_add INTR");
    // From the start: code translated before a hook is added would not see it.
    check(uc_hook_add(uc_, &h, UC_HOOK_CODE, reinterpret_cast<void*>(&RealModeCpuHooks::count), this, 1, 0),
          "uc_hook_add CODE");
}

RealModeCpu::~RealModeCpu() { uc_close(uc_); }

void RealModeCpu::set_counting(bool on) { counting_ = on; }

void RealModeCpu::write(uint32_t linear, const std::vector<uint8_t>& bytes) {
    check(uc_mem_write(uc_, linear, bytes.data(), bytes.size()), "uc_mem_write");
}

std::vector<uint8_t> RealModeCpu::read(uint32_t linear, uint32_t size) {
    std::vector<uint8_t> out(size);
    check(uc_mem_read(uc_, linear, out.data(), size), "uc_mem_read");
    return out;
}

uint16_t RealModeCpu::read16(uint32_t linear) {
    auto b = read(linear, 2);
    return uint16_t(b[0] | (b[1] << 8));
}

void RealModeCpu::write16(uint32_t linear, uint16_t value) { write(linear, {uint8_t(value), uint8_t(value >> 8)}); }

void RealModeCpu::set_vector(uint8_t n, FarPtr h) {
    write16(uint32_t(n) * 4, h.offset);
    write16(uint32_t(n) * 4 + 2, h.segment);
}

FarPtr RealModeCpu::vector(uint8_t n) { return FarPtr{read16(uint32_t(n) * 4), read16(uint32_t(n) * 4 + 2)}; }

void RealModeCpu::add_firmware(FarPtr at, std::function<void()> routine) {
    add_firmware(at, [routine = std::move(routine)](X86Registers&) { routine(); });
}

void RealModeCpu::add_firmware(FarPtr at, std::function<void(X86Registers&)> routine) {
    uint32_t linear = linear_address(at);
    write(linear, {0xCF});  // IRET
    firmware_[linear] = std::move(routine);
    uc_hook h;
    check(
        uc_hook_add(uc_, &h, UC_HOOK_CODE, reinterpret_cast<void*>(&RealModeCpuHooks::firmware), this, linear, linear),
        "uc_hook_add CODE");
}

namespace {

// Each register and where it lives in X86Registers: 32 or 16 bits.
struct RegisterSlot {
    int id;
    uint32_t X86Registers::*wide;
    uint16_t X86Registers::*narrow;
};
constexpr RegisterSlot kRegisters[] = {
    {UC_X86_REG_EAX, &X86Registers::eax, nullptr}, {UC_X86_REG_EBX, &X86Registers::ebx, nullptr},
    {UC_X86_REG_ECX, &X86Registers::ecx, nullptr}, {UC_X86_REG_EDX, &X86Registers::edx, nullptr},
    {UC_X86_REG_ESI, &X86Registers::esi, nullptr}, {UC_X86_REG_EDI, &X86Registers::edi, nullptr},
    {UC_X86_REG_EBP, &X86Registers::ebp, nullptr}, {UC_X86_REG_ESP, &X86Registers::esp, nullptr},
    {UC_X86_REG_CS, nullptr, &X86Registers::cs},   {UC_X86_REG_DS, nullptr, &X86Registers::ds},
    {UC_X86_REG_ES, nullptr, &X86Registers::es},   {UC_X86_REG_FS, nullptr, &X86Registers::fs},
    {UC_X86_REG_GS, nullptr, &X86Registers::gs},   {UC_X86_REG_SS, nullptr, &X86Registers::ss},
    {UC_X86_REG_EIP, nullptr, &X86Registers::ip},  {UC_X86_REG_EFLAGS, nullptr, &X86Registers::flags},
};

}  // namespace

void RealModeCpu::set_registers(const X86Registers& r) {
    for (const RegisterSlot& slot : kRegisters) {
        if (slot.id == UC_X86_REG_EIP) continue;  // the start address sets it
        uint32_t v = slot.wide ? r.*slot.wide : r.*slot.narrow;
        check(uc_reg_write(uc_, slot.id, &v), "uc_reg_write");
    }
}

// The routine's changes go back register by register: the segment
// registers of the code under way are not written unless they changed.
void RealModeCpu::run_firmware(uint32_t linear) {
    auto it = firmware_.find(linear);
    if (it == firmware_.end()) return;
    const X86Registers before = registers();
    X86Registers regs = before;
    it->second(regs);
    for (const RegisterSlot& slot : kRegisters) {
        if (slot.id == UC_X86_REG_EIP) continue;  // the IRET returns
        uint32_t was = slot.wide ? before.*slot.wide : before.*slot.narrow;
        uint32_t now = slot.wide ? regs.*slot.wide : regs.*slot.narrow;
        if (now != was) check(uc_reg_write(uc_, slot.id, &now), "uc_reg_write");
    }
}

X86Registers RealModeCpu::registers() {
    X86Registers r;
    for (const RegisterSlot& slot : kRegisters) {
        uint32_t v = 0;
        check(uc_reg_read(uc_, slot.id, &v), "uc_reg_read");
        if (slot.wide) {
            r.*slot.wide = v;
        } else {
            r.*slot.narrow = uint16_t(v);
        }
    }
    return r;
}

X86Registers RealModeCpu::run(X86Registers regs, FarPtr start, uint32_t stop_linear) {
    regs.cs = start.segment;
    set_registers(regs);
    refused_.clear();
    flags_fix_ = FlagsFix::None;
    stopped_ = false;
    check(uc_emu_start(uc_, linear_address(start), stop_linear, 0, 0), "uc_emu_start");
    if (!refused_.empty()) throw Fault(refused_);
    X86Registers out = registers();
    if (!stopped_ && uint32_t(out.cs) * 16 + out.ip != stop_linear)
        throw std::runtime_error("the code stopped somewhere other than where it was to return to");
    return out;
}

X86Registers RealModeCpu::run_to(FarPtr start, X86Registers regs, FarPtr until) {
    return run(regs, start, linear_address(until));
}

X86Registers RealModeCpu::run_until_stopped(FarPtr start, X86Registers regs) {
    // Nothing in the first megabyte is this address: only stop() ends it.
    X86Registers out = run(regs, start, 1u << 24);
    if (!stopped_) throw std::runtime_error("the code stopped without an exit");
    return out;
}

void RealModeCpu::stop() {
    stopped_ = true;
    uc_emu_stop(uc_);
}

// FLAGS, CS and the IP after the instruction pushed, IF and TF cleared, and
// on at the vector.
void RealModeCpu::take_interrupt(uint8_t number) {
    X86Registers r = registers();
    uint16_t sp = uint16_t(r.esp);
    const uint32_t base = uint32_t(r.ss) * 16;
    for (uint16_t word : {r.flags, r.cs, r.ip}) {
        sp = uint16_t(sp - 2);
        write16(base + sp, word);
    }
    uint32_t esp = (r.esp & 0xFFFF0000u) | sp, flags = r.flags & ~0x0300u;
    FarPtr to = vector(number);
    uint32_t cs = to.segment, ip = to.offset;
    check(uc_reg_write(uc_, UC_X86_REG_ESP, &esp), "uc_reg_write");
    check(uc_reg_write(uc_, UC_X86_REG_EFLAGS, &flags), "uc_reg_write");
    check(uc_reg_write(uc_, UC_X86_REG_CS, &cs), "uc_reg_write");
    check(uc_reg_write(uc_, UC_X86_REG_EIP, &ip), "uc_reg_write");
}

// Called before each instruction while an older processor is played: puts
// right what the instruction before did to FLAGS bits 12-15, then stops at
// an instruction the 8086 lacks.
void RealModeCpu::play_processor(uint32_t linear) {
    if (flags_fix_ == FlagsFix::Pushed) {
        X86Registers r = registers();
        uint32_t at = uint32_t(r.ss) * 16 + uint16_t(r.esp);
        write16(at, uint16_t(read16(at) | 0xF000));
    } else if (flags_fix_ == FlagsFix::Popped) {
        uint32_t flags = 0;
        check(uc_reg_read(uc_, UC_X86_REG_EFLAGS, &flags), "uc_reg_read");
        flags &= ~0xF000u;
        check(uc_reg_write(uc_, UC_X86_REG_EFLAGS, &flags), "uc_reg_write");
    }
    flags_fix_ = FlagsFix::None;

    std::vector<uint8_t> bytes = read(linear, 8);
    size_t i = 0;
    // The 8086's own prefixes: segments, LOCK, REP.
    auto is_prefix = [](uint8_t b) {
        return b == 0x26 || b == 0x2E || b == 0x36 || b == 0x3E || b == 0xF0 || b == 0xF2 || b == 0xF3;
    };
    while (i + 1 < bytes.size() && is_prefix(bytes[i])) ++i;
    const uint8_t op = bytes[i];
    const char* lacks = nullptr;
    if (op == 0x66 || op == 0x67)
        lacks = "a 386's operand or address size prefix";
    else if (op == 0x64 || op == 0x65)
        lacks = "a 386's FS or GS prefix";
    else if (op == 0x0F)
        lacks = "a two-byte opcode";
    else if ((op >= 0x60 && op <= 0x62) || (op >= 0x68 && op <= 0x6F) || op == 0xC0 || op == 0xC1 || op == 0xC8 ||
             op == 0xC9)
        lacks = "an 80186 instruction";
    if (lacks) {
        if (refused_.empty()) {
            X86Registers r = registers();
            char where[96];
            std::snprintf(where, sizeof where, "%04X:%04X (%02X %02X %02X)", r.cs, r.ip, bytes[0], bytes[1], bytes[2]);
            refused_ = std::string("the instruction at ") + where + " is " + lacks + ", which an 8086 lacks";
        }
        uc_emu_stop(uc_);
        return;
    }
    if (op == 0x9C && processor_ == Processor::I8086) flags_fix_ = FlagsFix::Pushed;
    if (op == 0x9D && processor_ == Processor::I286) flags_fix_ = FlagsFix::Popped;
}

// Pushes the return address (and for an interrupt the flags, below it) on
// the caller's stack, runs the code at `target` until it returns there, and
// gives the registers back at the caller's own CS:IP.
X86Registers RealModeCpu::enter(FarPtr target, X86Registers regs, bool as_interrupt) {
    const uint16_t frame[] = {kReturnOffset, kReturnSegment, regs.flags};
    const uint16_t words = as_interrupt ? 3 : 2;
    uint16_t sp = uint16_t(regs.esp - 2 * words);
    uint32_t base = uint32_t(regs.ss) * 16;
    for (uint16_t i = 0; i < words; ++i) write16(base + uint16_t(sp + 2 * i), frame[i]);
    X86Registers caller = regs;
    regs.esp = (regs.esp & 0xFFFF0000u) | sp;
    if (as_interrupt) regs.flags = uint16_t(regs.flags & ~0x0300);  // the CPU clears IF and TF
    X86Registers out = run(regs, target, kReturnLinear);
    out.cs = caller.cs;
    out.ip = caller.ip;
    return out;
}

X86Registers RealModeCpu::far_call(FarPtr target, X86Registers regs) { return enter(target, regs, false); }

X86Registers RealModeCpu::interrupt(uint8_t vector_number, X86Registers regs) {
    return enter(vector(vector_number), regs, true);
}

}  // namespace sim
