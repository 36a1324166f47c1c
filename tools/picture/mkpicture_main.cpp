// mkpicture: converts the loader's picture at build time.
#include "picture_convert.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

namespace {

void usage(std::FILE* out) {
    std::fputs(
        "usage: mkpicture INPUT.png BANDS_OUT PALETTE_OUT\n"
        "       mkpicture --raw PIXELS.bin PALETTE.bin BANDS_OUT PALETTE_OUT\n"
        "Writes a 640 x 480 picture as five 96-row bands of palette indices\n"
        "(307,200 bytes) and its 256-colour VGA palette (768 bytes, 0..63).\n"
        "\n"
        "The PNG must be 640 x 480.  An indexed PNG (1, 2, 4 or 8 bits) keeps its\n"
        "indices and palette, scaled to 6 bits; every pixel must lie within the\n"
        "palette.  Grey, RGB, 16-bit and interlaced PNGs are quantized to 256\n"
        "colours with dithering; alpha (or tRNS) is composited over black.\n"
        "--raw takes 307,200 indices and 768 bytes of 6-bit red, green, blue.\n",
        out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        usage(stdout);
        return 0;
    }
    const bool raw = argc > 1 && std::strcmp(argv[1], "--raw") == 0;
    if ((raw && argc != 6) || (!raw && argc != 4)) {
        usage(stderr);
        return 2;
    }
    try {
        if (raw) {
            const picture::Picture picture = picture::convert_raw(argv[2], argv[3]);
            picture::write_picture(picture, argv[4], argv[5], {argv[2], argv[3]});
        } else {
            const picture::Picture picture = picture::convert_png(argv[1]);
            picture::write_picture(picture, argv[2], argv[3], {argv[1]});
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "mkpicture: %s\n", error.what());
        return 1;
    }
    return 0;
}
