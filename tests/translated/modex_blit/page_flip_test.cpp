// Page flip on the headless virtual clock (the status port follows the
// display clock; time passes only at the polls, 50 us each) and the
// background latch copy through the emulated VGA's latches.
#include <gtest/gtest.h>

#include <cmath>
#include <csetjmp>

#include "machine/platform.h"
#include "machine/poll.h"
#include "tests/translated/modex_blit/blit_fixture.h"

namespace {

using namespace blit;

constexpr uint64_t T0 = 1000000;
constexpr uint64_t POLL_STEP_US = 50;
constexpr int POLL_LIMIT = 20000;

uint64_t g_now;
int g_polls;
uint32_t g_first_poll, g_last_poll;

void clock_poll(CpuContext *, uint32_t addr) {
    if (g_polls == 0) g_first_poll = addr;
    g_last_poll = addr;
    rt_poll_countdown = 1;
    g_now += POLL_STEP_US;
    platform_test_set_clock(g_now);
    if (++g_polls > POLL_LIMIT) std::longjmp(*rt_trap, 99);
}

struct Flip {
    const char *prog;
    uint16_t seg, off;
    uint32_t poll_end, poll_start;  // the two wait loops' jumps
};
const Flip kFlips[] = {
    {"jex2b", 0x0214, 0x0FA7, 0x30F6, 0x30FB}, {"pwd", 0x0C4C, 0x0B92, 0xD061, 0xD066},
    {"pro1", 0x06DE, 0x0DCC, 0x7BBB, 0x7BC0},  {"pro2", 0x0677, 0x0DCC, 0x754B, 0x7550},
    {"st1", 0x05FC, 0x06EA, 0x66B9, 0x66BE},
};

Lib prepare(CpuContext *c, const Flip &f, uint64_t at) {
    Lib l = start(c, f.prog, f.seg);
    g_platform.opts.headless = 1;
    g_grid_origin_us = (double)T0;
    g_vga.status_clock = status_read;
    g_now = at;
    g_polls = 0;
    platform_test_set_clock(at);
    rt_poll_fn = clock_poll;
    rt_poll_countdown = 1;
    mem_wr16(0, 0x0463, 0x3D4);
    g_vga.crtc[0x0D] = 0x00;
    return l;
}

double phase(uint64_t t) { return std::fmod((double)(t - T0), POLL_FRAME_PERIOD_US); }
double frame_of(uint64_t t) { return std::floor((double)(t - T0) / POLL_FRAME_PERIOD_US); }

TEST(PageFlip, ShowsTheDrawPageAtTheNextRetraceAndTurnsToTheOther) {
    for (const Flip &f : kFlips) {
        SCOPED_TRACE(f.prog);
        CpuContext c;
        const Lib l = prepare(&c, f, T0 + 100);  // inside a retrace: it must run out first
        mark(&c);
        c.BX = 0x1B1B;
        c.CX = 0x7700;
        const uint8_t sent[2] = {0x00, 0x40};
        const uint16_t after[2] = {0xA400, 0xA000};
        for (int i = 0; i < 2; ++i) {
            g_gh_port_count = 0;
            gh_push_args(&c, {});
            ASSERT_EQ(gh_trap([&] { gh_far_call(&c, f.seg, f.off); }), 0);
            EXPECT_EQ(frame_of(g_now), i + 1) << "a frame later";
            EXPECT_LT(phase(g_now), (double)POLL_STEP_US) << "at the retrace's start";
            ASSERT_EQ(g_gh_port_count, 2);
            EXPECT_EQ(g_gh_ports[0].port, 0x3D4);
            EXPECT_EQ(g_gh_ports[0].value, 0x0C);
            EXPECT_EQ(g_gh_ports[1].port, 0x3D5);
            EXPECT_EQ(g_gh_ports[1].value, sent[i]);
            EXPECT_EQ(g_vga.crtc[0x0C], sent[i]);
            EXPECT_EQ(g_vga.crtc[0x0D], 0x00);
            EXPECT_EQ(var(l, l.b->draw_page), after[i]);
            EXPECT_EQ(c.AX, sent[i] << 8 | 0x0C);
            EXPECT_EQ(c.CX, 0x7704);
            EXPECT_EQ(c.DX, 0x3D4);
            EXPECT_EQ(c.ES, 0);
            EXPECT_EQ(c.BX, 0x1B1B);
            EXPECT_EQ(c.BP, 0xB0B0);
            EXPECT_EQ(c.SI, 0x5151);
            EXPECT_EQ(c.DI, 0xD1D1);
            EXPECT_EQ(c.SP, gh_sp_after_args());
        }
    }
}

TEST(PageFlip, WaitsPollAtTheirLoopJumps) {
    for (const Flip &f : kFlips) {
        SCOPED_TRACE(f.prog);
        CpuContext c;
        prepare(&c, f, T0 + 100);
        gh_push_args(&c, {});
        ASSERT_EQ(gh_trap([&] { gh_far_call(&c, f.seg, f.off); }), 0);
        EXPECT_EQ(g_first_poll, f.poll_end);
        EXPECT_EQ(g_last_poll, f.poll_start);
    }
}

TEST(LatchCopy, MovesTheBackgroundPageIntoTheDrawPageThroughTheLatches) {
    CpuContext c;
    const Lib l = start(&c, "pwd", 0x0C4C, 0xA400);
    g_vga.gc[VGA_GC_MODE] = 0x40;
    g_vga.seq[VGA_SEQ_MAP_MASK] = 0x03;
    vga_registers_changed(&g_vga);
    mark(&c);
    gh_push_args(&c, {});
    gh_far_call(&c, 0x0C4C, 0x0BBE);
    Screen s;
    for (int p = 0; p < 4; ++p)
        for (uint32_t i = 0; i < 16000; ++i) s.planes[p][0x4000 + i] = mx::pat(p, 0x8000 + i);
    EXPECT_SCREEN(s);
    EXPECT_EQ(g_vga.gc[VGA_GC_MODE], 0x40);
    EXPECT_EQ(g_vga.seq[VGA_SEQ_MAP_MASK], 0x0F);
    EXPECT_EQ(var(l, l.b->draw_page), 0xA400);
    EXPECT_EQ(c.CX, 0);
    EXPECT_EQ(c.DX, 0x3CF);
    EXPECT_EQ(c.AX, 0xA440);
    expect_kept(c);
}

}  // namespace
