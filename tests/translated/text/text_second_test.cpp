// The second text renderers: the first `count` characters in the colour, the
// rest in the later colour, the count and colour slots as the walk leaves
// them, and the frame and registers on return.
#include <gtest/gtest.h>

#include "tests/translated/text/text_fixture.h"

namespace {

using namespace text;

// 'A', a syllable, 'B', a syllable, 'C': five characters, a syllable counting
// as one.
const std::initializer_list<uint8_t> kMixed = {'A', 0x88, 0x61, 'B', 0x89, 0xA2, 'C'};
const int kFns[] = {F_GLYPH, F_CELL, F_GLYPH, F_CELL, F_GLYPH};

TEST(TextSecondRender, CountCharactersInTheColourTheRestInTheLaterColour) {
    const uint16_t colour = 0x0105, later = 0x0209;
    const struct {
        uint16_t count;
        int in_colour;        // characters drawn in the colour
        uint16_t count_after;
    } kCounts[] = {{0, 0, 0}, {1, 1, 0}, {3, 3, 0}, {5, 5, 0}, {7, 5, 2}, {0xFFFF, 5, 0xFFFA}};
    for (const auto &t : kCounts) {
        for_each_of(kSecondPicks, [&](const Copy &k, CpuContext &c) {
            SCOPED_TRACE(testing::Message() << "count " << t.count);
            put_string(kMixed);
            render_counted(&c, k, 10, 20, colour, t.count, later);
            const uint16_t ascii = k.size == 16 ? 8 : 12, cell = k.size == 16 ? 16 : 24;
            uint16_t x = 10;
            for (int i = 0; i < 5; ++i) {
                const Call *d = drawer_call(i);
                ASSERT_NE(d, nullptr) << i;
                EXPECT_EQ(d->fn, kFns[i]) << i;
                EXPECT_EQ(d->args[0], x) << i;
                EXPECT_EQ(d->args[1], 20) << i;
                EXPECT_EQ(d->args[2], i < t.in_colour ? colour : later) << i;
                x = (uint16_t)(x + (kFns[i] == F_GLYPH ? ascii : cell));
            }
            EXPECT_EQ(drawer_call(5), nullptr);
            EXPECT_EQ(count(F_FSTRLEN), 6);
            // The slots as the walk leaves them: x, colour and count changed
            // in place; y, text and the later colour not.
            EXPECT_EQ(x_slot(c), x);
            EXPECT_EQ(mem_rd16(c.SS, c.SP + 2), 20);
            EXPECT_EQ(mem_rd16(c.SS, c.SP + 4), t.in_colour < 5 ? later : colour);
            EXPECT_EQ(mem_rd16(c.SS, c.SP + 6), STRING_OFF);
            EXPECT_EQ(mem_rd16(c.SS, c.SP + 8), STRING_SEG);
            EXPECT_EQ(mem_rd16(c.SS, c.SP + 10), t.count_after);
            EXPECT_EQ(mem_rd16(c.SS, c.SP + 12), later);
            EXPECT_EQ(c.AX, 7);  // the last length
        });
    }
}

// The colour of a syllable is decided after its composition: a handler run at
// one of the composition's polls that changes the count changes the colour of
// that syllable.
TEST(TextSecondRender, ASyllablesColourIsDecidedAfterItsComposition) {
    for_each_of(kSecondPicks, [&](const Copy &k, CpuContext &c) {
        poll_every_point();
        put_string({0x88, 0x62});
        static uint16_t count_slot;
        count_slot = (uint16_t)(GH_STACK_TOP - 14 + 10);  // the count's slot above the return address
        g_gh_poll_action = [](CpuContext *cc) { mem_wr16(cc->SS, count_slot, 0); };
        render_counted(&c, k, 0, 0, 3, 1, 4);
        g_gh_poll_action = nullptr;
        ASSERT_EQ(count(F_CELL), 1);
        EXPECT_EQ(nth(F_CELL, 0)->args[2], 4);
        EXPECT_EQ(mem_rd16(c.SS, c.SP + 10), 0);
    });
}

TEST(TextSecondRender, EmptyStringLeavesEverySlot) {
    for_each_of(kSecondPicks, [&](const Copy &k, CpuContext &c) {
        put_string({});
        render_counted(&c, k, 77, 5, 9, 0, 11);
        EXPECT_EQ(g_call_count, 1);
        EXPECT_EQ(count(F_FSTRLEN), 1);
        EXPECT_EQ(x_slot(c), 77);
        EXPECT_EQ(mem_rd16(c.SS, c.SP + 4), 9);
        EXPECT_EQ(mem_rd16(c.SS, c.SP + 10), 0);
        EXPECT_EQ(c.AX, 0);
    });
}

// Both builds park DI in their frame: BP-4 := DI and DI := BP-6 at entry,
// BP-6 := DI and DI := BP-4 at exit; SI, DI, BP, DS and SS come back as they
// were.
TEST(TextSecondRender, BothBuildsMoveDiThroughTheirFrame) {
    for_each_of(kSecondPicks, [&](const Copy &k, CpuContext &c) {
        put_string({'A'});
        c.SI = 0x5151;
        c.DI = 0xD1D1;
        const uint16_t bp = (uint16_t)(GH_STACK_TOP - 14 - 4 - 2);
        mem_wr16(c.SS, (uint16_t)(bp - 4), 0x4444);
        mem_wr16(c.SS, (uint16_t)(bp - 6), 0x6666);
        const CpuContext before = c;
        render_counted(&c, k, 0, 0, 1, 0, 2);
        EXPECT_EQ(gh_regs_changed(c, before, "AX BX CX DX ES SP"), "");
        EXPECT_EQ(c.SP, gh_sp_after_args());
        EXPECT_EQ(mem_rd16(c.SS, (uint16_t)(bp - 4)), 0xD1D1);
        EXPECT_EQ(mem_rd16(c.SS, (uint16_t)(bp - 6)), 0x6666);
        // The glyph drawer ran with the parked word in DI.
        EXPECT_EQ(nth(F_GLYPH, 0)->regs.DI, 0x6666);
    });
}

}  // namespace
