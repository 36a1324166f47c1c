// mz_image.cpp - the MZ header, the far part and the code with its segment
// words filled in.
#include "tools/mzlink/mz_image.h"

#include <map>
#include <stdexcept>

#include "assets/far_image.h"
#include "tools/common/elf_file.h"

namespace mz {

namespace {

std::uint32_t need(const std::map<std::string, std::uint32_t>& syms, const char* name, const std::string& path) {
    auto it = syms.find(name);
    if (it == syms.end()) throw std::runtime_error(path + ": the symbol " + name + " is missing.");
    return it->second;
}

void put16(Bytes& b, std::size_t at, std::uint32_t v) {
    b[at] = std::uint8_t(v);
    b[at + 1] = std::uint8_t(v >> 8);
}

}  // namespace

ProgramCode read_program_code(const std::string& elf, const std::string& bin) {
    using namespace elf_file;
    ProgramCode code;
    auto syms = elf_symbols(elf);
    code.image = tools::read_input_file(bin, "a flat program image");
    code.entry = need(syms, "_start", elf);
    code.stack_top = need(syms, "__stack_top", elf);
    if (code.stack_top > 0x10000 || code.image.size() > code.stack_top)
        throw std::runtime_error(bin + ": the near group does not fit its 64 KiB segment.");
    auto fixups = elf_section(elf, ".image_fixups");
    if (fixups.size() % 4) throw std::runtime_error(elf + ": the section .image_fixups is not a list of addresses.");
    for (std::size_t i = 0; i < fixups.size(); i += 4) {
        std::uint32_t at = get<std::uint32_t>(fixups, i, elf);
        if (at + 2 > code.image.size())
            throw std::runtime_error(elf + ": a segment fixup points past the data of " + bin + ".");
        code.fixups.push_back(at);
    }
    return code;
}

Bytes make_exe(const ProgramCode& code, const std::string& code_name, const Bytes& far_part,
               const std::string& far_name) {
    // No far part: a program without assets.
    const far_image::Layout layout =
        far_part.empty() ? far_image::Layout{} : far_image::read_layout(far_part, far_name);
    const std::size_t assets = far_part.empty() ? 0 : layout.assets.size();
    const std::uint32_t near_lma = std::uint32_t(far_part.size());
    if (near_lma / 16 > 0xFFFF - 0x1000) throw std::runtime_error(far_name + ": the far part is too large.");

    // Each segment word gets its asset's paragraph; a relocation, as
    // segment:offset from the load module's start, makes DOS add the load
    // segment.
    Bytes near = code.image;
    std::vector<std::uint32_t> relocations;
    for (std::uint32_t at : code.fixups) {
        const std::uint32_t asset = std::uint32_t(near[at] | (near[at + 1] << 8));
        if (asset >= assets)
            throw std::runtime_error(code_name + ": a segment fixup names asset " + std::to_string(asset) +
                                     ", which the far part does not have.");
        put16(near, at, layout.assets[asset].paragraph);
        const std::uint32_t linear = near_lma + at;
        relocations.push_back(((linear >> 4) << 16) | (linear & 15));
    }

    const std::uint32_t header = std::uint32_t(0x1C + 4 * relocations.size() + 15) / 16 * 16;
    const std::uint32_t image_bytes = near_lma + std::uint32_t(near.size());
    const std::uint32_t file = header + image_bytes;
    const std::uint32_t memory_paras = (near_lma + code.stack_top + 15) / 16;
    const std::uint32_t image_paras = (image_bytes + 15) / 16;
    const std::uint32_t extra = memory_paras > image_paras ? memory_paras - image_paras : 0;

    Bytes out(header, 0);
    out[0] = 'M';
    out[1] = 'Z';
    put16(out, 2, file % 512);
    put16(out, 4, (file + 511) / 512);
    put16(out, 6, std::uint32_t(relocations.size()));
    put16(out, 8, header / 16);     // header paragraphs
    put16(out, 10, extra);          // minimum extra paragraphs
    put16(out, 12, 0xFFFF);         // maximum: all, start-up shrinks it
    put16(out, 14, near_lma / 16);  // SS
    put16(out, 16, code.stack_top & 0xFFFF);
    put16(out, 20, code.entry);     // IP
    put16(out, 22, near_lma / 16);  // CS
    put16(out, 24, 0x1C);           // relocation table offset
    for (std::size_t i = 0; i < relocations.size(); ++i) {
        put16(out, 0x1C + 4 * i, relocations[i] & 0xFFFF);
        put16(out, 0x1C + 4 * i + 2, relocations[i] >> 16);
    }
    out.insert(out.end(), far_part.begin(), far_part.end());
    out.insert(out.end(), near.begin(), near.end());
    return out;
}

}  // namespace mz
