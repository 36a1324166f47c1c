// LOADER.EXE's own bytes on the real-mode CPU: the start-up's processor
// check on an 8086, a 286 and a 386, and the DOS build's wipe on every chip.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/x86/dos_exe.h"
#include "tests/dos_loader_cpu.h"
#include "tests/embedded_assets.h"

namespace {

// DOS as far as a program that stops at once meets it: the print and the
// exit, and any other call ends the run too, named.
struct DosCalls {
    std::string printed;
    int status = -1;
    std::vector<uint8_t> functions;
};

void add_dos(sim::RealModeCpu& cpu, DosCalls& dos) {
    const FarPtr at = far_ptr(0xF000, 0x1000);
    cpu.set_vector(0x21, at);
    cpu.add_firmware(at, [&cpu, &dos](sim::X86Registers& r) {
        const uint8_t function = uint8_t(r.eax >> 8);
        dos.functions.push_back(function);
        if (function == 0x09) {
            for (uint16_t i = uint16_t(r.edx); dos.printed.size() < 200; ++i) {
                char c = char(cpu.read8(uint32_t(r.ds) * 16 + i));
                if (c == '$') break;
                dos.printed += c;
            }
            return;
        }
        if (function == 0x4C) dos.status = uint8_t(r.eax);
        cpu.stop();
    });
}

// On a processor older than a 386 the program prints its line and ends with
// status 1 before anything else, having run no instruction an 8086 lacks
// (each is refused) and changed no vector; on a 386 it goes past the check
// to its start-up's first DOS call, the resize of its block.
TEST(StartUp, StopsCleanlyOnAProcessorOlderThanA386) {
    struct Case {
        const char* name;
        sim::Processor processor;
        uint16_t flags;  // as that processor shows them
        const char* printed;
        int status;
        uint8_t last_call;
    } cases[] = {
        {"8086", sim::Processor::I8086, 0xF202, "This loader needs a 386 or later.\r\n", 1, 0x4C},
        {"286", sim::Processor::I286, 0x0202, "This loader needs a 386 or later.\r\n", 1, 0x4C},
        {"386", sim::Processor::I386, 0x0202, "", -1, 0x4A},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::Machine machine;
        sim::RealModeCpu cpu(machine);
        for (uint16_t n = 0; n < 256; ++n) cpu.set_vector(uint8_t(n), far_ptr(0xF000, uint16_t(0x2000 + 4 * n)));
        DosCalls dos;
        add_dos(cpu, dos);
        const std::vector<uint8_t> vectors = cpu.read(0, 1024);
        sim::DosExe exe = sim::load_dos_exe(cpu, elf_file::read_file(LOADER_EXE), 0x1000, LOADER_EXE);
        cpu.set_processor(c.processor);
        sim::X86Registers start = exe.start;
        start.flags = c.flags;
        ASSERT_NO_THROW(cpu.run_until_stopped(exe.entry, start));
        EXPECT_EQ(dos.printed, c.printed);
        EXPECT_EQ(dos.status, c.status);
        ASSERT_FALSE(dos.functions.empty());
        EXPECT_EQ(dos.functions.back(), c.last_call);
        EXPECT_EQ(dos.functions.size(), c.status < 0 ? 1u : 2u);
        EXPECT_EQ(cpu.read(0, 1024), vectors);
    }
}

// The model itself refuses what an 8086 lacks, so the case above can fail.
TEST(StartUp, TheOlderProcessorRefusesA386Instruction) {
    sim::Machine machine;
    sim::RealModeCpu cpu(machine);
    DosCalls dos;
    add_dos(cpu, dos);
    // mov $0x1234, %esp; then the exit.
    cpu.write(0x20000, {0x66, 0xBC, 0x34, 0x12, 0x00, 0x00, 0xB4, 0x4C, 0xCD, 0x21});
    cpu.set_processor(sim::Processor::I286);
    sim::X86Registers r;
    r.ss = 0x3000;
    r.esp = 0x100;
    EXPECT_THROW(cpu.run_until_stopped(far_ptr(0x2000, 0), r), sim::Fault);
    EXPECT_TRUE(dos.functions.empty());
}

class DosWalk : public ::testing::TestWithParam<const char*> {};

// The DOS build's own column walk after its own start-up, detection, mode
// set and palette:
// every pixel of the picture exactly once, with its byte, and the window
// moved 3,200 times.
TEST_P(DosWalk, WholePictureExactlyOnceWith3200Switches) {
    DosLoaderCpu t(GetParam(), LOADER_EXE, LOADER_ELF);
    t.run_to("_Z12draw_picturev");
    sim::VideoCard& card = t.pc.video;
    std::vector<uint8_t> count(640 * 480, 0);
    size_t moves = 0;
    uint32_t base = ~0u;
    t.pc.machine.memory.set_write_watch([&](uint32_t linear, uint8_t) {
        if (linear < 0xA0000 || linear >= 0xB0000) return;
        moves += card.write_bank_base() != base;
        base = card.write_bank_base();
        uint32_t offset = base + (linear - 0xA0000);
        ASSERT_LT(offset, count.size());
        ++count[offset];
    });
    t.finish_call();
    t.pc.machine.memory.set_write_watch(nullptr);

    const std::vector<uint8_t> picture = embedded_picture();
    ASSERT_EQ(picture.size(), 307200u);
    size_t wrong = 0, not_once = 0;
    for (uint32_t i = 0; i < 307200; ++i) {
        wrong += card.display_memory()[i] != picture[i];
        not_once += count[i] != 1;
    }
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(not_once, 0u);
    EXPECT_EQ(moves, 3200u);
}

INSTANTIATE_TEST_SUITE_P(Cards, DosWalk, ::testing::Values("paradise", "vesa", "trident", "et3000", "et4000"));

}  // namespace
