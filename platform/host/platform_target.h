// platform_target.h (host) - the platform calls routed into the simulated PC.
//
// Each call costs simulated time and, with the interrupt flag set, lets
// pending hardware interrupts in first, as a real CPU takes them between
// instructions.  The bodies live in host_platform.cpp beside the machine.
#pragma once

#define PLATFORM_DATA_SECTION "program_data"

namespace platform {

namespace host {
uint8_t in8(uint16_t port);
void out8(uint16_t port, uint8_t value);
void out16(uint16_t port, uint16_t value);
void interrupt(uint8_t number, Regs& regs);
void set_interrupt_flag(bool on);
uint16_t flags();
void busy_wait(uint16_t iterations);
uint8_t read8(FarPtr p);
void write8(FarPtr p, uint8_t value);
uint8_t exchange8(FarPtr p, uint8_t value);
// FS and GS as the DOS build uses them: read8, write8 and exchange8 load
// FS as the DOS far calls do, so a held source is lost to them there too.
void hold_source(uint16_t segment);
uint8_t source_read8(uint16_t offset);
void hold_window(uint16_t segment);
void window_write8(uint16_t offset, uint8_t value);
uint16_t fs();
FarPtr data_address(const void* object, uint16_t size);
FarPtr code_address(const void* routine, void (*invoke)(const void* routine, Regs& regs));
void call_bank_routine(FarPtr routine, uint16_t bank);
void far_call(FarPtr entry, Regs& regs);
// Runs the handler at `handler` in place of the calling one, which returns
// right after: the host form of a far jump out of an interrupt handler.
void chain_interrupt(FarPtr handler);
}  // namespace host

inline uint8_t port_in8(uint16_t port) { return host::in8(port); }
inline void port_out8(uint16_t port, uint8_t value) { host::out8(port, value); }
inline void port_out16(uint16_t port, uint16_t value) { host::out16(port, value); }

inline void port_in8_block(uint16_t port, uint8_t* dst, uint16_t count) {
    while (count--) *dst++ = host::in8(port);
}

inline void port_out8_block(uint16_t port, const uint8_t* src, uint16_t count) {
    while (count--) host::out8(port, *src++);
}

template <uint8_t N>
inline void interrupt(Regs& regs) {
    host::interrupt(N, regs);
}

inline void busy_wait(uint16_t iterations) { host::busy_wait(iterations); }

inline void irq_disable() { host::set_interrupt_flag(false); }
inline void irq_enable() { host::set_interrupt_flag(true); }

inline uint16_t irq_save_disable() {
    uint16_t f = host::flags();
    host::set_interrupt_flag(false);
    return f;
}

inline void irq_restore(uint16_t flags) { host::set_interrupt_flag((flags & flag_interrupt) != 0); }

inline uint8_t far_read8(FarPtr p) { return host::read8(p); }
inline void far_write8(FarPtr p, uint8_t value) { host::write8(p, value); }

inline uint16_t far_read16(FarPtr p) {
    return uint16_t(host::read8(p) | (host::read8(FarPtr{uint16_t(p.offset + 1), p.segment}) << 8));
}

inline void far_write16(FarPtr p, uint16_t value) {
    host::write8(p, uint8_t(value));
    host::write8(FarPtr{uint16_t(p.offset + 1), p.segment}, uint8_t(value >> 8));
}

inline uint8_t far_exchange8(FarPtr p, uint8_t value) { return host::exchange8(p, value); }

inline void far_copy16(FarPtr dst, FarPtr src, uint16_t words) {
    uint16_t held = host::fs();  // the DOS copy goes through DS and ES
    while (words--) {
        far_write16(dst, far_read16(src));
        dst.offset = uint16_t(dst.offset + 2);
        src.offset = uint16_t(src.offset + 2);
    }
    host::hold_source(held);
}

inline void hold_source(uint16_t segment) { host::hold_source(segment); }
inline uint8_t source_read8(uint16_t offset) { return host::source_read8(offset); }
inline uint8_t source_read8(uint16_t base, uint32_t offset) { return host::source_read8(uint16_t(base + offset)); }
inline void hold_window(uint16_t segment) { host::hold_window(segment); }
inline void window_write8(uint32_t offset, uint8_t value) { host::window_write8(uint16_t(offset), value); }
inline uint16_t high_word(uint32_t value) { return uint16_t(value >> 16); }

inline FarPtr data_address(const void* object, uint16_t size) { return host::data_address(object, size); }

inline FarPtr code_address(BankRoutine routine) {
    return host::code_address(reinterpret_cast<const void*>(routine), [](const void* r, Regs& regs) {
        reinterpret_cast<BankRoutine>(const_cast<void*>(r))(regs.ax);
    });
}

inline FarPtr code_address(InterruptHandler handler) {
    return host::code_address(reinterpret_cast<const void*>(handler),
                              [](const void* h, Regs&) { reinterpret_cast<InterruptHandler>(const_cast<void*>(h))(); });
}

inline void call_bank_routine(const FarPtr& routine, uint16_t bank) { host::call_bank_routine(routine, bank); }

inline void far_call(FarPtr entry, Regs& regs) { host::far_call(entry, regs); }

}  // namespace platform
