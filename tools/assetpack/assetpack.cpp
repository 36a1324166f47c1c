// assetpack - lays the loader's assets out as the far part of its image.
//
// Usage: see kUsage and assetpack_options.def.
//
// Each asset gets its own paragraph-aligned place, each picture band one of
// its own (61,440 bytes, inside one 64 KiB segment), and the song, at most
// 64 KiB, is read from offset 0 of its segment.  A table at the end of the
// image says where each one starts (assets/asset_format.h); the program's
// code does not depend on it, so the same code serves any assets.  The
// inputs are checked, so a bad one stops the build with the file named and
// nothing written; the message is made ready for DOS's print, with a
// warning for each change.
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/assetpack/asset_checks.h"
#include "tools/common/command_line.h"
#include "tools/common/input_files.h"
#include "tools/common/output_files.h"

namespace {

constexpr const char* kUsage =
    "usage: assetpack [--strict] [--encoding auto|cp437|cp1252|utf-8] --message F --palette F\n"
    "                 --end-screen F --song F --driver F --bands F [--] IMAGE.bin\n"
    "Lays the loader's assets out as the far part of its image: IMAGE.bin holds\n"
    "the message, palette, end screen, song (a CMF file made by mksong), FM\n"
    "driver image and five picture bands, each at its own paragraph, and ends\n"
    "with a table that says where each starts.  The inputs are checked first,\n"
    "and the image is written whole or not at all.  The options may come in any\n"
    "order, before or after the output; \"--\" ends them, for an output whose\n"
    "name starts with \"-\".\n"
    "\n";

constexpr const char* kUsageEnd =
    "\n"
    "The message must end in \"$\" with at most 65535 bytes before it; one line\n"
    "end after the \"$\" is dropped.  DOS prints it byte for byte, so a\n"
    "byte-order mark is dropped; UTF-8 text, UTF-16 with its byte-order mark\n"
    "and other text beyond ASCII (read as Windows-1252) become CP437, a\n"
    "character CP437 lacks its nearest look-alike; and a line end of LF alone\n"
    "or CR alone becomes CR LF (CR LF and LF CR are kept).  Each kind of\n"
    "change gives a warning; --strict stops instead.\n";

std::string usage() { return kUsage + tools::options_help(assets::assetpack_options()) + kUsageEnd; }

}  // namespace

int main(int argc, char** argv) {
    tools::Arguments args;
    try {
        args = tools::read_arguments(argc, argv, assets::assetpack_options());
    } catch (const tools::UsageError& e) {
        std::fprintf(stderr, "assetpack: %s\n%s", e.what(), usage().c_str());
        return 2;
    }
    if (args.help) {
        std::fputs(usage().c_str(), stdout);
        return 0;
    }
    if (args.operands.size() != 1) {
        std::fputs(usage().c_str(), stderr);
        return 2;
    }
    try {
        std::vector<std::string> inputs;
        auto part = [&](const char* option, const char* what) {
            if (!args.has(option)) throw std::runtime_error(std::string("the option ") + option + " is missing.");
            const std::string file = args.value(option);
            inputs.push_back(file);
            return assets::Named{file, tools::read_input_file(file, what)};
        };
        // Read in the order they are checked, so the first bad one is named.
        assets::FarImageParts parts;
        parts.message = part("--message", "a message");
        parts.palette = part("--palette", "a palette");
        parts.end_screen = part("--end-screen", "an end screen");
        parts.song = part("--song", "a song");
        parts.driver = part("--driver", "the FM driver's image");
        parts.bands = part("--bands", "the picture's bands");
        std::vector<std::string> warnings;
        const assets::Packed packed = assets::pack_far_image(parts, assets::message_options(args), warnings);
        for (const std::string& warning : warnings) std::fprintf(stderr, "assetpack: warning: %s\n", warning.c_str());
        if (!packed.message_note.empty()) std::printf("assetpack: %s\n", packed.message_note.c_str());
        tools::write_files_atomically({{args.operands[0], packed.image}}, inputs);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "assetpack: %s\n", e.what());
        return 1;
    }
    return 0;
}
