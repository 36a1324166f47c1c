// Tests of mktitle: a reproducible 640 x 480 picture with the lettering
// where it belongs, that mkpicture accepts, and clear errors.
#include "tools/picture/picture_error.h"
#include "tools/common/run_program.h"
#include "tools/picture/test_support.h"
#include "tools/picture/title_text.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <stb_image.h>

// Under AddressSanitizer the heap is the sanitizer's, not glibc's.
#if defined(__SANITIZE_ADDRESS__)
#define TITLE_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TITLE_TEST_ASAN 1
#endif
#endif
#ifdef TITLE_TEST_ASAN
// The sanitizer's allocator interface (GCC ships no header for it).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

#include <algorithm>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using picture_test::read_file;
using picture_test::run;
using picture_test::ScratchDir;
using picture_test::write_file;

constexpr int kW = 640;
constexpr int kH = 480;

struct Image {
    int width = 0, height = 0, channels = 0;
    std::vector<std::uint8_t> rgb;
    const std::uint8_t* at(int x, int y) const {
        return &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
    }
};

Image decode(const std::vector<std::uint8_t>& png) {
    Image image;
    std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
        stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &image.width, &image.height,
                              &image.channels, 3),
        stbi_image_free);
    if (pixels) {
        image.rgb.assign(pixels.get(),
                         pixels.get() + static_cast<std::size_t>(image.width) * image.height * 3);
    }
    return image;
}

std::vector<std::uint8_t> make_title(const ScratchDir& dir, const std::string& font,
                                     const std::string& name) {
    const auto result = run(MKTITLE_PATH, {font, dir.path(name)});
    EXPECT_EQ(result.exit_code, 0) << result.error_output;
    return result.exit_code == 0 ? read_file(dir.path(name)) : std::vector<std::uint8_t>{};
}

// Pale gold to copper: the lit faces of the lettering. Stars are bluer,
// the sky and hills darker.
bool metallic(const std::uint8_t* p) { return p[0] > 220 && p[1] > 150 && p[2] < 150; }

TEST(Title, IsA640x480TrueColourPictureThatRepeatsExactly) {
    ScratchDir dir;
    const auto first = make_title(dir, TITLE_FONT, "first.png");
    const auto second = make_title(dir, TITLE_FONT, "second.png");
    ASSERT_FALSE(first.empty());
    EXPECT_TRUE(first == second);
    const Image image = decode(first);
    EXPECT_EQ(image.width, kW);
    EXPECT_EQ(image.height, kH);
    EXPECT_EQ(image.channels, 3);
}

TEST(Title, SkyLettersAndHorizonAreWhereTheyBelong) {
    ScratchDir dir;
    const Image image = decode(make_title(dir, TITLE_FONT, "title.png"));
    ASSERT_EQ(image.width, kW);
    ASSERT_EQ(image.height, kH);

    // Dark violet at the top, warm copper low down, dark ground below.
    auto row_mean = [&](int y, int channel) {
        double sum = 0;
        for (int x = 0; x < kW; ++x) sum += image.at(x, y)[channel];
        return sum / kW;
    };
    EXPECT_LT(row_mean(2, 0) + row_mean(2, 1), 60);
    EXPECT_GT(row_mean(2, 2), row_mean(2, 1));
    EXPECT_GT(row_mean(320, 0), 180);
    EXPECT_GT(row_mean(320, 0), row_mean(320, 2) + 80);
    EXPECT_LT(row_mean(470, 0) + row_mean(470, 1) + row_mean(470, 2), 90);

    // The name: a wide, centred block of metallic pixels in the upper half
    // and none in the sky above it.
    int left = kW, right = -1, top = kH, bottom = -1, count = 0;
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            if (!metallic(image.at(x, y))) continue;
            if (y > 240) continue;  // the sun is below
            ++count;
            left = std::min(left, x), right = std::max(right, x);
            top = std::min(top, y), bottom = std::max(bottom, y);
        }
    }
    EXPECT_GT(count, 2000);
    EXPECT_GT(right - left, 480);
    EXPECT_NEAR((left + right) / 2.0, kW / 2.0, 12);
    EXPECT_GT(top, 60);
    EXPECT_LT(bottom, 220);
}

TEST(Title, FontOnlyChangesTheLettering) {
    ScratchDir dir;
    const Image one = decode(make_title(dir, TITLE_FONT, "one.png"));
    const Image other = decode(make_title(dir, TITLE_OTHER_FONT, "other.png"));
    ASSERT_EQ(one.rgb.size(), other.rgb.size());
    ASSERT_FALSE(one.rgb.empty());
    EXPECT_FALSE(one.rgb == other.rgb);
    // Below the lettering and its shadows both show the same landscape.
    const std::size_t landscape = static_cast<std::size_t>(300) * kW * 3;
    EXPECT_TRUE(std::equal(one.rgb.begin() + static_cast<std::ptrdiff_t>(landscape), one.rgb.end(),
                           other.rgb.begin() + static_cast<std::ptrdiff_t>(landscape)));
}

TEST(Title, QuantizesToTheLoaderPicture) {
    ScratchDir dir;
    ASSERT_FALSE(make_title(dir, TITLE_FONT, "title.png").empty());
    const auto result = run(
        MKPICTURE_PATH, {dir.path("title.png"), dir.path("bands.bin"), dir.path("palette.bin")});
    ASSERT_EQ(result.exit_code, 0) << result.error_output;
    const auto bands = read_file(dir.path("bands.bin"));
    const auto palette = read_file(dir.path("palette.bin"));
    ASSERT_EQ(bands.size(), 307200u);
    ASSERT_EQ(palette.size(), 768u);
    EXPECT_LE(*std::max_element(palette.begin(), palette.end()), 63);
    // Smooth gradients want most of the palette.
    EXPECT_GT(std::set<std::uint8_t>(bands.begin(), bands.end()).size(), 200u);
}

TEST(Title, ErrorsNameTheFileAndWriteNothing) {
    struct Case {
        const char* what;
        std::string font;        // relative names are made in the scratch dir
        std::string font_bytes;  // written when not empty
        std::string output;
        std::string named;
        std::string message_part;
    };
    const Case cases[] = {
        {"missing font", "nowhere.ttf", "", "title.png", "nowhere.ttf",
         "cannot be read (No such file or directory)."},
        {"not a font", "notes.ttf", "plain text, no glyphs here\n", "title.png", "notes.ttf",
         "this is not a font FreeType can read"},
        {"output directory missing", TITLE_FONT, "", "no-such-dir/title.png",
         "no-such-dir/title.png", "cannot create a file in its directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        const std::string font = c.font.front() == '/' ? c.font : dir.path(c.font);
        if (!c.font_bytes.empty()) {
            write_file(font, std::vector<std::uint8_t>(c.font_bytes.begin(), c.font_bytes.end()));
        }
        const std::set<std::string> before = dir.entries();
        const auto result = run(MKTITLE_PATH, {font, dir.path(c.output)});
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_EQ(
            result.error_output.rfind("mktitle: " + dir.path(c.named) + ": " + c.message_part, 0),
            0u)
            << result.error_output;
        EXPECT_EQ(dir.entries(), before);
    }
}

// A font and an output named like options work after "--"; before it such
// a name is refused as an option, and nothing is written.
TEST(Title, NamesThatLookLikeOptions) {
    ScratchDir dir;
    write_file(dir.path("-font.otf"), read_file(TITLE_FONT));
    tools::ProgramRun r =
        tools::run_program(MKTITLE_PATH, {"--", "-font.otf", "-title.png"}, dir.path(""));
    ASSERT_EQ(r.status, 0) << r.err;
    const Image title = decode(read_file(dir.path("-title.png")));
    EXPECT_EQ(title.width, 640);
    EXPECT_EQ(title.height, 480);

    r = tools::run_program(MKTITLE_PATH, {"-font.otf", "other.png"}, dir.path(""));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.rfind(
                  "mktitle: there is no option -font.otf (a file of that name goes after --).", 0),
              0u)
        << r.err;
    EXPECT_EQ(dir.entries(), (std::set<std::string>{"-font.otf", "-title.png"}));
}

// Bytes the process holds on its heap now.
std::size_t heap_in_use() {
#ifdef TITLE_TEST_ASAN
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

// The font is opened in this process, where a FreeType library left behind
// by a failed constructor shows as heap that is never given back.
TEST(Title, AFontThatCannotBeReadLeavesNothingAllocated) {
    ScratchDir dir;
    const std::string text = "plain text, no glyphs here\n";
    write_file(dir.path("notes.ttf"), std::vector<std::uint8_t>(text.begin(), text.end()));
    auto open_font = [&] {
        EXPECT_THROW(title::Font{dir.path("notes.ttf")}, picture::PictureError);
    };
    open_font();  // whatever the first use sets up for good
    const std::size_t before = heap_in_use();
    for (int i = 0; i < 20; ++i) open_font();
    EXPECT_LT(static_cast<long>(heap_in_use()) - static_cast<long>(before), 1024);
}

}  // namespace
