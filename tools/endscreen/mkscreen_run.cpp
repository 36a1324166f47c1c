// mkscreen_run.cpp - argument handling, output and messages of mkscreen.

#include "mkscreen_run.h"

#include <exception>

#include "common/output_file.h"
#include "preview.h"
#include "screen_input.h"

namespace endscreen {
namespace {

constexpr const char* kUsage =
    "usage: mkscreen [--raw] INPUT OUTPUT.bin\n"
    "       mkscreen --preview [--raw] INPUT\n"
    "Turns ANSI art (or, with a .bin name or --raw, a 4000-byte cell image)\n"
    "into the loader's 80 x 25 end screen; --preview shows it on this terminal.\n";

}  // namespace

int run_mkscreen(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    bool preview_only = false;
    bool raw = false;
    std::vector<std::string> files;
    for (const std::string& arg : args) {
        if (arg == "--preview") {
            preview_only = true;
        } else if (arg == "--raw") {
            raw = true;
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
        Conversion result = convert_file(files[0], raw);
        for (const std::string& warning : result.warnings) err << "mkscreen: warning: " << warning << '\n';
        if (preview_only) {
            out << preview(result.image);
        } else {
            write_output_file(files[1], std::vector<std::uint8_t>(result.image.begin(), result.image.end()));
        }
    } catch (const std::exception& e) {
        err << "mkscreen: " << e.what() << '\n';
        return 1;
    }
    return 0;
}

}  // namespace endscreen
