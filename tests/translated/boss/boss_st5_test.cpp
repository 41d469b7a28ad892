// The fifth stage's explosion drawing at random sizes.
#include "tests/translated/boss/boss_fixture.h"

namespace {

using namespace boss_test;

constexpr uint16_t FAR_REL = 0x1200;  // any paragraph: the routine reaches it through its DGROUP words
constexpr uint16_t SEG = 0x0341, DRAW = 0x0220;
// The scaling blit sits in the fixture's fire slot.
const Callees kCallees = {0x03A9, 0x2C1C, 0, 0, 0, 0, 0, 0, 0x0913, 0x22AA, 0, 0, 0, 0};
constexpr Kind BLIT = FIRE;
constexpr uint16_t TABLE = 0x03DA, BANK = 0x06E8, BANK_ITEMS = 0x0120;

uint16_t far_seg() { return rt_seg(FAR_REL); }
uint16_t rec(int i, int field) { return (uint16_t)(TABLE + 19 * i + field); }

void begin(CpuContext *c, std::vector<uint16_t> rands) {
    start(c, "st5", kCallees, FAR_REL, {0x0B9E, 0x0BA0}, {}, 0, rands);
    mem_wr16(far_seg(), BANK, BANK_ITEMS);
    mem_wr16(far_seg(), BANK + 2, SPRITES);
    for (int i = 0; i < 30; ++i) mem_wr16(far_seg(), rec(i, 0), 0);  // every record free
}

void explosion(int i, uint8_t frame, int16_t x, int16_t y) {
    mem_wr16(far_seg(), rec(i, 0), 1);
    mem_wr8(far_seg(), rec(i, 4), frame);
    mem_wr16(far_seg(), rec(i, 7), (uint16_t)x);
    mem_wr16(far_seg(), rec(i, 9), (uint16_t)y);
}

TEST(BossSt5, RoutineAtItsKey) {
    CpuContext c;
    begin(&c, {});
    gh_expect_registered("st5", SEG, DRAW);
}

TEST(BossSt5, NothingActiveDrawsNothing) {
    CpuContext c;
    begin(&c, {});
    mem_wr8(far_seg(), rec(3, 4), 2);  // a free record keeps its old fields
    run(&c, SEG, DRAW);
    EXPECT_EQ(g_gh_call_count, 0);
    EXPECT_EQ(g_rand_next, 0u);
}

// Records in index order, each its own rand just before its draw; the item is
// the bank's offset plus 10 per frame, segment unchanged, mirror 0.
TEST(BossSt5, RecordsInOrderWithTheirScales) {
    const struct {
        uint16_t rand, scale;
    } kScales[] = {{0, 4}, {97, 4}, {194, 4}, {96, 100}, {32767, 32767 % 97 + 4}};
    for (const auto &k : kScales) {
        SCOPED_TRACE(k.rand);
        CpuContext c;
        begin(&c, {k.rand, 5});
        explosion(29, 6, -12, 190);
        explosion(4, 1, 100, 50);
        run(&c, SEG, DRAW);
        EXPECT_EQ(sequence(), (std::vector<int>{RAND, BLIT, RAND, BLIT}));
        const auto b = calls(BLIT, 6);
        ASSERT_EQ(b.size(), 2u);
        EXPECT_EQ(b[0], (std::vector<int16_t>{100, 50, BANK_ITEMS + 10, (int16_t)SPRITES, 0, (int16_t)k.scale}));
        EXPECT_EQ(b[1], (std::vector<int16_t>{-12, 190, BANK_ITEMS + 60, (int16_t)SPRITES, 0, 5 + 4}));
        // Each draw returns to 0341:02B0, past the call in the loop.
        for (int i = 0; i < g_gh_call_count; ++i) {
            if (g_gh_calls[i].fake != g_fake[BLIT]) continue;
            EXPECT_EQ(g_gh_calls[i].stack[0], 0x02B0);
            EXPECT_EQ(g_gh_calls[i].stack[1], rt_seg(SEG));
        }
    }
}

}  // namespace
