// Inputs that once took the machine, made here at run time, through each
// tool that reads them and through mkloader, which checks its files before
// any work: /dev/zero as every kind of input, a FIFO with no writer, a song
// followed by 2 GB of zeros (a sparse file, so it costs nothing), an
// arguments file past its limit, /dev/zero as loader-sim's loader.  Each is refused at once with a sentence
// naming the file and what is wrong, and nothing is written.  The README's
// table of limits is held to the tools' own.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/common/input_files.h"
#include "tools/common/run_program.h"
#include "tools/picture/picture_limits.h"

namespace {

namespace fs = std::filesystem;

class InputLimits : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/input limits $x 'q' [1].XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    // A link of an awkward name to /dev/zero.
    std::string zero(const std::string& name) const {
        fs::create_symlink("/dev/zero", dir_ / name);
        return path(name);
    }
    fs::path dir_;
};

std::vector<char> bytes_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST_F(InputLimits, EachToolAndMkloaderRefuseWhatCannotBeReadOrIsTooLarge) {
    const std::string song = path("-song & (1).mid");
    fs::copy_file(LOADER_ASSET_DIR "/default_song.mid", song);
    // A valid song then about 2 GB of zeros: 2,148 MB in all.
    const std::string padded = path("-song then zeros $(x).mid");
    fs::copy_file(song, padded);
    ASSERT_EQ(::truncate(padded.c_str(), 2'148'000'000), 0);
    const std::string fifo = path("-fifo \"q\" $HOME.mid");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string args = path("-args [x].txt");
    std::ofstream(args).close();
    ASSERT_EQ(::truncate(args.c_str(), 1'000'001), 0);
    const std::string out = path("out.bin"), out2 = path("out2.bin");

    const std::string device = "is a character device, not ";
    const std::string only = "; only regular files are read.";
    struct Case {
        std::string file;
        std::vector<std::string> tool;  // the tool's own command line
        std::string tool_says;          // after "TOOL: FILE: "
        std::string option;             // mkloader's, or "" for none
        std::string mkloader_says;      // after "mkloader: OPTION: FILE "
    };
    const std::string picture = zero("-zero 'q' $x.png"), art = zero("-zero [1].ans"),
                      message = zero("-zero & (2).txt"), zero_song = zero("-zero $(y).mid"),
                      bank = zero("-zero `z`.op2"), loader = zero("-zero %1.exe");
    // clang-format off
    const Case cases[] = {
        {picture, {MKPICTURE_PATH, "--", picture, out, out2}, device + "a picture file" + only, "--picture",
         device + "a picture file" + only},
        {art, {MKSCREEN_PATH, "--", art, out}, device + "ANSI art or a cell image" + only, "--art",
         device + "ANSI art or a cell image" + only},
        {message,
         {ASSETPACK_PATH, "--message", message, "--palette", out, "--end-screen", out, "--song", out, "--driver", out,
          "--bands", out, "--", out2},
         device + "a message" + only, "--message", device + "a message" + only},
        {zero_song, {MKSONG_PATH, "--", zero_song, out}, device + "a song" + only, "--song", device + "a song" + only},
        {bank, {MKSONG_PATH, "--instruments", bank, "--", song, out}, device + "an instrument file" + only,
         "--instruments", device + "an instrument file" + only},
        {fifo, {MKSONG_PATH, "--", fifo, out}, "is a FIFO (a named pipe), not a song" + only, "--song",
         "is a FIFO (a named pipe), not a song" + only},
        {padded, {MKSONG_PATH, "--", padded, out}, "the file is 2,148 MB, more than the limit of 32 MB for a song.",
         "--song", "is 2,148 MB, more than the limit of 32 MB for a song."},
        {args, {MKSONG_PATH, "--arguments", args},
         "the file is 1,000,001 bytes, more than the limit of 1 MB for an arguments file.", "", ""},
        {loader, {LOADER_SIM_PATH, "--exe", loader}, device + "a loader" + only, "", ""},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string name = fs::path(c.tool[0]).filename().string();
        const tools::ProgramRun own =
            tools::run_program(c.tool[0], std::vector<std::string>(c.tool.begin() + 1, c.tool.end()));
        EXPECT_NE(own.status, 0);
        EXPECT_EQ(own.err.rfind(name + ": " + c.file + ": " + c.tool_says + "\n", 0), 0u) << own.err;
        if (!c.option.empty()) {
            const tools::ProgramRun made = tools::run_program(MKLOADER_PATH, {c.option, c.file, "-o", out});
            EXPECT_EQ(made.status, 1);
            EXPECT_EQ(made.err, "mkloader: " + c.option + ": " + c.file + " " + c.mkloader_says +
                                    "\nmkloader: no loader was made; nothing was written.\n");
        }
        EXPECT_FALSE(fs::exists(out));
        EXPECT_FALSE(fs::exists(out2));
    }
}

TEST(InputLimitsReadme, TheReadmeNamesEachUsersLimit) {
    const std::vector<char> text = bytes_of(README_PATH);
    const std::string readme(text.begin(), text.end());
    const tools::Input users[] = {tools::Input::picture, tools::Input::art,         tools::Input::message,
                                  tools::Input::song,    tools::Input::instruments, tools::Input::arguments};
    for (tools::Input kind : users) {
        const tools::InputKind& k = tools::input_kind(kind);
        const std::string row = "| " + std::string(k.what) + " | " + std::to_string(k.most_bytes / 1'000'000) + " MB |";
        EXPECT_NE(readme.find(row), std::string::npos) << "the README has no row " << row;
    }
}

// The picture's own limits, named in the README's prose beside their values.
TEST(InputLimitsReadme, TheReadmeGivesEachPictureLimitAsTheToolHasIt) {
    const std::vector<char> text = bytes_of(README_PATH);
    std::string readme;
    for (char c : text)  // the prose's line breaks as spaces
        if (!(std::isspace(static_cast<unsigned char>(c)) && !readme.empty() && readme.back() == ' '))
            readme += std::isspace(static_cast<unsigned char>(c)) ? ' ' : c;
    using namespace picture;
    const std::string named[] = {
        "at most " + std::to_string(kMostFileBytes / 1'000'000) + " MB (`kMostFileBytes`",
        "at most " + std::to_string(kMostSourcePixels / 1'000'000) + " million (`kMostSourcePixels`)",
        "at most " + std::to_string(kMostDecodedBytes / 1'000'000) + " MB (`kMostDecodedBytes`)",
        std::to_string(int(kMostDrawingSeconds)) + " s of processor time (`kMostDrawingSeconds`)",
        std::to_string(kMostDrawingBytes / 1'000'000'000) + " GB of memory (`kMostDrawingBytes`)",
    };
    for (const std::string& limit : named)
        EXPECT_NE(readme.find(limit), std::string::npos) << "the README does not say " << limit;
}

}  // namespace
