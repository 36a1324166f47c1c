// songbank.cpp - tells what an instrument file gives mksong, as JSON: for
// each program (and General MIDI percussion key) its name, patch, note
// offset and fixed note.  The one reader of instrument files is mksong's
// (instruments.cpp); scripts such as the score script ask this tool
// instead of parsing the files themselves.
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "tools/common/command_line.h"
#include "tools/common/input_files.h"
#include "tools/song/readers/instruments.h"

namespace {

// Prints an instrument set as one JSON object. main gets the set, built in or read from the file,
// sends its warnings to standard error and hands it to print, which writes each entry through
// instrument_json, with names escaped by json_string. The set is loaded in full before any output,
// so a file that is refused leaves standard output empty.
constexpr const char* kUsage =
    "usage: songbank [--] INSTRUMENTS\n"
    "       songbank --built-in\n"
    "Prints, as JSON, the FM instruments mksong takes from INSTRUMENTS (an IBK,\n"
    "OP2 or AdLib BNK bank, SBI records one after another, or a text list of\n"
    "patches), or its built-in set, and its warnings on standard error:\n"
    "  {\"source\": ..., \"programs\": [{\"program\": 0, \"name\": ..., \"patch\": \"20h 23h\n"
    "  40h 43h 60h 63h 80h 83h E0h E3h C0h and five spare bytes in hex\",\n"
    "  \"note_offset\": 0, \"fixed_note\": -1}, ...], \"drum_keys\": [{\"key\": 35, ...}]}\n"
    "\n";

constexpr tools::Option kOptions[] = {
#include "tools/song/commands/songbank_options.def"
};

std::string usage() { return kUsage + tools::options_help(kOptions); }

// A JSON string: quotes, backslashes and control characters escaped;
// bytes that are not UTF-8 shown as U+FFFD.
std::string json_string(const std::string& s) {
    std::string out = "\"";
    for (std::size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        // The lead byte's high bits give the sequence length: C3h shifted right by 5 is 6, so two
        // bytes; E2h by 4 is 14, so three; F0h by 3 is 30, so four. A continuation byte such as
        // 80h cannot lead and gives 0.
        std::size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        // Settles that the sequence ends inside the string before the loop reads its later bytes.
        bool valid = length > 0 && i + length <= s.size();
        for (std::size_t k = 1; valid && k < length; ++k) valid = (static_cast<unsigned char>(s[i + k]) >> 6) == 2;
        if (!valid) {
            out += "\\ufffd";
            // Skips one byte, not the length the lead byte promised, so good text after it
            // survives: C3h 41h becomes U+FFFD and then A.
            ++i;
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
            ++i;
        } else if (c < 0x20) {
            char e[8];
            std::snprintf(e, sizeof e, "\\u%04x", c);
            out += e;
            ++i;
        } else {
            out.append(s, i, length);
            i += length;
        }
    }
    return out + "\"";
}

// `key` goes in unescaped, so it must be a plain literal, as the callers pass; only the name can
// hold arbitrary bytes.
std::string instrument_json(const char* key, int number, const song::Instrument& i) {
    std::string patch;
    for (std::uint8_t b : i.patch) {
        char h[4];
        std::snprintf(h, sizeof h, "%s%02X", patch.empty() ? "" : " ", b);
        patch += h;
    }
    return std::string("{\"") + key + "\": " + std::to_string(number) + ", \"name\": " + json_string(i.name) +
           ", \"patch\": \"" + patch + "\", \"note_offset\": " + std::to_string(i.note_offset) +
           ", \"fixed_note\": " + std::to_string(i.fixed_note) + "}";
}

void print(const song::InstrumentSet& set, std::ostream& out) {
    out << "{\"source\": " << json_string(set.source) << ",\n \"programs\": [";
    // Written before each entry, and given its comma only after the first, as JSON allows no
    // trailing comma. An empty map leaves just the brackets.
    const char* between = "\n  ";
    for (const auto& [program, i] : set.by_program) {
        out << between << instrument_json("program", program, i);
        between = ",\n  ";
    }
    out << "],\n \"drum_keys\": [";
    between = "\n  ";
    for (const auto& [key, i] : set.by_drum_key) {
        out << between << instrument_json("key", key, i);
        between = ",\n  ";
    }
    out << "]}\n";
}

}  // namespace

int main(int argc, char** argv) {
    tools::Arguments args;
    try {
        args = tools::read_arguments(argc, argv, kOptions);
    } catch (const tools::UsageError& e) {
        std::cerr << "songbank: " << e.what() << "\n" << usage();
        return 2;
    }
    if (args.help) {
        std::cout << usage();
        return 0;
    }
    const bool built_in = args.flags.count("--built-in") != 0;
    const std::vector<std::string>& files = args.operands;
    // The built-in set takes no file and a bank takes exactly one, so --built-in together with a
    // file is a usage error.
    if (files.size() != (built_in ? 0u : 1u)) {
        std::cerr << usage();
        return 2;
    }
    try {
        const song::InstrumentSet set =
            built_in
                ? song::builtin_instruments()
                : song::read_instrument_file(tools::read_input_file(files[0], tools::Input::instruments), files[0]);
        for (const std::string& w : set.warnings) std::cerr << "songbank: warning: " << w << '\n';
        print(set, std::cout);
    } catch (const std::exception& e) {
        std::cerr << "songbank: " << e.what() << '\n';
        return 1;
    }
    std::cout.flush();
    // After the flush the stream's state tells whether the output got out; a full disk, for one,
    // gives status 1 instead of a cut-off object that looks like success.
    return std::cout ? 0 : 1;
}
