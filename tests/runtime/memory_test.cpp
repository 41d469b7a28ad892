#include <gtest/gtest.h>

#include <cstring>

#include "machine/ports.h"
#include "machine/vga.h"
#include "runtime/memory.h"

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
    {0x1000, 0x1234, false, false, 0},      {0xBFFF, 0x000F, false, false, 0},
    {0xFFFF, 0x000F, false, true, 0},       {0xAFFF, 0x000F, true, false, 0xFFFF},
};

TEST(MemoryRule, RoutesEveryAddressClass) {
    for (const MemCase &mc : kCases) {
        mem_reset();
        vga_reset(&g_vga);
        uint32_t lin = mem_linear(mc.seg, mc.off);
        uint32_t before = g_mem_writes;
        mem_wr8(mc.seg, mc.off, 0x5A);
        EXPECT_EQ(g_mem_writes, before + 1) << std::hex << lin;
        if (mc.vga) {
            // Mode 13h is chained: window offset A is plane A AND 3, byte A / 4.
            EXPECT_EQ(vga_plane_at(&g_vga, mc.vga_off & 3, mc.vga_off >> 2), 0x5A) << std::hex << lin;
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

// The rule takes a window write straight to the video memory only while the
// adapter's registers make it a chained plain store to every plane; set
// through the ports, every register change is followed. After each port
// write, a write through the rule must leave the adapter as the general
// write leaves a copy of it.
TEST(MemoryRule, WindowWritesFollowTheRegistersSetThroughThePorts) {
    struct Step {
        uint16_t port, value;  // a word out: index in the low byte
    };
    const Step steps[] = {
        {0x3C4, 0x0604}, {0x3C4, 0x0E04}, {0x3C4, 0x0302}, {0x3C4, 0x0F02}, {0x3CE, 0x0105},
        {0x3CE, 0x0005}, {0x3CE, 0xF008}, {0x3CE, 0xFF08}, {0x3CE, 0x0803}, {0x3CE, 0x0203},
        {0x3CE, 0x0003}, {0x3CE, 0x0F01}, {0x3CE, 0x0001}, {0x3C4, 0x0602}, {0x3C4, 0x0F02},
    };
    mem_reset();
    vga_reset(&g_vga);
    static VgaState copy;
    uint16_t off = 0x1235;
    for (const Step &st : steps) {
        port_out16(st.port, st.value);
        std::memcpy(&copy, &g_vga, sizeof copy);
        off = (uint16_t)(off * 5 + 3);
        const uint8_t value = (uint8_t)(off ^ 0xA5);
        mem_wr8(0xA000, off, value);
        vga_write(&copy, off, value);
        EXPECT_EQ(std::memcmp(&copy, &g_vga, sizeof copy), 0) << std::hex << st.port << " " << st.value;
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
    vga_reset(&g_vga);
    mem_wr16(0x9FFF, 0x000F, 0x1234);
    EXPECT_EQ(ram[0x9FFFF], 0x34);
    EXPECT_EQ(vga_plane_at(&g_vga, 0, 0), 0x12);
    EXPECT_EQ(ram[0xA0000], 0);
    EXPECT_EQ(mem_rd16(0x9FFF, 0x000F), 0x1234);
}

// The window reaches the real adapter: chained, a write lands in plane
// offset AND 3 at offset / 4; unchained, in every plane the map mask enables.
struct WindowCase {
    bool chained;
    uint8_t map_mask;
    uint16_t off;
    uint8_t planes;  // planes that must hold the byte
    uint16_t plane_off;
};

const WindowCase kWindow[] = {
    {true, 0x0F, 0x0005, 0x2, 0x0001},  {true, 0x0F, 0xFFFF, 0x8, 0x3FFF},
    {true, 0x0D, 0x0001, 0x0, 0x0000},  // plane 1 masked off: nothing written
    {false, 0x0F, 0x1234, 0xF, 0x1234}, {false, 0x05, 0xC000, 0x5, 0xC000},
};

TEST(MemoryRule, WindowReachesAdapterPlanes) {
    for (const WindowCase &wc : kWindow) {
        mem_reset();
        vga_reset(&g_vga);
        if (!wc.chained) g_vga.seq[VGA_SEQ_MEMORY_MODE] = 0x06;
        g_vga.seq[VGA_SEQ_MAP_MASK] = wc.map_mask;
        vga_registers_changed(&g_vga);
        uint32_t before = g_mem_writes;
        mem_wr8(0xA000, wc.off, 0x77);
        EXPECT_EQ(g_mem_writes, before + 1);
        for (int p = 0; p < 4; ++p)
            EXPECT_EQ(vga_plane_at(&g_vga, p, wc.plane_off), (wc.planes >> p & 1) ? 0x77 : 0)
                << std::hex << wc.off << " plane " << p;
        if (wc.planes && wc.chained) {
            EXPECT_EQ(mem_rd8(0xA000, wc.off), 0x77);
        }
        EXPECT_EQ(ram[0xA0000 + wc.off], 0) << "the window never writes ram";
    }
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
    g_polls = 0;
    rt_poll_fn = nullptr;
    rt_poll_countdown = 5;
    rt_poll_slow(&c, 0);  // with no poll function it only reloads
    EXPECT_EQ(rt_poll_countdown, 1024);
    EXPECT_EQ(g_polls, 0);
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
