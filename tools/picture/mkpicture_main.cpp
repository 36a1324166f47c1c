// mkpicture: converts the loader's picture at build time.
#include "tools/common/command_line.h"
#include "tools/common/output_files.h"
#include "tools/picture/picture_convert.h"
#include "tools/picture/picture_options.h"

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace {

constexpr const char* kUsage =
    "usage: mkpicture [--fit contain|cover|stretch] [--dither auto|on|off]\n"
    "                 [--background COLOUR] [--strict]\n"
    "                 [--] PICTURE BANDS_OUT PALETTE_OUT\n"
    "       mkpicture --raw [--] PIXELS.bin PALETTE.bin BANDS_OUT PALETTE_OUT\n"
    "Writes a 640 x 480 picture as five 96-row bands of palette indices\n"
    "(307,200 bytes) and its 256-colour VGA palette (768 bytes, 0..63), and says\n"
    "in one line on standard output what it did.\n"
    "\n"
    "PICTURE is a PNG, JPEG, GIF (the first frame), BMP, TIFF (the first page),\n"
    "WebP or SVG file of any size, told by its first bytes, not its name.  A\n"
    "picture of at most 256 colours that needs no scaling (or only enlarging by\n"
    "a whole number, each pixel repeated) keeps its pixels and colours exactly,\n"
    "and a palette PNG its indices and palette.  Any other picture is scaled\n"
    "with Lanczos filtering and quantized to 256 colours.  Colours go to the\n"
    "DAC's 6 bits.  Palette entry 0 is black, the colour the screen shows before\n"
    "the picture is drawn over it: the picture's own black, or a spare entry made\n"
    "black, or, when all 256 are the picture's colours and none is black, its\n"
    "darkest colour (the pixels renumbered, each keeping its colour).  A picture\n"
    "that comes out in one or two colours gets a warning.\n"
    "\n";

constexpr const char* kUsageEnd = "--  ends the options, so a file name may start with -.\n";

std::string usage() {
    return kUsage + tools::options_help(picture::mkpicture_options()) + kUsageEnd;
}

int usage_error(const std::string& message) {
    std::fprintf(stderr, "mkpicture: %s\n%s", message.c_str(), usage().c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    tools::Arguments args;
    picture::ConvertOptions options;
    try {
        args = tools::read_arguments(argc, argv, picture::mkpicture_options());
        options = picture::convert_options(args);
    } catch (const tools::UsageError& error) {
        return usage_error(error.what());
    }
    if (args.help) {
        std::fputs(usage().c_str(), stdout);
        return 0;
    }
    const bool raw = args.flags.count("--raw") != 0;
    const std::vector<std::string>& files = args.operands;
    if (raw &&
        (args.has("--fit") || args.has("--dither") || args.has("--background") || options.strict)) {
        return usage_error(
            "--raw takes no --fit, --dither, --background or --strict: its picture is already the "
            "screen's.");
    }
    if (files.size() != (raw ? 4u : 3u)) {
        std::fputs(usage().c_str(), stderr);
        return 2;
    }
    try {
        if (raw) {
            const picture::Picture picture = picture::convert_raw(files[0], files[1]);
            picture::write_picture(picture, files[2], files[3], {files[0], files[1]});
        } else {
            tools::check_output_names({files[1], files[2]}, {files[0]});
            const picture::Conversion conversion = picture::convert_picture(files[0], options);
            picture::write_picture(conversion.picture, files[1], files[2], {files[0]});
            std::printf("mkpicture: %s\n", conversion.summary.c_str());
            for (const std::string& warning : conversion.warnings)
                std::fprintf(stderr, "mkpicture: warning: %s\n", warning.c_str());
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "mkpicture: %s\n", error.what());
        return 1;
    }
    return 0;
}
