// wipe_count - the wipe's cost on each Super VGA chip, counted: LOADER.EXE's
// own bytes run on a real-mode CPU emulator in the simulated PC, from its
// start-up through detection, the mode set and the palette to the column
// walk, whose instructions (bank switches and the BIOS calls of VESA's
// included) and port accesses are counted.  Prints figures; asserts
// nothing, but says so and fails when the picture did not come out whole.
//
// Usage: wipe_count LOADER.EXE loader.elf far_image.bin
//
// The screen is checked against the picture of the far part given (the
// build's generated/far_image.bin).
//
// The BIOS is the simulated PC's (a host routine: its INT and IRET are the
// instructions counted); on a real card a VESA BIOS's own code runs there.
// DOSBox charges a port access as time, about 1 us a read and 0.75 us a
// write (at cycles=fixed 20000: 19 and 14 instructions' worth); the last
// figure of each line adds that, to set beside DOSBox's own.
#include <cstdio>
#include <stdexcept>
#include <string>

#include "assets/far_image.h"
#include "tests/dos_loader_cpu.h"

namespace {

constexpr double kPixels = 640.0 * 480.0;
constexpr double kReadCost = 20000.0 / 1024.0, kWriteCost = 20000.0 / 1365.0;

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: wipe_count LOADER.EXE loader.elf far_image.bin\n");
        return 2;
    }
    bool whole = true;
    try {
        const std::vector<uint8_t> far = elf_file::read_file(argv[3]);
        const std::vector<uint8_t> picture = far_image::picture_pixels(far, far_image::read_layout(far, argv[3]));
        for (const char* card : {"paradise", "vesa", "trident", "et3000", "et4000"}) {
            DosLoaderCpu t(card, argv[1], argv[2]);
            t.run_to("_Z12draw_picturev");
            uint64_t reads = 0, writes = 0, moves = 0;
            uint32_t base = ~0u;
            t.pc.machine.ports.set_watch(
                [&](const sim::PortAccess& a) { ++(a.kind == sim::PortAccess::In8 ? reads : writes); });
            t.pc.machine.memory.set_write_watch([&](uint32_t linear, uint8_t) {
                if (linear < 0xA0000 || linear >= 0xB0000) return;
                moves += t.pc.video.write_bank_base() != base;
                base = t.pc.video.write_bank_base();
            });
            t.cpu.set_counting(true);
            t.finish_call();
            t.cpu.set_counting(false);
            t.pc.machine.ports.set_watch(nullptr);
            t.pc.machine.memory.set_write_watch(nullptr);

            const auto& vram = t.pc.video.display_memory();
            const bool right = picture.size() == 307200 && std::equal(picture.begin(), picture.end(), vram.begin());
            whole = whole && right;
            const double n = double(t.cpu.instructions());
            std::printf(
                "wipe on the CPU emulator, %-8s %.0f instructions, %.2f a pixel; %llu port reads and %llu writes; "
                "%llu bank switches; %.2f a pixel with the ports at DOSBox's cost%s\n",
                (std::string(card) + ":").c_str(), n, n / kPixels, static_cast<unsigned long long>(reads),
                static_cast<unsigned long long>(writes), static_cast<unsigned long long>(moves),
                (n + double(reads) * kReadCost + double(writes) * kWriteCost) / kPixels,
                right ? "" : "; THE PICTURE IS WRONG");
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "wipe_count: %s\n", e.what());
        return 1;
    }
    return whole ? 0 : 1;
}
