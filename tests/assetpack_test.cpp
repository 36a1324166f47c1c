// assetpack: the far image's layout and the checks that stop a bad build.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

class AssetPack : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("assetpack_test_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
        message = Bytes{'H', 'i', '\n', '\r', '$'};
        palette = Bytes(768, 63);
        screen = Bytes(4000, 0x0F);
        song = Bytes{'C', 'T', 'M', 'F', 1, 1};
        song.resize(301, 0x5A);
        bands.resize(5 * 61440);
        for (size_t i = 0; i < bands.size(); ++i) bands[i] = uint8_t(i / 61440 + 1);
        driver = Bytes(5300, 0x90);
        const char head[] = "\xE9\x0B\x00" "FMDRV";
        std::copy(head, head + 8, driver.begin());
        driver[8] = 0;
    }
    void TearDown() override { fs::remove_all(dir); }

public:

    void put(const char* name, const Bytes& b) {
        std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), b.size());
    }

    // Runs the tool on the five inputs; returns its exit status, stderr in `err`.
    int run() {
        put("msg.txt", message);
        put("pal.bin", palette);
        put("end.bin", screen);
        put("song.cmf", song);
        put("bands.bin", bands);
        put("drv.bin", driver);
        std::string cmd = std::string(ASSETPACK_PATH) + " " + (dir / "image.bin").string() + " " +
                          (dir / "layout.h").string() + " --message " + (dir / "msg.txt").string() +
                          " --palette " + (dir / "pal.bin").string() + " --end-screen " +
                          (dir / "end.bin").string() + " --song " + (dir / "song.cmf").string() + " --bands " +
                          (dir / "bands.bin").string() + " --driver " + (dir / "drv.bin").string() + " 2>" +
                          (dir / "err.txt").string();
        int status = std::system(cmd.c_str());
        std::ifstream e(dir / "err.txt");
        err.assign(std::istreambuf_iterator<char>(e), {});
        return WEXITSTATUS(status);
    }

    fs::path dir;
    Bytes message, palette, screen, song, bands, driver;
    std::string err;
};

TEST_F(AssetPack, EachAssetAndEachBandHasItsOwnParagraph) {
    ASSERT_EQ(run(), 0) << err;
    std::ifstream in(dir / "layout.h");
    std::string layout((std::istreambuf_iterator<char>(in)), {});
    std::ifstream img(dir / "image.bin", std::ios::binary);
    Bytes image((std::istreambuf_iterator<char>(img)), {});

    std::smatch m;
    ASSERT_TRUE(std::regex_search(layout, m, std::regex(R"(kPictureBand\[5\] = \{([^}]*)\})")));
    std::string list = m[1];
    std::vector<uint32_t> band;
    const std::regex hex("0x([0-9a-f]+)");
    for (std::sregex_iterator it(list.begin(), list.end(), hex), end; it != end; ++it)
        band.push_back(uint32_t(std::stoul((*it)[1], nullptr, 16)));
    ASSERT_EQ(band.size(), 5u);
    for (int k = 0; k < 5; ++k) {
        size_t at = size_t(band[k]) * 16;
        ASSERT_LE(at + 61440, image.size());
        // The band starts its own paragraph, so all of it is inside one
        // 64 KiB segment at offset 0, and it holds rows 96k to 96k + 95.
        EXPECT_EQ(image[at], k + 1);
        EXPECT_EQ(image[at + 61439], k + 1);
    }
    ASSERT_TRUE(std::regex_search(layout, m, std::regex(R"(kNoSvgaMessage = 0x([0-9a-f]+))")));
    size_t msg = std::stoul(m[1], nullptr, 16) * 16;
    EXPECT_EQ(Bytes(image.begin() + long(msg), image.begin() + long(msg) + 5), message);
    // The song is whole at offset 0 of its own paragraph.
    ASSERT_TRUE(std::regex_search(layout, m, std::regex(R"(kSongCmf = 0x([0-9a-f]+))")));
    size_t at = std::stoul(m[1], nullptr, 16) * 16;
    ASSERT_LE(at + song.size(), image.size());
    EXPECT_EQ(Bytes(image.begin() + long(at), image.begin() + long(at + song.size())), song);
    ASSERT_TRUE(std::regex_search(layout, m, std::regex(R"(kFmDriverImage = 0x([0-9a-f]+))")));
    size_t drv = std::stoul(m[1], nullptr, 16) * 16;
    EXPECT_EQ(Bytes(image.begin() + long(drv), image.begin() + long(drv) + 5300), driver);
    EXPECT_EQ(image.size() % 16, 0u);
}

struct BadInput {
    const char* what;
    void (*spoil)(AssetPack&);
    const char* file;
    const char* says;
};

class AssetPackRefuses : public AssetPack, public ::testing::WithParamInterface<BadInput> {};

TEST_P(AssetPackRefuses, NamesTheFileAndWritesNothing) {
    GetParam().spoil(*this);
    EXPECT_NE(run(), 0);
    EXPECT_NE(err.find(GetParam().file), std::string::npos) << err;
    EXPECT_NE(err.find(GetParam().says), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(dir / "image.bin"));
    EXPECT_FALSE(fs::exists(dir / "layout.h"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AssetPackRefuses,
    ::testing::Values(
        BadInput{"message without $", [](AssetPack& t) { t.message.pop_back(); }, "msg.txt", "must end with"},
        BadInput{"$ inside the message", [](AssetPack& t) { t.message[1] = '$'; }, "msg.txt", "byte 1"},
        BadInput{"palette byte over 63", [](AssetPack& t) { t.palette[3 * 17 + 1] = 64; }, "pal.bin",
                 "entry 17 has a green component of 64"},
        BadInput{"short palette", [](AssetPack& t) { t.palette.resize(767); }, "pal.bin", "768 bytes"},
        BadInput{"blinking cell", [](AssetPack& t) { t.screen[160 * 2 + 2 * 5 + 1] = 0x8F; }, "end.bin",
                 "row 3, column 6"},
        BadInput{"short bands", [](AssetPack& t) { t.bands.resize(307199); }, "bands.bin", "307200 bytes"},
        BadInput{"driver of another size", [](AssetPack& t) { t.driver.resize(5301); }, "drv.bin", "5300 bytes"},
        BadInput{"not a driver", [](AssetPack& t) { t.driver[4] = 'X'; }, "drv.bin", "not an FM driver image"},
        BadInput{"song that is no CMF", [](AssetPack& t) { t.song[0] = 'M'; }, "song.cmf", "CMF file"},
        BadInput{"song over 64 KiB", [](AssetPack& t) { t.song.resize(65537); }, "song.cmf", "65537 bytes"}),
    [](const auto& info) {
        std::string n = info.param.what;
        for (char& c : n)
            if (!isalnum(static_cast<unsigned char>(c))) c = '_';
        return n;
    });

}  // namespace
