// The DAC range write through the program's real outp and the emulated DAC,
// in the build that keeps its counter in SI (st1) and the one that keeps it
// in its frame (pwd).
#include <gtest/gtest.h>

#include "tests/translated/modex_screen/modex_fixture.h"

namespace {

using namespace mx;

struct Build {
    const char *prog;
    uint16_t seg, off;
};
const Build kBuilds[] = {{"st1", 0x0000, 0x008A}, {"pwd", 0x02A3, 0x000E}};

uint8_t comp(int i) { return (uint8_t)(i * 5 + i / 7); }  // bytes of every value, 64 and up included

void run(CpuContext *c, const Build &b, uint16_t pal_off, uint16_t first, uint16_t last) {
    start(c);
    load(b.prog);
    for (int i = 0; i < 768; ++i) mem_wr8(PAL_SEG, (uint16_t)(pal_off + i), comp(i));
    for (int i = 0; i < 256; ++i)
        for (int k = 0; k < 3; ++k) g_vga.palette[i][k] = 0x2A;
    mark(c);
    rt_poll_countdown = 100000;
    gh_push_args(c, {pal_off, PAL_SEG, first, last});
    gh_far_call(c, b.seg, b.off);
}

struct Range {
    uint16_t first, last;
    int colours;
};

TEST(ModexDac, RangesReachTheDacSixBitsEach) {
    const Range ranges[] = {{0, 255, 256}, {7, 7, 1}, {10, 9, 0}, {16, 31, 16}};
    for (const Build &b : kBuilds)
        for (const Range &r : ranges) {
            SCOPED_TRACE(testing::Message() << b.prog << " " << r.first << ".." << r.last);
            CpuContext c;
            run(&c, b, PAL_OFF, r.first, r.last);
            ASSERT_EQ(g_gh_port_count, 1 + 3 * r.colours);
            EXPECT_EQ(g_gh_ports[0].port, 0x3C8);
            EXPECT_EQ(g_gh_ports[0].value, r.first);
            for (int i = 1; i < g_gh_port_count && i < GH_LOG; ++i) {  // the log keeps the first 512
                EXPECT_EQ(g_gh_ports[i].port, 0x3C9);
                EXPECT_EQ(g_gh_ports[i].value, comp(3 * r.first + i - 1)) << i;
            }
            for (int i = 0; i < 256; ++i) {
                const bool in = i >= r.first && i <= r.last;
                for (int k = 0; k < 3; ++k)
                    ASSERT_EQ(g_vga.palette[i][k], in ? (comp(3 * i + k) & 0x3F) : 0x2A) << i << " " << k;
            }
            EXPECT_EQ(rt_poll_countdown, 100000 - r.colours);
            expect_kept(c);
        }
}

// Components of 64 and more keep their low six bits: 64 shows as 0, 255 as 63.
TEST(ModexDac, HighComponentsKeepSixBits) {
    CpuContext c;
    start(&c);
    load("st1");
    const uint8_t bytes[] = {64, 255, 0x80};
    for (int i = 0; i < 3; ++i) mem_wr8(PAL_SEG, (uint16_t)(PAL_OFF + 3 * 9 + i), bytes[i]);
    gh_push_args(&c, {PAL_OFF, PAL_SEG, 9, 9});
    gh_far_call(&c, 0x0000, 0x008A);
    EXPECT_EQ(g_vga.palette[9][0], 0);
    EXPECT_EQ(g_vga.palette[9][1], 63);
    EXPECT_EQ(g_vga.palette[9][2], 0);
}

TEST(ModexDac, BufferOffsetWrapsInItsSegment) {
    for (const Build &b : kBuilds) {
        SCOPED_TRACE(b.prog);
        CpuContext c;
        run(&c, b, 0xFF00, 0, 255);
        EXPECT_EQ(mem_rd8(PAL_SEG, 0x0000), comp(256));
        for (int i = 0; i < 256; ++i)
            for (int k = 0; k < 3; ++k) ASSERT_EQ(g_vga.palette[i][k], comp(3 * i + k) & 0x3F) << i;
    }
}

// The frame build reads the last index from its argument at every test: a
// poll that changes the argument word shortens the run, where the SI build
// keeps the value it loaded.
void shorten(CpuContext *c) { mem_wr16(c->SS, (uint16_t)(gh_sp_after_args() + 6), 2); }

TEST(ModexDac, FrameBuildRereadsTheLastIndex) {
    for (const Build &b : kBuilds) {
        SCOPED_TRACE(b.prog);
        CpuContext c;
        start(&c);
        load(b.prog);
        g_gh_poll_action = shorten;
        g_gh_poll_every_point = true;
        rt_poll_countdown = 1;
        gh_push_args(&c, {PAL_OFF, PAL_SEG, 0, 9});
        gh_far_call(&c, b.seg, b.off);
        EXPECT_EQ(g_gh_poll_count, b.prog[0] == 'p' ? 3 : 10);
    }
}

}  // namespace
