// mzlink - wraps a flat real-mode image in an MZ (DOS .EXE) header.
//
// Usage: mzlink PROGRAM.elf PROGRAM.bin OUTPUT.EXE
//
// The linker script puts the far part at load-module offset 0 and the near
// group (CS = SS) at __near_lma; the ELF's symbols give the entry point, the
// stack top and how much memory past the file the program needs.  No
// relocations: the program finds its far data from the load segment.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "output_files.h"

namespace {

std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error(path + ": cannot be read.");
    return {std::istreambuf_iterator<char>(in), {}};
}

template <typename T>
T get(const std::vector<uint8_t>& b, size_t at, const std::string& path) {
    if (at + sizeof(T) > b.size()) throw std::runtime_error(path + ": the ELF file is cut short.");
    T v;
    std::memcpy(&v, b.data() + at, sizeof v);
    return v;
}

std::map<std::string, uint32_t> elf_symbols(const std::string& path) {
    auto b = read_file(path);
    if (b.size() < 52 || std::memcmp(b.data(), "\x7f" "ELF", 4) != 0 || b[4] != 1)
        throw std::runtime_error(path + ": not a 32-bit ELF file.");
    auto shoff = get<uint32_t>(b, 32, path);
    auto shentsize = get<uint16_t>(b, 46, path);
    auto shnum = get<uint16_t>(b, 48, path);
    std::map<std::string, uint32_t> out;
    for (unsigned i = 0; i < shnum; ++i) {
        size_t sh = shoff + size_t(i) * shentsize;
        if (get<uint32_t>(b, sh + 4, path) != 2) continue;  // SHT_SYMTAB
        auto off = get<uint32_t>(b, sh + 16, path);
        auto size = get<uint32_t>(b, sh + 20, path);
        auto link = get<uint32_t>(b, sh + 24, path);
        size_t strsh = shoff + size_t(link) * shentsize;
        auto stroff = get<uint32_t>(b, strsh + 16, path);
        for (size_t s = off; s + 16 <= off + size; s += 16) {
            auto name = get<uint32_t>(b, s, path);
            auto value = get<uint32_t>(b, s + 4, path);
            const char* p = reinterpret_cast<const char*>(b.data() + stroff + name);
            if (*p) out[p] = value;
        }
    }
    return out;
}

uint32_t need(const std::map<std::string, uint32_t>& syms, const char* name, const std::string& path) {
    auto it = syms.find(name);
    if (it == syms.end()) throw std::runtime_error(path + ": the symbol " + name + " is missing.");
    return it->second;
}

void put16(std::vector<uint8_t>& h, size_t at, uint32_t v) {
    h[at] = uint8_t(v);
    h[at + 1] = uint8_t(v >> 8);
}

}  // namespace

constexpr const char* kUsage =
    "usage: mzlink PROGRAM.elf PROGRAM.bin OUTPUT.EXE\n"
    "Makes a DOS .EXE (an MZ header and the load module, no relocations) of the\n"
    "flat real-mode image PROGRAM.bin, with the entry point, stack and memory\n"
    "needs taken from the symbols of PROGRAM.elf, the same link as an ELF file.\n";

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc != 4) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    try {
        std::string elf = argv[1], bin = argv[2], exe = argv[3];
        auto syms = elf_symbols(elf);
        auto image = read_file(bin);
        uint32_t near_lma = need(syms, "__near_lma", elf);
        uint32_t entry = need(syms, "_start", elf);
        uint32_t stack_top = need(syms, "__stack_top", elf);
        if (near_lma % 16) throw std::runtime_error(elf + ": the near group is not paragraph-aligned.");
        if (image.size() < near_lma) throw std::runtime_error(bin + ": shorter than its far part.");
        if (near_lma / 16 > 0xFFFF - 0x1000) throw std::runtime_error(elf + ": the far part is too large.");

        const uint32_t header = 32;
        uint32_t file = header + uint32_t(image.size());
        uint32_t memory_paras = (near_lma + stack_top + 15) / 16;
        uint32_t image_paras = (uint32_t(image.size()) + 15) / 16;
        uint32_t extra = memory_paras > image_paras ? memory_paras - image_paras : 0;

        std::vector<uint8_t> h(header, 0);
        h[0] = 'M';
        h[1] = 'Z';
        put16(h, 2, file % 512);
        put16(h, 4, (file + 511) / 512);
        put16(h, 6, 0);               // relocations
        put16(h, 8, header / 16);     // header paragraphs
        put16(h, 10, extra);          // minimum extra paragraphs
        put16(h, 12, 0xFFFF);         // maximum: all, start-up shrinks it
        put16(h, 14, near_lma / 16);  // SS
        put16(h, 16, stack_top & 0xFFFF);
        put16(h, 20, entry);          // IP
        put16(h, 22, near_lma / 16);  // CS
        put16(h, 24, 0x1C);           // relocation table offset

        std::vector<uint8_t> out(h);
        out.insert(out.end(), image.begin(), image.end());
        tools::write_files_atomically({{exe, out}}, {elf, bin});
    } catch (const std::exception& e) {
        std::fprintf(stderr, "mzlink: %s\n", e.what());
        return 1;
    }
    return 0;
}
