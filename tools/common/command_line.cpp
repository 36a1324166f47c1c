// command_line.cpp - options from a tool's table, "--", operands, --help
// text and arguments files.
#include "tools/common/command_line.h"

#include <algorithm>
#include <cstdint>

#include "tools/common/input_files.h"

namespace tools {

namespace {

constexpr const char* kArgumentsOption = "--arguments";

std::vector<std::string> split(const std::string& text, const std::string& separator) {
    std::vector<std::string> parts;
    std::size_t at = 0;
    for (;;) {
        const std::size_t end = text.find(separator, at);
        parts.push_back(text.substr(at, end - at));
        if (end == std::string::npos) return parts;
        at = end + separator.size();
    }
}

// "contain, cover or stretch".
std::string listed(const std::vector<std::string>& words) {
    std::string s;
    for (std::size_t i = 0; i < words.size(); ++i)
        s += (i == 0 ? "" : i + 1 == words.size() ? " or " : ", ") + words[i];
    return s;
}

std::vector<std::string> read_arguments_file(const std::string& path) {
    std::string data;
    try {
        const std::vector<std::uint8_t> bytes = read_input_file(path, "an arguments file");
        data.assign(bytes.begin(), bytes.end());
    } catch (const InputError& e) {
        throw UsageError(e.what());
    }
    std::vector<std::string> args;
    std::size_t at = 0;
    while (at < data.size()) {
        const std::size_t space = data.find(' ', at);
        const std::string length = data.substr(at, space == std::string::npos ? 0 : space - at);
        if (length.empty() || length.size() > 9 || length.find_first_not_of("0123456789") != std::string::npos)
            throw UsageError(path + ": the record at byte " + std::to_string(at) +
                             " of the arguments file does not start with its length.");
        const std::size_t end = space + 1 + std::stoul(length);
        if (end >= data.size() || data[end] != '\n')
            throw UsageError(path + ": the record at byte " + std::to_string(at) +
                             " of the arguments file does not end where its length says.");
        args.push_back(data.substr(space + 1, end - space - 1));
        at = end + 1;
    }
    return args;
}

class Reader {
public:
    explicit Reader(OptionTable table) : table_(table) {}

    void read(const std::vector<std::string>& args, bool from_file) {
        for (std::size_t i = 0; i < args.size(); ++i) {
            const std::string& arg = args[i];
            if (!options_ || arg.size() < 2 || arg[0] != '-') {
                result_.operands.push_back(arg);
                continue;
            }
            if (arg == "--") {
                options_ = false;
                continue;
            }
            if (arg == "--help" || arg == "-h") {
                result_.help = true;
                continue;
            }
            const std::size_t equals = arg.find('=');
            const std::string name = arg.substr(0, equals);
            if (name == kArgumentsOption) {
                const std::string file = value_of(args, i, equals, name);
                if (from_file || !result_.arguments_file.empty())
                    throw UsageError("the option --arguments is given twice.");
                result_.arguments_file = file;
                read(read_arguments_file(file), true);
                continue;
            }
            const Option* option = find_option(table_, name);
            if (!option || (option->value == Value::flag && equals != std::string::npos))
                throw UsageError("there is no option " + arg + " (a file of that name goes after --).");
            const std::string key = long_name(*option);
            const std::string value = option->value == Value::flag ? "" : value_of(args, i, equals, key);
            if (result_.has(key)) throw UsageError("the option " + key + " is given twice.");
            if (option->value == Value::flag) {
                result_.flags.insert(key);
                continue;
            }
            const std::vector<std::string> words = choice_words(*option);
            if (option->value == Value::choice && std::find(words.begin(), words.end(), value) == words.end())
                throw UsageError(key + " takes " + listed(words) + ", not \"" + value + "\".");
            result_.values.emplace(key, value);
        }
    }

    Arguments result() && { return std::move(result_); }

private:
    static std::string value_of(const std::vector<std::string>& args, std::size_t& i, std::size_t equals,
                                const std::string& name) {
        if (equals != std::string::npos) return args[i].substr(equals + 1);
        if (i + 1 == args.size()) throw UsageError("the option " + name + " needs a value after it.");
        return args[++i];
    }

    OptionTable table_;
    Arguments result_;
    bool options_ = true;
};

}  // namespace

std::string long_name(const Option& option) {
    const std::string names = option.names;
    const std::size_t comma = names.rfind(", ");
    return comma == std::string::npos ? names : names.substr(comma + 2);
}

std::vector<std::string> choice_words(const Option& option) {
    if (option.value != Value::choice) return {};
    return split(option.spelling, "|");
}

const Option* find_option(OptionTable table, const std::string& name) {
    for (const Option& option : table)
        for (const std::string& n : split(option.names, ", "))
            if (n == name) return &option;
    return nullptr;
}

std::string Arguments::value(const std::string& name, const std::string& otherwise) const {
    auto it = values.find(name);
    return it == values.end() ? otherwise : it->second;
}

Arguments read_arguments(const std::vector<std::string>& args, OptionTable table) {
    Reader reader(table);
    reader.read(args, false);
    return std::move(reader).result();
}

Arguments read_arguments(int argc, const char* const* argv, OptionTable table) {
    return read_arguments(std::vector<std::string>(argv + 1, argv + argc), table);
}

std::string option_help_line(const std::string& shown, const std::string& help) {
    constexpr std::size_t kHelpColumn = 21, kWidth = 79;
    std::string out = "  " + shown;
    std::size_t column = out.size();
    if (column + 2 > kHelpColumn) {
        out += "\n";
        column = 0;
    }
    out.append(kHelpColumn - column, ' ');
    column = kHelpColumn;
    bool first = true;
    for (const std::string& word : split(help, " ")) {
        if (!first && column + 1 + word.size() > kWidth) {
            out += "\n" + std::string(kHelpColumn, ' ');
            column = kHelpColumn;
        } else if (!first) {
            out += ' ';
            ++column;
        }
        out += word;
        column += word.size();
        first = false;
    }
    return out + "\n";
}

std::string options_help(OptionTable table) {
    std::string out;
    for (const Option& option : table) {
        std::string shown = option.names;
        if (option.value != Value::flag) shown += std::string(" ") + option.spelling;
        out += option_help_line(shown, option.help);
    }
    out += option_help_line("--arguments FILE", "read the arguments from FILE: records of a length in bytes, a space, "
                                                "that many bytes and a line end (as the CMake build writes them)");
    return out;
}

}  // namespace tools
