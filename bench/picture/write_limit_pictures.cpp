// write_limit_pictures - writes the pictures that cost far more to decode
// than their size says, and the largest of each kind the limits let in
// (tools/picture/limit_pictures.h), for timing mkpicture on them.
//
// Usage: picture_limit_files DIRECTORY
// Prints each file's name, one a line.
#include "tools/picture/limit_pictures.h"
#include "tools/picture/test_support.h"

#include <cstdio>
#include <exception>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: picture_limit_files DIRECTORY\n", stderr);
        return 2;
    }
    try {
        for (const auto& pictures : {picture_test::limit_pictures(), picture_test::bound_pictures()}) {
            for (const picture_test::LimitPicture& p : pictures) {
                picture_test::write_file(std::string(argv[1]) + "/" + p.name, p.bytes);
                std::printf("%s\n", p.name);
            }
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "picture_limit_files: %s\n", error.what());
        return 1;
    }
    return 0;
}
