// command_line.h - how every tool reads its command line, from a table of
// its options declared once in a .def file of its own (which CMake reads
// too, for the LOADER_* variables): options and operands in any order,
// "--" ending the options so that a file named "-x" can follow, --help, and
// --arguments FILE, which takes the arguments from a file, so that the
// CMake build hands file names over with no shell or build tool between.
// Reads arguments files with tools/common/input_files.
#pragma once

#include <map>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace tools {

// A command line that cannot be read: a whole sentence, for the tool to
// print before its usage.
class UsageError : public std::runtime_error {
public:
    explicit UsageError(const std::string& message) : std::runtime_error(message) {}
};

// What follows an option.
enum class Value {
    flag,    // nothing
    file,    // a file's name, taken as it is
    number,  // checked by the tool, which knows its range
    choice,  // one of the words its spelling lists
    word,    // a word the tool checks, such as a colour
};

struct Option {
    const char* names;     // "--fit", or "-o, --output": the last is the one the tool asks for
    Value value;
    const char* spelling;  // a choice's words, "contain|cover|stretch", the first the default; else the value's name
    const char* mkloader;  // mkloader's name for the option, "" when only the tool takes it
    const char* cmake;     // the CMake variable that sets it, "" for none
    const char* help;      // one line
};
using OptionTable = std::span<const Option>;

// A line of a tool's table (its *_options.def), which the tool includes
// between the braces of an array of Option:
//   TOOL_OPTION("--fit", choice, "contain|cover|stretch", "--fit", "LOADER_PICTURE_FIT", "help")
// cmake/loader_options.cmake reads the same lines, so each stays on one
// line and its help holds no double quote, semicolon or square bracket.
#define TOOL_OPTION(names, value, spelling, mkloader, cmake, help) \
    tools::Option{names, tools::Value::value, spelling, mkloader, cmake, help},

// The name a tool asks for: "--output" of "-o, --output".
std::string long_name(const Option& option);

// The words of a choice, the default first.
std::vector<std::string> choice_words(const Option& option);

// The option of `table` called `name` (either of its names), or null.
const Option* find_option(OptionTable table, const std::string& name);

struct Arguments {
    bool help = false;                          // --help or -h
    std::map<std::string, std::string> values;  // each option given with a value, by its long name
    std::set<std::string> flags;                // each option without a value given
    std::vector<std::string> operands;          // everything else, in order
    std::string arguments_file;                 // the --arguments FILE they came from, if any

    bool has(const std::string& name) const { return values.count(name) != 0 || flags.count(name) != 0; }
    // The value of `name`, or `otherwise` when it was not given.
    std::string value(const std::string& name, const std::string& otherwise = "") const;
};

// Reads the arguments (without the program's name).  An option with a
// value takes the next argument whatever it starts with, or what follows
// "=" (--rows=3); a choice must be one of its words.  After "--" every
// argument is an operand; before it, "-" alone is one too.  --arguments
// FILE reads FILE in its place: records of a length in bytes, a space,
// that many bytes and a line end, so that a name may hold any byte.
// Throws UsageError for an unknown option, a missing or wrong value, an
// option given twice, or an arguments file that cannot be read.
Arguments read_arguments(const std::vector<std::string>& args, OptionTable table = {});
Arguments read_arguments(int argc, const char* const* argv, OptionTable table = {});

// For --help: a line or two for each option of `table` and --arguments,
// the help wrapped at 79 columns.
std::string options_help(OptionTable table);
// One such entry: `shown` ("--fit contain|cover|stretch") and its help.
std::string option_help_line(const std::string& shown, const std::string& help);

}  // namespace tools
