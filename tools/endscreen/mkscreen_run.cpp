// mkscreen_run.cpp - argument handling, output and messages of mkscreen.

#include "mkscreen_run.h"

#include <exception>

#include "output_files.h"
#include "preview.h"
#include "screen_input.h"

namespace endscreen {
namespace {

constexpr const char* kUsage =
    "usage: mkscreen [--raw | --cp437 | --utf8] INPUT OUTPUT.bin\n"
    "       mkscreen --preview [--raw | --cp437 | --utf8] INPUT\n"
    "Makes the loader's end screen, 80 x 25 text cells of character and\n"
    "attribute (4000 bytes), from ANSI art or, with a .bin name or --raw, from\n"
    "a 4000-byte cell image; --preview shows it on this terminal instead.\n"
    "\n"
    "ANSI art is read as UTF-8 when it is valid UTF-8 with a character beyond\n"
    "ASCII (or a byte-order mark), and as CP437 otherwise; --utf8 or --cp437\n"
    "says which.  UTF-8 characters are mapped to CP437; one it lacks stops the\n"
    "build.  Escapes: ESC[...m colours (0, 1, 7, 8, 22, 27, 28, 30-37, 39,\n"
    "40-47, 49, 90-97), ESC[A B C D H f J K s u.  Blink (5, 6) and bright\n"
    "backgrounds (100-107) are refused: the end screen keeps blink off.  The\n"
    "art ends at a SUB byte or at a SAUCE record.  The art's rows 1-23 show,\n"
    "on screen rows 3-25; rows 24 and 25 are never seen.\n";

}  // namespace

int run_mkscreen(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    bool preview_only = false;
    bool raw = false;
    Encoding encoding = Encoding::detect;
    std::vector<std::string> files;
    for (const std::string& arg : args) {
        if (arg == "--preview") {
            preview_only = true;
        } else if (arg == "--raw") {
            raw = true;
        } else if (arg == "--cp437") {
            encoding = Encoding::cp437;
        } else if (arg == "--utf8") {
            encoding = Encoding::utf8;
        } else if (arg == "--help" || arg == "-h") {
            out << kUsage;
            return 0;
        } else if (arg.size() > 1 && arg[0] == '-') {
            err << "mkscreen: unknown option " << arg << ".\n" << kUsage;
            return 2;
        } else {
            files.push_back(arg);
        }
    }
    if (files.size() != (preview_only ? 1u : 2u)) {
        err << kUsage;
        return 2;
    }
    try {
        Conversion result = convert_file(files[0], raw, encoding);
        for (const std::string& warning : result.warnings) err << "mkscreen: warning: " << warning << '\n';
        if (preview_only) {
            out << preview(result.image);
        } else {
            tools::write_files_atomically({{files[1], result.image}}, {files[0]});
        }
    } catch (const std::exception& e) {
        err << "mkscreen: " << e.what() << '\n';
        return 1;
    }
    return 0;
}

}  // namespace endscreen
