// Direction to velocity over every copy: the 18 cases, the indices that store
// nothing, the order and wrap of the two stores.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "runtime/program_tables.h"
#include "tests/support/guest_harness.h"
#include "tests/translated/bullets/bullet_rows.h"
#include "tests/translated/shots/shot_calls.h"

namespace {

// The poll address of each copy, as its copy table gives it.
struct DirectionPoll {
    const char *prog;
    uint32_t poll;
};
const DirectionPoll kDirectionPolls[] = {
    {"st22", 0x7D21},
    {"st2", 0x755C},
    {"st32", 0x7267},
    {"st3", 0x68A4},
    {"st42", 0x6BAE},
    {"st4", 0x6B56},
    {"st62", 0x6516},
    {"st63", 0x6893},
    {"st6", 0x5D6B},
};

// Index, horizontal and vertical words.
struct DirectionCase {
    int16_t k, x, y;
};
const DirectionCase kCases[] = {
    {-1, 115, 277},
    {0, 0, 300},
    {1, -115, 277},
    {2, -212, 212},
    {3, -277, 115},
    {4, -300, 0},
    {5, -277, -115},
    {6, -212, -212},
    {7, -115, -277},
    {8, 0, -300},
    {9, 115, -277},
    {10, 212, -212},
    {11, 277, -115},
    {12, 300, 0},
    {13, 277, 115},
    {14, 212, 212},
    {15, 115, 277},
    {16, 0, 300},
};

constexpr uint16_t SEG_X = 0x3000, SEG_Y = 0x3100;
constexpr uint16_t SEED = 0x5A5A, SEED_BX = 0x1111, SEED_ES = 0x2222, SEED_DX = 0x7777;

CpuContext g_c;

void machine(const char *prog) {
    gh_reset(&g_c);
    gh_register(prog);
    g_c.DS = g_c.SS = rt_seg(do2_module_find(prog)->dgroup);
}

void call(const DirectionRow &r, int16_t k, uint16_t xs, uint16_t xo, uint16_t ys, uint16_t yo) {
    g_c.BX = SEED_BX;
    g_c.ES = SEED_ES;
    g_c.CX = SEED;
    g_c.DX = SEED_DX;
    shot_call(&g_c, r.seg, r.off, {(uint16_t)k, xo, xs, yo, ys});
    EXPECT_EQ(g_c.CX, SEED);
    EXPECT_EQ(g_c.DX, SEED_DX);
}

TEST(BulletDirection, EveryCaseStoresItsVectorAndPollsOnce) {
    ASSERT_EQ(std::size(kDirectionRows), std::size(kDirectionPolls));
    for (const DirectionPoll &p : kDirectionPolls) {
        const DirectionRow *r = nullptr;
        for (const DirectionRow &row : kDirectionRows)
            if (std::strcmp(row.prog, p.prog) == 0) r = &row;
        ASSERT_NE(r, nullptr) << p.prog;
        for (const DirectionCase &dc : kCases) {
            SCOPED_TRACE(std::string(p.prog) + " k=" + std::to_string(dc.k));
            machine(p.prog);
            mem_wr16(rt_seg(SEG_X), 0x40, SEED);
            mem_wr16(rt_seg(SEG_Y), 0x80, SEED);
            shot_poll_every_point();
            const uint32_t writes = g_mem_writes;
            call(*r, dc.k, rt_seg(SEG_X), 0x40, rt_seg(SEG_Y), 0x80);
            // Pushed arguments and return address, BP, SI, DI, the two words.
            EXPECT_EQ(g_mem_writes - writes, 10u + 4 + 6 + 4);
            EXPECT_EQ((int16_t)mem_rd16(rt_seg(SEG_X), 0x40), dc.x);
            EXPECT_EQ((int16_t)mem_rd16(rt_seg(SEG_Y), 0x80), dc.y);
            EXPECT_EQ(shot_polls(), std::vector<uint32_t>{p.poll});
            EXPECT_EQ(g_c.AX, (uint16_t)(2 * (dc.k + 1)));
            EXPECT_EQ(g_c.BX, 0x80);
            EXPECT_EQ(g_c.ES, rt_seg(SEG_Y));
        }
    }
}

TEST(BulletDirection, IndexOutsideTheCasesStoresNothing) {
    struct Out {
        int16_t k;
        uint16_t ax;
    };
    const Out outs[] = {{17, 18}, {-2, 0xFFFF}, {32767, 0x8000}, {-32768, (uint16_t)0x8001}};
    for (const DirectionRow &r : kDirectionRows) {
        for (const Out &o : outs) {
            SCOPED_TRACE(std::string(r.prog) + " k=" + std::to_string(o.k));
            machine(r.prog);
            mem_wr16(rt_seg(SEG_X), 0x40, SEED);
            mem_wr16(rt_seg(SEG_Y), 0x80, SEED);
            shot_poll_every_point();
            const uint32_t writes = g_mem_writes;
            call(r, o.k, rt_seg(SEG_X), 0x40, rt_seg(SEG_Y), 0x80);
            EXPECT_EQ(g_mem_writes - writes, 10u + 4 + 6);
            EXPECT_EQ(mem_rd16(rt_seg(SEG_X), 0x40), SEED);
            EXPECT_EQ(mem_rd16(rt_seg(SEG_Y), 0x80), SEED);
            EXPECT_TRUE(shot_polls().empty());
            EXPECT_EQ(g_c.AX, o.ax);
            EXPECT_EQ(g_c.BX, SEED_BX);
            EXPECT_EQ(g_c.ES, SEED_ES);
        }
    }
}

// Both pointers on one word: the vertical word, stored last, stays. A
// pointer at offset FFFFh puts its high byte at offset 0 of its segment.
TEST(BulletDirection, StoreOrderAndOffsetWrap) {
    const DirectionRow &r = kDirectionRows[0];
    machine(r.prog);
    call(r, 3, rt_seg(SEG_X), 0x10, rt_seg(SEG_X), 0x10);
    EXPECT_EQ(mem_rd16(rt_seg(SEG_X), 0x10), 115);
    machine(r.prog);
    mem_wr8(rt_seg(SEG_X), 0x0000, 0xEE);
    mem_wr8(rt_seg(SEG_X) + 0x1000, 0x0000, 0x5A);
    call(r, 1, rt_seg(SEG_X), 0xFFFF, rt_seg(SEG_Y), 0x20);
    EXPECT_EQ(mem_rd8(rt_seg(SEG_X), 0xFFFF), 0x8D);
    EXPECT_EQ(mem_rd8(rt_seg(SEG_X), 0x0000), 0xFF);
    EXPECT_EQ(mem_rd8(rt_seg(SEG_X) + 0x1000, 0x0000), 0x5A) << "no carry into the next segment";
}

// Overlapping pointers in the VGA window: horizontal low, horizontal high,
// vertical low, vertical high; the byte both touch keeps the vertical low.
TEST(BulletDirection, VgaWindowStoresInOrder) {
    const DirectionRow &r = kDirectionRows[0];
    machine(r.prog);
    call(r, 1, 0xA000, 0x0100, 0xA000, 0x0101);
    EXPECT_EQ(mem_rd8(0xA000, 0x0100), 0x8D);
    EXPECT_EQ(mem_rd8(0xA000, 0x0101), 0x15);
    EXPECT_EQ(mem_rd8(0xA000, 0x0102), 0x01);
}

}  // namespace
