// mzlink - makes a DOS .EXE of the program's code and a far part of assets.
//
// Usage: mzlink [--] PROGRAM.elf PROGRAM.bin [FAR.bin] OUTPUT.EXE
//
// PROGRAM.bin is the linked near group (CS = DS = SS), PROGRAM.elf the same
// link, whose symbols give the entry point and the stack top and whose
// section .image_fixups lists the segment words that name an asset.  FAR.bin
// (assetpack's) comes first in the load module; each segment word gets its
// asset's paragraph and becomes an MZ relocation (see mz_image.h).  A
// program without assets (the test fixture) has no far part.
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/common/command_line.h"
#include "tools/common/input_files.h"
#include "tools/mzlink/mz_image.h"
#include "tools/common/output_files.h"

namespace {

constexpr const char* kUsage =
    "usage: mzlink [--] PROGRAM.elf PROGRAM.bin [FAR.bin] OUTPUT.EXE\n"
    "Makes a DOS .EXE (an MZ header and the load module) of the far part FAR.bin\n"
    "(the assets, as assetpack lays them out) followed by the flat real-mode\n"
    "image PROGRAM.bin, with the entry point, stack and memory needs taken from\n"
    "the symbols of PROGRAM.elf, the same link as an ELF file.  Each segment\n"
    "word its .image_fixups section lists gets the paragraph of the asset it\n"
    "names and a relocation.  Without FAR.bin the program has no assets.\n"
    "\"--\" ends the options, for a file whose name starts with \"-\".\n";

std::string usage() { return kUsage + tools::options_help({}); }

}  // namespace

int main(int argc, char** argv) {
    tools::Arguments args;
    try {
        args = tools::read_arguments(argc, argv);
    } catch (const tools::UsageError& e) {
        std::fprintf(stderr, "mzlink: %s\n%s", e.what(), usage().c_str());
        return 2;
    }
    if (args.help) {
        std::fputs(usage().c_str(), stdout);
        return 0;
    }
    const std::vector<std::string>& files = args.operands;
    if (files.size() != 3 && files.size() != 4) {
        std::fputs(usage().c_str(), stderr);
        return 2;
    }
    try {
        const std::string &elf = files[0], &bin = files[1], &exe = files.back();
        const std::string far = files.size() == 4 ? files[2] : "";
        const mz::ProgramCode code = mz::read_program_code(elf, bin);
        const mz::Bytes out = mz::make_exe(
            code, elf, far.empty() ? mz::Bytes{} : tools::read_input_file(far, tools::Input::program), far);
        std::vector<std::string> inputs{elf, bin};
        if (!far.empty()) inputs.push_back(far);
        tools::write_files_atomically({{exe, out}}, inputs);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "mzlink: %s\n", e.what());
        return 1;
    }
    return 0;
}
