// mktitle: draws the default title picture from a font file.
#include "tools/common/command_line.h"
#include "tools/common/output_files.h"
#include "tools/picture/title_picture.h"

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace {

constexpr const char* kUsage =
    "usage: mktitle [--] FONT_FILE OUTPUT.png\n"
    "Draws the loader's default title picture, a 640 x 480 true-colour PNG\n"
    "lettered in the given font (any outline font FreeType reads), for\n"
    "mkpicture to turn into the picture bands and palette.  \"--\" ends the\n"
    "options, for a file whose name starts with \"-\".\n";

std::string usage() { return kUsage + tools::options_help({}); }

}  // namespace

int main(int argc, char** argv) {
    tools::Arguments args;
    try {
        args = tools::read_arguments(argc, argv);
    } catch (const tools::UsageError& error) {
        std::fprintf(stderr, "mktitle: %s\n%s", error.what(), usage().c_str());
        return 2;
    }
    if (args.help) {
        std::fputs(usage().c_str(), stdout);
        return 0;
    }
    if (args.operands.size() != 2) {
        std::fputs(usage().c_str(), stderr);
        return 2;
    }
    const std::string& font = args.operands[0];
    const std::string& output = args.operands[1];
    try {
        tools::check_output_names({output}, {font});
        const std::vector<std::uint8_t> png = title::render_title_png(font);
        tools::write_files_atomically({{output, png}}, {font});
    } catch (const std::exception& error) {
        std::fprintf(stderr, "mktitle: %s\n", error.what());
        return 1;
    }
    return 0;
}
