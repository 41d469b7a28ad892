// The FM driver's OPL register write on the real port layer: the exact port
// traffic, the chip write it queues and the registers it leaves.
#include <gtest/gtest.h>

#include "tests/translated/fm/fm_fixture.h"

namespace {

using namespace fmt;

struct PortAccess {
    int direction;  // 1 OUT, 0 IN
    uint16_t port;
    uint8_t value;
};

std::vector<PortAccess> g_access;
void record_port(int direction, uint16_t port, uint8_t value) { g_access.push_back({direction, port, value}); }

// Runs the write of `prog` with the port word `port` and returns the context.
CpuContext run_write(const Figures &f, uint16_t port, uint16_t reg, uint16_t value, CpuContext *before = nullptr) {
    CpuContext c;
    start(&c, f);
    mem_wr16(ds(), f.port, port);
    g_access.clear();
    g_io.trace = record_port;
    c.BX = 0x1B1B;
    c.CX = 0x1C1C;
    c.CF = 1;
    gh_push_args(&c, {reg, value});
    if (before) *before = c;
    const uint32_t writes = g_mem_writes;
    gh_far_call(&c, f.opl.seg, f.opl.off);
    // The far call's return address is 4 counted writes, the saved BP 2.
    EXPECT_EQ(g_mem_writes - writes, 4u + 2u);
    g_io.trace = nullptr;
    return c;
}

// The traffic of one write: index, 6 status reads, value, 35 status reads.
void expect_traffic(uint16_t index_port, uint8_t reg, uint8_t value) {
    ASSERT_EQ(g_access.size(), 43u);
    EXPECT_EQ(g_access[0].direction, 1);
    EXPECT_EQ(g_access[0].port, index_port);
    EXPECT_EQ(g_access[0].value, reg);
    for (int i = 1; i <= 6; ++i) EXPECT_TRUE(g_access[i].direction == 0 && g_access[i].port == index_port) << i;
    EXPECT_EQ(g_access[7].direction, 1);
    EXPECT_EQ(g_access[7].port, (uint16_t)(index_port + 1));
    EXPECT_EQ(g_access[7].value, value);
    for (int i = 8; i < 43; ++i) EXPECT_TRUE(g_access[i].direction == 0 && g_access[i].port == index_port) << i;
}

TEST(FmOplWrite, OneRegisterWriteReachesTheChip) {
    CpuContext before;
    const CpuContext c = run_write(fig("epil"), kPort, 0x00BD, 0x00C0, &before);
    expect_traffic(kPort, 0xBD, 0xC0);
    EXPECT_EQ(chip_writes(), (std::vector<Write>{{0xBD, 0xC0}}));
    EXPECT_EQ(c.DX, kPort);
    ASSERT_FALSE(g_access.empty());
    EXPECT_EQ(lo8(c.AX), g_access.back().value);
    EXPECT_EQ(c.SP, gh_sp_after_args());
    EXPECT_EQ(gh_regs_changed(c, before, "AX DX SP CS"), "");
    EXPECT_EQ(c.CF, 1);  // DEC DX leaves the carry
    EXPECT_EQ(c.ZF, 0);
}

TEST(FmOplWrite, HighBytesNeverReachAPort) {
    const CpuContext c = run_write(fig("st1"), kPort, 0x12BD, 0x34C0);
    expect_traffic(kPort, 0xBD, 0xC0);
    EXPECT_EQ(chip_writes(), (std::vector<Write>{{0xBD, 0xC0}}));
    EXPECT_EQ(c.AX >> 8, 0x34);
}

// Before the driver start the port word is 0: ports 0 and 1, no chip write.
TEST(FmOplWrite, PortWordZeroReachesNoChip) {
    run_write(fig("pro1"), 0, 0x00B0, 0x0031);
    expect_traffic(0, 0xB0, 0x31);
    EXPECT_TRUE(chip_writes().empty());
    EXPECT_EQ(g_opl_writes, 0u);
}

TEST(FmOplWrite, DataPortWrapsAtTheTopOfThePortSpace) {
    const CpuContext c = run_write(fig("vis5"), 0xFFFF, 0x0020, 0x0001);
    expect_traffic(0xFFFF, 0x20, 0x01);
    ASSERT_GE(g_access.size(), 8u);
    EXPECT_EQ(g_access[7].port, 0x0000);
    EXPECT_EQ(c.DX, 0xFFFF);
}

}  // namespace
