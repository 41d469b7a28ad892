// The enemy-bullet drawing over every copy, the sprite entry replaced by a
// recording fake: which bullets are handed over, with which picture and
// point, in which order, and through which entry.
#include <gtest/gtest.h>

#include <vector>

#include "runtime/program_tables.h"
#include "tests/support/guest_harness.h"
#include "tests/translated/bullets/bullet_rows.h"
#include "tests/translated/shots/shot_calls.h"

namespace {

// Per copy: centred entry (else corner), the loop's poll address, and the
// return offset of the sprite call where the copy table gives it.
struct DrawFigures {
    const char *prog;
    bool centred;
    uint32_t poll;
    uint16_t ret;
};
const DrawFigures kDrawFigures[] = {
    {"st22", false, 0x830A, 0},
    {"st2", false, 0x7B45, 0},
    {"st32", true, 0x8ABB, 0},
    {"st3", true, 0x6E6F, 0},
    {"st42", true, 0x8402, 0},
    {"st4", true, 0x83AA, 0},
    {"st62", false, 0x6AFF, 0x3734},
    {"st63", false, 0x6E7C, 0x36A1},
    {"st6", false, 0x6354, 0x2CE9},
};


constexpr uint16_t SEG_STATE = 0x3A00, SEG_BANK = 0x3C00;
constexpr uint16_t BANK_OFF = 0x0120;

CpuContext g_c;

struct Drawn {
    uint16_t x, y, item, seg, mirror, ret;
    bool operator==(const Drawn &o) const {
        return x == o.x && y == o.y && item == o.item && seg == o.seg && mirror == o.mirror && ret == o.ret;
    }
};

TEST(BulletDraw, DrawsEveryBulletInUseThroughItsEntry) {
    ASSERT_EQ(std::size(kBulletDrawRows), std::size(kDrawFigures));
    for (const DrawFigures &f : kDrawFigures) {
        SCOPED_TRACE(f.prog);
        const BulletDrawRow *r = bullet_row(kBulletDrawRows, f.prog);
        ASSERT_NE(r, nullptr);
        // Corner entries sit at 01CBh..01D5h of their segment, centred ones
        // at its start.
        EXPECT_EQ(f.centred, r->blit < 0x0100);
        EXPECT_EQ(r->locals, f.centred ? 4 : 2);
        gh_reset(&g_c);
        gh_fake(r->blit_seg, r->blit, "sprite", GH_RET_FAR);
        gh_register(r->prog);
        g_c.DS = g_c.SS = rt_seg(do2_module_find(r->prog)->dgroup);
        // State words through their own segment; kind, x, y through the far data segment.
        mem_wr16(g_c.DS, r->state_word, rt_seg(SEG_STATE));
        mem_wr16(g_c.DS, r->bank_word, rt_seg(SEG_BANK));
        mem_wr16(rt_seg(SEG_BANK), r->bank, BANK_OFF);
        mem_wr16(rt_seg(SEG_BANK), (uint16_t)(r->bank + 2), 0x4567);
        for (int i = 0; i < BULLET_SLOTS; ++i) {
            const uint16_t e = (uint16_t)(BULLET_TABLE + 19 * i);
            mem_wr16(rt_seg(SEG_STATE), e, 0);
            mem_wr16(rt_seg(r->far_para), e, 1);  // the wrong segment says busy
            mem_wr8(rt_seg(r->far_para), (uint16_t)(e + BULLET_SPRITE), (uint8_t)(i % 4));
            mem_wr16(rt_seg(r->far_para), (uint16_t)(e + BULLET_X), (uint16_t)(10 * i));
            mem_wr16(rt_seg(r->far_para), (uint16_t)(e + BULLET_Y), (uint16_t)(-i));
        }
        mem_wr16(rt_seg(r->far_para), (uint16_t)(BULLET_TABLE + 19 * 5 + BULLET_SPRITE), 0xFF03);  // kind byte 3
        for (int i : {31, 0, 5}) mem_wr16(rt_seg(SEG_STATE), (uint16_t)(BULLET_TABLE + 19 * i), i == 5 ? 0xFF00 : 1);
        shot_poll_every_point();
        shot_call(&g_c, r->seg, r->off);
        EXPECT_EQ(shot_polls(), std::vector<uint32_t>(BULLET_SLOTS, f.poll));
        const uint16_t ret = f.ret ? f.ret : (uint16_t)(r->off + 0x81);
        std::vector<Drawn> got;
        for (int n = 0; n < g_gh_call_count; ++n) {
            const GhCall &k = g_gh_calls[n];
            EXPECT_EQ(k.stack[1], rt_seg(r->seg));
            got.push_back({gh_arg(k, 0), gh_arg(k, 1), gh_arg(k, 2), gh_arg(k, 3), gh_arg(k, 4), k.stack[0]});
        }
        const std::vector<Drawn> want = {
            {0, 0, BANK_OFF, 0x4567, 0, ret},
            {50, (uint16_t)-5, BANK_OFF + 30, 0x4567, 0, ret},
            {310, (uint16_t)-31, BANK_OFF + 30, 0x4567, 0, ret},
        };
        EXPECT_EQ(got, want);
    }
}

TEST(BulletDraw, EmptyTableDrawsNothing) {
    for (const BulletDrawRow &r : kBulletDrawRows) {
        SCOPED_TRACE(r.prog);
        gh_reset(&g_c);
        gh_fake(r.blit_seg, r.blit, "sprite", GH_RET_FAR);
        gh_register(r.prog);
        g_c.DS = g_c.SS = rt_seg(do2_module_find(r.prog)->dgroup);
        mem_wr16(g_c.DS, r.state_word, rt_seg(SEG_STATE));
        for (int i = 0; i < BULLET_SLOTS; ++i) mem_wr16(rt_seg(SEG_STATE), (uint16_t)(BULLET_TABLE + 19 * i), 0);
        shot_call(&g_c, r.seg, r.off);
        EXPECT_EQ(g_gh_call_count, 0);
    }
}

}  // namespace
