// loader-sim as a user runs it: what it prints, its exit status, its files.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "runner/loader_image.h"

namespace fs = std::filesystem;

namespace {

struct Result {
    int status;
    std::string out, err;
};

std::string file(const char* path);

Result run(const std::string& args) {
    fs::path out = fs::temp_directory_path() / ("loader_sim_out_" + std::to_string(::getpid()));
    fs::path err = fs::temp_directory_path() / ("loader_sim_err_" + std::to_string(::getpid()));
    std::string cmd = std::string(LOADER_SIM_PATH) + " " + args + " >" + out.string() + " 2>" + err.string();
    int status = std::system(cmd.c_str());
    Result r{WEXITSTATUS(status), file(out.c_str()), file(err.c_str())};
    fs::remove(out);
    fs::remove(err);
    return r;
}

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
    Result r = run("--svga none");
    EXPECT_EQ(r.out, message);
    EXPECT_EQ(r.status, '$');  // what the print left in AL
}

TEST(LoaderSim, EveryCardRunsTheShowToStatusZero) {
    for (const char* card : {"paradise", "vesa", "trident", "et3000", "et4000"}) {
        Result r = run(std::string("--svga ") + card + " --key 1.5:esc");
        EXPECT_EQ(r.status, 0) << card;
        EXPECT_EQ(r.out, "") << card;
    }
}

TEST(LoaderSim, ScreenshotsAndTheFinalScreenArePictures) {
    fs::path dir = fs::temp_directory_path() / ("loader_sim_png_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    Result r = run("--svga et3000 --key 1:esc --screenshot 0.5:" + (dir / "a.png").string() + " --final-screen " +
                   (dir / "end.png").string());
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
    Result r = run("--svga vesa --time-limit 3");
    EXPECT_EQ(r.status, 70);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("loader-sim: the show was still running after 3", 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

TEST(LoaderSim, BadOptionsAreRefused) {
    for (const char* args : {"--svga cga", "--key 1:nosuchkey", "--screenshot 2", "--frobnicate"})
        EXPECT_EQ(run(args).status, 64) << args;
}

}  // namespace
