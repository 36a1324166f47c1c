// The whole show, start to exit, on every card: what the user sees and what
// the program leaves behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <string>

#include "assets/far_image.h"
#include "loader/loader_state.h"
#include "tests/embedded_assets.h"
#include "tests/loader_pc.h"

namespace {

std::array<uint8_t, 1024> vectors(sim::Machine& m) {
    std::array<uint8_t, 1024> v;
    for (uint32_t i = 0; i < v.size(); ++i) v[i] = m.memory.read8(i);
    return v;
}

// A PC before the program is loaded, so what the program changes shows.
struct Show {
    explicit Show(const char* card) : pc(sim::PcConfig{*sim::personality(card), {}}) {}

    int run() {
        vectors_before = vectors(pc.machine);
        blocks_before = pc.machine.dos.blocks().size();
        platform::host::Session session(pc.machine, loader_image());
        return session.run(&loader_main);
    }

    sim::Machine& m() { return pc.machine; }
    sim::Pc pc;
    std::array<uint8_t, 1024> vectors_before{};
    size_t blocks_before = 0;
};

TEST(NoSvga, PrintsTheMessageAndChangesNothing) {
    Show show("none");
    show.run();
    // The message as the build embedded it (the message check may have
    // converted the user's file); its "$" ends the print and is not printed.
    const auto embedded = built_in_asset(asset_format::kMessage);
    std::string want(embedded.begin(), embedded.end());
    ASSERT_NE(want.find('$'), std::string::npos);
    want.erase(want.find('$'));
    EXPECT_EQ(show.m().dos.standard_output(), want);
    EXPECT_EQ(show.pc.video.mode(), 0x03);
    for (auto& call : show.pc.video.int10_log()) EXPECT_EQ(call.ax, 0x4F00);
    EXPECT_TRUE(vectors(show.m()) == show.vectors_before);
    // Start-up's shrink, the print, the exit: no block was asked for.
    EXPECT_EQ(show.m().dos.calls(), (std::vector<uint8_t>{0x4A, 0x09, 0x4C}));
}

class FullShow : public ::testing::TestWithParam<const char*> {};

TEST_P(FullShow, RunsToTheEndAsIfOnlyEscHadBeenPressed) {
    Show show(GetParam());
    auto& t = show.pc.typist;
    sim::Nanoseconds s = sim::kSecond;
    // Keys during the wipe, the wait and the fade; only Esc counts.
    t.press(s / 10, "a");
    t.press(s / 5, "ctrl+alt+del");
    t.press(s, "enter");
    t.press(s + s / 5, "ctrl+c");
    t.press(s + s / 2, "ctrl+break");
    t.press(2 * s, "esc");
    t.press(2 * s + s / 2, "pause");
    t.press(2 * s + s, "esc");  // during the fade: it lands too
    EXPECT_EQ(show.run(), 0);

    auto& bios = show.pc.keyboard_bios;
    EXPECT_EQ(bios.buffered(), (std::vector<uint16_t>{0x011B, 0x011B}));
    EXPECT_EQ(bios.reboot_count(), 0u);
    EXPECT_EQ(bios.break_count(), 0u);
    EXPECT_EQ(bios.pause_count(), 0u);
    EXPECT_TRUE(vectors(show.m()) == show.vectors_before);
    EXPECT_EQ(show.m().dos.standard_output(), "");

    // Rows 0 and 1 blank, the end screen's rows 0-22 beneath, cursor home.
    auto image = embedded_asset(asset_format::kEndScreen);
    ASSERT_EQ(image.size(), 4000u);
    for (uint32_t i = 0; i < 4000; ++i) {
        uint8_t want = i < 320 ? (i % 2 ? 0x07 : 0x20) : image[i - 320];
        ASSERT_EQ(show.m().memory.read8(0xB8000 + i), want) << "byte " << i;
    }
    EXPECT_EQ(show.m().memory.read16(0x450), 0);
    EXPECT_EQ(show.pc.video.mode(), 0x03);
}

INSTANTIATE_TEST_SUITE_P(Cards, FullShow, ::testing::Values("paradise", "vesa", "trident", "et3000", "et4000"));

// A key already waiting when the picture is done ends the wait at its
// first test: the fade follows the last pixel at once.
TEST(FullShow, KeyTypedBeforeTheFilterEndsTheWaitAtOnce) {
    Show show("et4000");
    show.pc.typist.press(sim::kMillisecond / 10, "x");
    sim::Nanoseconds last_pixel = 0, fade_start = 0;
    show.m().memory.set_write_watch([&](uint32_t linear, uint8_t) {
        if (linear >= 0xA0000 && linear < 0xB0000) last_pixel = show.m().clock.now();
    });
    show.m().ports.set_watch([&](const sim::PortAccess& a) {
        if (a.port == 0x3C7 && fade_start == 0) fade_start = a.time;
    });
    EXPECT_EQ(show.run(), 0);
    ASSERT_GT(last_pixel, 0u);
    ASSERT_GT(fade_start, last_pixel);
    // The fade's first retrace wait is at most one frame.
    EXPECT_LT(fade_start - last_pixel, 20 * sim::kMillisecond);
    EXPECT_EQ(show.pc.keyboard_bios.buffered(), std::vector<uint16_t>{0x2D78});
}

}  // namespace

namespace {

// A divide error in the middle of the show ends it through the normal exit
// path, which gives back the keyboard filter's vector as well as INT 0.
TEST(FullShow, DivideErrorMidShowGivesEveryVectorBack) {
    Show show("vesa");
    show.m().clock.schedule(sim::kSecond, [&] {
        platform::Regs regs{};
        show.m().cpu.interrupt(0x00, regs);
    });
    EXPECT_EQ(show.run(), 0xFF);
    EXPECT_TRUE(vectors(show.m()) == show.vectors_before);
}

// The same code with assets of other sizes, as a user's make them: a longer
// message and song move everything after them, and the show still finds
// each asset where the image's table says it is.
TEST(OtherAssets, TheSameCodeFindsAssetsThatMoved) {
    using namespace asset_format;
    std::array<far_image::Bytes, kAssetCount> parts;
    for (unsigned a = 0; a < kAssetCount; ++a) {
        auto bytes = built_in_asset(Asset(a));
        parts[a].assign(bytes.begin(), bytes.end());
    }
    const std::string message = "Another message, one line.\r\n" + std::string(3001, '-') + "\r\n";
    parts[kMessage].assign(message.begin(), message.end());
    parts[kMessage].push_back('$');
    parts[kSong].resize(parts[kSong].size() + 777, 0);  // past its end-of-track: never read
    const far_image::Bytes far = far_image::lay_out(parts);
    const far_image::Layout layout = far_image::read_layout(far, "the test's far part");
    ASSERT_NE(layout.assets[kPalette].paragraph,
              far_image::read_layout(loader_far_image, size_t(loader_far_image_end - loader_far_image), "built in")
                  .assets[kPalette]
                  .paragraph);

    {
        sim::Pc pc(sim::PcConfig{*sim::personality("none"), {}});
        platform::host::Session session(pc.machine, loader_image(far.data(), uint32_t(far.size()), "far"));
        session.run(&loader_main);
        EXPECT_EQ(pc.machine.dos.standard_output(), message);
    }

    sim::Pc pc(sim::PcConfig{*sim::personality("vesa"), card_at(0x220)});
    platform::host::Session session(pc.machine, loader_image(far.data(), uint32_t(far.size()), "far"));
    const uint32_t image_start = (session.psp + 0x10u) * 16;
    EXPECT_EQ(linear_address(loader_state.song), image_start + layout.offset(kSong));
    std::vector<uint8_t> screen;
    sim::DacTable dac{};
    pc.machine.clock.schedule(2 * sim::kSecond, [&] {
        screen.assign(pc.video.display_memory().begin(), pc.video.display_memory().begin() + kPictureBytes);
        dac = pc.video.dac();
    });
    pc.typist.press(2 * sim::kSecond + sim::kSecond / 10, "esc");
    sim::FmAudio* audio = pc.listen();
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ(session.run(&loader_main), 0);

    ASSERT_EQ(screen.size(), kPictureBytes);
    const far_image::Bytes picture = far_image::picture_pixels(far, layout);
    ASSERT_EQ(picture.size(), kPictureBytes);
    size_t wrong = 0;
    for (uint32_t i = 0; i < kPictureBytes; ++i) wrong += screen[i] != picture[i];
    EXPECT_EQ(wrong, 0u);
    const uint8_t* palette = far.data() + layout.offset(kPalette);
    for (unsigned i = 0; i < kPaletteEntries; ++i)
        ASSERT_TRUE((dac[i] == sim::DacEntry{palette[3 * i], palette[3 * i + 1], palette[3 * i + 2]})) << i;
    const uint8_t* end = far.data() + layout.offset(kEndScreen);
    for (uint32_t i = 320; i < kEndScreenBytes; ++i)
        ASSERT_EQ(pc.machine.memory.read8(0xB8000 + i), end[i - 320]) << "byte " << i;
    // The song, moved too, played from its new place.
    const auto& sound = audio->samples();
    EXPECT_TRUE(std::any_of(sound.begin(), sound.end(), [](int16_t v) { return v != 0; }));
}

}  // namespace
