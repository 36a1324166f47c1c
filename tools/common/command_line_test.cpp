// The command-line reader and the input reader every tool shares: options
// from a table, values and choices, arguments files (as the CMake build
// writes them, with names that hold anything), and the refusals, each a
// sentence naming what is wrong.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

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
    EXPECT_EQ(tools::read_input_file(write("song & (1).mid", bytes), tools::Input::song),
              std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    // At the limit exactly, and one byte past it (a sparse file: no disk).
    const std::string at_limit = write("-args $x 'q'", std::string(1'000'000, '\n'));
    EXPECT_EQ(tools::read_input_file(at_limit, tools::Input::arguments).size(), 1'000'000u);
    EXPECT_EQ(tools::input_problem(at_limit, tools::Input::arguments), "");
    const std::string past = (dir_ / "-past [1] $(x).mid").string();
    write("-past [1] $(x).mid", "");
    ASSERT_EQ(::truncate(past.c_str(), 32'000'001), 0);
    ASSERT_EQ(::truncate(at_limit.c_str(), 1'000'001), 0);
    // A FIFO with no writer would hold a reader forever; a socket cannot be
    // opened at all.
    const std::string fifo = (dir_ / "fifo \"q\" & $HOME.mid").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string socket_path = (dir_ / "sock (1)").string();
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(socket_path.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size());
    ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    const std::string dir = dir_.string(), missing = (dir_ / "none.mid").string();

    const struct {
        std::string path;
        tools::Input kind;
        std::string read_says, problem;  // read_input_file's error, and input_problem's
    } cases[] = {
        {dir, tools::Input::song, dir + ": is a directory, not a song.", "is a directory, not a song"},
        {missing, tools::Input::song, missing + ": cannot be read (No such file or directory).", "does not exist"},
        {fifo, tools::Input::song, fifo + ": is a FIFO (a named pipe), not a song; only regular files are read.",
         "is a FIFO (a named pipe), not a song; only regular files are read"},
        {socket_path, tools::Input::instruments,
         socket_path + ": is a socket, not an instrument file; only regular files are read.",
         "is a socket, not an instrument file; only regular files are read"},
        {"/dev/zero", tools::Input::picture,
         "/dev/zero: is a character device, not a picture file; only regular files are read.",
         "is a character device, not a picture file; only regular files are read"},
        {past, tools::Input::song, past + ": the file is 33 MB, more than the limit of 32 MB for a song.",
         "is 33 MB, more than the limit of 32 MB for a song"},
        {at_limit, tools::Input::arguments,
         at_limit + ": the file is 1,000,001 bytes, more than the limit of 1 MB for an arguments file.",
         "is 1,000,001 bytes, more than the limit of 1 MB for an arguments file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(tools::input_problem(c.path, c.kind), c.problem);
        try {
            tools::read_input_file(c.path, c.kind);
            ADD_FAILURE() << "read";
        } catch (const tools::InputError& e) {
            EXPECT_EQ(e.what(), c.read_says);
        }
    }
    ::close(sock);
}

TEST_F(CommandLine, TheReadingStopsAtTheLimitWhateverTheSizeSaid) {
    // The kernel's symbol list says it holds 0 bytes and holds megabytes.
    const std::string grows = "/proc/kallsyms";
    struct stat st;
    if (::stat(grows.c_str(), &st) != 0 || st.st_size != 0 || ::access(grows.c_str(), R_OK) != 0)
        GTEST_SKIP() << grows << " is not here to read";
    try {
        const std::size_t held = tools::read_input_file(grows, tools::Input::message).size();
        if (held <= 1'000'000) GTEST_SKIP() << grows << " holds only " << held << " bytes";
        ADD_FAILURE() << "read whole";
    } catch (const tools::InputError& e) {
        EXPECT_EQ(e.what(), grows + ": the file is larger than the limit of 1 MB for a message.");
    }
}

}  // namespace
