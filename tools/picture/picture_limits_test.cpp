// Tests of what a picture may cost: files whose decoding once took
// gigabytes or minutes, made here in a few bytes each, are refused with a
// sentence naming the file and the limit, and pictures as cameras make them
// still go in.  Peak memory and time are for bench/limits.sh to print, not
// for a test to assert.
#include "tools/common/input_files.h"
#include "tools/picture/limit_pictures.h"
#include "tools/picture/picture_convert.h"
#include "tools/picture/picture_error.h"
#include "tools/picture/test_support.h"

#include <gtest/gtest.h>
#include <png.h>
#include <sys/mman.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

namespace {

using picture_test::Bytes;
using picture_test::ScratchDir;

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// What mkpicture answers for a file: its summary, or its error.
struct Answer {
    bool accepted = false;
    std::string said;
};

Answer convert(const std::string& path, const picture::ConvertOptions& options = {}) {
    try {
        return {true, picture::convert_picture(path, options).summary};
    } catch (const picture::PictureError& error) {
        return {false, error.what()};
    } catch (const tools::InputError& error) {  // a file too large to read
        return {false, error.what()};
    }
}

TEST(Limits, CostlyPicturesAreRefusedAndRealOnesTaken) {
    struct Case {
        const char* name;
        bool accepted;
        std::string said;  // after "NAME: "
    };
    // clang-format off
    const Case cases[] = {
        {"samples.tif", false, "decoding the picture would take 4,080 MB of memory (2000 x 2000 pixels of 1,020 "
                               "bytes each), more than mkpicture's limit of 400 MB."},
        {"one-colour.webp", false, "decoding the picture would take 675 MB of memory (15000 x 15000 pixels of 3 "
                                   "bytes each), more than mkpicture's limit of 400 MB."},
        {"interlaced.png", false, "decoding the picture would take 1,998 MB of memory (15800 x 15800 pixels of 8 "
                                  "bytes each), more than mkpicture's limit of 400 MB."},
        {"huge.gif", false, "decoding the picture would take 2,996 MB of memory (15800 x 15800 pixels of 12 "
                            "bytes each), more than mkpicture's limit of 400 MB."},
        {"one-strip.tif", false, "decoding the picture would take 999 MB of memory (15800 x 15800 pixels of 4 "
                                 "bytes each), more than mkpicture's limit of 400 MB."},
        {"entities.svg", false, "the SVG file declares entities (<!ENTITY), which mkpicture does not expand: a "
                                "few of them can stand for gigabytes of text."},
        {"turbulence.svg", false, "drawing the SVG took more than 0.5 s of processor time, mkpicture's limit for "
                                  "a drawing, so it was stopped."},
        {"camera.jpg", true, "4000 x 3000 JPEG scaled to 640 x 480; "},
        {"large-camera.jpg", true, "8000 x 6000 JPEG scaled to 640 x 480; "},
        {"flat-wallpaper.png", true, "1920 x 1080 PNG scaled to 640 x 360 and letterboxed"},
    };
    // clang-format on
    std::map<std::string, Bytes> files;
    for (picture_test::LimitPicture& p : picture_test::limit_pictures())
        files[p.name] = std::move(p.bytes);
    ASSERT_EQ(files.size(), std::size(cases));
    // The drawing that never ends stops at half a second here, not five.
    picture::ConvertOptions options;
    options.limits.drawing.seconds = 0.5;
    ScratchDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.path(std::string("-$x 'big' ") + c.name);
        picture_test::write_file(path, files.at(c.name));
        const Answer answer = convert(path, options);
        EXPECT_EQ(answer.accepted, c.accepted);
        EXPECT_EQ(answer.said.rfind(path + ": " + c.said, 0), 0u) << answer.said;
    }
}

// The decoded size against the limit (lowered here, so the pictures are
// small), a pixel either side of it, and the other ways a document asks
// for too much.
TEST(Limits, DecodedSizeEntitiesAndEncodingsAtTheirLimits) {
    const std::string laughs = [] {
        std::string doc = "<?xml version=\"1.0\"?>\n<!DOCTYPE svg [\n<!ENTITY a \"ha\">\n";
        for (char c = 'b'; c <= 'j'; ++c) {
            doc += std::string("<!ENTITY ") + c + " \"";
            for (int i = 0; i < 10; ++i) doc += std::string("&") + char(c - 1) + ";";
            doc += "\">\n";
        }
        return doc + "]>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"9\" height=\"9\">"
                     "<text>&j;</text></svg>\n";
    }();
    struct Case {
        const char* what;
        Bytes file;
        bool accepted;
        std::string said;
    };
    // clang-format off
    const Case cases[] = {
        {"float samples, just within", picture_test::float_tiff(1000, 1000, 1, 1), true,
         "1000 x 1000 TIFF scaled to 480 x 480"},
        {"float samples, a pixel a side more", picture_test::float_tiff(1001, 1001, 1, 1), false,
         "decoding the picture would take 5 MB of memory (1001 x 1001 pixels of 4 bytes each), more than "
         "mkpicture's limit of 4 MB."},
        // A progressive JPEG keeps a coefficient of two bytes for each of
        // its three bytes a pixel: 3 MB as it is, 9 MB so.
        {"a JPEG", picture_test::ramp_jpeg(1000, 1000, false), true, "1000 x 1000 JPEG scaled to 480 x 480"},
        {"the same JPEG, progressive", picture_test::ramp_jpeg(1000, 1000, true), false,
         "decoding the picture would take 9 MB of memory (1000 x 1000 pixels of 9 bytes each), more than "
         "mkpicture's limit of 4 MB."},
        {"entities in entities", text(laughs), false, "the SVG file declares entities (<!ENTITY)"},
        {"an encoding that could hide them", text("<?xml version=\"1.0\" encoding=\"UTF-7\"?>\n<svg xmlns="
                                                  "\"http://www.w3.org/2000/svg\" width=\"9\" height=\"9\"/>"),
         false, "the SVG file says its text is in UTF-7; mkpicture reads SVG in UTF-8, ASCII, ISO 8859 or a "
                "Windows code page."},
        {"a Windows code page", text("<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n<svg xmlns="
                                     "\"http://www.w3.org/2000/svg\" width=\"9\" height=\"9\"/>"),
         true, "9 x 9 SVG"},
    };
    // clang-format on
    picture::ConvertOptions options;
    options.limits.most_decoded_bytes = 4'000'000;
    ScratchDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.path("in \"q\".pic");
        picture_test::write_file(path, c.file);
        const Answer answer = convert(path, options);
        EXPECT_EQ(answer.accepted, c.accepted);
        EXPECT_EQ(answer.said.rfind(path + ": " + c.said, 0), 0u) << answer.said;
    }
}

TEST(Limits, AFileTooLargeIsRefusedBeforeItIsRead) {
    // /dev/zero never ends, and a file past the limit (sparse here) is not
    // read at all.
    const Answer endless = convert("/dev/zero");
    EXPECT_FALSE(endless.accepted);
    EXPECT_EQ(endless.said,
              "/dev/zero: is a character device, not a picture file; only regular files are read.");
    ScratchDir dir;
    const std::string big = dir.path("-big $x.png");
    picture_test::write_file(big, text("\x89PNG"));
    ASSERT_EQ(::truncate(big.c_str(), off_t(picture::kMostFileBytes + 1)), 0);
    const Answer past = convert(big);
    EXPECT_FALSE(past.accepted);
    EXPECT_EQ(past.said,
              big + ": the file is 251 MB, more than the limit of 250 MB for a picture file.");

    // Handed in memory, it is refused before a byte of it is looked at (the
    // pages are never touched).
    const std::size_t size = picture::kMostFileBytes + 1;
    void* pages = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(pages, MAP_FAILED);
    try {
        picture::convert_picture(std::span(static_cast<const std::uint8_t*>(pages), size), "big.png");
        ADD_FAILURE() << "a file past the limit was taken";
    } catch (const picture::PictureError& error) {
        EXPECT_STREQ(
            error.what(),
            "big.png: the file is 251 MB, more than the limit of 250 MB for a picture file.");
    }
    ::munmap(pages, size);
}

}  // namespace
