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

// Poll address and the return offsets of the abs call (0: none) and of the
// removal calls (outside, hit) as the copy tables give them.
struct UpdateFigures {
    const char *prog;
    uint32_t poll;
    uint16_t ret_abs, ret_outside, ret_hit;
};
const UpdateFigures kUpdateFigures[] = {
    {"st2", 0x7283, 0, 0x22B6, 0x243E},
    {"st22", 0x7A48, 0, 0x2CFB, 0x2E83},
    {"st62", 0x623D, 0, 0x2CE0, 0x2E68},
    {"st6", 0x5A92, 0, 0x2295, 0x241D},
    {"st63", 0x65BA, 0, 0x2C4D, 0x2DD5},
    {"st3", 0x65CB, 0x20D0, 0x233E, 0x24C6},
    {"st32", 0x6F8E, 0x1E43, 0x20B1, 0x2239},
    {"st4", 0x687D, 0x1E12, 0x2080, 0x2208},
    {"st42", 0x68D5, 0x1D9A, 0x2008, 0x2190},
};

// The speed-up build's DGROUP words, in the order the copy list names them
// (state test, effects, half width store, half height, half width reads, box
// left store, box right store, box top store, box bottom, clip right, box
// left reads, clip left, box right reads, clip bottom, box top reads, clip
// top, craft), as its tables give them; the other build has them consecutive.
struct UpdateWords {
    const char *prog;
    uint16_t w[17];
};
const UpdateWords kUpdateWords[] = {
    {"st3", {0x0D20, 0x0D22, 0x0D24, 0x0D26, 0x0D28, 0x0D2A, 0x0D2C, 0x0D1A, 0x0D2E, 0x0D30, 0x0D32, 0x0D34, 0x0D36, 0x0D38, 0x0D3A, 0x0D3C, 0x0D3E}},
    {"st32", {0x0D3C, 0x0D3E, 0x0D40, 0x0D42, 0x0D44, 0x0D46, 0x0D48, 0x0D36, 0x0D4A, 0x0D4C, 0x0D4E, 0x0D50, 0x0D52, 0x0D54, 0x0D56, 0x0D58, 0x0D5A}},
    {"st4", {0x0D2C, 0x0D2E, 0x0D30, 0x0D32, 0x0D34, 0x0D36, 0x0D38, 0x0D26, 0x0D3A, 0x0D3C, 0x0D3E, 0x0D40, 0x0D42, 0x0D44, 0x0D46, 0x0D48, 0x0D4A}},
    {"st42", {0x0D26, 0x0D28, 0x0D2A, 0x0D2C, 0x0D2E, 0x0D30, 0x0D32, 0x0D20, 0x0D34, 0x0D36, 0x0D38, 0x0D3A, 0x0D3C, 0x0D3E, 0x0D40, 0x0D42, 0x0D44}},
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
    mem_wr8(far_seg(), (uint16_t)(g_r->craft_x + 0x0D), 1);  // after the frame: the frame is a byte
    mem_wr16(far_seg(), (uint16_t)(g_r->craft_x + 0x16), 0x0040);
    mem_wr16(far_seg(), (uint16_t)(g_r->craft_x + 0x18), rt_seg(SEG_CRAFT));
    mem_wr16(rt_seg(SEG_CRAFT), 0x0040 + 20, w);
    mem_wr16(rt_seg(SEG_CRAFT), 0x0040 + 22, h);
}

uint8_t hit_flag() { return mem_rd8(far_seg(), (uint16_t)(g_r->craft_x + 0x0E)); }

void world(const BulletUpdateRow &r, bool fake_remove = false) {
    g_r = &r;
    gh_reset(&g_c);
    const BulletRemoveRow *rm = bullet_row(kBulletRemoveRows, r.prog);
    ASSERT_NE(rm, nullptr);
    EXPECT_EQ(rm->off, r.off + (r.build ? 0x472 : 0x3ED));
    if (fake_remove) gh_fake(r.seg, rm->off, "remove", GH_RET_FAR);
    if (r.build) gh_fake_shim(r.crt_seg, r.abs, "abs");
    gh_register(r.prog);
    g_c.DS = g_c.SS = rt_seg(do2_module_find(r.prog)->dgroup);
    const UpdateWords *uw = bullet_row(kUpdateWords, r.prog);
    ASSERT_EQ(uw != nullptr, r.build == 1);
    for (int n = 0; n < 17; ++n) {
        const bool clip_word = n == 9 || n == 11 || n == 13 || n == 15;
        const uint16_t w = uw ? uw->w[n] : (uint16_t)(r.words + 2 * n);
        mem_wr16(g_c.DS, w, clip_word ? rt_seg(r.clip_seg) : far_seg());
    }
    if (uw) {
        EXPECT_EQ(r.words, uw->w[0]);
    }
    // The removal's own word.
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

void bullet(int i, uint16_t state, uint8_t kind, int16_t x100, int16_t y100, int16_t vx = 0, int16_t vy = 0,
            uint8_t motion = 0) {
    mem_wr16(far_seg(), rec(i, BULLET_STATE), state);
    mem_wr8(far_seg(), rec(i, BULLET_SPRITE), kind);
    mem_wr8(far_seg(), rec(i, BULLET_ACCEL), motion);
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
        // Motion 1 speeds nothing up in the build without the step.
        const uint8_t motion = r.build ? 0 : 1;
        for (const Move &m : moves) bullet(i--, 7, 3, m.x100, m.x100, m.vx, (int16_t)-m.vx, motion);
        mem_wr16(far_seg(), rec(i, BULLET_X), 0x1234);  // a free entry between them is left alone
        run();
        i = 31;
        for (const Move &m : moves) {
            EXPECT_EQ((int16_t)rd(i, BULLET_FINE_X), m.want_x100);
            EXPECT_EQ((int16_t)rd(i, BULLET_X), m.want_x);
            EXPECT_EQ((int16_t)rd(i, BULLET_FINE_Y), (int16_t)(m.x100 - m.vx));
            EXPECT_EQ(rd(i, BULLET_VEL_X), (uint16_t)m.vx);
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
        EXPECT_EQ(mem_rd16(far_seg(), r.half_w), 3);
        EXPECT_EQ(mem_rd16(far_seg(), (uint16_t)(r.half_w + 2)), 2);
        EXPECT_EQ(mem_rd16(far_seg(), r.box_left), 47);
        EXPECT_EQ(mem_rd16(far_seg(), r.box_right), 53);
        EXPECT_EQ(mem_rd16(far_seg(), (uint16_t)(r.box_left + 2)), 38);
        EXPECT_EQ(mem_rd16(far_seg(), r.box_bottom), 42);
        world(r);
        bullet(4, 1, 2, 0, 0);
        run();
        EXPECT_EQ(mem_rd16(far_seg(), r.half_w), 0x4001);  // a logical shift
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

// The speed-up of bullets of motion 1: x velocity 60 further from zero while
// below 800 either way, used in the same pass; the other build and other
// motions leave it alone, and y is never sped up.
TEST(BulletUpdate, MotionOneSpeedsUpAlongX) {
    struct Speed {
        uint8_t motion;
        int16_t vx, once, twice;  // the speed-up build's vx after one and two passes
    };
    const Speed speeds[] = {
        {1, -300, -360, -420}, {1, 790, 850, 850}, {1, 800, 800, 800}, {1, -800, -800, -800},
        {1, 0, 60, 120},       {1, -799, -859, -859}, {1, 739, 799, 859}, {0, -300, -300, -300},
        {2, 300, 300, 300},    {255, 300, 300, 300},
    };
    for (const BulletUpdateRow &r : kBulletUpdateRows) {
        SCOPED_TRACE(r.prog);
        world(r);
        int i = 0;
        for (const Speed &sp : speeds) bullet(i++, 1, 3, 1000, 1000, sp.vx, 250, sp.motion);
        run();
        int16_t moved[std::size(speeds)];
        i = 0;
        for (const Speed &sp : speeds) {
            SCOPED_TRACE(std::to_string(sp.motion) + " " + std::to_string(sp.vx));
            const int16_t want = r.build ? sp.once : sp.vx;
            EXPECT_EQ((int16_t)rd(i, BULLET_VEL_X), want);
            EXPECT_EQ((int16_t)rd(i, BULLET_FINE_X), 1000 + want);  // moved by the new speed
            EXPECT_EQ((int16_t)rd(i, BULLET_VEL_Y), 250);
            EXPECT_EQ((int16_t)rd(i, BULLET_FINE_Y), 1250);
            moved[i] = (int16_t)rd(i, BULLET_FINE_X);
            ++i;
        }
        run();
        i = 0;
        for (const Speed &sp : speeds) {
            SCOPED_TRACE(std::to_string(sp.motion) + " " + std::to_string(sp.vx));
            const int16_t want = r.build ? sp.twice : sp.vx;
            EXPECT_EQ((int16_t)rd(i, BULLET_VEL_X), want);
            EXPECT_EQ((int16_t)rd(i, BULLET_FINE_X), moved[i] + want);
            ++i;
        }
    }
}

// The abs call of the speed-up build: the bullet's x velocity pushed, the
// return where the tables say; none for other motions or in the other build.
TEST(BulletUpdate, SpeedUpCallsAbs) {
    for (const UpdateFigures &f : kUpdateFigures) {
        SCOPED_TRACE(f.prog);
        const BulletUpdateRow *r = bullet_row(kBulletUpdateRows, f.prog);
        ASSERT_NE(r, nullptr);
        world(*r);
        bullet(5, 1, 3, 1000, 1000, -300, 0, 1);
        bullet(6, 1, 3, 1000, 1000, -300, 0, 0);
        run();
        if (!r->build) {
            EXPECT_EQ(f.ret_abs, 0);
            EXPECT_EQ(g_gh_call_count, 0);
            continue;
        }
        EXPECT_EQ(f.ret_abs, r->off + 0x5E);
        ASSERT_EQ(g_gh_call_count, 1);
        EXPECT_EQ(g_gh_calls[0].stack[0], f.ret_abs);
        EXPECT_EQ(g_gh_calls[0].stack[1], rt_seg(r->seg));
        EXPECT_EQ(gh_arg(g_gh_calls[0], 0), (uint16_t)-300);
    }
}

// Every one of the 17 DGROUP words pointed at a segment of its own: the
// stores land in their own word's segment, the reads come from theirs (the
// read words hold box and half sizes other than the stored ones), and the
// craft is hit through the craft's word.
TEST(BulletUpdate, EachAccessUsesItsOwnDgroupWord) {
    for (const BulletUpdateRow &r : kBulletUpdateRows) {
        SCOPED_TRACE(r.prog);
        world(r, true);
        const UpdateWords *uw = bullet_row(kUpdateWords, r.prog);
        uint16_t word[17], seg[17];
        for (int n = 0; n < 17; ++n) {
            word[n] = uw ? uw->w[n] : (uint16_t)(r.words + 2 * n);
            seg[n] = rt_seg((uint16_t)(0x3000 + 0x80 * n));
            mem_wr16(g_c.DS, word[n], seg[n]);
        }
        const uint16_t top = (uint16_t)(r.box_left + 2);
        for (int i = 0; i < BULLET_SLOTS; ++i) mem_wr16(seg[0], rec(i, BULLET_STATE), i == 0 ? 1 : 0);  // state test
        mem_wr16(seg[1], r.effects, 0x0010);                      // effects bank
        mem_wr16(seg[1], (uint16_t)(r.effects + 2), rt_seg(SEG_EFFECTS));
        mem_wr16(seg[4], r.half_w, 10);                           // half width reads
        mem_wr16(seg[9], (uint16_t)(r.clip_left + 2), 319);       // clip right
        mem_wr16(seg[10], r.box_left, 95);                        // box left reads
        mem_wr16(seg[11], r.clip_left, 0);                        // clip left
        mem_wr16(seg[12], r.box_right, 105);                      // box right reads
        mem_wr16(seg[13], (uint16_t)(r.clip_left + 6), 199);      // clip bottom
        mem_wr16(seg[14], top, 98);                               // box top reads
        mem_wr16(seg[15], (uint16_t)(r.clip_left + 4), 0);        // clip top
        const uint16_t far = far_seg();
        g_r = &r;
        bullet(0, 1, 3, 10000, 10000);
        mem_wr16(far, rec(0, BULLET_STATE), 0);  // only the state word's segment says it is in use
        // The craft, through its own word: (100, 100), 30 x 20.
        mem_wr16(seg[16], r.craft_x, 100);
        mem_wr16(seg[16], (uint16_t)(r.craft_x + 2), 100);
        mem_wr8(seg[16], (uint16_t)(r.craft_x + 0x0C), 2);
        mem_wr8(seg[16], (uint16_t)(r.craft_x + 0x0D), 1);
        mem_wr16(seg[16], (uint16_t)(r.craft_x + 0x16), 0x0040);
        mem_wr16(seg[16], (uint16_t)(r.craft_x + 0x18), rt_seg(SEG_CRAFT));
        mem_wr16(rt_seg(SEG_CRAFT), 0x0040 + 20, 30);
        mem_wr16(rt_seg(SEG_CRAFT), 0x0040 + 22, 20);
        run();
        EXPECT_EQ(mem_rd16(seg[2], r.half_w), 4);                   // half width store
        EXPECT_EQ(mem_rd16(seg[3], (uint16_t)(r.half_w + 2)), 3);   // half height
        EXPECT_EQ(mem_rd16(seg[5], r.box_left), 90);                // 100 - the read half width
        EXPECT_EQ(mem_rd16(seg[6], r.box_right), 110);
        EXPECT_EQ(mem_rd16(seg[7], top), 97);
        EXPECT_EQ(mem_rd16(seg[8], r.box_bottom), 103);
        EXPECT_EQ(mem_rd16(seg[10], r.box_left), 95);               // the read words untouched
        EXPECT_EQ(mem_rd16(seg[12], r.box_right), 105);
        EXPECT_EQ(mem_rd16(seg[14], top), 98);
        EXPECT_EQ(mem_rd16(far, rec(0, BULLET_X)), 100);
        EXPECT_EQ(g_gh_call_count, 1);                              // the removal, on the hit
        EXPECT_EQ(mem_rd8(seg[16], (uint16_t)(r.craft_x + 0x0E)), 1);
    }
}

}  // namespace

