// ym3812.cpp - the register file, the timers and the status byte.
#include "sim/sound/ym3812.h"

#include "fmdriver/ym3812.h"

namespace sim {

namespace {
using namespace ym3812;
constexpr uint8_t kLowBits = 0x06;
}  // namespace

Ym3812::Ym3812(const Clock& clock, FmChipFaults faults) : clock_(clock), faults_(faults) {}

void Ym3812::update_flags() {
    if (faults_.timers_never_fire) return;
    Nanoseconds now = clock_.now();
    uint8_t control = regs_[kTimerControl];
    if (timer1_.overflows(now) > timer1_.counted && !(control & kMaskTimer1)) flags_ |= kStatusTimer1;
    if (timer2_.overflows(now) > timer2_.counted && !(control & kMaskTimer2)) flags_ |= kStatusTimer2;
    recount();
}

// From now on only later overflows can set a flag.
void Ym3812::recount() {
    Nanoseconds now = clock_.now();
    timer1_.counted = timer1_.overflows(now);
    timer2_.counted = timer2_.overflows(now);
}

uint8_t Ym3812::read_status() {
    if (faults_.status_never_clears) return kStatusTimerBits | kLowBits;
    update_flags();
    return uint8_t((flags_ ? kStatusIrq : 0) | flags_ | kLowBits);
}

void Ym3812::write_data(uint8_t value) {
    Nanoseconds now = clock_.now();
    if (writes_ && (now - index_time_ < 3300 || now - data_time_ < 23 * kMicrosecond)) ++hurried_;
    data_time_ = now;
    ++writes_;
    if (index_ == kTimerControl) {
        update_flags();
        if (value & kTimerIrqReset) {
            // Resets the flags; the rest of the byte is not taken.
            flags_ = 0;
        } else {
            regs_[kTimerControl] = value;
            bool start1 = value & kStartTimer1, start2 = value & kStartTimer2;
            if (start1 && !timer1_.running) timer1_ = {true, now, Nanoseconds(256 - regs_[kTimer1]) * kTimer1Step, 0};
            if (start2 && !timer2_.running) timer2_ = {true, now, Nanoseconds(256 - regs_[kTimer2]) * kTimer2Step, 0};
            if (!start1) timer1_.running = false;
            if (!start2) timer2_.running = false;
        }
    } else {
        regs_[index_] = value;
    }
    for (auto& l : listeners_) l(index_, value);
}

}  // namespace sim
