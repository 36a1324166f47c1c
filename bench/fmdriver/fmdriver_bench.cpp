// fmdriver_bench - the FM driver's cost: its size, and the instructions and
// port accesses of each timer tick over one pass of a song, measured by
// running the DOS image itself on a real-mode CPU emulator against the
// simulated timer and Sound Blaster.  Prints figures; asserts nothing.
//
// Usage: fmdriver_bench DRIVER.bin DRIVER.elf SONG.cmf
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/common/elf_file.h"
#include "fmdriver/abi.h"
#include "fmdriver/cmf_layout.h"
#include "sim/machine.h"
#include "sim/x86/real_mode_cpu.h"
#include "sim/sound/sound_blaster.h"
#include "sim/timer/pit.h"

namespace {

constexpr uint16_t kDriver = 0x2000, kCaller = 0x3000, kStatus = 0x0100, kSong = 0x4000;

// The machine the share is reckoned for: a 386DX at 25 MHz runs code like
// this at about 4.5 clocks an instruction; a port access on its ISA bus
// takes about a microsecond whatever the processor.
constexpr double kInstructionsPerSecond = 25e6 / 4.5;
constexpr double kPortAccessSeconds = 1e-6;

std::vector<uint8_t> file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error(path + ": cannot be read.");
    return {std::istreambuf_iterator<char>(in), {}};
}

uint16_t word(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b.at(at) | (b.at(at + 1) << 8)); }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: fmdriver_bench DRIVER.bin DRIVER.elf SONG.cmf\n");
        return 2;
    }
    try {
        auto image = file(argv[1]);
        auto symbols = elf_file::elf_symbols(argv[2]);
        auto song = file(argv[3]);

        sim::Machine machine;
        sim::ProgrammableTimer timer(machine);
        sim::SoundConfig card;
        card.base = 0x220;
        sim::SoundBlaster blaster(machine, card);
        sim::RealModeCpu cpu(machine);
        cpu.write(uint32_t(kDriver) * 16, image);
        cpu.write(uint32_t(kSong) * 16, song);
        cpu.add_firmware(far_ptr(0xF000, 0xFEA5), [&] { machine.ports.out8(0x20, 0x20); });
        cpu.set_vector(8, far_ptr(0xF000, 0xFEA5));
        cpu.set_vector(9, far_ptr(0xF000, 0xE987));

        sim::X86Registers caller;
        caller.ss = kCaller;
        caller.esp = 0xFF00;
        auto call = [&](fmdrv::abi::Function f, uint16_t ax, uint16_t cx, uint16_t dx) {
            sim::X86Registers r = caller;
            r.ebx = uint16_t(f);
            r.eax = ax;
            r.ecx = cx;
            r.edx = dx;
            return uint16_t(cpu.far_call(far_ptr(kDriver, 0), r).eax);
        };
        // What the loader does: start the driver, then the song from its header.
        using fmdrv::abi::Function;
        call(Function::set_base_port, 0x220, 0, 0);
        if (call(Function::start, 0, 0, 0) != 1) throw std::runtime_error("the driver found no FM chip");
        call(Function::set_status_address, kStatus, 0, kCaller);
        call(Function::reset, 0, 0, 0);
        int16_t rate = int16_t(word(song, cmf::kTicksPerSecond));
        call(Function::set_clock, uint16_t(1193180 / rate), 0, 0);
        uint16_t instruments = word(song, cmf::kInstrumentBlock);
        if (instruments)
            call(Function::set_instruments, instruments, uint16_t(int8_t(song.at(cmf::kInstrumentCount))), kSong);
        call(Function::play, word(song, cmf::kMusicBlock), 0, kSong);

        cpu.set_counting(true);
        std::vector<uint64_t> instructions, ports;
        uint64_t i0 = cpu.instructions(), p0 = cpu.port_accesses();
        while (cpu.read8(uint32_t(kCaller) * 16 + kStatus) != fmdrv::abi::kStatusStopped &&
               instructions.size() < 1000000) {
            cpu.interrupt(8, caller);
            instructions.push_back(cpu.instructions() - i0);
            ports.push_back(cpu.port_accesses() - p0);
            i0 = cpu.instructions();
            p0 = cpu.port_accesses();
        }
        size_t ticks = instructions.size();
        uint64_t total_i = 0, total_p = 0;
        for (size_t t = 0; t < ticks; ++t) {
            total_i += instructions[t];
            total_p += ports[t];
        }
        size_t worst = size_t(std::max_element(instructions.begin(), instructions.end()) - instructions.begin());
        double seconds = double(ticks) / rate;
        double cpu_share = double(total_i) / seconds / kInstructionsPerSecond;
        double bus_share = double(total_p) / seconds * kPortAccessSeconds;

        std::printf("FM driver image: %u bytes of code, data and stack in its 5,300\n",
                    unsigned(symbols.at("__driver_size")));
        std::printf("song: %zu ticks at %d a second (%.1f s) until it ended\n", ticks, rate, seconds);
        std::printf("instructions a tick: %.0f on average, %llu at worst (tick %zu), %llu in a tick without events\n",
                    double(total_i) / double(ticks), static_cast<unsigned long long>(instructions[worst]), worst + 1,
                    static_cast<unsigned long long>(*std::min_element(instructions.begin(), instructions.end())));
        std::printf("port accesses a tick (its end of interrupt included): %.1f on average, %llu in the worst tick\n",
                    double(total_p) / double(ticks), static_cast<unsigned long long>(ports[worst]));
        std::printf(
            "share of a 25 MHz 386 (%.1f million instructions a second, 1 us a port access): "
            "%.2f%% instructions + %.2f%% port accesses = %.2f%%\n",
            kInstructionsPerSecond / 1e6, 100 * cpu_share, 100 * bus_share, 100 * (cpu_share + bus_share));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "fmdriver_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
