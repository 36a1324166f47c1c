// fuzz_driver_test.cpp - the driver finds what a fuzz target plants, keeps
// the input that did it, and fails the run; a clean run passes.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fs = std::filesystem;

namespace {

class FuzzDriver : public testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("fuzz_driver_test_" + std::to_string(::getpid()) + "_" +
                                            testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "seeds");
    }
    void TearDown() override { fs::remove_all(dir_); }

    void seed(const std::string& name, const std::string& bytes) {
        std::ofstream(dir_ / "seeds" / name, std::ios::binary) << bytes;
    }

    int run(const std::string& options) {
        std::string command =
            "cd '" + dir_.string() + "' && '" + FUZZ_DRIVER_PLANTED + "' " + options + " seeds >out.txt 2>&1";
        int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    // The one file whose name starts with `prefix`, read whole.
    std::string only_file(const std::string& prefix) {
        std::string found;
        int count = 0;
        for (const auto& entry : fs::directory_iterator(dir_)) {
            if (entry.path().filename().string().rfind(prefix, 0) != 0) continue;
            ++count;
            std::ifstream in(entry.path(), std::ios::binary);
            found.assign(std::istreambuf_iterator<char>(in), {});
        }
        EXPECT_EQ(count, 1) << prefix;
        return found;
    }

    fs::path dir_;
};

TEST_F(FuzzDriver, AMutationThatCrashesIsKeptAndFailsTheRun) {
    seed("a", "b:abc");
    seed("b", "b:some text");
    EXPECT_NE(run("-runs=5000 -seed=3"), 0);
    EXPECT_NE(only_file("crash-").find('\xFF'), std::string::npos);
}

// A word no byte-level mutation finds in a few thousand tries.
TEST_F(FuzzDriver, DictionaryTokensAreSplicedIn) {
    seed("a", "abc");
    std::ofstream(dir_ / "words.dict") << "# a comment\n\"plan\\x74ed!\"\n";
    EXPECT_NE(run("-runs=3000 -dict=words.dict"), 0);
    EXPECT_NE(only_file("crash-").find("planted!"), std::string::npos);
}

TEST_F(FuzzDriver, AnInputThatHangsIsKeptAndFailsTheRun) {
    seed("a", "hang on");
    EXPECT_EQ(run("-runs=10 -timeout=1"), 1);
    EXPECT_EQ(only_file("timeout-"), "hang on");
}

TEST_F(FuzzDriver, AnInputThatTakesTooMuchMemoryIsKeptAndFailsTheRun) {
    seed("a", "grow on");
    EXPECT_EQ(run("-runs=10 -rss_limit_mb=256"), 1);
    EXPECT_EQ(only_file("oom-"), "grow on");
}

// A single allocation is seen only where a sanitizer's allocator tells of
// each; untouched, it takes no memory to see otherwise.
TEST_F(FuzzDriver, AnAllocationPastTheLimitIsKeptAndFailsTheRun) {
#if !defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "an allocation is seen only in a sanitizer build";
#endif
    seed("a", "huge ask");
    EXPECT_EQ(run("-runs=10 -rss_limit_mb=1024"), 1);
    EXPECT_EQ(only_file("oom-"), "huge ask");
}

TEST_F(FuzzDriver, ACleanRunTriesEveryInputAndPasses) {
    seed("a", "abc");
    EXPECT_EQ(run("-runs=1"), 0);
    std::ifstream in(dir_ / "out.txt");
    std::string out{std::istreambuf_iterator<char>(in), {}};
    EXPECT_NE(out.find("1 inputs"), std::string::npos) << out;
}

}  // namespace
