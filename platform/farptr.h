// farptr.h - the real-mode far pointer shared by every module.
//
// Stored offset first, then segment, as the hardware and DOS keep them in
// memory (the interrupt vector table, driver entry points).
#pragma once

#include <stdint.h>

struct FarPtr {
    uint16_t offset;
    uint16_t segment;
};

constexpr FarPtr far_ptr(uint16_t segment, uint16_t offset) { return FarPtr{offset, segment}; }

constexpr uint32_t linear_address(FarPtr p) { return (uint32_t(p.segment) << 4) + p.offset; }

constexpr bool operator==(FarPtr a, FarPtr b) { return a.offset == b.offset && a.segment == b.segment; }
