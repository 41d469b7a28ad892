// The boss contact award of every program that carries it.
#include <string>

#include <gtest/gtest.h>

#include "tests/support/guest_harness.h"

namespace {

struct Award {
    // A score_word of 0 marks a copy without a score. countdown is an offset inside the boss
    // paragraph, and the other boss fields are reached relative to it.
    const char *prog;
    uint16_t seg, off, score_word, boss_word, request_word, countdown;
};
// The macro pastes 0x before seg and off, so the list gives them as bare hex digits; isr is
// dropped and the remaining figures fill the fields from score_word on, in order.
const Award kAwards[] = {
#define RECOMP_COPY(prog, seg, off, isr, ...) {#prog, 0x##seg, 0x##off, __VA_ARGS__},
#include "tests/translated/stage_fx/figures/boss_award.inc"
#undef RECOMP_COPY
};

// Three distinct paragraphs, so that each access shows which word it took.
constexpr uint16_t SCORE_SEG = 0x2400, BOSS_SEG = 0x2800, REQ_SEG = 0x2C00;

struct Result {
    uint32_t score;
    int16_t countdown, step_x, step_y;
    uint8_t hit, frame_count, request;
};

// Each call starts from a reset machine, so no case sees what an earlier one left.
Result run(const Award &k, uint32_t score, int16_t countdown) {
    CpuContext c;
    gh_reset(&c);
    gh_register(k.prog);
    // Without the check, a copy with no score word would get a paragraph written at DS:0.
    if (k.score_word) mem_wr16(c.DS, k.score_word, rt_seg(SCORE_SEG));
    mem_wr16(c.DS, k.boss_word, rt_seg(BOSS_SEG));
    mem_wr16(c.DS, k.request_word, rt_seg(REQ_SEG));
    const uint16_t b = rt_seg(BOSS_SEG);
    // The score is planted even for a copy without a score word, so that a stray addition would
    // show.
    mem_wr16(rt_seg(SCORE_SEG), 0x097A, (uint16_t)score);
    mem_wr16(rt_seg(SCORE_SEG), 0x097C, (uint16_t)(score >> 16));
    mem_wr16(b, k.countdown, (uint16_t)countdown);
    // The start values 7, 9, 3 and 4 differ from the 1, 1, -1 and 2 that the award may write, so
    // each write is visible.
    mem_wr8(b, k.countdown + 0x0E, 7);
    mem_wr8(b, k.countdown + 0x0A, 9);
    mem_wr16(b, k.countdown + 0x35, 3);
    mem_wr16(b, k.countdown + 0x37, 4);
    mem_wr8(rt_seg(REQ_SEG), 0x45, 1);
    // The bytes on both sides of the request catch a write wider than one byte.
    mem_wr8(rt_seg(REQ_SEG), 0x44, 0x44);
    mem_wr8(rt_seg(REQ_SEG), 0x46, 0x46);
    c.AX = 0xA1A1;
    c.BX = 0xB2B2;
    c.CX = 0xC3C3;
    c.DX = 0xD4D4;
    gh_push_args(&c, {});
    gh_far_call(&c, k.seg, k.off);
    EXPECT_EQ(c.SP, gh_sp_after_args());
    EXPECT_EQ(c.AX, 0xA1A1);
    EXPECT_EQ(c.BX, 0xB2B2);
    EXPECT_EQ(c.CX, 0xC3C3);
    EXPECT_EQ(c.DX, 0xD4D4);
    EXPECT_EQ(mem_rd8(rt_seg(REQ_SEG), 0x44), 0x44);
    EXPECT_EQ(mem_rd8(rt_seg(REQ_SEG), 0x46), 0x46);
    // The high word is widened before the shift, which would otherwise work on a signed int.
    return {mem_rd16(rt_seg(SCORE_SEG), 0x097A) | (uint32_t)mem_rd16(rt_seg(SCORE_SEG), 0x097C) << 16,
            (int16_t)mem_rd16(b, k.countdown), (int16_t)mem_rd16(b, k.countdown + 0x35),
            (int16_t)mem_rd16(b, k.countdown + 0x37), mem_rd8(b, k.countdown + 0x0E), mem_rd8(b, k.countdown + 0x0A),
            mem_rd8(rt_seg(REQ_SEG), 0x45)};
}

TEST(BossAward, EveryCopyAtItsKey) {
    for (const Award &k : kAwards) {
        SCOPED_TRACE(k.prog);
        CpuContext c;
        gh_reset(&c);
        gh_register(k.prog);
        gh_expect_registered(k.prog, k.seg, k.off);
        const std::string p = k.prog;
        EXPECT_EQ(k.score_word != 0, p == "st2" || p == "st22" || p == "st32");
        // rfind from position 0 is a prefix test, so st62 would match as well as st6.
        EXPECT_EQ(k.countdown, p.rfind("st6", 0) == 0 ? 0x09E6 : 0x09E0);
    }
}

// The score: +100 with the carry into the high word (only where the copy has
// a score word); the reload only at a countdown of 0 or below; hit 1 and the
// request 0 always.
TEST(BossAward, ScoreReloadHitAndRequest) {
    // 0xFFC0 + 100 = 0x10024 tests the carry, and 0xFFFFFFFF + 100 wraps to 99.
    const struct {
        uint32_t score;
        int16_t countdown;
        uint32_t score_after;
        bool reload;
    } cases[] = {
        {0x0000FFC0, 1, 0x00010024, false},
        {0xFFFFFFFF, 0, 99, true},
        {12345, -5, 12445, true},
        {0, -32768, 100, true},
        {0, 1210, 100, false},
    };
    for (const Award &k : kAwards) {
        for (const auto &t : cases) {
            SCOPED_TRACE(std::string(k.prog) + " countdown " + std::to_string(t.countdown));
            const Result r = run(k, t.score, t.countdown);
            EXPECT_EQ(r.score, k.score_word ? t.score_after : t.score);
            EXPECT_EQ(r.hit, 1);
            EXPECT_EQ(r.request, 0);
            EXPECT_EQ(r.countdown, t.reload ? 1210 : t.countdown);
            // A countdown starting at 1210 reads the same with or without a reload; there the
            // frame count and steps tell the two apart.
            EXPECT_EQ(r.frame_count, t.reload ? 1 : 9);
            EXPECT_EQ(r.step_x, t.reload ? -1 : 3);
            EXPECT_EQ(r.step_y, t.reload ? 2 : 4);
        }
    }
}

}  // namespace
