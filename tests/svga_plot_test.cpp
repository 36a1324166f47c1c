// Banked plotting: the mode set, put_pixel's edge cases, each chip's bank
// registers, and the whole column walk landing every pixel exactly once.
#include <gtest/gtest.h>

#include <string>

#include "assets/assets.h"
#include "loader/loader_state.h"
#include "tests/embedded_assets.h"
#include "tests/loader_pc.h"
#include "video/svga.h"

namespace {

using sim::PortAccess;

// A card detected and in 640x480x256.
struct InMode {
    explicit InMode(const char* card) : pc(card) {
        detect_svga();
        set_svga_mode();
    }
    sim::Machine& m() { return pc.machine(); }
    LoaderPc pc;
};

const char* const kCards[] = {"paradise", "vesa", "trident", "et3000", "et4000"};

// How many bank switches reached the hardware on this card, by its register.
size_t bank_writes(InMode& t, const std::string& card) {
    if (card == "vesa") {
        size_t n = 0;
        for (auto& c : t.pc.video().int10_log()) n += c.ax == 0x4F05;
        return n;
    }
    size_t n = 0;
    for (auto& a : t.m().ports.log()) {
        if (card == "paradise") n += a.kind == PortAccess::Out16 && a.port == 0x3CE && (a.value & 0xFF) == 0x09;
        if (card == "trident") n += a.kind == PortAccess::Out16 && a.port == 0x3C4 && (a.value & 0xFF) == 0x0E;
        if (card == "et3000" || card == "et4000") n += a.kind == PortAccess::Out8 && a.port == 0x3CD;
    }
    return n;
}

TEST(SetSvgaMode, EachChipGetsItsOwnModeCall) {
    struct Expect {
        const char* card;
        uint16_t ax, bx;
    } table[] = {{"vesa", 0x4F02, 0x0101},
                 {"trident", 0x005D, 0},
                 {"paradise", 0x005F, 0},
                 {"et3000", 0x002E, 0},
                 {"et4000", 0x002E, 0}};
    for (auto& e : table) {
        InMode t(e.card);
        auto& calls = t.pc.video().int10_log();
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back().ax, e.ax) << e.card;
        EXPECT_EQ(calls.back().bx, e.bx) << e.card;
        EXPECT_EQ(svga_state.current_bank, 0xFFFF);
        EXPECT_EQ(svga_state.screen_width, 640);
        EXPECT_EQ(svga_state.screen_height, 480);
    }
}

TEST(PutPixel, EdgeCasesLandWhereTheyShould) {
    struct Pixel {
        int16_t x, y;
        bool written;
        uint32_t offset;  // in display memory
    } table[] = {
        {-1, 0, false, 0},         {640, 0, false, 0},        {0, -1, false, 0},         {0, 480, false, 0},
        {639, 479, true, 0x4AFFF}, {255, 102, true, 0x0FFFF}, {256, 102, true, 0x10000}, {0, 0, true, 0},
    };
    for (auto& p : table) {
        InMode t("et4000");
        t.m().ports.set_recording(true);
        put_pixel(p.x, p.y, 0xFF80);  // index 80h widened with its sign
        size_t switches = bank_writes(t, "et4000");
        if (p.written) {
            EXPECT_EQ(t.pc.video().display_memory()[p.offset], 0x80) << p.x << "," << p.y;
            EXPECT_EQ(svga_state.current_bank, p.offset >> 16);
            // The first pixel after the mode set selects its bank, bank 0 too.
            EXPECT_EQ(switches, 1u);
        } else {
            EXPECT_EQ(switches, 0u) << p.x << "," << p.y;
            EXPECT_EQ(svga_state.current_bank, 0xFFFF);
        }
    }
}

TEST(PutPixel, SameBankTwiceSelectsOnce) {
    InMode t("paradise");
    t.m().ports.set_recording(true);
    put_pixel(10, 10, 1);
    put_pixel(11, 10, 2);
    EXPECT_EQ(bank_writes(t, "paradise"), 1u);
}

TEST(PutPixel, NothingBeforeTheModeIsSet) {
    LoaderPc pc("vesa");
    detect_svga();
    uint32_t writes = 0;
    pc.machine().memory.set_write_watch([&](uint32_t, uint8_t) { ++writes; });
    pc.machine().ports.set_recording(true);
    put_pixel(0, 0, 5);
    put_pixel(100, 100, 5);
    EXPECT_EQ(writes, 0u);
    EXPECT_TRUE(pc.machine().ports.log().empty());
}

// Register values for banks 0-4 as each chip's routine writes them.
TEST(BankRoutines, WriteTheTabledValues) {
    struct Row {
        const char* card;
        uint16_t port;
        int index;  // -1: a single register
        uint8_t values[5];
    } table[] = {
        {"et3000", 0x3CD, -1, {0x40, 0x49, 0x52, 0x5B, 0x64}},
        {"et4000", 0x3CD, -1, {0x00, 0x11, 0x22, 0x33, 0x44}},
        {"trident", 0x3C4, 0x0E, {0x02, 0x03, 0x00, 0x01, 0x06}},
        {"paradise", 0x3CE, 0x09, {0x00, 0x10, 0x20, 0x30, 0x40}},
    };
    for (auto& row : table) {
        InMode t(row.card);
        for (uint16_t bank = 0; bank < 5; ++bank) {
            t.m().ports.clear_log();
            t.m().ports.set_recording(true);
            select_bank(bank);
            t.m().ports.set_recording(false);
            const PortAccess* last = nullptr;
            for (auto& a : t.m().ports.log())
                if (a.port == row.port && a.kind != PortAccess::In8 && (row.index < 0 || (a.value & 0xFF) == row.index))
                    last = &a;
            ASSERT_NE(last, nullptr) << row.card;
            uint8_t value = row.index < 0 ? uint8_t(last->value) : uint8_t(last->value >> 8);
            EXPECT_EQ(value, row.values[bank]) << row.card << " bank " << bank;
            EXPECT_EQ(svga_state.current_bank, bank);
            EXPECT_TRUE(t.m().cpu.interrupt_flag());
        }
    }
}

TEST(BankRoutines, VesaPassesTheBankUnscaled) {
    InMode t("vesa");
    select_bank(3);
    auto& last = t.pc.video().int10_log().back();
    EXPECT_EQ(last.ax, 0x4F05);
    EXPECT_EQ(last.bx, 0x0000);
    EXPECT_EQ(last.dx, 3);
}

TEST(BankRoutines, TridentSetsGr6Bit2AndReadsSr0bFirst) {
    InMode t("trident");
    t.m().ports.set_recording(true);
    select_bank(1);
    auto& log = t.m().ports.log();
    ASSERT_GE(log.size(), 5u);
    // GR6 read and written back with bit 2, SR0B read, then SR0E.
    EXPECT_TRUE((log[0] == PortAccess{0, PortAccess::Out8, 0x3CE, 0x06}));
    EXPECT_EQ(log[2].port, 0x3CE);
    EXPECT_EQ(log[2].value & 0xFF, 0x06);
    EXPECT_TRUE(log[2].value & 0x0400);
    EXPECT_TRUE((log[3] == PortAccess{0, PortAccess::Out8, 0x3C4, 0x0B}));
    EXPECT_EQ(log[4].port, 0x3C5);
    EXPECT_EQ(log.back().value, 0x030E);
}

TEST(BankRoutines, NoneTouchesNoRegisterButRecordsTheBank) {
    LoaderPc pc("none");
    detect_svga();
    pc.machine().ports.set_recording(true);
    select_bank(4);
    EXPECT_TRUE(pc.machine().ports.log().empty());
    EXPECT_TRUE(pc.video().int10_log().empty() || pc.video().int10_log().back().ax == 0x4F00);
    EXPECT_EQ(svga_state.current_bank, 4);
    EXPECT_TRUE(pc.machine().cpu.interrupt_flag());
}

// From the recording of the bank to the routine's last register write no
// interrupt can come in; afterwards they are on again.  (The VESA switch is
// a BIOS call, which runs with interrupts off in any case.)
TEST(BankRoutines, InterruptsOffForTheWholeSwitch) {
    for (const char* card : {"paradise", "trident", "et3000", "et4000"}) {
        InMode t(card);
        size_t writes = 0, with_interrupts = 0;
        t.m().ports.set_watch([&](const PortAccess& a) {
            if (a.kind == PortAccess::In8) return;
            ++writes;
            with_interrupts += t.m().cpu.interrupt_flag();
        });
        put_pixel(300, 300, 7);
        t.m().ports.set_watch(nullptr);
        EXPECT_GT(writes, 0u) << card;
        EXPECT_EQ(with_interrupts, 0u) << card;
        EXPECT_TRUE(t.m().cpu.interrupt_flag()) << card;
    }
}

class Walk : public ::testing::TestWithParam<const char*> {};

// Every pixel of the picture written exactly once, to y * 640 + x, with the
// picture's byte, and five bank switches a column.
TEST_P(Walk, WholePictureExactlyOnceWith3200Switches) {
    InMode t(GetParam());
    std::vector<uint8_t> count(640 * 480, 0);
    sim::VideoCard& card = t.pc.video();
    t.m().memory.set_write_watch([&](uint32_t linear, uint8_t) {
        if (linear >= 0xA0000 && linear < 0xB0000) {
            uint32_t offset = card.write_bank_base() + (linear - 0xA0000);
            ASSERT_LT(offset, count.size());
            ++count[offset];
        }
    });
    t.m().ports.set_recording(true);
    draw_picture();
    t.m().ports.set_recording(false);
    t.m().memory.set_write_watch(nullptr);

    const std::vector<uint8_t> picture = embedded_picture();
    ASSERT_EQ(picture.size(), 307200u);
    auto& vram = card.display_memory();
    size_t wrong = 0, not_once = 0;
    for (uint32_t i = 0; i < 307200; ++i) {
        wrong += vram[i] != picture[i];
        not_once += count[i] != 1;
    }
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(not_once, 0u);
    EXPECT_EQ(bank_writes(t, GetParam()), 3200u);
}

INSTANTIATE_TEST_SUITE_P(Cards, Walk, ::testing::ValuesIn(kCards));

// The walk on screens of other sizes, the bottom row's edge among them (a
// screen of 479 rows cannot take the copy of the column without bounds
// tests): what lies off the screen is dropped, the rest lands in column
// order, top to bottom, with the picture's bytes, and the bank switches
// are the bank changes of that order.
TEST(Walk, OtherScreenSizesInColumnOrder) {
    const std::vector<uint8_t> picture = embedded_picture();
    ASSERT_EQ(picture.size(), 307200u);
    struct Size {
        int16_t width, height;
    } table[] = {{640, 480}, {640, 479}, {640, 300}, {100, 480}, {640, 0}, {640, -1}};
    struct Write {
        uint32_t offset;
        uint8_t value;
    };
    for (auto& size : table) {
        SCOPED_TRACE(testing::Message() << size.width << " x " << size.height);
        std::vector<Write> want;
        size_t switches = 0;
        uint32_t bank = 0xFFFF;
        for (int x = 0; x < size.width; ++x) {
            for (int y = 0; y < 480 && y < size.height; ++y) {
                uint32_t offset = uint32_t(y * size.width + x);
                want.push_back({offset, picture[y * 640 + x]});
                switches += (offset >> 16) != bank;
                bank = offset >> 16;
            }
        }

        InMode t("et3000");
        svga_state.screen_width = size.width;
        svga_state.screen_height = size.height;
        std::vector<Write> got;
        sim::VideoCard& card = t.pc.video();
        t.m().memory.set_write_watch([&](uint32_t linear, uint8_t value) {
            if (linear >= 0xA0000 && linear < 0xB0000)
                got.push_back({card.write_bank_base() + (linear - 0xA0000), value});
        });
        t.m().ports.set_recording(true);
        draw_picture();
        t.m().ports.set_recording(false);
        t.m().memory.set_write_watch(nullptr);

        ASSERT_EQ(got.size(), want.size());
        size_t first_wrong = 0;
        while (first_wrong < got.size() && got[first_wrong].offset == want[first_wrong].offset &&
               got[first_wrong].value == want[first_wrong].value)
            ++first_wrong;
        EXPECT_EQ(first_wrong, got.size()) << "write " << first_wrong << " is not the one column order gives";
        EXPECT_EQ(bank_writes(t, "et3000"), switches);
    }
}

// The bound is read afresh before each column: a change made while a column
// is drawn takes effect at the next one, and the column under way is drawn
// whole.
TEST(Walk, ReadsTheColumnBoundBeforeEachColumn) {
    struct Case {
        const char* what;
        int16_t width;
        uint32_t at_write;  // the change comes with this write to the screen
        int16_t new_width;
        uint32_t columns;  // drawn in all
    } table[] = {
        {"narrowed as column 1 starts", 640, 480, 3, 3},
        {"narrowed below the column under way", 640, 2 * 480 + 100, 1, 3},
        {"widened during column 0", 2, 300, 5, 5},
        {"narrowed in the last column", 4, 3 * 480 + 479, 2, 4},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.what);
        InMode t("vesa");
        svga_state.screen_width = c.width;
        uint32_t writes = 0;
        t.m().memory.set_write_watch([&](uint32_t linear, uint8_t) {
            if (linear < 0xA0000 || linear >= 0xB0000) return;
            if (writes++ == c.at_write) svga_state.screen_width = c.new_width;
        });
        draw_picture();
        t.m().memory.set_write_watch(nullptr);
        EXPECT_EQ(writes, c.columns * 480u);
    }
}

}  // namespace
