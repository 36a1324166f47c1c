// platform_target.h (DOS) - the platform calls as real-mode instructions.
//
// Built with g++ -m16: the code runs in real mode with 32-bit operand and
// address prefixes, CS = DS = SS for our own group.  FS and GS are ours
// alone (the compiler never uses them), so far memory goes through FS, the
// graphics window through GS, and no segment register the compiler relies
// on is ever changed here.
#pragma once

#define PLATFORM_DATA_SECTION ".data.program"

namespace platform {

// Assembly, one entry a vector we use: the register set comes in EAX,
// whatever the flags of the program that calls it.
extern "C" __attribute__((regparm(1))) void dos_int10(Regs* regs);
extern "C" __attribute__((regparm(1))) void dos_int16(Regs* regs);
extern "C" __attribute__((regparm(1))) void dos_int1a(Regs* regs);
extern "C" __attribute__((regparm(1))) void dos_int21(Regs* regs);

inline uint8_t port_in8(uint16_t port) {
    uint8_t v;
    asm volatile("inb %w1, %0" : "=a"(v) : "Nd"(port));
    return v;
}

inline void port_out8(uint16_t port, uint8_t value) { asm volatile("outb %0, %w1" : : "a"(value), "Nd"(port)); }

inline void port_out16(uint16_t port, uint16_t value) { asm volatile("outw %0, %w1" : : "a"(value), "Nd"(port)); }

inline void port_in8_block(uint16_t port, uint8_t* dst, uint16_t count) {
    // ES = DS for our group, so rep insb lands in our data.
    asm volatile("rep insb" : "+D"(dst), "+c"(count) : "d"(port) : "memory");
}

inline void port_out8_block(uint16_t port, const uint8_t* src, uint16_t count) {
    asm volatile("rep outsb" : "+S"(src), "+c"(count) : "d"(port) : "memory");
}

template <uint8_t N>
inline void interrupt(Regs& regs) {
    static_assert(N == 0x10 || N == 0x16 || N == 0x1A || N == 0x21, "no entry for this vector in startup.S");
    if constexpr (N == 0x10)
        dos_int10(&regs);
    else if constexpr (N == 0x16)
        dos_int16(&regs);
    else if constexpr (N == 0x1A)
        dos_int1a(&regs);
    else
        dos_int21(&regs);
}

inline void busy_wait(uint16_t iterations) { asm volatile("jcxz 2f\n1:\tloopw 1b\n2:" : "+c"(iterations)); }

inline void irq_disable() { asm volatile("cli" ::: "memory"); }
inline void irq_enable() { asm volatile("sti" ::: "memory"); }

inline uint16_t irq_save_disable() {
    uint16_t flags;
    asm volatile("pushfw\n\tpopw %0\n\tcli" : "=r"(flags) : : "memory");
    return flags;
}

inline void irq_restore(uint16_t flags) { asm volatile("pushw %0\n\tpopfw" : : "g"(flags) : "memory", "cc"); }

inline uint8_t far_read8(FarPtr p) {
    uint8_t v;
    asm volatile("movw %w1, %%fs\n\tmovb %%fs:(%w2), %0" : "=q"(v) : "r"(p.segment), "b"(p.offset) : "memory");
    return v;
}

inline void far_write8(FarPtr p, uint8_t value) {
    asm volatile("movw %w0, %%fs\n\tmovb %1, %%fs:(%w2)" : : "r"(p.segment), "q"(value), "b"(p.offset) : "memory");
}

inline uint16_t far_read16(FarPtr p) {
    uint16_t v;
    asm volatile("movw %w1, %%fs\n\tmovw %%fs:(%w2), %0" : "=r"(v) : "r"(p.segment), "b"(p.offset) : "memory");
    return v;
}

inline void far_write16(FarPtr p, uint16_t value) {
    asm volatile("movw %w0, %%fs\n\tmovw %1, %%fs:(%w2)" : : "r"(p.segment), "r"(value), "b"(p.offset) : "memory");
}

inline uint8_t far_exchange8(FarPtr p, uint8_t value) {
    asm volatile("movw %w1, %%fs\n\txchgb %0, %%fs:(%w2)" : "+q"(value) : "r"(p.segment), "b"(p.offset) : "memory");
    return value;
}

inline void hold_source(uint16_t segment) { asm volatile("movw %w0, %%fs" : : "r"(segment)); }

// No "memory" clobber on these two: they touch nothing the compiler keeps,
// so values it holds in registers stay there across them.  Base registers
// are bx, si and di, as 16-bit addressing allows.
inline uint8_t source_read8(uint16_t offset) {
    uint8_t v;
    asm volatile("movb %%fs:(%w1), %0" : "=q"(v) : "bSD"(offset));
    return v;
}

// Both take the whole 32-bit offset and address with its low half, so the
// compiler hands them the register it keeps the offset in rather than a
// copy of its low half.  The store takes si, and the read si or di beside
// bx: in the column walk the read of a pixel and its store then share one
// register.
inline uint8_t source_read8(uint16_t base, uint32_t offset) {
    uint8_t v;
    asm volatile("movb %%fs:(%w1,%w2), %0" : "=q"(v) : "b"(base), "SD"(offset));
    return v;
}

// Through the stack: no register is taken for the segment.
inline void hold_window(uint16_t segment) { asm volatile("pushw %0\n\tpopw %%gs" : : "g"(segment)); }

inline void window_write8(uint32_t offset, uint8_t value) {
    asm volatile("movb %1, %%gs:(%w0)" : : "S"(offset), "q"(value));
}

inline uint16_t high_word(uint32_t value) {
    // One shld: the compiler's shift takes a copy and a shift.  The low half
    // of the result is the high half of value, whatever the register held.
    uint16_t high;
    asm("shldl $16, %1, %k0" : "=r"(high) : "r"(value));
    return high;
}

inline void far_copy16(FarPtr dst, FarPtr src, uint16_t words) {
    // rep movsw reads DS:SI and writes ES:DI: both are ours to put back.
    asm volatile(
        "pushw %%ds\n\t"
        "pushw %%es\n\t"
        "movw %w3, %%es\n\t"
        "movw %w4, %%ds\n\t"
        "rep movsw\n\t"
        "popw %%es\n\t"
        "popw %%ds"
        : "+S"(src.offset), "+D"(dst.offset), "+c"(words)
        : "a"(dst.segment), "d"(src.segment)
        : "memory");
}

inline uint16_t code_segment() {
    uint16_t cs;
    asm("movw %%cs, %0" : "=r"(cs));
    return cs;
}

inline FarPtr data_address(const void* object, uint16_t) {
    // Our data shares the code's segment.
    return FarPtr{uint16_t(reinterpret_cast<uintptr_t>(object)), code_segment()};
}

inline FarPtr code_address(BankRoutine routine) {
    return FarPtr{uint16_t(reinterpret_cast<uintptr_t>(routine)), code_segment()};
}

inline FarPtr code_address(InterruptHandler handler) {
    return FarPtr{uint16_t(reinterpret_cast<uintptr_t>(handler)), code_segment()};
}

[[gnu::always_inline]] inline void call_bank_routine(const FarPtr& routine, uint16_t bank) {
    // Every bank routine lives in our own code segment, so a near call to
    // the offset reaches it.  The routine may change any register a callee
    // may, so pushal and popal go around it; the far pointer is pushed first,
    // while its address (perhaps relative to ESP) is still good, and read
    // back from the stack.  The bank goes in EAX, as the compiler passes a
    // first argument.
    asm volatile(
        "pushl %[routine]\n\t"
        "pushal\n\t"
        "movzwl %w[bank], %%eax\n\t"
        "movzwl 32(%%esp), %%ecx\n\t"
        "calll *%%ecx\n\t"
        "popal\n\t"
        "addl $4, %%esp"
        :
        : [routine] "m"(routine), [bank] "r"(bank)
        : "memory", "cc");
}

inline void far_call(FarPtr entry, Regs& regs) {
    // The callee keeps every register but AX and DX.
    asm volatile("lcallw *%[entry]"
                 : "+a"(regs.ax), "+d"(regs.dx)
                 : "b"(regs.bx), "c"(regs.cx), [entry] "m"(entry)
                 : "memory", "cc");
}

}  // namespace platform
