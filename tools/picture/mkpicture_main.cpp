// mkpicture: converts the loader's picture at build time.
#include "tools/common/command_line.h"
#include "tools/common/output_files.h"
#include "tools/picture/picture_convert.h"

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
    "WebP or SVG file of any size, told by its first bytes, not its name.\n"
    "  --fit contain   scale it to fit inside 640 x 480, black bands around it\n"
    "                  (the default)\n"
    "  --fit cover     scale it to fill the screen, the overflow cut off evenly\n"
    "  --fit stretch   scale it to 640 x 480, its shape not kept\n"
    "A picture of at most 256 colours that needs no scaling (or only enlarging\n"
    "by a whole number, each pixel repeated) keeps its pixels and colours\n"
    "exactly, and a palette PNG its indices and palette.  Any other picture is\n"
    "scaled with Lanczos filtering and quantized to 256 colours.\n"
    "  --dither auto   dither what is quantized (the default)\n"
    "  --dither on     quantize with dithering even a picture that could be kept\n"
    "                  (a grey photo: 256 greys are more than the DAC's 64)\n"
    "  --dither off    quantize without dithering\n"
    "  --strict        refuse anything but a 640 x 480 picture of at most 256\n"
    "                  colours\n"
    "  --background COLOUR  what transparent parts are laid on: black, white or\n"
    "                  #RRGGBB (default: black or white, whichever shows the rest\n"
    "                  better, and the line says which)\n"
    "Colours go to the DAC's 6 bits.  Palette entry 0 is black, the colour the\n"
    "screen shows before the picture is drawn over it: the picture's own black,\n"
    "or a spare entry made black, or, when all 256 are the picture's colours and\n"
    "none is black, its darkest colour (the pixels renumbered, each keeping its\n"
    "colour).  A picture that comes out in one or two colours gets a warning.\n"
    "--raw takes 307,200 indices and 768 bytes of 6-bit red, green, blue.\n"
    "--  ends the options, so a file name may start with -.\n";

int usage_error(const std::string& message) {
    std::fprintf(stderr, "mkpicture: %s\n%s", message.c_str(), kUsage);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    tools::Arguments args;
    try {
        args = tools::read_arguments(argc, argv, {"--fit", "--dither", "--background"},
                                     {"--raw", "--strict"});
    } catch (const tools::UsageError& error) {
        return usage_error(error.what());
    }
    if (args.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    picture::ConvertOptions options;
    const bool raw = args.flags.count("--raw") != 0;
    options.strict = args.flags.count("--strict") != 0;
    const auto fit = args.values.find("--fit");
    const auto dither = args.values.find("--dither");
    const bool fit_given = fit != args.values.end();
    const bool dither_given = dither != args.values.end();
    if (fit_given && !picture::parse_fit(fit->second, options.fit)) {
        return usage_error("--fit takes contain, cover or stretch, not \"" + fit->second + "\".");
    }
    if (dither_given && !picture::parse_dither(dither->second, options.dither)) {
        return usage_error("--dither takes auto, on or off, not \"" + dither->second + "\".");
    }
    const auto background = args.values.find("--background");
    if (background != args.values.end() &&
        !picture::parse_colour(background->second, options.background.emplace())) {
        return usage_error("--background takes black, white or #RRGGBB, not \"" +
                           background->second + "\".");
    }
    const std::vector<std::string>& files = args.operands;
    if (raw && (fit_given || dither_given || options.strict || options.background)) {
        return usage_error(
            "--raw takes no --fit, --dither, --background or --strict: its picture is already "
            "the screen's.");
    }
    if (options.strict && options.dither == picture::Dither::on) {
        return usage_error("--strict keeps the picture as it is, so --dither on cannot apply.");
    }
    if (files.size() != (raw ? 4u : 3u)) {
        std::fputs(kUsage, stderr);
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
