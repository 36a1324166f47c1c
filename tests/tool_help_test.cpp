// Every tool answers --help (and -h) on standard output with status 0 and
// says what it makes; each lists every option of its table, mkloader those
// it hands on too, under its own names; mkloader names every kind of bank
// the song tool reads; and the README's tables of options are the tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tools/common/command_line.h"
#include "tools/common/run_program.h"

namespace {

// The tables, as the tools include them.
constexpr tools::Option kMkloader[] = {
#include "tools/mkloader/mkloader_options.def"
};
constexpr tools::Option kMkpicture[] = {
#include "tools/picture/mkpicture_options.def"
};
constexpr tools::Option kMkscreen[] = {
#include "tools/endscreen/mkscreen_options.def"
};
constexpr tools::Option kMksong[] = {
#include "tools/song/commands/mksong_options.def"
};
constexpr tools::Option kSongbank[] = {
#include "tools/song/commands/songbank_options.def"
};
constexpr tools::Option kAssetpack[] = {
#include "tools/assetpack/assetpack_options.def"
};

struct Tool {
    const char* name;
    const char* path;
    tools::OptionTable options;
};
const Tool kTools[] = {
    {"mkloader", MKLOADER_PATH, kMkloader},   {"mkpicture", MKPICTURE_PATH, kMkpicture},
    {"mkscreen", MKSCREEN_PATH, kMkscreen},   {"mksong", MKSONG_PATH, kMksong},
    {"songbank", SONGBANK_PATH, kSongbank},   {"assetpack", ASSETPACK_PATH, kAssetpack},
    {"mktitle", MKTITLE_PATH, {}},            {"mzlink", MZLINK_PATH, {}},
    {"loader-sim", LOADER_SIM_PATH, {}},
};
// The tools whose options mkloader hands on.
const tools::OptionTable kHandedOn[] = {kMkpicture, kMkscreen, kMksong, kAssetpack};

std::string help_of(const Tool& tool) { return tools::run_program(tool.path, {"--help"}).out; }

TEST(ToolHelp, EveryToolExplainsItselfOnStandardOutput) {
    for (const Tool& tool : kTools) {
        for (const char* option : {"--help", "-h"}) {
            if (std::string(tool.name) == "loader-sim" && std::string(option) == "-h") continue;
            SCOPED_TRACE(std::string(tool.name) + " " + option);
            const tools::ProgramRun o = tools::run_program(tool.path, {option});
            EXPECT_EQ(o.status, 0);
            EXPECT_EQ(o.err, "");
            EXPECT_EQ(o.out.rfind(std::string("usage: ") + tool.name + " ", 0), 0u) << o.out;
            // A description beyond the usage lines.
            EXPECT_GE(std::count(o.out.begin(), o.out.end(), '\n'), 3) << o.out;
        }
    }
}

TEST(ToolHelp, EachToolListsItsOptionsAndMkloaderThoseItHandsOn) {
    for (const Tool& tool : kTools) {
        SCOPED_TRACE(tool.name);
        const std::string help = help_of(tool);
        for (const tools::Option& o : tool.options) EXPECT_NE(help.find(std::string("\n  ") + o.names), std::string::npos) << o.names;
    }
    const std::string mkloader = help_of(kTools[0]);
    std::set<std::string> names;
    for (const tools::Option& o : kMkloader) names.insert(tools::long_name(o));
    for (tools::OptionTable table : kHandedOn)
        for (const tools::Option& o : table) {
            if (!*o.mkloader) continue;
            EXPECT_TRUE(names.insert(o.mkloader).second) << o.mkloader << " names two options of mkloader's";
            EXPECT_NE(mkloader.find(std::string("\n  ") + o.mkloader + " "), std::string::npos) << o.mkloader;
        }
    // The song tool's instrument readers, each by name.
    for (const char* bank : {"OP2", "BNK", "IBK", "text list"}) EXPECT_NE(mkloader.find(bank), std::string::npos) << bank;
}

// What CMake reads of a table (cmake/loader_options.cmake): a help line
// that a list would split or a quoted field end cannot be read whole, and
// an option CMake sets must be one mkloader takes.
TEST(ToolHelp, TheTablesAreOnesCMakeReads) {
    for (const Tool& tool : kTools)
        for (const tools::Option& o : tool.options) {
            SCOPED_TRACE(o.names);
            EXPECT_EQ(std::string(o.help).find_first_of("\";[]"), std::string::npos);
            if (*o.cmake) {
                EXPECT_STRNE(o.mkloader, "");
            }
            if (o.value == tools::Value::choice) {
                EXPECT_GE(tools::choice_words(o).size(), 2u);
            }
        }
}

// The README's table of a tool: the rows after its heading "#### `TOOL`",
// each split into its cells, "\|" read as "|".
std::vector<std::vector<std::string>> readme_table(const std::string& readme, const std::string& tool) {
    std::vector<std::vector<std::string>> rows;
    const std::string heading = "\n#### `" + tool + "`\n";
    std::size_t at = readme.find(heading);
    if (at == std::string::npos) return rows;
    at = readme.find("\n|", at + 1);
    for (std::size_t line = 0; at != std::string::npos && readme.compare(at, 2, "\n|") == 0; ++line) {
        const std::size_t end = readme.find('\n', at + 1);
        std::string text = readme.substr(at + 1, end - at - 1);
        at = end;
        if (line < 2) continue;  // the header and its rule
        std::vector<std::string> cells;
        std::string cell;
        for (std::size_t i = 1; i < text.size(); ++i) {
            if (text.compare(i, 2, "\\|") == 0) {
                cell += '|';
                ++i;
            } else if (text[i] == '|') {
                cells.push_back(cell.substr(1, cell.size() - 2));
                cell.clear();
            } else {
                cell += text[i];
            }
        }
        rows.push_back(cells);
    }
    return rows;
}

TEST(ToolHelp, TheReadmesTablesOfOptionsAreTheTools) {
    std::ifstream in(README_PATH);
    const std::string readme{std::istreambuf_iterator<char>(in), {}};
    ASSERT_FALSE(readme.empty());
    auto code = [](const std::string& s) { return s.empty() ? std::string("—") : "`" + s + "`"; };
    for (const Tool& tool : kTools) {
        if (tool.options.empty()) continue;
        SCOPED_TRACE(tool.name);
        std::vector<std::vector<std::string>> want;
        for (const tools::Option& o : tool.options) {
            std::string option = o.names;
            if (o.value != tools::Value::flag) option += std::string(" ") + o.spelling;
            want.push_back({code(option), code(o.mkloader), code(o.cmake), o.help});
        }
        EXPECT_EQ(readme_table(readme, tool.name), want);
    }
}

}  // namespace
