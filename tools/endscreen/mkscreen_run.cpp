// mkscreen_run.cpp - argument handling, output and messages of mkscreen.

#include "tools/endscreen/mkscreen_run.h"

#include <exception>

#include "tools/common/command_line.h"
#include "tools/common/output_files.h"
#include "tools/endscreen/preview.h"
#include "tools/endscreen/screen_input.h"

namespace endscreen {
namespace {

constexpr const char* kUsage =
    "usage: mkscreen [OPTIONS] [--] INPUT OUTPUT.bin\n"
    "       mkscreen --preview [OPTIONS] [--] INPUT\n"
    "Makes the loader's end screen, 80 x 25 text cells of character and\n"
    "attribute (4000 bytes), from ANSI art or, with a .bin name or --raw, from\n"
    "a 4000-byte cell image; --preview shows it on this terminal instead.\n"
    "\n";

constexpr const char* kUsageEnd =
    "\n"
    "Escapes: ESC[...m colours (0, 1, 5-8, 22, 25, 27, 28, 30-39, 40-49, 90-97,\n"
    "100-107, 38 and 48 with 5;n or 2;r;g;b), ESC[A B C D H f J K s u.  Escapes\n"
    "that draw nothing (cursor, wrap and keyboard modes such as ESC[?25l and\n"
    "ESC[?7l, titles ESC]...BEL, queries, ESC(B) are passed over with a warning;\n"
    "any other stops, with its place.  A picture file is refused as one.  The end\n"
    "screen keeps attribute bit 7 off, so on a bright background (ESC[100m-107m,\n"
    "or ESC[5m in art whose SAUCE record sets iCE colours) a blank, block or\n"
    "shade is drawn with ink and background changed places and anything else\n"
    "on the base colour; blink stands still; 256-colour and RGB colours become\n"
    "the nearest of the 16; a UTF-8 character CP437 lacks becomes its nearest\n"
    "look-alike, or ?.  A cell image's bit 7 is a bright background.  Each kind\n"
    "of change gives one warning.  The art ends at a SUB byte or a SAUCE record.\n"
    "Taller art scrolls, every row kept.  A line wider than 80 columns wraps\n"
    "only where the art was made to: its SAUCE width is 80, it has no line\n"
    "ends, or the line fills whole rows of 80.\n";

constexpr tools::Option kOptions[] = {
#include "tools/endscreen/mkscreen_options.def"
};

std::string usage() { return kUsage + tools::options_help(kOptions) + kUsageEnd; }

// The number after --rows: a row of the art, from 1.
bool parse_row(const std::string& text, int& row) {
    if (text.empty() || text.size() > 5) return false;
    row = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        row = row * 10 + (c - '0');
    }
    return row >= 1;
}

}  // namespace

tools::OptionTable mkscreen_options() { return kOptions; }

ScreenOptions screen_options(const tools::Arguments& args) {
    ScreenOptions options;
    options.raw = args.flags.count("--raw") != 0;
    if (args.flags.count("--cp437") && args.flags.count("--utf8"))
        throw tools::UsageError("--cp437 and --utf8 say two things of one file; give one of them.");
    if (args.flags.count("--cp437")) options.art.encoding = Encoding::cp437;
    if (args.flags.count("--utf8")) options.art.encoding = Encoding::utf8;
    options.art.crop = args.flags.count("--crop") != 0;
    options.art.strict = args.flags.count("--strict") != 0;
    if (args.has("--rows") && !parse_row(args.value("--rows"), options.first_row))
        throw tools::UsageError(
            "--rows takes the art's row to put at the top of the screen, counted from 1, not \"" +
            args.value("--rows") + "\".");
    return options;
}

int run_mkscreen(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    tools::Arguments arguments;
    ScreenOptions options;
    try {
        arguments = tools::read_arguments(args, kOptions);
        options = screen_options(arguments);
    } catch (const tools::UsageError& e) {
        err << "mkscreen: " << e.what() << '\n' << usage();
        return 2;
    }
    if (arguments.help) {
        out << usage();
        return 0;
    }
    const bool preview_only = arguments.flags.count("--preview") != 0;
    const std::vector<std::string>& files = arguments.operands;
    if (files.size() != (preview_only ? 1u : 2u)) {
        err << usage();
        return 2;
    }
    try {
        if (!preview_only) tools::check_output_names({files[1]}, {files[0]});
        Conversion result = convert_file(files[0], options);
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
