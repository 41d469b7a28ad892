#include <gtest/gtest.h>

#include "runtime/memory.h"
#include "tests/support/vga_double.h"

namespace {

struct MemCase {
    uint16_t seg, off;
    bool vga;          // routed to the VGA window
    bool dropped;      // write dropped (ROM area)
    uint16_t vga_off;  // offset in the window when routed there
};

const MemCase kCases[] = {
    {0xA000, 0x0000, true, false, 0x0000},  {0xA000, 0xFFFF, true, false, 0xFFFF},
    {0x9FFF, 0x000F, false, false, 0},      {0xB000, 0x0000, false, false, 0},
    {0xC000, 0x0000, false, true, 0},       {0xF000, 0xFFFF, false, true, 0},
    {0xFFFF, 0x0010, false, false, 0},      {0xFFFF, 0xFFFF, false, false, 0},
    {0x1000, 0x1234, false, false, 0},
};

TEST(MemoryRule, RoutesEveryAddressClass) {
    for (const MemCase &mc : kCases) {
        mem_reset();
        uint32_t lin = mem_linear(mc.seg, mc.off);
        uint32_t before = g_mem_writes;
        mem_wr8(mc.seg, mc.off, 0x5A);
        EXPECT_EQ(g_mem_writes, before + 1) << std::hex << lin;
        if (mc.vga) {
            EXPECT_EQ(g_vga_double[mc.vga_off], 0x5A) << std::hex << lin;
            EXPECT_EQ(mem_rd8(mc.seg, mc.off), 0x5A);
        } else if (mc.dropped) {
            EXPECT_EQ(ram[lin], 0) << std::hex << lin;
            EXPECT_EQ(mem_rd8(mc.seg, mc.off), 0);
        } else {
            EXPECT_EQ(ram[lin], 0x5A) << std::hex << lin;
            EXPECT_EQ(mem_rd8(mc.seg, mc.off), 0x5A);
        }
    }
}

TEST(MemoryRule, WordWrapsInsideSegment) {
    mem_reset();
    mem_wr16(0x2000, 0xFFFF, 0xBEEF);
    EXPECT_EQ(ram[0x2FFFF], 0xEF);
    EXPECT_EQ(ram[0x20000], 0xBE);
    EXPECT_EQ(mem_rd16(0x2000, 0xFFFF), 0xBEEF);
}

TEST(MemoryRule, WordStraddlesIntoVgaWindow) {
    mem_reset();
    g_vga_double[0] = 0;
    mem_wr16(0x9FFF, 0x000F, 0x1234);
    EXPECT_EQ(ram[0x9FFFF], 0x34);
    EXPECT_EQ(g_vga_double[0], 0x12);
    EXPECT_EQ(ram[0xA0000], 0);
    EXPECT_EQ(mem_rd16(0x9FFF, 0x000F), 0x1234);
}

TEST(MemoryRule, ResetSetsCrtcPortWord) {
    ram[5] = 1;
    mem_reset();
    EXPECT_EQ(ram[5], 0);
    EXPECT_EQ(mem_rd16(0, 0x463), 0x03D4);
}

int g_polls;
uint32_t g_poll_addr;
void count_poll(CpuContext *, uint32_t addr) {
    ++g_polls;
    g_poll_addr = addr;
}

TEST(PollCountdown, FiresOnThe1024thPass) {
    CpuContext c{};
    rt_poll_slow(&c, 0);  // reload, no poll function yet
    EXPECT_EQ(rt_poll_countdown, 1024);
    rt_poll_fn = count_poll;
    for (int i = 0; i < 1023; ++i) rt_poll_point(&c, 0x1234);
    EXPECT_EQ(g_polls, 0);
    rt_poll_point(&c, 0x1234);
    EXPECT_EQ(g_polls, 1);
    EXPECT_EQ(g_poll_addr, 0x1234u);
    EXPECT_EQ(rt_poll_countdown, 1024);
    rt_poll_fn = nullptr;
}

TEST(FlagsWord, BuildAndLoadRoundTrip) {
    for (uint32_t w = 0; w < 0x10000; ++w) {
        CpuContext c{};
        cpu_load_flags_word(&c, (uint16_t)w);
        uint16_t meaningful = FLAGS_CF | FLAGS_PF | FLAGS_AF | FLAGS_ZF | FLAGS_SF | FLAGS_IF | FLAGS_DF | FLAGS_OF;
        ASSERT_EQ(cpu_flags_word(&c), (uint16_t)((w & meaningful) | FLAGS_ONE)) << std::hex << w;
    }
}

}  // namespace
