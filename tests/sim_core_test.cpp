// The simulated PC's own plumbing: DOS memory, exit, interrupt delivery.
#include <gtest/gtest.h>

#include "host_session.h"
#include "platform.h"
#include "vectors.h"

using platform::Regs;

namespace {

TEST(SimDos, ProgramBlockShrinksSoAnAllocationCanSucceed) {
    sim::Machine m;
    platform::host::Session s(m);
    Regs r{};
    r.ax = 0x4800;
    r.bx = 332;
    platform::interrupt<0x21>(r);
    EXPECT_FALSE(r.carry());
    EXPECT_GT(r.ax, s.psp);
    // More than is left is refused, with the largest block in BX.
    Regs big{};
    big.ax = 0x4800;
    big.bx = 0xFFFF;
    platform::interrupt<0x21>(big);
    EXPECT_TRUE(big.carry());
    EXPECT_EQ(big.ax, 8);
    EXPECT_EQ(big.bx, m.dos.largest_free());
}

TEST(SimDos, PrintStopsAtDollarAndExitCarriesStatus) {
    sim::Machine m;
    platform::host::Session s(m);
    static const char text[] = "A\n\rB$C";
    auto status = s.call([] {
        Regs r{};
        FarPtr p = platform::data_address(text, sizeof text);
        r.ax = 0x0900;
        r.ds = p.segment;
        r.dx = p.offset;
        platform::interrupt<0x21>(r);
        platform::exit_process(r.al());
    });
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, '$');
    EXPECT_EQ(m.dos.standard_output(), "A\n\rB");
}

TEST(SimStartup, DivideVectorIsTakenAndGivenBackAtExit) {
    sim::Machine m;
    FarPtr before = m.vector(0);
    platform::host::Session s(m);
    EXPECT_FALSE(m.vector(0) == before);
    EXPECT_EQ(s.run([]() -> uint16_t { return 0; }), 0);
    EXPECT_TRUE(m.vector(0) == before);
}

TEST(SimCpu, HardwareInterruptWaitsForTheInterruptFlag) {
    sim::Machine m;
    platform::host::Session s(m);
    int taken = 0;
    m.add_bios_routine(0x09, "test keyboard", [&](Regs&) { ++taken; });
    platform::irq_disable();
    m.pic.raise(1);
    platform::port_in8(0x60);
    EXPECT_EQ(taken, 0);
    platform::irq_enable();
    platform::port_in8(0x60);
    EXPECT_EQ(taken, 1);
}

}  // namespace
