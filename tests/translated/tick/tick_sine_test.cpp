// The integer sine against a synthetic quarter-wave table written into the
// program's DGROUP: the folding of the angle, the sign, the registers it
// leaves, and the guest words before the table that a negative angle reads.
#include <gtest/gtest.h>

#include <cmath>

#include "runtime/program_tables.h"
#include "tests/support/guest_harness.h"
#include "tests/translated/tick/tick_rows.h"

namespace {

// The synthetic table: sin(i degrees) x 10000, rounded, with entry i made
// odd-or-even by i so that every entry differs from its neighbours.
int16_t entry(int i) { return (int16_t)(std::lround(std::sin(i * M_PI / 180.0) * 10000.0) | (i & 1)); }

struct SineRun {
    CpuContext c, before;
    uint16_t ds;
};

SineRun run_sine(const TickSineRow &r, uint16_t angle, void (*fixture)(uint16_t ds, uint16_t table) = nullptr) {
    SineRun run{};
    CpuContext &c = run.c;
    gh_reset(&c);
    gh_register(r.prog);
    run.ds = rt_seg(do2_module_find(r.prog)->dgroup);
    c.DS = c.SS = run.ds;
    c.ES = 0x3333;
    c.SP = 0xF000;
    for (int i = 0; i <= 90; ++i) mem_wr16(run.ds, (uint16_t)(r.table + 2 * i), (uint16_t)entry(i));
    if (fixture) fixture(run.ds, r.table);
    c.SI = 0x5151;
    c.DI = 0xD1D1;
    c.BP = 0xBBBB;
    gh_push_args(&c, {angle});
    run.before = c;
    gh_far_call(&c, r.seg, r.off);
    return run;
}

struct FoldCase {
    int angle;
    int index, sign;
};

const FoldCase kFolds[] = {
    {0, 0, 1},     {90, 90, 1},   {91, 89, 1},   {179, 1, 1},   {180, 0, 1},   {181, 1, -1},
    {270, 90, -1}, {271, 89, -1}, {359, 1, -1},  {360, 0, 1},   {-360, 0, 1},  {720, 0, 1},
    {450, 90, 1},  {32767, 7, 1}, {-720, 0, 1},  {45, 45, 1},   {225, 45, -1}, {135, 45, 1},
};

TEST(TickSine, FoldsTheAngleIntoTheQuarterWave) {
    for (const char *prog : {"epil", "pro4", "so", "st22", "tit", "vis5"}) {
        const TickSineRow *r = tick_row(kTickSineRows, prog);
        ASSERT_NE(r, nullptr);
        for (const FoldCase &k : kFolds) {
            SCOPED_TRACE(testing::Message() << prog << " angle " << k.angle);
            SineRun run = run_sine(*r, (uint16_t)k.angle);
            const int32_t want = entry(k.index) * k.sign;
            EXPECT_EQ(run.c.AX, (uint16_t)want);
            EXPECT_EQ(run.c.DX, want < 0 ? 0xFFFF : 0x0000);
            EXPECT_EQ(run.c.BX, 2 * k.index);
            EXPECT_EQ(run.c.CX, 360);
            EXPECT_EQ(run.c.CF, 0);
            EXPECT_EQ(run.c.OF, 0);
            EXPECT_EQ(run.c.SI, run.before.SI);
            EXPECT_EQ(run.c.DI, run.before.DI);
            EXPECT_EQ(run.c.BP, run.before.BP);
            EXPECT_EQ(run.c.DS, run.before.DS);
            EXPECT_EQ(run.c.ES, run.before.ES);
            EXPECT_EQ(run.c.SP, gh_sp_after_args());
            EXPECT_EQ(mem_rd16(run.c.SS, run.c.SP), (uint16_t)k.angle);  // the argument stays
        }
    }
}

// 10000 taken with the sign -1 is D8F0h with DX FFFFh; with +1, 2710h and 0.
TEST(TickSine, FullScaleEntryWithBothSigns) {
    const TickSineRow *r = tick_row(kTickSineRows, "score");
    auto full = [](uint16_t ds, uint16_t table) { mem_wr16(ds, (uint16_t)(table + 180), 10000); };
    SineRun plus = run_sine(*r, 90, full);
    EXPECT_EQ(plus.c.AX, 0x2710);
    EXPECT_EQ(plus.c.DX, 0x0000);
    SineRun minus = run_sine(*r, 270, full);
    EXPECT_EQ(minus.c.AX, 0xD8F0);
    EXPECT_EQ(minus.c.DX, 0xFFFF);
    EXPECT_EQ(minus.c.BX, 180);
}

// A negative angle that is not a multiple of 360 keeps its negative
// remainder r, sign +1, and reads the guest word at table + 2r, the offset
// wrapping inside DGROUP.
TEST(TickSine, NegativeAnglesReadTheGuestWordsBeforeTheTable) {
    for (const char *prog : {"epil", "tit", "st5"}) {
        const TickSineRow *r = tick_row(kTickSineRows, prog);
        for (int angle : {-1, -90, -91, -181, -359, -361}) {
            SCOPED_TRACE(testing::Message() << prog << " angle " << angle);
            const int rem = angle % 360;
            const uint16_t at = (uint16_t)(r->table + 2 * rem);
            static uint16_t s_at;
            s_at = at;
            SineRun run = run_sine(*r, (uint16_t)angle, [](uint16_t ds, uint16_t) { mem_wr16(ds, s_at, 0x1357); });
            EXPECT_EQ(run.c.AX, 0x1357);
            EXPECT_EQ(run.c.DX, 0);
            EXPECT_EQ(run.c.BX, (uint16_t)(2 * rem));
            EXPECT_EQ(run.c.SP, gh_sp_after_args());
        }
    }
}

// Reads only: the three saved words are the routine's only writes.
TEST(TickSine, WritesOnlyItsThreeSavedWords) {
    const TickSineRow *r = tick_row(kTickSineRows, "st63");
    CpuContext c;
    gh_reset(&c);
    gh_register(r->prog);
    c.DS = c.SS = rt_seg(do2_module_find(r->prog)->dgroup);
    c.SP = 0xF000;
    gh_push_args(&c, {123});
    const uint32_t writes = g_mem_writes;
    gh_far_call(&c, r->seg, r->off);
    EXPECT_EQ(g_mem_writes - writes, 4u + 6u);
}

}  // namespace
