// The per-frame enemy-bullet update over every copy of its build: movement
// in hundredths, the clip-window removal, the craft hit, the calls and the
// polls. The 16 far data words name the far data segment, the clip window's
// words the drawing library's segment; the banks lie in segments of their own.
#include <gtest/gtest.h>

#include <vector>

#include "runtime/program_tables.h"
#include "tests/support/guest_harness.h"
#include "tests/translated/bullets/bullet_rows.h"
#include "tests/translated/shots/shot_calls.h"

namespace {

// Poll address and the removal calls' return offsets (outside, hit) as the
// copy tables give them.
struct UpdateFigures {
    const char *prog;
    uint32_t poll;
    uint16_t ret_outside, ret_hit;
};
const UpdateFigures kUpdateFigures[] = {
    {"st2", 0x7283, 0x22B6, 0x243E},
    {"st22", 0x7A48, 0x2CFB, 0x2E83},
    {"st62", 0x623D, 0x2CE0, 0x2E68},
    {"st6", 0x5A92, 0x2295, 0x241D},
    {"st63", 0x65BA, 0x2C4D, 0x2DD5},
};

constexpr uint16_t SEG_EFFECTS = 0x3A00, SEG_CRAFT = 0x3C00;

CpuContext g_c;
const BulletUpdateRow *g_r;

uint16_t far_seg() { return rt_seg(g_r->far_para); }
uint16_t rec(int i, uint16_t f) { return (uint16_t)(BULLET_TABLE + 19 * i + f); }
uint16_t rd(int i, uint16_t f) { return mem_rd16(far_seg(), rec(i, f)); }

void clip(int16_t left, int16_t right, int16_t top, int16_t bottom) {
    const uint16_t s = rt_seg(g_r->clip_seg);
    mem_wr16(s, g_r->clip_left, (uint16_t)left);
    mem_wr16(s, (uint16_t)(g_r->clip_left + 2), (uint16_t)right);
    mem_wr16(s, (uint16_t)(g_r->clip_left + 4), (uint16_t)top);
    mem_wr16(s, (uint16_t)(g_r->clip_left + 6), (uint16_t)bottom);
}

// Craft at (x, y) with its current picture w x h.
void craft(int16_t x, int16_t y, uint16_t w, uint16_t h) {
    mem_wr16(far_seg(), g_r->craft_x, (uint16_t)x);
    mem_wr16(far_seg(), (uint16_t)(g_r->craft_x + 2), (uint16_t)y);
    mem_wr8(far_seg(), (uint16_t)(g_r->craft_x + 0x0C), 2);
    mem_wr16(far_seg(), (uint16_t)(g_r->craft_x + 0x16), 0x0040);
    mem_wr16(far_seg(), (uint16_t)(g_r->craft_x + 0x18), rt_seg(SEG_CRAFT));
    mem_wr16(rt_seg(SEG_CRAFT), 0x0040 + 20, w);
    mem_wr16(rt_seg(SEG_CRAFT), 0x0040 + 22, h);
}

uint8_t hit_flag() { return mem_rd8(far_seg(), (uint16_t)(g_r->craft_x + 0x0E)); }

void world(const BulletUpdateRow &r, bool fake_remove = false) {
    g_r = &r;
    gh_reset(&g_c);
    if (fake_remove) gh_fake(r.seg, (uint16_t)(r.off + 0x3ED), "remove", GH_RET_FAR);
    gh_register(r.prog);
    g_c.DS = g_c.SS = rt_seg(do2_module_find(r.prog)->dgroup);
    for (uint16_t w = 0; w <= 0x20; w += 2) {
        const bool clip_word = w == 0x12 || w == 0x16 || w == 0x1A || w == 0x1E;
        mem_wr16(g_c.DS, (uint16_t)(r.words + w), clip_word ? rt_seg(r.clip_seg) : far_seg());
    }
    // The removal's own word.
    const BulletRemoveRow *rm = bullet_row(kBulletRemoveRows, r.prog);
    ASSERT_NE(rm, nullptr);
    EXPECT_EQ(rm->off, r.off + 0x3ED);
    mem_wr16(g_c.DS, rm->state_word, far_seg());
    mem_wr16(far_seg(), r.effects, 0x0010);
    mem_wr16(far_seg(), (uint16_t)(r.effects + 2), rt_seg(SEG_EFFECTS));
    // Kind 3: 8 x 6; kind 1: 7 x 5; kind 2: 8002h wide.
    const uint16_t sizes[][2] = {{0, 0}, {7, 5}, {0x8002, 2}, {8, 6}};
    for (int n = 0; n < 4; ++n) {
        mem_wr16(rt_seg(SEG_EFFECTS), (uint16_t)(0x10 + 10 * n), sizes[n][0]);
        mem_wr16(rt_seg(SEG_EFFECTS), (uint16_t)(0x12 + 10 * n), sizes[n][1]);
    }
    for (int i = 0; i < BULLET_SLOTS; ++i) mem_wr16(far_seg(), rec(i, BULLET_STATE), 0);
    clip(-32768, 32767, -32768, 32767);
    craft(0, 0, 0, 0);  // a picture of no size is never hit
    mem_wr8(far_seg(), (uint16_t)(r.craft_x + 0x0E), 0);
}

void bullet(int i, uint16_t state, uint8_t kind, int16_t x100, int16_t y100, int16_t vx = 0, int16_t vy = 0) {
    mem_wr16(far_seg(), rec(i, BULLET_STATE), state);
    mem_wr8(far_seg(), rec(i, BULLET_SPRITE), kind);
    mem_wr8(far_seg(), rec(i, BULLET_ACCEL), 1);
    mem_wr16(far_seg(), rec(i, BULLET_FINE_X), (uint16_t)x100);
    mem_wr16(far_seg(), rec(i, BULLET_FINE_Y), (uint16_t)y100);
    mem_wr16(far_seg(), rec(i, BULLET_VEL_X), (uint16_t)vx);
    mem_wr16(far_seg(), rec(i, BULLET_VEL_Y), (uint16_t)vy);
}

void run() { shot_call(&g_c, g_r->seg, g_r->off); }

TEST(BulletUpdate, MovesInHundredthsAndTruncates) {
    struct Move {
        int16_t x100, vx, want_x100, want_x;
    };
    const Move moves[] = {{-150, 0, -150, -1}, {-99, 0, -99, 0}, {199, 0, 199, 1}, {450, -75, 375, 3},
                          {-32768, 0, -32768, -327}, {32000, 700, 32700, 327}};
    for (const BulletUpdateRow &r : kBulletUpdateRows) {
        SCOPED_TRACE(r.prog);
        world(r);
        int i = 31;
        for (const Move &m : moves) bullet(i--, 7, 3, m.x100, m.x100, m.vx, (int16_t)-m.vx);
        mem_wr16(far_seg(), rec(i, BULLET_X), 0x1234);  // a free entry between them is left alone
        run();
        i = 31;
        for (const Move &m : moves) {
            EXPECT_EQ((int16_t)rd(i, BULLET_FINE_X), m.want_x100);
            EXPECT_EQ((int16_t)rd(i, BULLET_X), m.want_x);
            EXPECT_EQ((int16_t)rd(i, BULLET_FINE_Y), (int16_t)(m.x100 - m.vx));
            EXPECT_EQ(rd(i, BULLET_VEL_X), (uint16_t)m.vx);  // no speed-up in this build
            EXPECT_EQ(rd(i, BULLET_STATE), 7);
            --i;
        }
        EXPECT_EQ(rd(i, BULLET_X), 0x1234);
    }
}

TEST(BulletUpdate, BoxWordsHoldTheLastBulletsBox) {
    for (const BulletUpdateRow &r : kBulletUpdateRows) {
        SCOPED_TRACE(r.prog);
        world(r);
        bullet(4, 1, 2, 0, 0);
        bullet(9, 1, 1, 5000, 4000);
        run();
        EXPECT_EQ(mem_rd16(far_seg(), 0x06E4), 3);
        EXPECT_EQ(mem_rd16(far_seg(), 0x06E6), 2);
        EXPECT_EQ(mem_rd16(far_seg(), r.box_left), 47);
        EXPECT_EQ(mem_rd16(far_seg(), r.box_right), 53);
        EXPECT_EQ(mem_rd16(far_seg(), (uint16_t)(r.box_left + 2)), 38);
        EXPECT_EQ(mem_rd16(far_seg(), (uint16_t)(r.box_left + 0x18C)), 42);
        world(r);
        bullet(4, 1, 2, 0, 0);
        run();
        EXPECT_EQ(mem_rd16(far_seg(), 0x06E4), 0x4001);  // a logical shift
    }
}

TEST(BulletUpdate, RemovedWhenWhollyOutsideTheClipWindow) {
    struct Place {
        int16_t x, y;
        bool stays;
    };
    const Place places[] = {{323, 100, true}, {324, 100, false}, {-4, 100, true}, {-5, 100, false},
                            {100, 202, true}, {100, 203, false}, {100, -3, true}, {100, -4, false}};
    for (const BulletUpdateRow &r : kBulletUpdateRows) {
        SCOPED_TRACE(r.prog);
        world(r);
        clip(0, 319, 0, 199);
        craft(100, 100, 30, 20);  // under the bullet at (100, 100) only
        int i = 0;
        for (const Place &p : places) bullet(i++, 1, 3, (int16_t)(p.x * 100), (int16_t)(p.y * 100));
        run();
        i = 0;
        for (const Place &p : places) {
            SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y));
            EXPECT_EQ(rd(i, BULLET_STATE), p.stays ? 1 : 0);
            EXPECT_EQ((int16_t)rd(i, BULLET_X), p.stays ? p.x : 500);
            EXPECT_EQ((int16_t)rd(i, BULLET_Y), p.y);
            ++i;
        }
        EXPECT_EQ(hit_flag(), 0);
    }
}

TEST(BulletUpdate, OverlapWithTheCraftHitsIt) {
    struct Shot {
        int16_t cx, cy, x, y;
        bool hit;
    };
    const Shot shots[] = {
        {145, 170, 141, 180, false}, {145, 170, 142, 180, true}, {145, 170, 179, 180, false},
        {145, 170, 178, 180, true},  {145, 170, 160, 167, false}, {145, 170, 160, 168, true},
        {145, 170, 160, 193, false}, {145, 170, 160, 192, true},  {0, 0, 1, 10, true},
    };
    for (const BulletUpdateRow &r : kBulletUpdateRows) {
        for (const Shot &s : shots) {
            SCOPED_TRACE(std::string(r.prog) + " " + std::to_string(s.x) + "," + std::to_string(s.y));
            world(r);
            craft(s.cx, s.cy, 30, 20);
            bullet(12, 1, 3, (int16_t)(s.x * 100), (int16_t)(s.y * 100));
            run();
            EXPECT_EQ(rd(12, BULLET_STATE), s.hit ? 0 : 1);
            EXPECT_EQ(hit_flag(), s.hit ? 1 : 0);
        }
    }
}

// Outside the window but on the craft: removed, no hit. Two hits in one
// pass: both removed, the flag 1. Every pass polls; the removal calls return
// where the tables say.
TEST(BulletUpdate, CallsPollsAndSeveralHits) {
    ASSERT_EQ(std::size(kBulletUpdateRows), std::size(kUpdateFigures));
    for (const UpdateFigures &f : kUpdateFigures) {
        SCOPED_TRACE(f.prog);
        const BulletUpdateRow *r = bullet_row(kBulletUpdateRows, f.prog);
        ASSERT_NE(r, nullptr);
        world(*r, true);
        clip(0, 319, 0, 199);
        craft(300, 100, 40, 40);
        bullet(3, 1, 3, 33000 - 65536, 11000);  // x wraps to -325: outside, on no craft
        bullet(8, 1, 3, 31500, 11000);          // on the craft
        bullet(20, 1, 3, 31000, 12000);         // on the craft
        shot_poll_every_point();
        run();
        EXPECT_EQ(shot_polls(), std::vector<uint32_t>(BULLET_SLOTS, f.poll));
        ASSERT_EQ(g_gh_call_count, 3);
        const uint16_t want[][2] = {{f.ret_outside, 3}, {f.ret_hit, 8}, {f.ret_hit, 20}};
        for (int n = 0; n < 3; ++n) {
            EXPECT_EQ(g_gh_calls[n].stack[0], want[n][0]);
            EXPECT_EQ(g_gh_calls[n].stack[1], rt_seg(r->seg));
            EXPECT_EQ(gh_arg(g_gh_calls[n], 0), want[n][1]);
        }
        EXPECT_EQ(hit_flag(), 1);
        // With the real removal: both entries freed, x parked.
        world(*r);
        clip(0, 319, 0, 199);
        craft(300, 100, 40, 40);
        bullet(8, 1, 3, 31500, 11000);
        bullet(20, 1, 3, 31000, 12000);
        run();
        EXPECT_EQ(rd(8, BULLET_STATE), 0);
        EXPECT_EQ(rd(20, BULLET_STATE), 0);
        EXPECT_EQ(rd(20, BULLET_X), 500);
        EXPECT_EQ(rd(20, BULLET_FINE_X), 31000);
        EXPECT_EQ(hit_flag(), 1);
    }
}

}  // namespace
