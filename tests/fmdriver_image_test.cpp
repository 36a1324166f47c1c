// The FM driver's DOS image itself, run on a real-mode CPU emulator against
// the simulated PC's timer and Sound Blaster: what only its machine code
// decides (registers, flags, stacks, where its handlers jump), and that it
// tells the chip exactly what the host build of the same source does.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>

#include "tools/common/elf_file.h"
#include "tests/fm_test_support.h"
#include "fmdriver/abi.h"
#include "fmdriver/cmf_layout.h"
#include "fmdriver/midi.h"
#include "sim/x86/real_mode_cpu.h"
#include "sim/sound/sound_blaster.h"
#include "sim/timer/pit.h"

namespace {

using fmdrv::abi::Function;
using sim::X86Registers;
namespace abi = fmdrv::abi;

constexpr uint16_t kDriver = 0x2000;  // where the image is copied
constexpr uint16_t kCaller = 0x3000;  // the caller's code, data and stack
constexpr uint16_t kStatus = 0x0100;  // the caller's status byte
constexpr uint16_t kBlocks = 0x4000;  // instrument tables and music blocks
constexpr FarPtr kBiosInt8 = far_ptr(0xF000, 0xFEA5);
constexpr FarPtr kBiosInt9 = far_ptr(0xF000, 0xE987);

std::vector<uint8_t> file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

struct ImagePc {
    ImagePc() {
        cpu.write(uint32_t(kDriver) * 16, file(FM_DRIVER_IMAGE));
        symbols = elf_file::elf_symbols(FM_DRIVER_ELF);
        cpu.add_firmware(kBiosInt8, [this] {
            ++bios_int8;
            machine.ports.out8(0x20, 0x20);
        });
        cpu.add_firmware(kBiosInt9, [this] { ++bios_int9; });
        cpu.set_vector(8, kBiosInt8);
        cpu.set_vector(9, kBiosInt9);
        card.fm()->add_listener([this](uint8_t r, uint8_t v) { writes.push_back({0, r, v}); });
    }

    // A caller with every register set to something of its own.
    static X86Registers caller() {
        X86Registers r;
        r.eax = 0x11110000;
        r.ebx = 0x22220000;
        r.ecx = 0x33330000;
        r.edx = 0x44440000;
        r.esi = 0x55555555;
        r.edi = 0x66666666;
        r.ebp = 0x77777777;
        r.esp = 0x0000FF00;
        r.ds = 0x1234;
        r.es = 0x2345;
        r.fs = 0x3456;
        r.gs = 0x4567;
        r.ss = kCaller;
        r.flags = 0x0202;
        return r;
    }

    X86Registers call(Function function, uint16_t ax = 0, uint16_t cx = 0, uint16_t dx = 0,
                      X86Registers regs = caller()) {
        regs.ebx = (regs.ebx & 0xFFFF0000u) | uint16_t(function);
        regs.eax = (regs.eax & 0xFFFF0000u) | ax;
        regs.ecx = (regs.ecx & 0xFFFF0000u) | cx;
        regs.edx = (regs.edx & 0xFFFF0000u) | dx;
        return cpu.far_call(far_ptr(kDriver, 0), regs);
    }
    uint16_t result(Function function, uint16_t ax = 0, uint16_t cx = 0, uint16_t dx = 0) {
        return uint16_t(call(function, ax, cx, dx).eax);
    }

    // What the loader's fm_init and start of a song do.
    void start(uint16_t divisor = 12428) {
        ASSERT_EQ(result(Function::set_base_port, 0x220), abi::kOk);
        ASSERT_EQ(result(Function::start), 1);
        call(Function::set_status_address, kStatus, 0, kCaller);
        result(Function::reset);
        result(Function::set_clock, divisor);
    }

    void place(uint16_t offset, const std::vector<uint8_t>& bytes) {
        cpu.write(uint32_t(kBlocks) * 16 + offset, bytes);
    }
    uint8_t status() { return cpu.read8(uint32_t(kCaller) * 16 + kStatus); }
    uint32_t symbol(const char* name) { return uint32_t(kDriver) * 16 + symbols.at(name); }

    sim::Machine machine;
    sim::ProgrammableTimer timer{machine};
    sim::SoundBlaster card{machine, card_at(0x220)};
    sim::RealModeCpu cpu{machine};
    std::map<std::string, uint32_t> symbols;
    std::vector<ChipWrite> writes;
    unsigned bios_int8 = 0, bios_int9 = 0;
};

// Only AX (and DX for function 1) may differ from what the caller had.
void expect_kept(const X86Registers& in, const X86Registers& out, bool dx_too) {
    EXPECT_EQ(out.eax & 0xFFFF0000u, in.eax & 0xFFFF0000u);
    EXPECT_EQ(out.ebx, in.ebx);
    EXPECT_EQ(out.ecx, in.ecx);
    if (dx_too) {
        EXPECT_EQ(out.edx & 0xFFFF0000u, in.edx & 0xFFFF0000u);
    } else {
        EXPECT_EQ(out.edx, in.edx);
    }
    EXPECT_EQ(out.esi, in.esi);
    EXPECT_EQ(out.edi, in.edi);
    EXPECT_EQ(out.ebp, in.ebp);
    EXPECT_EQ(out.ds, in.ds);
    EXPECT_EQ(out.es, in.es);
    EXPECT_EQ(out.fs, in.fs);
    EXPECT_EQ(out.gs, in.gs);
    EXPECT_EQ(out.ss, in.ss);
    EXPECT_EQ(out.flags & 0x0200, in.flags & 0x0200);
}

TEST(FmDriverImage, BeginsWithItsHeaderAndFitsItsSize) {
    auto image = file(FM_DRIVER_IMAGE);
    ASSERT_EQ(image.size(), 5300u);
    EXPECT_EQ(image[0], 0xE9);
    EXPECT_EQ(std::string(image.begin() + 3, image.begin() + 9), std::string("FMDRV\0", 6));
    EXPECT_EQ(image[9] | (image[10] << 8), 0x0220);
    EXPECT_EQ(image[11] | (image[12] << 8), 0x0100);
    // The loader copies it into a block of 332 paragraphs (5,312 bytes).
    EXPECT_EQ(fmdrv::abi::kImageBytes, image.size());
    EXPECT_EQ(fmdrv::abi::kImageParagraphs, 332);
}

TEST(FmDriverImage, EveryCallKeepsTheCallersRegistersButAx) {
    ImagePc pc;
    std::vector<uint8_t> table(16, 0x01);
    pc.place(0, table);
    pc.place(0x100, {0x00, midi::kNoteOn, 60, 100, 0x10, midi::kNoteOff, 60, 0, 0x00, midi::kMeta,
                     midi::meta::kEndOfTrack, 0x00});
    struct Call {
        Function function;
        uint16_t ax, cx, dx, want;
    };
    // clang-format off
    const Call calls[] = {
        {Function::set_base_port, 0x220, 0, 0, abi::kOk},
        {Function::start, 0, 0, 0, 1},
        {Function::set_status_address, kStatus, 0, kCaller, 0},
        {Function::reset, 0, 0, 0, abi::kOk},
        {Function::set_clock, 12428, 0, 0, abi::kOk},
        {Function::set_instruments, 0, 1, kBlocks, abi::kOk},
        {Function::play, 0x100, 0, kBlocks, abi::kOk},
        {Function::play, 0x100, 0, kBlocks, abi::kAlreadyPlaying},
        {Function::stop, 0, 0, 0, abi::kOk},
        {Function::stop, 0, 0, 0, abi::kNotPlaying},
        {Function(11), 0, 0, 0, abi::kNoSuchFunction},
        {Function(-4), 0, 0, 0, abi::kNoSuchFunction},
        {Function::shutdown, 0, 0, 0, abi::kOk},
    };
    // clang-format on
    for (bool interrupts_on : {true, false}) {
        for (const Call& c : calls) {
            SCOPED_TRACE(int(c.function));
            X86Registers in = ImagePc::caller();
            if (!interrupts_on) in.flags = 0x0002;
            X86Registers out = pc.call(c.function, c.ax, c.cx, c.dx, in);
            bool answers_in_dx = c.function == Function::set_status_address;
            if (!answers_in_dx) {
                EXPECT_EQ(uint16_t(out.eax), c.want);
            }
            in.ebx = (in.ebx & 0xFFFF0000u) | uint16_t(c.function);
            in.ecx = (in.ecx & 0xFFFF0000u) | c.cx;
            in.edx = (in.edx & 0xFFFF0000u) | c.dx;
            expect_kept(in, out, answers_in_dx);
        }
    }
}

TEST(FmDriverImage, FunctionOneAnswersWithTheByteItHeldInDxAx) {
    ImagePc pc;
    X86Registers out = pc.call(Function::set_status_address, kStatus, 0, kCaller);
    EXPECT_EQ(uint16_t(out.eax), offsetof(abi::ImageHeader, own_status));  // the byte after the header
    EXPECT_EQ(uint16_t(out.edx), kDriver);
    out = pc.call(Function::set_status_address, 0x0200, 0, kCaller);
    EXPECT_EQ(uint16_t(out.eax), kStatus);
    EXPECT_EQ(uint16_t(out.edx), kCaller);
}

TEST(FmDriverImage, ABusyDriverTurnsACallAwayUntouched) {
    ImagePc pc;
    pc.cpu.write(pc.symbol("_ZN5fmdrv5stateE"), {1});  // a call under way
    X86Registers in = ImagePc::caller();
    X86Registers out = pc.call(Function::set_base_port, 0x240, 0, 0, in);
    EXPECT_EQ(uint16_t(out.eax), abi::kBusy);
    in.ebx = (in.ebx & 0xFFFF0000u) | uint16_t(Function::set_base_port);
    in.ecx &= 0xFFFF0000u;
    in.edx &= 0xFFFF0000u;
    expect_kept(in, out, false);
    pc.cpu.write(pc.symbol("_ZN5fmdrv5stateE"), {0});
    EXPECT_EQ(pc.result(Function::start), 1);  // still at 220h: the busy call did nothing
}

TEST(FmDriverImage, TheTimerPassesOnAtTheBiosRateAndEndsTheOtherTicks) {
    ImagePc pc;
    pc.start(12428);
    std::vector<uint8_t> above = pc.cpu.read(uint32_t(kCaller) * 16 + 0xFF00, 0x100);
    unsigned eois = pc.machine.pic.eoi_count();
    for (unsigned n = 1; n <= 1000; ++n) {
        X86Registers in = ImagePc::caller();
        X86Registers out = pc.cpu.interrupt(8, in);
        ASSERT_EQ(out, in) << "tick " << n;
        // 12428 of the 65536 the BIOS expects a tick, with the part of a
        // period already gone when the rate changed carried over.
        ASSERT_LT(std::abs(double(pc.bios_int8) - n * 12428.0 / 65536.0), 1.0) << "tick " << n;
    }
    // One EOI a tick: the BIOS's on the ticks passed on, ours on the rest.
    EXPECT_EQ(pc.machine.pic.eoi_count() - eois, 1000u);
    // The interrupted program's stack above its SP is as it was.
    EXPECT_EQ(pc.cpu.read(uint32_t(kCaller) * 16 + 0xFF00, 0x100), above);
    pc.result(Function::shutdown);
    EXPECT_TRUE(pc.cpu.vector(8) == kBiosInt8);
    EXPECT_TRUE(pc.cpu.vector(9) == kBiosInt9);
}

// A tick that comes while a call runs (SS = CS = the driver) stays on the
// call's stack, below the call's frames, and touches none of them.
TEST(FmDriverImage, ATickDuringACallStaysBelowTheCallsFrames) {
    ImagePc pc;
    pc.start();
    uint32_t top = pc.symbols.at("stack_top");
    X86Registers in = ImagePc::caller();
    in.ss = kDriver;
    in.esp = top - 120;  // the call's frames are above this
    uint32_t base = uint32_t(kDriver) * 16;
    std::vector<uint8_t> frames(120);
    for (size_t i = 0; i < frames.size(); ++i) frames[i] = uint8_t(i * 7 + 1);
    pc.cpu.write(base + top - 120, frames);
    X86Registers out = pc.cpu.interrupt(8, in);
    EXPECT_EQ(out, in);
    EXPECT_EQ(pc.cpu.read(base + top - 120, 120), frames);
}

TEST(FmDriverImage, TheKeyboardHandlerPassesEveryInterruptOn) {
    ImagePc pc;
    pc.start();
    X86Registers in = ImagePc::caller();
    X86Registers out = pc.cpu.interrupt(9, in);
    EXPECT_EQ(out, in);
    EXPECT_EQ(pc.bios_int9, 1u);
}

// A song with most of what a music block can hold, played to its end by
// both builds: the chip must be told the same things in the same order.
std::vector<uint8_t> busy_song() {
    using namespace midi;
    std::vector<uint8_t> e = {0x00, kProgram, 1, 0x00, kProgram | 1, 0};
    for (uint8_t i = 0; i < 12; ++i) {
        e.insert(e.end(), {uint8_t(i ? 3 : 0), uint8_t(kNoteOn | (i & 1)), uint8_t(48 + 3 * i), uint8_t(40 + 7 * i)});
        if (i % 4 == 3) e.insert(e.end(), {0x00, kController, cmf::kBendUpController, uint8_t(16 * i)});
    }
    e.insert(e.end(), {0x00, kSysEx, 0x02, 0x01, kSysExContinued, 0x05, kController | 1, cmf::kBendDownController, 0x40,
                       0x00, kPitchBend, 0x00, 0x40});
    for (uint8_t i = 0; i < 12; ++i) e.insert(e.end(), {0x02, uint8_t(kNoteOff | (i & 1)), uint8_t(48 + 3 * i), 0});
    // Each drum in rhythm mode (channels 12 to 16), then melodic again.
    constexpr uint8_t r = abi::kFirstRhythmChannel;
    // clang-format off
    e.insert(e.end(), {0x00, kController, cmf::kRhythmModeController, 1,
                       0x00, kNoteOn | (r + abi::kBassDrum), 36, 120,
                       0x00, kNoteOn | (r + abi::kHiHat), 42, 90,
                       0x00, kNoteOn | (r + abi::kSnare), 40, 100,
                       0x06, kNoteOff | (r + abi::kBassDrum), 36, 0,
                       0x00, kNoteOn | (r + abi::kTomTom), 45, 80,
                       0x00, kNoteOn | (r + abi::kCymbal), 50, 70,
                       0x00, kNoteOn, 72, 127,
                       0x06, kController, cmf::kRhythmModeController, 0,
                       0x00, kNoteOn, 74, 60,
                       0x10, kNoteOff, 72, 0,
                       0x00, kNoteOff, 74, 0,
                       0x00, kMeta, meta::kEndOfTrack, 0x00});
    // clang-format on
    return e;
}

std::vector<uint8_t> two_instruments() {
    std::vector<uint8_t> t(32, 0);
    const uint8_t a[11] = {0x21, 0x01, 0x1C, 0x05, 0xF2, 0xF4, 0x24, 0x36, 0x00, 0x01, 0x0A};
    const uint8_t b[11] = {0x02, 0x31, 0x0E, 0x00, 0xA5, 0x83, 0x17, 0x27, 0x02, 0x00, 0x07};
    std::copy(a, a + 11, t.begin());
    std::copy(b, b + 11, t.begin() + 16);
    return t;
}

std::vector<std::pair<uint8_t, uint8_t>> pairs(const std::vector<ChipWrite>& w) {
    std::vector<std::pair<uint8_t, uint8_t>> out;
    for (auto& x : w) out.push_back({x.reg, x.value});
    return out;
}

TEST(FmDriverImage, TellsTheChipWhatTheHostBuildDoes) {
    std::vector<std::pair<uint8_t, uint8_t>> host, image;
    {
        DriverPc d;
        ASSERT_EQ(fm_init(), 1);
        fm_reset();
        fm_set_clock_rate(12428);
        fm_set_instruments(d.place(two_instruments()), 2);
        fm_play(d.place(busy_song()));
        while (fm_poll_status() != abi::kStatusStopped) d.wait(sim::kMillisecond);
        fm_shutdown();
        host = pairs(d.writes);
    }
    {
        ImagePc pc;
        pc.start();
        pc.place(0, two_instruments());
        pc.place(0x100, busy_song());
        pc.result(Function::set_instruments, 0, 2, kBlocks);
        pc.result(Function::play, 0x100, 0, kBlocks);
        unsigned ticks = 0;
        while (pc.status() != abi::kStatusStopped && ticks < 2000) {
            pc.cpu.interrupt(8, ImagePc::caller());
            ++ticks;
        }
        EXPECT_LT(ticks, 2000u);
        pc.result(Function::shutdown);
        pc.call(Function::set_status_address, 0x0200, 0, kCaller);
        image = pairs(pc.writes);
    }
    ASSERT_GT(host.size(), 300u);
    EXPECT_EQ(image.size(), host.size());
    for (size_t i = 0; i < std::min(image.size(), host.size()); ++i)
        ASSERT_EQ(image[i], host[i]) << "write " << i << " of " << host.size();
}

}  // namespace
