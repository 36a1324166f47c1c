// driver.cpp - the driver's functions, its interrupt hooks and the timer.
//
// The timer runs at the song's clock (function 4).  Each interrupt plays a
// tick and adds the divisor to a count of the timer's input ticks; when the
// count reaches what the previous INT 8 expects between its interrupts
// (65536: the BIOS's rate), that handler runs and ends the interrupt, otherwise
// we end it ourselves.  So the BIOS clock keeps its 18.2 Hz on average at
// any song clock.  Changing the rate carries the part of a period already
// gone into the count, read from the timer itself.
#include "fmdriver/driver.h"

#include "driver_target.h"
#include "platform/vectors.h"

namespace fmdrv {

namespace {

constexpr State initial_state() {
    State s{};
    s.base_port = 0x220;
    for (Voice& v : s.voices) v.patch = kNoPatch;
    return s;
}

constexpr uint8_t kTimerVector = 0x08;  // and INT 9 after it
constexpr uint16_t kPitControl = 0x43;
constexpr uint16_t kPitChannel0 = 0x40;

uint32_t ticks_of(uint16_t divisor) { return divisor ? divisor : 0x10000ul; }

// Channel 0 to a new divisor, the part of the running period carried over.
void program_timer(uint16_t divisor, uint8_t mode) {
    uint16_t flags = platform::irq_save_disable();
    platform::port_out8(kPitControl, 0x00);  // latch channel 0's count
    uint16_t count = platform::port_in8(kPitChannel0);
    count = uint16_t(count | (platform::port_in8(kPitChannel0) << 8));
    uint32_t period = ticks_of(state.divisor);
    if (count && count <= period) state.since_chain += period - count;
    platform::port_out8(kPitControl, mode);
    platform::port_out8(kPitChannel0, uint8_t(divisor));
    platform::port_out8(kPitChannel0, uint8_t(divisor >> 8));
    state.divisor = divisor;
    platform::irq_restore(flags);
}

constexpr uint8_t kRateGenerator = 0x34;  // channel 0, low then high byte, mode 2
constexpr uint8_t kSquareWave = 0x36;     // the same in mode 3, as the BIOS sets it

FarPtr status_address() {
    if (state.status.segment == 0) return far_ptr(driver_segment(), offsetof(abi::ImageHeader, own_status));
    return state.status;
}

void set_clock(uint16_t divisor) {
    if (state.hooked) {
        program_timer(divisor, kRateGenerator);
    } else {
        state.divisor = divisor;
    }
}

// Puts the saved vectors of INT 8 and INT 9 in the table and keeps the
// ones found there instead: the same step hooks and unhooks.
void swap_vectors() {
    uint16_t flags = platform::irq_save_disable();
    for (uint8_t i = 0; i < 2; ++i) {
        FarPtr slot = platform::vector_address(uint8_t(kTimerVector + i));
        FarPtr seg_slot{uint16_t(slot.offset + 2), 0};
        FarPtr found{platform::far_read16(slot), platform::far_read16(seg_slot)};
        platform::far_write16(slot, driver_old_vectors[i].offset);
        platform::far_write16(seg_slot, driver_old_vectors[i].segment);
        driver_old_vectors[i] = found;
    }
    platform::irq_restore(flags);
}

uint16_t start_driver() {
    if (!chip_present()) return 0;
    init_chip();
    if (!state.hooked) {
        driver_old_vectors[0] = timer_handler_address();
        driver_old_vectors[1] = keyboard_handler_address();
        swap_vectors();
        state.hooked = 1;
    }
    return 1;
}

void stop_driver() {
    stop_song();
    silence(true);
    if (!state.hooked) return;
    program_timer(0, kSquareWave);
    swap_vectors();
    state.hooked = 0;
}

void reset_driver() {
    stop_song();
    silence(false);
    state.instruments = FarPtr{0, 0};
    state.instrument_count = 0;
    forget_patches();
    set_clock(0);
}

}  // namespace

void write_status(uint8_t value) { platform::far_write8(status_address(), value); }

void stop_song() {
    if (!state.playing) return;
    state.playing = 0;
    silence(false);
    write_status(abi::kStatusStopped);
}

extern "C" uint32_t driver_call(int16_t function, uint16_t ax, uint16_t cx, uint16_t dx) {
    FarPtr given{ax, dx};
    using abi::Function;
    switch (Function(function)) {
    case Function::set_base_port: state.base_port = ax; return abi::kOk;
    case Function::shutdown: stop_driver(); return abi::kOk;
    case Function::start: return start_driver();
    case Function::set_status_address: {
        FarPtr old = status_address();
        state.status = given;
        write_status(abi::kStatusStopped);
        return (uint32_t(old.segment) << 16) | old.offset;
    }
    case Function::set_instruments:
        state.instruments = given;
        state.instrument_count = uint8_t(cx);
        forget_patches();
        return abi::kOk;
    case Function::set_clock: set_clock(ax); return abi::kOk;
    case Function::play:
        if (state.playing) return abi::kAlreadyPlaying;
        start_reading(given);
        return abi::kOk;
    case Function::stop:
        if (!state.playing) return abi::kNotPlaying;
        stop_song();
        return abi::kOk;
    case Function::reset: reset_driver(); return abi::kOk;
    default: return abi::kNoSuchFunction;
    }
}

extern "C" uint16_t driver_timer_tick() {
    if (state.in_call) {
        // The chip is the call's now: the tick waits for the next interrupt.
        ++state.pending_ticks;
    } else {
        uint16_t ticks = uint16_t(state.pending_ticks + 1);
        state.pending_ticks = 0;
        while (ticks--) play_tick();
    }
    state.since_chain += ticks_of(state.divisor);
    // The BIOS's INT 8 expects the standard rate.
    if (state.since_chain >= 0x10000ul) {
        state.since_chain -= 0x10000ul;
        return 1;
    }
    platform::port_out8(0x20, 0x20);
    return 0;
}

constinit State state = initial_state();

void reset_state() {
    state = initial_state();
    driver_old_vectors[0] = driver_old_vectors[1] = FarPtr{0, 0};
}

extern "C" {
FarPtr driver_old_vectors[2] = {{0, 0}, {0, 0}};
}

}  // namespace fmdrv
