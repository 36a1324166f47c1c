// platform.h - the narrow interface through which the loader reaches the PC.
//
// Everything above this layer is target-free: the DOS build implements these
// calls with inline assembly on the real machine, the host build routes them
// into the simulated PC.  The target's inline definitions come from
// platform_target.h, found through the include path CMake sets per target.
//
// I/O ports, block port transfers, software interrupts with a register set,
// the interrupt flag, far memory, the address of our own code and data as
// the machine sees them, and process exit.
#pragma once

#include <stdint.h>

#include "platform/farptr.h"
#include "platform/regs.h"

// Program state that must start at zero on every run: on DOS it lands in
// bss, which start-up clears; the host clears the section before each run.
#define PROGRAM_STATE __attribute__((section("program_bss")))

// Program state with starting values: on DOS it is loaded from the file
// with the program; the host puts the starting values back before each run.
#define PROGRAM_DATA __attribute__((section(PLATFORM_DATA_SECTION)))

namespace platform {

// Ports.
inline uint8_t port_in8(uint16_t port);
inline void port_out8(uint16_t port, uint8_t value);
// One 16-bit output: low byte to port, high byte to port + 1 in the same cycle.
inline void port_out16(uint16_t port, uint16_t value);
// String port I/O into and out of our own data (rep insb / rep outsb).
inline void port_in8_block(uint16_t port, uint8_t* dst, uint16_t count);
inline void port_out8_block(uint16_t port, const uint8_t* src, uint16_t count);

// Software interrupt N with the register set; the result comes back in it.
template <uint8_t N>
inline void interrupt(Regs& regs);

// An empty counted loop of `iterations` passes: a delay that depends on
// the processor's speed, as old hardware waits were written.
inline void busy_wait(uint16_t iterations);

// The interrupt flag.
inline void irq_disable();
inline void irq_enable();
inline uint16_t irq_save_disable();  // returns the flags as they were
inline void irq_restore(uint16_t flags);

// Far memory.
inline uint8_t far_read8(FarPtr p);
inline void far_write8(FarPtr p, uint8_t value);
inline uint16_t far_read16(FarPtr p);
inline void far_write16(FarPtr p, uint16_t value);
inline uint8_t far_exchange8(FarPtr p, uint8_t value);           // one xchg
inline void far_copy16(FarPtr dst, FarPtr src, uint16_t words);  // ascending

// Far memory held in a segment register, for a loop that reads or writes
// it at every step: one load of the segment, then one instruction per
// access.  The source is read through FS, which the far calls above load
// as well, so a hold lasts until the next of them; the window is written
// through GS, which nothing else loads.
inline void hold_source(uint16_t segment);
inline uint8_t source_read8(uint16_t offset);
// The byte at base plus the low 16 bits of offset, modulo 64 KiB, as 16-bit
// addressing adds two registers: a walk whose source keeps a fixed distance
// from its destination steps one register for both.
inline uint8_t source_read8(uint16_t base, uint32_t offset);
inline void hold_window(uint16_t segment);
inline void window_write8(uint32_t offset, uint8_t value);  // at the low 16 bits of offset

// The high 16 bits of a 32-bit value.
inline uint16_t high_word(uint32_t value);

// Where our own static data is, as the machine addresses it (for buffers
// handed to the BIOS or DOS).
inline FarPtr data_address(const void* object, uint16_t size);

// Far address of one of our routines: bank routines and interrupt handlers.
using BankRoutine = void (*)(uint16_t bank);
using InterruptHandler = void (*)();
inline FarPtr code_address(BankRoutine routine);
inline FarPtr code_address(InterruptHandler handler);
// Run the bank routine at a far address, as the bank switcher does.  Every
// register the caller holds is as it was afterwards, so a loop that switches
// banks now and then keeps its state in registers.
inline void call_bank_routine(const FarPtr& routine, uint16_t bank);

// A segment word in our initialised data that names one of the assets in
// the image's far part by its number (asset_format::Asset): loading the
// program puts that asset's segment in its place (on DOS the MZ writer puts
// in the asset's paragraph and makes the word a relocation, to which DOS
// adds the load segment), so the far pointer it belongs to is complete from
// the start and never written at run time.  The code is the same whatever
// the assets' sizes.
struct SegmentFixup {
    uint16_t* word;
};
#define IMAGE_SEGMENT_FIXUP(name, word) \
    [[gnu::used, gnu::section("image_fixups")]] static const ::platform::SegmentFixup name { &(word) }

// A far call to code outside our image (the FM driver) with BX, AX, CX and
// DX as arguments; AX and DX come back in the register set.
inline void far_call(FarPtr entry, Regs& regs);

// Undo steps for what the program installs (vectors it takes over): every
// exit runs those still pushed, last in first out.  Whoever undoes a step
// itself pops it first.
using ExitStep = void (*)();
void push_exit_step(ExitStep step);
void pop_exit_step(ExitStep step);

// Ends the process through the normal exit processing: the undo steps, then
// every vector start-up installed is given back, then DOS function 4Ch with
// AL = status.
[[noreturn]] void exit_process(uint8_t status);

}  // namespace platform

#include "platform_target.h"
