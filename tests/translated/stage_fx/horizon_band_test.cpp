// The third stage's horizon band background: the copies it asks for.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/guest_harness.h"

namespace {

// RECOMP_COPY below turns the bare hex digits of seg and off into numbers and drops isr. The other
// figures land by position, so the field order must match the included list.
struct Band {
    const char *prog;
    uint16_t seg, off, phase_word, phase, items_word, items, skew_seg, skew_off, scroll_seg, scroll_off;
};
const Band kBand[] = {
#define RECOMP_COPY(prog, seg, off, isr, ...) {#prog, 0x##seg, 0x##off, __VA_ARGS__},
#include "tests/translated/stage_fx/figures/horizon_band.inc"
#undef RECOMP_COPY
};
const Band &k = kBand[0];

constexpr uint16_t FAR = 0x2400, BANK = 0x2800, BANK_OFF = 0x0020;
int g_skew, g_scroll;
void fakes() {
    g_skew = gh_fake(k.skew_seg, k.skew_off, "skewed", GH_RET_FAR);
    g_scroll = gh_fake(k.scroll_seg, k.scroll_off, "scrolled", GH_RET_FAR);
}

// The calls' arguments: skewed (x, y, shift, rows, item n), scrolled (shift,
// row, x, y, rows, item n); the item given by its number.
std::vector<std::vector<int>> run(uint8_t phase, uint8_t horizon, uint16_t clock, const int16_t speeds[6]) {
    CpuContext c;
    gh_reset(&c);
    fakes();
    gh_register(k.prog);
    // Two words in DS carry the segment of the far data. The phase byte lies there, and so does
    // the far pointer to the items, offset first and then segment.
    mem_wr16(c.DS, k.phase_word, rt_seg(FAR));
    mem_wr16(c.DS, k.items_word, rt_seg(FAR));
    mem_wr8(rt_seg(FAR), k.phase, phase);
    mem_wr16(rt_seg(FAR), k.items, BANK_OFF);
    mem_wr16(rt_seg(FAR), k.items + 2, rt_seg(BANK));
    mem_wr16(rt_seg(BANK), BANK_OFF, 80);  // w0
    mem_wr8(c.DS, 0x004A, horizon);
    mem_wr16(c.DS, 0x004C, clock);
    for (int i = 0; i < 6; ++i) mem_wr16(c.DS, (uint16_t)(0x005A + 2 * i), (uint16_t)speeds[i]);
    gh_push_args(&c, {});
    gh_far_call(&c, k.seg, k.off);
    EXPECT_EQ(c.SP, gh_sp_after_args());
    gh_expect_registered(k.prog, k.seg, k.off);
    std::vector<std::vector<int>> out;
    for (int i = 0; i < g_gh_call_count; ++i) {
        const GhCall &g = g_gh_calls[i];
        // n is both the count of plain arguments and the index of the item's far pointer: offset
        // at n, segment at n + 1. Items are 10 bytes apart, so offset 0x0020 + 60 becomes item 6.
        const int n = g.fake == g_skew ? 4 : 5;
        if (g.fake == g_skew) {
            EXPECT_EQ(g.stack[0], 0x1CD3);  // past the skewed copy's call site
        }
        std::vector<int> a = {g.fake == g_skew ? 0 : 1};
        for (int j = 0; j < n; ++j) a.push_back((int16_t)gh_arg(g, j));
        EXPECT_EQ(gh_arg(g, n + 1), rt_seg(BANK));
        a.push_back((gh_arg(g, n) - BANK_OFF) / 10);
        out.push_back(a);
    }
    return out;
}

// With 10 * speed / 60 + 2, truncated toward zero, these give the factors 7, 0, -1, 12, 2 and 3.
const int16_t kSpeeds[6] = {30, -12, -18, 60, 0, 6};

TEST(HorizonBand, Copies) {
    const struct {
        uint8_t horizon;
        uint16_t clock;
        // The heights fill the rows from the horizon down to 200. At horizon 0 the first five make
        // 141 and the sixth takes the remaining 59; at 200 the six calls are still expected, with
        // no rows.
        int heights[6];
    } cases[] = {{116, 0, {4, 8, 12, 16, 20, 24}}, {200, 0, {0, 0, 0, 0, 0, 0}}, {0, 0, {9, 19, 28, 38, 47, 59}},
                 {116, 1000, {4, 8, 12, 16, 20, 24}}};
    for (const auto &t : cases) {
        SCOPED_TRACE(std::to_string(t.horizon) + " clock " + std::to_string(t.clock));
        const auto got = run(2, t.horizon, t.clock, kSpeeds);
        std::vector<std::vector<int>> want;
        const int s = (uint16_t)(8 * t.clock) % (116 * 80);
        for (int x = 0; x < 320; x += 80) want.push_back({0, x, 0, s, t.horizon, 0});
        int y = t.horizon;
        for (int i = 0; i < 6; ++i) {
            const int q = 10 * kSpeeds[i] / 60 + 2;
            // The product wraps at 16 bits before the remainder is taken: factor -1 at clock 1000
            // gives 64536 % 320 = 216.
            const int shift = (uint16_t)(q * t.clock) % 320;
            want.push_back({1, shift, 0, 0, y, t.heights[i], 6 - i});
            y += t.heights[i];
        }
        EXPECT_EQ(y, 200);
        EXPECT_EQ(got, want);
    }
}

// Speeds -12 and -18 give the factors 0 and -1: a still band and one that
// moves the other way (shift (65536 - clock) mod 320).
TEST(HorizonBand, SpeedFactorsAndGameOver) {
    const auto got = run(2, 116, 7, kSpeeds);
    // Four skewed copies come first, then six scrolled ones, so got[5] and got[6] belong to the
    // second and third speeds.
    ASSERT_EQ(got.size(), 10u);
    EXPECT_EQ(got[5][1], 0);
    EXPECT_EQ(got[6][1], (65536 - 7) % 320);
    EXPECT_TRUE(run(4, 116, 7, kSpeeds).empty());
}

}  // namespace
