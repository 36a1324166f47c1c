// elf_file.h - the symbols and sections of a 32-bit ELF file, as the DOS
// build's linker leaves them (for mzlink, and for tests and benchmarks that
// need to know where something lies in a flat image).  Reads files with
// tools/common/input_files.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/common/input_files.h"

namespace elf_file {

inline std::vector<uint8_t> read_file(const std::string& path) {
    return tools::read_input_file(path, tools::Input::program);
}

template <typename T>
inline T get(const std::vector<uint8_t>& b, size_t at, const std::string& path) {
    if (at + sizeof(T) > b.size()) throw std::runtime_error(path + ": the ELF file is cut short.");
    T v;
    std::memcpy(&v, b.data() + at, sizeof v);
    return v;
}

inline std::map<std::string, uint32_t> elf_symbols(const std::string& path) {
    auto b = read_file(path);
    if (b.size() < 52 ||
        std::memcmp(b.data(),
                    "\x7f"
                    "ELF",
                    4) != 0 ||
        b[4] != 1)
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

// The bytes of the named section, or nothing when there is none.
inline std::vector<uint8_t> elf_section(const std::string& path, const char* wanted) {
    auto b = read_file(path);
    auto shoff = get<uint32_t>(b, 32, path);
    auto shentsize = get<uint16_t>(b, 46, path);
    auto shnum = get<uint16_t>(b, 48, path);
    auto shstrndx = get<uint16_t>(b, 50, path);
    size_t strsh = shoff + size_t(shstrndx) * shentsize;
    auto stroff = get<uint32_t>(b, strsh + 16, path);
    for (unsigned i = 0; i < shnum; ++i) {
        size_t sh = shoff + size_t(i) * shentsize;
        auto name = get<uint32_t>(b, sh, path);
        if (stroff + name >= b.size()) throw std::runtime_error(path + ": a section name lies outside the file.");
        if (std::strcmp(reinterpret_cast<const char*>(b.data() + stroff + name), wanted) != 0) continue;
        auto off = get<uint32_t>(b, sh + 16, path);
        auto size = get<uint32_t>(b, sh + 20, path);
        if (size_t(off) + size > b.size())
            throw std::runtime_error(path + ": the section " + wanted + " is cut short.");
        return {b.begin() + off, b.begin() + off + size};
    }
    return {};
}

}  // namespace elf_file
