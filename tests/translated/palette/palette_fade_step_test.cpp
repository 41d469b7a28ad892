// The one-step fade: the 63 steps of a fade in both directions as the DAC
// shows them, the counter at and above 63, the range edge cases and what the
// work palette holds outside the range. The DAC range writer is the
// program's own and the DAC the VGA emulation's. Representative copies: so
// (whose menu fades in), st2 and st5 (whose mains fade out).
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/translated/palette/palette_fixture.h"

namespace {

using namespace pal;

void call_fade(CpuContext *c, const Program &p, uint16_t mode, uint16_t first, uint16_t last) {
    gh_push_args(c, {mode, first, last});
    gh_far_call(c, p.seg, p.fade);
}

uint8_t step_of(const Program &p) { return mem_rd8(far_data(p), p.step); }
void set_step(const Program &p, uint8_t v) { mem_wr8(far_data(p), p.step, v); }

// One component over a whole fade from g_fade_step 0: call n has level n.
struct CeilingRow {
    int call;
    uint8_t in50, in10, out63, out10;
};

const CeilingRow kCeiling[] = {
    {1, 1, 1, 62, 10},   {2, 2, 2, 61, 10},   {10, 10, 10, 53, 10}, {11, 11, 10, 52, 10},
    {50, 50, 10, 13, 10}, {51, 50, 10, 12, 10}, {53, 50, 10, 10, 10}, {54, 50, 10, 9, 9},
    {62, 50, 10, 1, 1},   {63, 50, 10, 0, 0},   {64, 50, 10, 0, 0},  // the 64th call changes nothing
};

TEST(PaletteFadeStep, SixtyThreeStepsInBothDirections) {
    for (const char *name : {"so", "st2", "st5"}) {
        for (uint16_t mode : {0, 1}) {
            SCOPED_TRACE(testing::Message() << name << " mode " << mode);
            const Program &p = program(name);
            CpuContext c;
            start(&c, p);
            // Colour 9: red and green as in the table, blue 0.
            set_pal_byte(27, mode ? 63 : 50);
            set_pal_byte(28, 10);
            set_pal_byte(29, 0);
            set_step(p, 0);
            mark_registers(&c);
            const CeilingRow *row = kCeiling;
            for (int n = 1; n <= 64; ++n) {
                const int before = g_outp_count;
                c.SP = GH_STACK_TOP;
                call_fade(&c, p, mode, 9, 9);
                expect_kept(c, p);
                EXPECT_EQ(step_of(p), std::min(n, 63));
                EXPECT_EQ(g_outp_count - before, n <= 63 ? 4 : 0) << n;
                // Every step against min(palette, ceiling).
                const int ceiling = mode ? 63 - std::min(n, 63) : std::min(n, 63);
                EXPECT_EQ(dac(9, 0), std::min(mode ? 63 : 50, ceiling)) << n;
                EXPECT_EQ(dac(9, 1), std::min(10, ceiling)) << n;
                EXPECT_EQ(dac(9, 2), 0) << n;
                if (n == row->call) {
                    EXPECT_EQ(dac(9, 0), mode ? row->out63 : row->in50) << n;
                    EXPECT_EQ(dac(9, 1), mode ? row->out10 : row->in10) << n;
                    ++row;
                }
            }
            EXPECT_EQ(row, kCeiling + sizeof kCeiling / sizeof kCeiling[0]);
        }
    }
}

// At 63 or above the call returns at once: counter, work palette and DAC as
// they were, no far call, AX the counter.
TEST(PaletteFadeStep, CounterAtSixtyThreeOrAboveDoesNothing) {
    for (uint8_t counter : {63, 64, 200, 255}) {
        for (uint16_t mode : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "counter " << (int)counter << " mode " << mode);
            const Program &p = program("st2");
            CpuContext c;
            start(&c, p);
            fill_palette_pattern();
            for (int i = 0; i < 768; ++i) set_work_byte(p, i, 0x77);
            fill_dac(0x15);
            set_step(p, counter);
            mark_registers(&c);
            call_fade(&c, p, mode, 0, 255);
            EXPECT_EQ(step_of(p), counter);
            EXPECT_EQ(g_call_count, 0);
            EXPECT_EQ(g_outp_count, 0);
            EXPECT_EQ(c.AX, counter);
            for (int i = 0; i < 768; ++i) EXPECT_EQ(work_byte(p, i), 0x77) << i;
            for (int i = 0; i < 256; ++i) EXPECT_EQ(dac(i, 0), 0x15) << i;
            expect_kept(c, p);
        }
    }
}

// From 62 the last step: fade in shows min(palette, 63), fade out black.
TEST(PaletteFadeStep, LastStepShowsThePaletteOrBlack) {
    for (uint16_t mode : {0, 1}) {
        SCOPED_TRACE(mode);
        const Program &p = program("st5");
        CpuContext c;
        start(&c, p);
        for (int i = 0; i < 768; ++i) set_pal_byte(i, (uint8_t)(i % 90));
        fill_dac(0x15);
        set_step(p, 62);
        call_fade(&c, p, mode, 0, 191);
        EXPECT_EQ(step_of(p), 63);
        for (int colour = 0; colour < 256; ++colour)
            for (int k = 0; k < 3; ++k) {
                const int i = 3 * colour + k;
                const int want = colour > 191 ? 0x15 : mode ? 0 : std::min(i % 90, 63);
                EXPECT_EQ(dac(colour, k), want) << colour;
            }
    }
}

// A palette byte above 63: a fade in ends at 63 for it, a fade out gives
// 63 - L from the first call on.
TEST(PaletteFadeStep, PaletteBytesAbove63) {
    const Program &p = program("so");
    for (uint16_t mode : {0, 1}) {
        SCOPED_TRACE(mode);
        CpuContext c;
        start(&c, p);
        set_pal_byte(0, 0x50);
        set_pal_byte(1, 0xFF);
        set_step(p, 0);
        for (int n = 1; n <= 63; ++n) {
            c.SP = GH_STACK_TOP;
            call_fade(&c, p, mode, 0, 0);
            const int want = mode ? 63 - n : n;
            EXPECT_EQ(work_byte(p, 0), want) << n;
            EXPECT_EQ(work_byte(p, 1), want) << n;
            EXPECT_EQ(dac(0, 0), want) << n;
        }
    }
}

// first above last: the counter goes up, the work palette is cleared or
// copied, and the DAC range writer gets both indices: the index alone.
TEST(PaletteFadeStep, FirstAboveLastStillCallsTheWriter) {
    for (uint16_t mode : {0, 1}) {
        SCOPED_TRACE(mode);
        const Program &p = program("st2");
        CpuContext c;
        start(&c, p);
        fill_palette_pattern();
        for (int i = 0; i < 768; ++i) set_work_byte(p, i, 0x77);
        fill_dac(0x15);
        set_step(p, 5);
        rt_poll_countdown = 100000;
        call_fade(&c, p, mode, 20, 10);
        EXPECT_EQ(step_of(p), 6);
        EXPECT_EQ(rt_poll_countdown, 100000);
        for (int i = 0; i < 768; ++i) EXPECT_EQ(work_byte(p, i), mode ? pattern(i) : 0) << i;
        ASSERT_EQ(g_outp_count, 1);
        EXPECT_EQ(g_outps[0].args[0], 0x3C8);
        EXPECT_EQ(g_outps[0].args[1], 20);
        for (int i = 0; i < 256; ++i) EXPECT_EQ(dac(i, 0), 0x15) << i;
    }
}

// One colour when first equals last; the work palette outside the range is 0
// after a fade-in step and the palette after a fade-out step, and the DAC
// keeps every colour outside the range.
TEST(PaletteFadeStep, OnlyTheRangeIsComputedAndShown) {
    struct Case {
        uint16_t first, last;
    };
    for (const Case &rc : {Case{40, 40}, Case{160, 224}, Case{0, 255}}) {
        for (uint16_t mode : {0, 1}) {
            SCOPED_TRACE(testing::Message() << rc.first << ".." << rc.last << " mode " << mode);
            const Program &p = program("so");
            CpuContext c;
            start(&c, p);
            fill_palette_pattern();
            fill_dac(0x15);
            set_step(p, 30);
            rt_poll_countdown = 100000;
            call_fade(&c, p, mode, rc.first, rc.last);
            const int colours = rc.last - rc.first + 1;
            EXPECT_EQ(rt_poll_countdown, 100000 - 2 * colours);  // the fade's loop and the writer's
            EXPECT_EQ(g_outp_count, 1 + 3 * colours);
            const int ceiling = mode ? 63 - 31 : 31;
            for (int colour = 0; colour < 256; ++colour) {
                const bool in = colour >= rc.first && colour <= rc.last;
                for (int k = 0; k < 3; ++k) {
                    const int i = 3 * colour + k;
                    const int work = in ? std::min<int>(pattern(i), ceiling) : mode ? pattern(i) : 0;
                    EXPECT_EQ(work_byte(p, i), work) << colour;
                    EXPECT_EQ(dac(colour, k), in ? work : 0x15) << colour;
                }
            }
        }
    }
}

// Only mode 0 fades in; the whole word is tested.
TEST(PaletteFadeStep, EveryNonZeroModeFadesOut) {
    for (uint16_t mode : {0x0000, 0x0001, 0x8000, 0xFFFF, 0x0100}) {
        SCOPED_TRACE(mode);
        const Program &p = program("st2");
        CpuContext c;
        start(&c, p);
        set_pal_byte(3, 40);
        set_step(p, 0);
        call_fade(&c, p, mode, 1, 1);
        EXPECT_EQ(dac(1, 0), mode ? 40 : 1);
        EXPECT_EQ(g_calls[0].fn, mode ? F_FMEMMOVE : F_FMEMSET);
    }
}

// Each step reads the current palette afresh: a palette changed between two
// steps is faded from its new colours, and g_palette's new target counts.
TEST(PaletteFadeStep, EachStepReadsTheCurrentPalette) {
    const Program &p = program("st2");
    CpuContext c;
    start(&c, p);
    set_pal_byte(0, 40);
    set_step(p, 0);
    call_fade(&c, p, 1, 0, 0);
    EXPECT_EQ(dac(0, 0), 40);
    // A second palette, and g_palette pointing at it.
    mem_wr8(PAL_SEG, 0x1000, 5);
    mem_wr16(far_data(p), p.palette, 0x1000);
    c.SP = GH_STACK_TOP;
    call_fade(&c, p, 1, 0, 0);
    EXPECT_EQ(dac(0, 0), 5);
    EXPECT_EQ(work_byte(p, 0), 5);
}

}  // namespace
