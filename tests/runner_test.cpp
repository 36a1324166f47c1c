// loader-sim as a user runs it: what it prints, its exit status, its files.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "runner/loader_image.h"
#include "tools/common/run_program.h"

namespace fs = std::filesystem;

namespace {

// Its arguments as given, through no shell.
tools::ProgramRun run(const std::vector<std::string>& args) { return tools::run_program(LOADER_SIM_PATH, args); }

std::string file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(LoaderSim, NoCardPrintsTheMessageByteForByte) {
    // The message loader-sim's far part holds, as the build embedded it, up
    // to the "$", which ends the print.
    const auto embedded = built_in_asset(asset_format::kMessage);
    std::string message(embedded.begin(), embedded.end());
    ASSERT_NE(message.find('$'), std::string::npos);
    message.erase(message.find('$'));
    tools::ProgramRun r = run({"--svga", "none"});
    EXPECT_EQ(r.out, message);
    EXPECT_EQ(r.status, '$');  // what the print left in AL
}

TEST(LoaderSim, EveryCardRunsTheShowToStatusZero) {
    for (const char* card : {"paradise", "vesa", "trident", "et3000", "et4000"}) {
        tools::ProgramRun r = run({"--svga", card, "--key", "1.5:esc"});
        EXPECT_EQ(r.status, 0) << card;
        EXPECT_EQ(r.out, "") << card;
    }
}

TEST(LoaderSim, ScreenshotsAndTheFinalScreenArePictures) {
    fs::path dir = fs::temp_directory_path() / ("loader_sim_png_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    tools::ProgramRun r = run({"--svga", "et3000", "--key", "1:esc", "--screenshot", "0.5:" + (dir / "a.png").string(),
                               "--final-screen", (dir / "end.png").string()});
    EXPECT_EQ(r.status, 0);
    for (const char* name : {"a.png", "end.png"}) {
        std::string png = file((dir / name).c_str());
        ASSERT_GT(png.size(), 8u) << name;
        EXPECT_EQ(png.substr(1, 3), "PNG") << name;
    }
    fs::remove_all(dir);
}

// A show nobody ends is a failed run (status 70), said in one line that
// names the limit, with nothing printed on standard output.
TEST(LoaderSim, WithoutEscTheTimeLimitStopsIt) {
    tools::ProgramRun r = run({"--svga", "vesa", "--time-limit", "3"});
    EXPECT_EQ(r.status, 70);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("loader-sim: the show was still running after 3", 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

TEST(LoaderSim, BadOptionsAreRefused) {
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"--svga", "cga"},
                                               {"--key", "1:nosuchkey"},
                                               {"--screenshot", "2"},
                                               {"--frobnicate"},
                                               {"--stills", "/nonexistent folder/stills"}})
        EXPECT_EQ(run(args).status, 64) << args[0];
}

// Its files through a link go to the file it leads to, and a null device
// (made here when we are root) takes them and stays one.
TEST(LoaderSim, FilesGoThroughLinksAndToNullDevices) {
    const fs::path dir = fs::temp_directory_path() / ("-loader sim files $1 " + std::to_string(::getpid()));
    fs::create_directories(dir);
    fs::create_symlink("-end (1).png", dir / "link 'x'.png");
    std::vector<std::string> args{"--sb", "220", "--key", "1:esc", "--final-screen", (dir / "link 'x'.png").string()};
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::mknod((dir / "-null $1").c_str(), S_IFCHR | 0600, ::makedev(1, 3)), 0);
        for (const char* option : {"--wav", "--video"}) args.insert(args.end(), {option, (dir / "-null $1").string()});
        args.back() += ".mov";
        fs::create_symlink("-null $1", dir / "-null $1.mov");
    }
    tools::ProgramRun r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::is_symlink(dir / "link 'x'.png"));
    EXPECT_EQ(file((dir / "-end (1).png").c_str()).substr(1, 3), "PNG");
    if (root) {
        struct stat st;
        ASSERT_EQ(::stat((dir / "-null $1").c_str(), &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode));
        EXPECT_TRUE(fs::is_symlink(dir / "-null $1.mov"));
    }
    std::size_t entries = 0;
    for (const auto& e : fs::directory_iterator(dir)) entries += e.path().filename().string()[0] == '.';
    EXPECT_EQ(entries, 0u);  // no temporary left
    fs::remove_all(dir);
}

// The stills are the screen once the wipe is done and the screen left
// behind: the same as a screenshot well after the wipe and the final
// screen, Esc pressed by itself; a folder that is not there is made.
TEST(LoaderSim, StillsAreThePictureAfterTheWipeAndTheEndScreen) {
    const fs::path dir = fs::temp_directory_path() / ("-loader sim $1 'x' " + std::to_string(::getpid()));
    const fs::path stills = dir / "-stills & (1)";
    fs::create_directories(dir);
    for (const char* card : {"vesa", "trident"}) {
        SCOPED_TRACE(card);
        tools::ProgramRun r = run({"--svga", card, "--stills", stills.string()});
        ASSERT_EQ(r.status, 0) << r.err;
        r = run({"--svga", card, "--key", "3:esc", "--screenshot", "2.5:" + (dir / "-shot.png").string(),
                 "--final-screen", (dir / "-end.png").string()});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string picture = file((stills / "picture.png").c_str());
        EXPECT_GT(picture.size(), 1000u);
        EXPECT_EQ(picture, file((dir / "-shot.png").c_str()));
        EXPECT_EQ(file((stills / "end.png").c_str()), file((dir / "-end.png").c_str()));
    }
    // No picture to take: a failed run that says so.
    tools::ProgramRun r = run({"--svga", "none", "--stills", stills.string()});
    EXPECT_EQ(r.status, 70);
    EXPECT_NE(r.err.find("loader-sim: --stills: the program ended without showing its picture"), std::string::npos)
        << r.err;
    fs::remove_all(dir);
}

}  // namespace
