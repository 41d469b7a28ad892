// The fade engine: what each of its 64 steps shows, in and out, with the keep
// flags set and clear; what it leaves in the registers, the work palette and
// the DAC; its polls. Per-step output is taken by a fake DAC range writer
// that keeps a copy of every step; the whole-run tests use the program's own
// writer and the DAC of the VGA emulation. Representative copies: st3 (the
// only program that calls it), so and vis1.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/translated/palette/palette_fixture.h"

namespace {

using namespace pal;

const char *const kReps[] = {"st3", "so", "vis1"};

void call_engine(CpuContext *c, const Program &p, uint16_t mode) {
    gh_push_args(c, {mode});
    gh_far_call(c, p.seg, p.engine);
}

void set_keep(const Program &p, uint8_t red, uint8_t green, uint8_t blue) {
    mem_wr8(far_data(p), p.keep_red, red);
    mem_wr8(far_data(p), p.keep_green, green);
    mem_wr8(far_data(p), p.keep_blue, blue);
}

// Every step of a fade in: min(s, t), from a black first step; a byte above
// 63 follows the step number and ends at 63.
TEST(PaletteFadeEngine, FadeInStepsShowMinOfStepAndTarget) {
    const uint8_t targets[] = {63, 10, 0, 0x80, 40, 1, 0xFF, 62};
    for (const char *name : kReps) {
        SCOPED_TRACE(name);
        const Program &p = program(name);
        CpuContext c;
        start(&c, p, FAKE_DAC);
        for (int i = 0; i < 768; ++i) set_pal_byte(i, targets[i % 8]);
        call_engine(&c, p, 0);
        ASSERT_EQ(g_shot_count, 64);
        for (int s = 0; s < 64; ++s)
            for (int i = 0; i < 768; ++i)
                ASSERT_EQ(g_shots[s][i], std::min<int>(s, targets[i % 8])) << "step " << s << " byte " << i;
        for (int i = 0; i < 768; ++i) EXPECT_EQ(work_byte(p, i), std::min<int>(63, targets[i % 8])) << i;
    }
}

// A fade out with every keep flag set: min(t, 63 - s); a target of 40 holds
// to step 23 and falls by one a step to 0 at step 63.
TEST(PaletteFadeEngine, FadeOutWithKeepFlagsFollowsTheCeiling) {
    for (const char *name : kReps) {
        SCOPED_TRACE(name);
        const Program &p = program(name);
        CpuContext c;
        start(&c, p, FAKE_DAC);
        const uint8_t targets[] = {40, 63, 0xC0, 0, 10, 62};
        for (int i = 0; i < 768; ++i) set_pal_byte(i, targets[i % 6]);
        set_keep(p, 1, 0x80, 0xFF);
        call_engine(&c, p, 1);
        ASSERT_EQ(g_shot_count, 64);
        for (int s = 0; s < 64; ++s)
            for (int i = 0; i < 768; ++i)
                ASSERT_EQ(g_shots[s][i], std::min<int>(targets[i % 6], 63 - s)) << "step " << s << " byte " << i;
        // The component with target 40 step by step.
        EXPECT_EQ(g_shots[23][0], 40);
        EXPECT_EQ(g_shots[24][0], 39);
        EXPECT_EQ(g_shots[62][0], 1);
        EXPECT_EQ(g_shots[63][0], 0);
        // Targets of 63 or more: 63 - s at every step.
        for (int s = 0; s < 64; ++s) EXPECT_EQ(g_shots[s][2], 63 - s);
        for (int i = 0; i < 768; ++i) EXPECT_EQ(work_byte(p, i), 0) << i;
    }
}

// With a keep flag clear, a component below the ceiling shows 0 until the
// ceiling reaches it; the other components follow their own flags.
TEST(PaletteFadeEngine, ClearKeepFlagBlacksComponentsBelowTheCeiling) {
    for (const char *name : kReps) {
        SCOPED_TRACE(name);
        const Program &p = program(name);
        CpuContext c;
        start(&c, p, FAKE_DAC);
        for (int i = 0; i < 768; ++i) set_pal_byte(i, 40);
        set_keep(p, 0, 1, 1);
        call_engine(&c, p, 1);
        for (int s = 0; s < 64; ++s) {
            const int kept = std::min(40, 63 - s);
            const int red = s < 23 ? 0 : kept;
            for (int colour = 0; colour < 256; colour += 51) {
                EXPECT_EQ(g_shots[s][3 * colour], red) << "step " << s;
                EXPECT_EQ(g_shots[s][3 * colour + 1], kept) << "step " << s;
                EXPECT_EQ(g_shots[s][3 * colour + 2], kept) << "step " << s;
            }
        }
        EXPECT_EQ(g_shots[22][0], 0);
        EXPECT_EQ(g_shots[23][0], 40);
        EXPECT_EQ(g_shots[24][0], 39);
    }
}

// Every keep flag clear and every byte below 63: the first step is black.
TEST(PaletteFadeEngine, FadeOutWithoutKeepFlagsStartsBlack) {
    const Program &p = program("st3");
    CpuContext c;
    start(&c, p, FAKE_DAC);
    fill_palette_pattern();
    for (int i = 0; i < 768; ++i)
        if (pal_byte(i) == 63) set_pal_byte(i, 62);
    set_keep(p, 0, 0, 0);
    call_engine(&c, p, 1);
    for (int i = 0; i < 768; ++i) EXPECT_EQ(g_shots[0][i], 0) << i;
    for (int i = 0; i < 768; ++i) EXPECT_EQ(g_shots[63][i], 0) << i;
}

// The keep flags are reached through their own DGROUP words.
TEST(PaletteFadeEngine, KeepFlagsAreReadThroughTheirOwnWords) {
    const Program &p = program("vis1");
    constexpr uint16_t KEEP_SEG = 0x7000;
    CpuContext c;
    start(&c, p, FAKE_DAC);
    for (int i = 0; i < 768; ++i) set_pal_byte(i, 20);
    set_keep(p, 1, 1, 1);  // in the far data segment: not the flags' block
    for (int k = 0; k < 3; ++k) mem_wr16(c.DS, (uint16_t)(p.engine_words + 4 + 2 * k), (uint16_t)(KEEP_SEG + k));
    mem_wr8((uint16_t)(KEEP_SEG + 0), p.keep_red, 0);
    mem_wr8((uint16_t)(KEEP_SEG + 1), p.keep_green, 7);
    mem_wr8((uint16_t)(KEEP_SEG + 2), p.keep_blue, 0);
    call_engine(&c, p, 1);
    EXPECT_EQ(g_shots[0][0], 0);
    EXPECT_EQ(g_shots[0][1], 20);
    EXPECT_EQ(g_shots[0][2], 0);
    EXPECT_EQ(g_shots[50][0], 13);
}

// Mode 0 fades in; 1, 0100h and 8000h fade out.
TEST(PaletteFadeEngine, EveryNonZeroModeFadesOut) {
    for (uint16_t mode : {0x0000, 0x0001, 0x0100, 0x8000}) {
        SCOPED_TRACE(mode);
        const Program &p = program("so");
        CpuContext c;
        start(&c, p, FAKE_DAC);
        for (int i = 0; i < 768; ++i) set_pal_byte(i, 30);
        set_keep(p, 1, 1, 1);
        call_engine(&c, p, mode);
        EXPECT_EQ(g_shots[0][0], mode ? 30 : 0);
        EXPECT_EQ(g_shots[63][0], mode ? 0 : 30);
    }
}

// The whole run with the program's own DAC range writer: one index and 768
// bytes per step, the DAC's final state, the registers as the last DAC call
// left them, palette, pointer and argument unchanged, the polls counted.
TEST(PaletteFadeEngine, WholeRunThroughTheDac) {
    for (const char *name : kReps) {
        for (uint16_t mode : {0, 1}) {
            SCOPED_TRACE(testing::Message() << name << " mode " << mode);
            const Program &p = program(name);
            CpuContext c;
            start(&c, p);
            for (int i = 0; i < 768; ++i) set_pal_byte(i, (uint8_t)(i * 5 % 97));
            fill_dac(0x2A);
            set_keep(p, 0, 1, 0);
            mark_registers(&c);
            rt_poll_countdown = 1000000;
            call_engine(&c, p, mode);
            EXPECT_EQ(g_outp_count, 64 * 769);
            EXPECT_EQ(rt_poll_countdown, 1000000 - 64 * (1 + 256) - 64 * 256);
            for (int colour = 0; colour < 256; ++colour)
                for (int k = 0; k < 3; ++k) {
                    const int t = (3 * colour + k) * 5 % 97;
                    EXPECT_EQ(dac(colour, k), mode ? 0 : std::min(63, t)) << colour;
                }
            const uint8_t last_blue = mode ? 0 : (uint8_t)std::min(63, 767 * 5 % 97);
            EXPECT_EQ(c.AX, last_blue);
            EXPECT_EQ(c.BX, (uint16_t)(p.work + 765));
            EXPECT_EQ(c.CX, far_data(p));
            EXPECT_EQ(c.ES, far_data(p));
            EXPECT_EQ(c.DX, 0);
            expect_kept(c, p);
            EXPECT_EQ(mem_rd16(c.SS, gh_sp_after_args()), mode);
            EXPECT_EQ(mem_rd16(far_data(p), p.palette), PAL_OFF);
            EXPECT_EQ(mem_rd16(far_data(p), (uint16_t)(p.palette + 2)), PAL_SEG);
            for (int i = 0; i < 768; ++i) EXPECT_EQ(pal_byte(i), (uint8_t)(i * 5 % 97)) << i;
        }
    }
}

// The polls, in order: the step loop's, then one per colour, then the DAC
// writer's; st3's addresses are C89Bh and C87Bh for the fade in.
TEST(PaletteFadeEngine, PollsAtTheStartOfEveryPass) {
    const Program &p = program("st3");
    CpuContext c;
    start(&c, p);
    g_gh_poll_every_point = true;
    rt_poll_countdown = 1;
    call_engine(&c, p, 0);
    EXPECT_EQ(g_gh_poll_count, 64 * (1 + 256 + 256));
    EXPECT_EQ(g_gh_polls[0].addr, 0xC89Bu);
    EXPECT_EQ(g_gh_polls[0].regs.SI, 0);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(g_gh_polls[1 + i].addr, 0xC87Bu);
        EXPECT_EQ(g_gh_polls[1 + i].regs.DI, i);
        EXPECT_EQ(g_gh_polls[1 + i].regs.SI, 0);
    }
    EXPECT_EQ(g_gh_polls[257].addr, 0xC3E8u + 0x85);  // the DAC range writer's
    EXPECT_EQ(g_gh_polls[257].regs.DI, 0);
}

// A palette changed inside a poll (by an interrupt handler) shows in the
// colours computed after the change.
int g_polls_seen;
void change_palette(CpuContext *) {
    // Step 10, before colour 100: colour 200's red becomes 5.
    if (++g_polls_seen == 10 * 257 + 1 + 101) set_pal_byte(600, 5);
}

TEST(PaletteFadeEngine, PaletteChangedInAPollShowsAfterIt) {
    const Program &p = program("st3");
    CpuContext c;
    start(&c, p, FAKE_DAC);
    for (int i = 0; i < 768; ++i) set_pal_byte(i, 63);
    g_polls_seen = 0;
    g_gh_poll_every_point = true;
    g_gh_poll_action = change_palette;
    rt_poll_countdown = 1;
    call_engine(&c, p, 0);
    EXPECT_EQ(g_shots[9][600], 9);
    EXPECT_EQ(g_shots[10][600], 5);
    EXPECT_EQ(g_shots[63][600], 5);
}

}  // namespace
