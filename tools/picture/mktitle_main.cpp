// mktitle: draws the default title picture from a font file.
#include "output_files.h"
#include "title_picture.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <vector>

namespace {

constexpr const char* kUsage =
    "usage: mktitle FONT_FILE OUTPUT.png\n"
    "Draws the loader's default title picture, a 640 x 480 true-colour PNG\n"
    "lettered in the given font (any outline font FreeType reads), for\n"
    "mkpicture to turn into the picture bands and palette.\n";

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc != 3) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    try {
        tools::check_output_names({argv[2]}, {argv[1]});
        const std::vector<std::uint8_t> png = title::render_title_png(argv[1]);
        tools::write_files_atomically({{argv[2], png}}, {argv[1]});
    } catch (const std::exception& error) {
        std::fprintf(stderr, "mktitle: %s\n", error.what());
        return 1;
    }
    return 0;
}
