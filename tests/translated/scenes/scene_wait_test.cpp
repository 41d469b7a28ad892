// The scene tick wait on a virtual clock: the poll stands in for the tick
// handler, clearing g_tick_flag once every few polls.
#include <gtest/gtest.h>

#include "tests/support/bounded_run.h"
#include "tests/support/guest_harness.h"

namespace {

struct Row {
    const char *prog;
    uint16_t seg, off, flag_word, flag;
};
const Row kRows[] = {
#define RECOMP_COPY(prog, seg, off, isr, w, f) {#prog, 0x##seg, 0x##off, w, f},
#include "tests/translated/scenes/figures/scene_wait.inc"
#undef RECOMP_COPY
};

constexpr int POLLS_PER_TICK = 5;
constexpr uint16_t FLAG_SEG = 0x6000;  // the paragraph the DGROUP word holds

const Row *g_row;
int g_polls, g_ticks;

void clock_poll(CpuContext *) {
    if (++g_polls % POLLS_PER_TICK == 0) {
        ++g_ticks;
        mem_wr8(FLAG_SEG, g_row->flag, 0);
    }
}

void start(CpuContext *c, const Row &r, uint8_t flag) {
    gh_reset(c);
    gh_register(r.prog);
    gh_poll_every_point();
    g_gh_poll_action = clock_poll;
    g_row = &r;
    g_polls = g_ticks = 0;
    mem_wr16(c->DS, r.flag_word, FLAG_SEG);
    mem_wr8(FLAG_SEG, r.flag, flag);
}

void wait(CpuContext *c, const Row &r, int16_t n) { gh_far_call_c(c, r.seg, r.off, {(uint16_t)n}); }

// 0 and negative counts return at once and leave the flag as it was.
TEST(SceneWait, NothingToWait) {
    for (const Row &r : kRows)
        for (int16_t n : {0, -1, -32768}) {
            SCOPED_TRACE(r.prog);
            CpuContext c;
            start(&c, r, 7);
            wait(&c, r, n);
            EXPECT_EQ(g_polls, 0);
            EXPECT_EQ(mem_rd8(FLAG_SEG, r.flag), 7);
        }
}

// A tick already counted ends the first pass at once.
TEST(SceneWait, FlagAlreadyClear) {
    for (const Row &r : kRows) {
        SCOPED_TRACE(r.prog);
        CpuContext c;
        start(&c, r, 0);
        wait(&c, r, 1);
        EXPECT_EQ(g_polls, 0);
        EXPECT_EQ(mem_rd8(FLAG_SEG, r.flag), 1);
    }
}

// A wait of 1 with the flag set, then a wait of 3 at once: they end right
// after the first and the fourth tick, each poll at the flag loop's back-edge.
TEST(SceneWait, WaitsKeepTheTickGrid) {
    for (const Row &r : kRows) {
        SCOPED_TRACE(r.prog);
        CpuContext c;
        start(&c, r, 1);
        wait(&c, r, 1);
        EXPECT_EQ(g_ticks, 1);
        EXPECT_EQ(g_polls, POLLS_PER_TICK);
        wait(&c, r, 3);
        EXPECT_EQ(g_ticks, 4);
        EXPECT_EQ(g_polls, 4 * POLLS_PER_TICK);
        EXPECT_EQ(mem_rd8(FLAG_SEG, r.flag), 1);
        ASSERT_GT(g_gh_poll_count, 0);
        for (int i = 0; i < g_gh_poll_count; ++i) EXPECT_EQ(g_gh_polls[i].addr, r.seg * 16u + r.off + 0x19u);
    }
}

// The flag loop only reads the flag, so it reaches the poll at its next pass
// although the countdown never runs out by itself: 25 ticks of 5 polls each
// pass with every poll at the loop's back-edge. With the plain countdown the
// loop would spend 2^31 passes on each poll (the child's time bound ends it).
TEST(SceneWait, TheFlagLoopReachesEachPollAtItsNextPass) {
    for (const Row &r : kRows) {
        SCOPED_TRACE(r.prog);
        const std::string text = run_bounded_text([&] {
            CpuContext c;
            start(&c, r, 1);
            gh_poll_only_waiting();
            wait(&c, r, 25);
            bool at_edge = g_gh_poll_count > 0;
            for (int i = 0; i < g_gh_poll_count && i < GH_LOG; ++i)
                at_edge = at_edge && g_gh_polls[i].addr == r.seg * 16u + r.off + 0x19u;
            return std::to_string(g_ticks) + " ticks, " + std::to_string(g_polls) + " polls, at the edge " +
                   std::to_string(at_edge) + ", flag " + std::to_string(mem_rd8(FLAG_SEG, r.flag));
        });
        EXPECT_EQ(text, "25 ticks, 125 polls, at the edge 1, flag 1");
    }
}

}  // namespace
