// assetpack: the far image's layout and the checks that stop a bad build.
#include <gtest/gtest.h>

#include "assets/far_image.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/assetpack/asset_checks.h"
#include "tools/common/run_program.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

class AssetPack : public ::testing::Test {
protected:
    void SetUp() override {
        // Every file's name holds what a shell would read.
        dir =
            fs::temp_directory_path() / ("assetpack test 'q' \"d\" & (1) $HOME `id` *? " + std::to_string(::getpid()) +
                                         "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
        image_path = dir / "image.bin";
        message = Bytes{'H', 'i', '\n', '\r', '$'};
        palette = Bytes(768, 63);
        screen = Bytes(4000, 0x0F);
        song = Bytes{'C', 'T', 'M', 'F', 1, 1};
        song.resize(301, 0x5A);
        bands.resize(5 * 61440);
        for (size_t i = 0; i < bands.size(); ++i) bands[i] = uint8_t(i / 61440 + 1);
        driver = Bytes(5300, 0x90);
        const char head[] =
            "\xE9\x0B\x00"
            "FMDRV";
        std::copy(head, head + 8, driver.begin());
        driver[8] = 0;
    }
    void TearDown() override { fs::remove_all(dir); }

public:
    void put(const char* name, const Bytes& b) {
        std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), b.size());
    }

    Bytes file_bytes(const char* name) const {
        std::ifstream in(dir / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    // An asset's bytes, as the image's table has them.
    Bytes embedded(asset_format::Asset a) const {
        Bytes image = file_bytes("image.bin");
        far_image::Layout layout = far_image::read_layout(image, "image.bin");
        auto start = image.begin() + long(layout.offset(a));
        return Bytes(start, start + long(layout.assets[a].bytes));
    }
    Bytes embedded_message() const { return embedded(asset_format::kMessage); }

    // Runs the tool on its inputs, `options` first; returns its exit status,
    // stderr in `err`.
    int run(const std::vector<std::string>& options = {}) {
        put("msg.txt", message);
        put("pal.bin", palette);
        put("end.bin", screen);
        put("song.cmf", song);
        put("bands.bin", bands);
        put("drv.bin", driver);
        std::vector<std::string> args = options;
        for (const std::string& a :
             {image_path.string(), std::string("--message"), (dir / "msg.txt").string(), std::string("--palette"),
              (dir / "pal.bin").string(), std::string("--end-screen"), (dir / "end.bin").string(),
              std::string("--song"), (dir / "song.cmf").string(), std::string("--bands"), (dir / "bands.bin").string(),
              std::string("--driver"), (dir / "drv.bin").string()})
            args.push_back(a);
        const tools::ProgramRun r = tools::run_program(ASSETPACK_PATH, args);
        out = r.out;
        err = r.err;
        return r.status;
    }

    fs::path dir;
    fs::path image_path;
    Bytes message, palette, screen, song, bands, driver;
    std::string out, err;
};

// Every asset is whole at offset 0 of its own paragraph, in order, with
// nothing between them but the padding to the next paragraph; the table
// closes the image.
TEST_F(AssetPack, EachAssetAndEachBandHasItsOwnParagraph) {
    ASSERT_EQ(run(), 0) << err;
    const Bytes image = file_bytes("image.bin");
    const far_image::Layout layout = far_image::read_layout(image, "image.bin");
    EXPECT_EQ(image.size() % 16, 0u);

    const Bytes want[asset_format::kAssetCount] = {message,
                                                   palette,
                                                   screen,
                                                   song,
                                                   driver,
                                                   Bytes(asset_format::kBandBytes, 1),
                                                   Bytes(asset_format::kBandBytes, 2),
                                                   Bytes(asset_format::kBandBytes, 3),
                                                   Bytes(asset_format::kBandBytes, 4),
                                                   Bytes(asset_format::kBandBytes, 5)};
    uint32_t next = 0;
    for (unsigned a = 0; a < asset_format::kAssetCount; ++a) {
        SCOPED_TRACE(a);
        EXPECT_EQ(layout.assets[a].paragraph, next);
        // A band in its own paragraph is all inside one 64 KiB segment at
        // offset 0, and band k holds rows 96k to 96k + 95.
        EXPECT_TRUE(embedded(asset_format::Asset(a)) == want[a]);
        next = (layout.offset(asset_format::Asset(a)) + layout.assets[a].bytes + 15) / 16;
    }
    EXPECT_EQ(next * 16 + asset_format::kTableBytes, image.size());

    // Any other image is refused by what reads the table.
    Bytes spoilt = image;
    spoilt[image.size() - asset_format::kTableBytes] = 'X';
    EXPECT_THROW(far_image::read_layout(spoilt, "image.bin"), std::runtime_error);
    EXPECT_THROW(far_image::read_layout(Bytes(image.begin(), image.end() - 16), "image.bin"), std::runtime_error);
}

// The message as the program gets it: one line end after the "$" is what
// an editor adds and is dropped; the longest text DOS's print reaches fits.
TEST_F(AssetPack, MessageIsEmbeddedUpToItsDollar) {
    const std::string longest(65535, 'x');
    const struct {
        std::string file, embedded;
    } cases[] = {
        {"Hi\n\r$", "Hi\n\r$"},           {"Hi\r\n$\n", "Hi\r\n$"}, {"Hi\r\n$\r\n", "Hi\r\n$"}, {"$", "$"},
        {longest + "$\n", longest + "$"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.substr(0, 12));
        message.assign(c.file.begin(), c.file.end());
        ASSERT_EQ(run(), 0) << err;
        EXPECT_TRUE(embedded_message() == Bytes(c.embedded.begin(), c.embedded.end()));
    }
}

// A message as editors write it, made ready for DOS's print: what prints
// wrong becomes what prints right, one warning for each kind of change, and
// the summary's words for how its text was taken.
TEST_F(AssetPack, MessagesAsEditorsWriteThem) {
    const struct {
        const char* what;
        std::string file, embedded;
        std::vector<std::string> warnings;  // a part of each line, in order
        const char* taken_as = "ASCII as it is";
        std::vector<std::string> options = {};
    } cases[] = {
        {"LF alone",
         "Hi\nthere\n\nbye\n$\n",
         "Hi\r\nthere\r\n\r\nbye\r\n$",
         {"its 4 line ends were LF alone, which DOS prints as a staircase; they are CR LF now."}},
        {"one LF",
         "Hi\nthere$",
         "Hi\r\nthere$",
         {"its line end was LF alone, which DOS prints as a staircase; it is "
          "CR LF now."}},
        {"CR alone",
         "a\rb\r$",
         "a\r\nb\r\n$",
         {"its 2 line ends were CR alone, which DOS prints over the line before"}},
        {"mixed: the good ones kept",
         "a\r\nb\nc\n\rd\re\r\r\nf$",
         "a\r\nb\r\nc\n\rd\r\ne\r\r\nf$",
         {"of its 5 line ends, 1 was LF alone, which DOS prints as a staircase, and 1 was CR alone, which DOS prints "
          "over the line before; they are CR LF now."}},
        {"CR LF, LF CR and CR CR LF print right", "a\r\nb\n\rc\r\r\nd\n\n\r\r$", "a\r\nb\n\rc\r\r\nd\n\n\r\r$", {}},
        {"byte-order mark",
         "\xEF\xBB\xBFHi\r\n$\r\n",
         "Hi\r\n$",
         {"the byte-order mark at its start, which DOS would print as \u2229\u2557\u2510, is dropped."}},
        {"UTF-8 text",
         "Gr\u00fc\u00dfe \u2014 ok \u2713 \U0001F525\u200d!\r\n$",
         "Gr\x81\xE1"
         "e \xC4 ok \xFB ?!\r\n$",
         {"its text is UTF-8, which DOS prints one byte a character; it is CP437 now, the PC's character set, and 4 "
          "characters CP437 lacks or DOS would act on are the nearest it has: U+2014 (\u2014) as \u2500, U+2713 "
          "(\u2713) as \u221a, U+1F525 (\U0001F525) as ?, U+200D (\u200d) left out."},
         "UTF-8, converted to CP437"},
        {"glyphs of codes DOS acts on",
         "\u2022 \u266a \u2190 \u2192 \u25cb \uff04 \u263a$",
         "\xF9 \x0E < > o S \x01$",
         {"and 6 characters CP437 lacks or DOS would act on"},
         "UTF-8, converted to CP437"},
        {"all at once",
         "\xEF\xBB\xBF\u00e9t\u00e9\nfin\n$",
         "\x82t\x82\r\nfin\r\n$",
         {"byte-order mark", "its text is UTF-8", "its 2 line ends were LF alone"},
         "UTF-8, converted to CP437"},
        {"UTF-16 as PowerShell writes it",
         std::string("\xFF\xFEH\0i\0 \0\x13\x27\r\0\n\0$\0\r\0\n\0", 20),
         "Hi \xFB\r\n$",
         {"its text is UTF-16, which DOS prints one byte a character; it is CP437 now"},
         "UTF-16, converted to CP437"},
        {"UTF-16, big-endian, with a pair",
         std::string("\xFE\xFF\0o\xD8\x3D\xDD\x25\0\n\0$", 12),
         "o?\r\n$",
         {"U+1F525 (\U0001F525) as ?", "its line end was LF alone"},
         "UTF-16, converted to CP437"},
        {"Windows-1252, as Windows editors write it",
         "Trouv\xE9" "e \x93ok\x94 \x96 \x80" "5\x99 \x95\tx\r\n$",
         "Trouv\x82" "e \"ok\" - E5T \xF9\tx\r\n$",
         {"its text is not UTF-8, so it is read as Windows-1252 (--encoding cp437 would take it as it is); it is "
          "CP437 now, the PC's character set, and 6 characters CP437 lacks or DOS would act on are the nearest it "
          "has: U+201C (\u201c) as \", U+201D (\u201d) as \", U+2013 (\u2013) as -, U+20AC (\u20ac) as E, U+2122 "
          "(\u2122) as T, and 1 other."},
         "Windows-1252, converted to CP437"},
        {"DOS's box lines, guessed: Windows-1252 letters",
         "\xC9\xCD\xBB caf\x82\r\n$",
         "\x90I\xAF caf'\r\n$",
         {"read as Windows-1252 (--encoding cp437 would take it as it is)"},
         "Windows-1252, converted to CP437"},
        {"DOS's box lines, told", "\xC9\xCD\xBB caf\x82\r\n$", "\xC9\xCD\xBB caf\x82\r\n$", {}, "CP437 as it is",
         {"--encoding", "cp437"}},
        {"a byte Windows-1252 lacks: DOS text",
         "f\x81r \xC9\xCD\xBB\r\n$",
         "f\x81r \xC9\xCD\xBB\r\n$",
         {},
         "CP437 as it is"},
        {"Windows-1252, told", "na\xEFve\x85\n$", "na\x8Bve.\r\n$",
         {"its text is Windows-1252, as --encoding says; it is CP437 now", "its line end was LF alone"},
         "Windows-1252, converted to CP437", {"--encoding", "cp1252"}},
        {"UTF-8, told", "\u00e9t\u00e9\r\n$", "\x82t\x82\r\n$", {"its text is UTF-8"}, "UTF-8, converted to CP437",
         {"--encoding", "utf-8"}},
        {"ASCII, told", "plain\r\n$", "plain\r\n$", {}, "ASCII as it is", {"--encoding", "cp1252"}},
        {"a byte-order mark, then CP437",
         "\xEF\xBB\xBF" "f\x81r$",
         "f\x81r$",
         {"the byte-order mark at its start"},
         "CP437 as it is",
         {"--encoding", "cp437"}},
        {"UTF-8 shrinks within DOS's reach",
         std::string(40000 * 2, '\0') + "$",
         std::string(40000, '\x82') + "$",
         {"its text is UTF-8"},
         "UTF-8, converted to CP437"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        message.assign(c.file.begin(), c.file.end());
        if (std::string(c.what).starts_with("UTF-8 shrinks")) {
            for (size_t i = 0; i < 80000; i += 2) message[i] = 0xC3, message[i + 1] = 0xA9;  // é
        }
        ASSERT_EQ(run(c.options), 0) << err;
        EXPECT_TRUE(embedded_message() == Bytes(c.embedded.begin(), c.embedded.end()));
        // The summary's words, and the note that says them when the text
        // beyond ASCII is kept as it is.
        const assets::MessageEncoding encoding =
            c.options.empty() ? assets::MessageEncoding::guess : *assets::message_encoding_named(c.options[1]);
        const assets::Message m = assets::message_for_dos((dir / "msg.txt").string(), message, false, encoding);
        EXPECT_EQ(m.taken_as, c.taken_as);
        EXPECT_EQ(m.bytes, embedded_message());
        EXPECT_EQ(!m.note.empty(), m.taken_as == std::string("CP437 as it is"));
        EXPECT_EQ(out, m.note.empty() ? "" : "assetpack: " + m.note + "\n");
        std::vector<std::string> lines;
        for (size_t at = 0, end; (end = err.find('\n', at)) != std::string::npos; at = end + 1)
            lines.push_back(err.substr(at, end - at));
        ASSERT_EQ(lines.size(), c.warnings.size()) << err;
        for (size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].rfind("assetpack: warning: " + (dir / "msg.txt").string() + ": ", 0), 0u) << lines[i];
            EXPECT_NE(lines[i].find(c.warnings[i]), std::string::npos) << lines[i];
        }
        // --strict embeds the file as it is or stops, naming what it would change.
        std::vector<std::string> strict_options = c.options;
        strict_options.push_back("--strict");
        const int strict = run(strict_options);
        if (c.warnings.empty()) {
            EXPECT_EQ(strict, 0) << err;
        } else {
            EXPECT_EQ(strict, 1);
            EXPECT_EQ(err.rfind("assetpack: " + (dir / "msg.txt").string() + ": ", 0), 0u) << err;
            EXPECT_NE(err.find("without --strict"), std::string::npos) << err;
        }
    }
}

// Every character Windows-1252 has becomes one CP437 code that looks like
// it and that DOS prints, none of them "?".
TEST_F(AssetPack, EveryWindows1252CharacterHasALookAlike) {
    message.clear();
    for (int b = 0x80; b <= 0xFF; ++b)
        if (b != 0x81 && b != 0x8D && b != 0x8F && b != 0x90 && b != 0x9D) message.push_back(uint8_t(b));
    const size_t characters = message.size();
    message.push_back('$');
    ASSERT_EQ(run(), 0) << err;
    const Bytes m = embedded_message();
    ASSERT_EQ(m.size(), characters + 1);
    for (size_t i = 0; i < characters; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NE(m[i], '?');
        for (int acts : {0x07, 0x08, 0x09, 0x0A, 0x0D, 0x1A, 0x1B, int('$')}) EXPECT_NE(m[i], acts);
    }
}

// The message as the build has it by default keeps its bytes: its line
// ends are LF CR.
TEST_F(AssetPack, DefaultMessageIsKeptByteForByte) {
    std::ifstream in(DEFAULT_MESSAGE, std::ios::binary);
    message.assign(std::istreambuf_iterator<char>(in), {});
    ASSERT_GT(message.size(), 100u);
    for (const std::vector<std::string>& options : {std::vector<std::string>{}, {"--strict"}}) {
        ASSERT_EQ(run(options), 0) << err;
        EXPECT_EQ(err, "");
        Bytes expected(message.begin(), std::find(message.begin(), message.end(), '$') + 1);
        EXPECT_TRUE(embedded_message() == expected);
    }
}

// An image that cannot be written, or would write over an input, is
// refused with its name, and the input stays as it was.
TEST_F(AssetPack, OutputThatCannotBeWrittenIsNamed) {
    image_path = dir / "missing" / "image.bin";
    EXPECT_EQ(run(), 1);
    EXPECT_NE(err.find(image_path.string() + ": cannot create a file in its directory (No such file or directory)."),
              std::string::npos)
        << err;

    image_path = dir / "msg.txt";  // an input
    EXPECT_EQ(run(), 1);
    EXPECT_NE(err.find("msg.txt: this is also the input"), std::string::npos) << err;
    EXPECT_TRUE(file_bytes("msg.txt") == message);
}

// Files named like options: an option's value is taken whatever it starts
// with, and after "--" the outputs may start with "-" too.  Before "--" a
// name that looks like an option is refused as one, and nothing is written.
TEST_F(AssetPack, NamesThatLookLikeOptions) {
    put("-m.txt", message);
    put("--pal", palette);
    put("-e.bin", screen);
    put("-s.cmf", song);
    put("-b.bin", bands);
    put("-d.bin", driver);
    auto run_with = [&](std::vector<std::string> outputs) {
        std::vector<std::string> args{"--message", "-m.txt", "--palette", "--pal",  "--end-screen", "-e.bin",
                                      "--song",    "-s.cmf", "--bands",   "-b.bin", "--driver",     "-d.bin"};
        args.insert(args.end(), outputs.begin(), outputs.end());
        return tools::run_program(ASSETPACK_PATH, args, dir.string());
    };
    tools::ProgramRun r = run_with({"--", "-image.bin"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NO_THROW(far_image::read_layout(file_bytes("-image.bin"), "-image.bin"));

    const struct {
        std::vector<std::string> outputs;
        const char* says;
    } refused[] = {
        {{"-image.bin"}, "assetpack: there is no option -image.bin (a file of that name goes after --)."},
        {{"--message", "-m.txt", "image.bin"}, "assetpack: the option --message is given twice."},
        {{"image.bin", "--song"}, "assetpack: the option --song needs a value after it."},
        {{"--strict", "image.bin", "--strict"}, "assetpack: the option --strict is given twice."},
        {{"--encoding", "latin1", "image.bin"}, "assetpack: --encoding takes auto, cp437, cp1252 or utf-8, not \"latin1\"."},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.says);
        fs::remove(dir / "image.bin");
        r = run_with(c.outputs);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err.rfind(c.says, 0), 0u) << r.err;
        EXPECT_FALSE(fs::exists(dir / "image.bin"));
    }
}

struct BadInput {
    const char* what;
    void (*spoil)(AssetPack&);
    const char* file;
    const char* says;
    std::vector<std::string> options = {};
};

class AssetPackRefuses : public AssetPack, public ::testing::WithParamInterface<BadInput> {};

TEST_P(AssetPackRefuses, NamesTheFileAndWritesNothing) {
    GetParam().spoil(*this);
    EXPECT_NE(run(GetParam().options), 0);
    EXPECT_NE(err.find(GetParam().file), std::string::npos) << err;
    EXPECT_NE(err.find(GetParam().says), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(dir / "image.bin"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AssetPackRefuses,
    ::testing::Values(
        BadInput{"message without $", [](AssetPack& t) { t.message.pop_back(); }, "msg.txt", "must end with"},
        BadInput{"$ inside the message", [](AssetPack& t) { t.message[1] = '$'; }, "msg.txt", "byte 1"},
        BadInput{"two line ends after the $",
                 [](AssetPack& t) {
                     t.message.insert(t.message.end(), {'\n', '\n'});
                 },
                 "msg.txt", "byte 4 is a \"$\", which would end the message early"},
        BadInput{"text beyond DOS's reach",
                 [](AssetPack& t) {
                     t.message.assign(65536, 'x');
                     t.message.push_back('$');
                 },
                 "msg.txt", "the message has 65536 bytes before its \"$\"; DOS's print reaches at most 65535"},
        BadInput{"line ends made CR LF beyond DOS's reach",
                 [](AssetPack& t) {
                     t.message.assign(65534, 'x');
                     t.message.insert(t.message.end(), {'\n', '$'});
                 },
                 "msg.txt", "the message has 65536 bytes before its \"$\""},
        BadInput{"not UTF-8, told it is",
                 [](AssetPack& t) { t.message = {'o', 'k', '\n', 'c', 'a', 'f', 0xE9, '$'}; },
                 "msg.txt",
                 "byte 6 (line 2) is E9h, which is not UTF-8, and --encoding utf-8 says the text is UTF-8.",
                 {"--encoding", "utf-8"}},
        BadInput{"not UTF-8 after a byte-order mark, told it is",
                 [](AssetPack& t) { t.message = {0xEF, 0xBB, 0xBF, 'o', 0xC3, 'k', '$'}; }, "msg.txt",
                 "byte 4 (line 1) is C3h, which is not UTF-8", {"--encoding", "utf-8"}},
        BadInput{"a byte Windows-1252 lacks, told it is",
                 [](AssetPack& t) { t.message = {'a', 0x9D, 'b', '$'}; }, "msg.txt",
                 "byte 1 (line 1) is 9Dh, which Windows-1252 has no character for", {"--encoding", "cp1252"}},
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
