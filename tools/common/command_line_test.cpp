// The command-line reader and the input reader every tool shares: options
// from a table, values and choices, arguments files (as the CMake build
// writes them, with names that hold anything), and the refusals, each a
// sentence naming what is wrong.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tools/common/command_line.h"
#include "tools/common/input_files.h"

namespace {

namespace fs = std::filesystem;

constexpr tools::Option kTable[] = {
    TOOL_OPTION("--fit", choice, "contain|cover|stretch", "--fit", "LOADER_PICTURE_FIT", "how it fits")
    TOOL_OPTION("--strict", flag, "", "--picture-strict", "", "refuse")
    TOOL_OPTION("-o, --output", file, "OUT", "-o, --output", "", "where")
    TOOL_OPTION("--rows", number, "FIRST", "--rows", "", "from")
};

std::string records(const std::vector<std::string>& args) {
    std::string text;
    for (const std::string& a : args) text += std::to_string(a.size()) + " " + a + "\n";
    return text;
}

class CommandLine : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("command_line_test_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string write(const std::string& name, const std::string& bytes) {
        std::ofstream(dir_ / name, std::ios::binary) << bytes;
        return (dir_ / name).string();
    }
    fs::path dir_;
};

TEST_F(CommandLine, OptionsAndOperandsInAnyOrderAndFromAnArgumentsFile) {
    // Names as a user's may be: a line end, brackets, a leading "-", "--".
    const std::vector<std::string> names = {"-pic\nture [1] $x.png", "--", "out; (2).exe", ""};
    const std::string file = write("args", records({"--fit", "cover", "-o", names[2], "--", names[0], names[1]}));
    const tools::Arguments a = tools::read_arguments({"--strict", "--arguments", file, names[3]}, kTable);
    EXPECT_EQ(a.value("--fit"), "cover");
    EXPECT_EQ(a.value("--output"), names[2]);
    EXPECT_TRUE(a.flags.count("--strict"));
    EXPECT_EQ(a.operands, (std::vector<std::string>{names[0], names[1], names[3]}));
    EXPECT_EQ(a.arguments_file, file);

    const tools::Arguments b = tools::read_arguments({"--rows=3", "--output=-x", "-", "a"}, kTable);
    EXPECT_EQ(b.value("--rows"), "3");
    EXPECT_EQ(b.value("--output"), "-x");
    EXPECT_EQ(b.operands, (std::vector<std::string>{"-", "a"}));
}

TEST_F(CommandLine, RefusalsSayWhatIsWrong) {
    const std::string nested = write("nested", records({"--arguments", "nested"}));
    const struct {
        std::vector<std::string> args;
        std::string says;
    } cases[] = {
        {{"--fit", "fill"}, "--fit takes contain, cover or stretch, not \"fill\"."},
        {{"--scale", "a"}, "there is no option --scale (a file of that name goes after --)."},
        {{"--strict=yes"}, "there is no option --strict=yes (a file of that name goes after --)."},
        {{"-o", "a", "--output", "b"}, "the option --output is given twice."},
        {{"a", "--rows"}, "the option --rows needs a value after it."},
        {{"--arguments", write("short", "9 four\n")},
         (dir_ / "short").string() + ": the record at byte 0 of the arguments file does not end where its length says."},
        {{"--arguments", write("bare", "--fit\n")},
         (dir_ / "bare").string() + ": the record at byte 0 of the arguments file does not start with its length."},
        {{"--arguments", nested}, "the option --arguments is given twice."},
        {{"--arguments", (dir_ / "none").string()},
         (dir_ / "none").string() + ": cannot be read (No such file or directory)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        try {
            tools::read_arguments(c.args, kTable);
            ADD_FAILURE() << "taken";
        } catch (const tools::UsageError& e) {
            EXPECT_EQ(e.what(), c.says);
        }
    }
}

TEST_F(CommandLine, InputFilesWholeOrASentenceNamingThem) {
    const std::string bytes("a\0b\xff", 4);
    EXPECT_EQ(tools::read_input_file(write("song & (1).mid", bytes), "a song"),
              std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    const struct {
        std::string path, says;
    } cases[] = {
        {dir_.string(), dir_.string() + ": is a directory, not a song."},
        {(dir_ / "none.mid").string(), (dir_ / "none.mid").string() + ": cannot be read (No such file or directory)."},
    };
    for (const auto& c : cases) {
        try {
            tools::read_input_file(c.path, "a song");
            ADD_FAILURE() << c.path << " was read";
        } catch (const tools::InputError& e) {
            EXPECT_EQ(e.what(), c.says);
        }
    }
}

}  // namespace
