// instruments.cpp - an instrument file told by its first bytes, and the text
// list of patches, the one parser of that format (mksong, the score script
// through songbank, the tests).
#include "tools/song/readers/instruments.h"

#include <cctype>
#include <cstring>
#include <sstream>
#include <vector>

#include "tools/song/readers/instrument_banks.h"

namespace song {
namespace {

// Takes one to three digits and nothing else, so a sign, a space or an empty string fails. The cap
// of three keeps the value at 999 or less, where the int cannot overflow; the limit of 127 is left
// to the caller. On failure `value` may hold a partial result.
bool parse_number(const std::string& s, int& value) {
    if (s.empty() || s.size() > 3) return false;
    value = 0;
    for (char c : s) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

// Checking both characters first means std::stoi cannot throw, and forms it would accept by
// itself, such as "+5" or "0x", are refused.
bool parse_hex_byte(const std::string& s, std::uint8_t& value) {
    if (s.size() != 2 || !std::isxdigit(static_cast<unsigned char>(s[0])) ||
        !std::isxdigit(static_cast<unsigned char>(s[1])))
        return false;
    value = std::uint8_t(std::stoi(s, nullptr, 16));
    return true;
}

InstrumentSet read_text_list(const Bytes& bytes, const std::string& name, ChipBits& chip) {
    InstrumentSet set;
    set.source = name;
    set.kind = "a text list of patches";
    // The line that first claimed each program, so that a duplicate's message can point back to
    // it.
    std::map<int, int> line_of_program;
    std::string text(bytes.begin(), bytes.end());
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        // Counted before blank and comment lines are skipped, so messages give the line as an
        // editor shows it.
        ++number;
        std::string where = name + ": line " + std::to_string(number) + ": ";
        // Without a "#", find() gives npos and substr() keeps the whole line. The \r of a CRLF
        // ending goes as white space when the words are split.
        line = line.substr(0, line.find('#'));
        std::istringstream in(line);
        std::vector<std::string> words;
        for (std::string w; in >> w;) words.push_back(w);
        if (words.empty()) continue;

        int first = 0, last = 0;
        std::string program = words[0];
        std::size_t dash = program.find('-');
        // A lone number is parsed into both ends: "5" gives 5 to 5, "32-39" gives 32 to 39. "5-",
        // "-5" and "1-2-3" fail, as one half is empty or holds a dash.
        bool ok = dash == std::string::npos
                      ? parse_number(program, first) && parse_number(program, last)
                      : parse_number(program.substr(0, dash), first) && parse_number(program.substr(dash + 1), last);
        if (!ok || first > last || last > 127)
            throw SongError(where + "\"" + program +
                            "\" is not a MIDI program number (0 to 127) or a range of them such as 32-39.");
        if (words.size() < 2 || !std::isalpha(static_cast<unsigned char>(words[1][0])))
            throw SongError(where +
                            "the program number must be followed by the patch's name, which starts with a letter.");
        // Cannot wrap below zero: the check above made sure of two words.
        std::size_t count = words.size() - 2;
        if (count != std::size_t(kPatchRegisters) && count != 16)
            throw SongError(where + "the patch \"" + words[1] + "\" has " + std::to_string(count) +
                            " register bytes; it takes 11 (20h 23h 40h 43h 60h 63h 80h 83h E0h E3h C0h), "
                            "or 16 with the spare bytes.");
        // Zeroed, so the spare bytes are 0 when a line gives only 11.
        Patch patch{};
        for (std::size_t i = 0; i < count; ++i)
            if (!parse_hex_byte(words[2 + i], patch[i]))
                throw SongError(where + "\"" + words[2 + i] + "\" in the patch \"" + words[1] +
                                "\" is not a byte in two hex digits.");
        // Done once a line, before the patch is copied to each program of the range, so 32-39
        // passes through `chip` once, not eight times.
        chip.fit(patch, where + "in the patch \"" + words[1] + "\", ");
        for (int p = first; p <= last; ++p) {
            // emplace() leaves an existing entry alone, so on a clash `it` still holds the earlier
            // line. Overlapping ranges clash too: 0-7 and then 5.
            auto [it, fresh] = line_of_program.emplace(p, number);
            if (!fresh)
                throw SongError(where + "program " + std::to_string(p) + " already has a patch, on line " +
                                std::to_string(it->second) + ".");
            set.by_program[p] = Instrument{patch, 0, -1, words[1]};
        }
    }
    if (set.by_program.empty()) throw SongError(name + ": holds no patches.");
    return set;
}

InstrumentSet read_any(const Bytes& bytes, const std::string& name, ChipBits& chip) {
    if (is_ibk_bank(bytes)) return read_ibk_bank(bytes, name, chip);
    if (is_op2_bank(bytes)) return read_op2_bank(bytes, name, chip);
    if (is_bnk_bank(bytes)) return read_bnk_bank(bytes, name, chip);
    if (is_sbi(bytes)) return read_sbi_set(bytes, name, chip);
    // Control bytes other than tab and line ends mark a binary file. Bytes from 80h up pass, so
    // comments may hold accented letters.
    for (std::uint8_t b : bytes)
        if (b == 0 || (b < 0x20 && b != '\n' && b != '\r' && b != '\t'))
            throw SongError(name +
                            ": is neither an instrument bank (IBK, OP2, AdLib BNK, SBI records) nor a text list of "
                            "patches.");
    return read_text_list(bytes, name, chip);
}

}  // namespace

InstrumentSet read_instrument_file(const Bytes& bytes, const std::string& name, bool strict) {
    ChipBits chip(strict);
    InstrumentSet set = read_any(bytes, name, chip);
    // Has to follow the reading, which fills the counts this warning is made from.
    chip.tell(set);
    return set;
}

}  // namespace song
