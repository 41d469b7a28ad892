// The third stage's boss (st3): set-up, the per-frame order, the head's
// modes with the aimed spreads, the arm geometry, the section and arm
// contacts, and the fall with its award.
#include <algorithm>

#include "tests/translated/boss/boss_fixture.h"

namespace {

using namespace boss_test;

constexpr uint16_t FAR_REL = 0x1649, DRAWLIB_REL = 0x0CD0;
constexpr uint16_t SEG = 0x02E1, SETUP = 0x0006, FRAME = 0x00E6, FALL_STEP = 0x0D2B;
// The fall is a fake in the per-frame tests and the real one in its own.
const Callees kCallees = {0x040F, 0x0411, 0x02E1, 0x1186, 0, 0, 0x02E1, 0x0D2B, 0x0E85, 0x23B8, 0x040F, 0x27E3, 0, 0};
const Callees kFallCallees = {0x040F, 0x0411, 0x02E1, 0x1186, 0, 0, 0, 0, 0x0E85, 0x23B8, 0x040F, 0x27E3, 0, 0};

enum : uint16_t {
    ALIVE = 0x09DE, HP = 0x09E0, TIMER = 0x09E8, MODE = 0x09EA, HIT_PART = 0x09EC, ENDING = 0x09ED,
    ANCHOR_X = 0x09EF, ANCHOR_Y = 0x09F1, ARM_X = 0x09F3, ARM_Y = 0x0A03, VX = 0x0A13, VY = 0x0A15,
    INIT_MARK = 0x0C5F, PHASE = 0x0DB6, FADE = 0x0C43, SCORE = 0x0978, BOSS_SPRITES = 0x1132, CRAFT_X = 0x0D4E,
    CRAFT_Y = 0x0D50, CRAFT_FRAME = 0x0D5A, CRAFT_HIT = 0x0D5C, CRAFT_SPRITES = 0x0D64, HIT_EFFECT = 0x0045,
    END_MARKER = 0x0042, TICK = 0x00A6, CLIP_LEFT = 0x000C, CLIP_RIGHT = 0x000E, CLIP_BOTTOM = 0x0012,
    SINE_TABLE = 0x015C,
};
const std::initializer_list<uint16_t> kFarWords = {
    0x0C50, 0x0C52, 0x0C54, 0x0C56, 0x0C58, 0x0C5A, 0x0C5C, 0x0C60, 0x0C64, 0x0C66, 0x0C68, 0x0C6A, 0x0C6C,
    0x0C6E, 0x0C70, 0x0C72, 0x0C74, 0x0C76, 0x0C78, 0x0C7A, 0x0C7E, 0x0C80, 0x0C82, 0x0C84, 0x0C86, 0x0C88,
    0x0C8A, 0x0C8C, 0x0C92, 0x0C94};

uint16_t far_seg() { return rt_seg(FAR_REL); }
int16_t rd(uint16_t off) { return (int16_t)mem_rd16(far_seg(), off); }
uint8_t rd8(uint16_t off) { return mem_rd8(far_seg(), off); }
void wr(uint16_t off, int16_t v) { mem_wr16(far_seg(), off, (uint16_t)v); }
void wr8(uint16_t off, uint8_t v) { mem_wr8(far_seg(), off, v); }
uint16_t ax(int a, int k) { return (uint16_t)(ARM_X + 8 * a + 2 * k); }
uint16_t ay(int a, int k) { return (uint16_t)(ARM_Y + 8 * a + 2 * k); }

// Head (item 10) 30 x 20 (halves 15, 10), arm piece (item 2) 8 x 6; craft
// 16 x 8; clip window 4-316 and bottom 199 in the drawing library's segment.
void begin(CpuContext *c, std::vector<uint16_t> rands = {}, const Callees &k = kCallees) {
    start(c, "st3", k, FAR_REL, kFarWords, {}, SINE_TABLE, rands);
    for (uint16_t w : {0x0C5E, 0x0C62, 0x0C90}) mem_wr16(c->DS, w, rt_seg(DRAWLIB_REL));
    for (uint16_t w : {0x0C7C, 0x0C8E, 0x0C96}) mem_wr16(c->DS, w, c->DS);
    mem_wr16(rt_seg(DRAWLIB_REL), CLIP_LEFT, 4);
    mem_wr16(rt_seg(DRAWLIB_REL), CLIP_RIGHT, 316);
    mem_wr16(rt_seg(DRAWLIB_REL), CLIP_BOTTOM, 199);
    sprite_table(BOSS_TABLE, {{0, 0}, {0, 0}, {8, 6}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {30, 20}});
    sprite_table(CRAFT_TABLE, {{99, 99}, {16, 8}});
    mem_wr16(far_seg(), BOSS_SPRITES, BOSS_TABLE);
    mem_wr16(far_seg(), BOSS_SPRITES + 2, SPRITES);
    mem_wr16(far_seg(), CRAFT_SPRITES, CRAFT_TABLE);
    mem_wr16(far_seg(), CRAFT_SPRITES + 2, SPRITES);
    wr8(CRAFT_FRAME, 1);
    wr(CRAFT_X, 0);
    wr(CRAFT_Y, 0);
}

void set_up(CpuContext *c) {
    run(c, SEG, SETUP);
    g_gh_call_count = 0;
}

// The head held still at (x, y).
void head_still_at(int16_t x, int16_t y) {
    wr(VX, 0);
    wr(VY, 0);
    wr(ax(0, 0), x);
    wr(ay(0, 0), y);
}

TEST(BossSt3, RoutinesAtTheirKeys) {
    CpuContext c;
    begin(&c, {}, kFallCallees);
    for (uint16_t off : {SETUP, FRAME, FALL_STEP}) gh_expect_registered("st3", SEG, off);
}

// The set-up tests no phase and restores everything on a second call.
TEST(BossSt3, SetUp) {
    CpuContext c;
    begin(&c);
    wr8(PHASE, 12);
    wr(HP, -3);
    wr8(MODE, 2);
    for (int round = 0; round < 2; ++round) {
        run(&c, SEG, SETUP);
        EXPECT_EQ(rd(ALIVE), 600);
        EXPECT_EQ(rd(HP), 600);
        EXPECT_EQ(rd(HP + 2), 600);
        EXPECT_EQ(rd(HP + 4), 600);
        EXPECT_EQ(rd(HP + 6), 700);
        EXPECT_EQ(rd8(MODE), 0);
        EXPECT_EQ(rd8(INIT_MARK), 1);
        EXPECT_EQ(rd(ANCHOR_X), 210);
        EXPECT_EQ(rd(ANCHOR_Y), 135);
        EXPECT_EQ(rd(VX), -3);
        EXPECT_EQ(rd(VY), -1);
        EXPECT_EQ(rd8(ENDING), 0);
        EXPECT_EQ(rd8(HIT_PART), 0);
        EXPECT_EQ(rd8(TIMER), 0);
        EXPECT_EQ(rd8(PHASE), 2);
        EXPECT_EQ(rd(ax(0, 0)), 231);
        EXPECT_EQ(rd(ay(0, 0)), 140);
        EXPECT_EQ(rd(ax(1, 0)), 208);
        EXPECT_EQ(rd(ay(1, 0)), 169);
        wr(ax(0, 0), 5);
        wr(HP + 6, 1);
    }
}

// The order of the early tests: phase 4 does nothing; all sections down hand
// the frame to the fall (or, in phase 12, clear the fade level); a fallen
// boss (alive 0) with a section up does nothing.
TEST(BossSt3, PerFrameOrder) {
    const struct {
        uint8_t phase;
        int16_t hp[4], alive;
        bool fall, fade_cleared, moves;
    } kCases[] = {
        {4, {600, 600, 600, 700}, 600, false, false, false}, {2, {0, -5, 0, 0}, 600, true, false, false},
        {3, {0, 0, 0, 0}, 0, true, false, false},            {12, {0, 0, 0, 0}, 600, false, true, false},
        {2, {0, 0, 0, 1}, 0, false, false, false},           {2, {0, 0, 0, 1}, 600, false, false, true},
    };
    for (const auto &k : kCases) {
        CpuContext c;
        begin(&c, {0, 0, 0});
        set_up(&c);
        wr8(PHASE, k.phase);
        for (int s = 0; s < 4; ++s) wr((uint16_t)(HP + 2 * s), k.hp[s]);
        wr(ALIVE, k.alive);
        wr8(FADE, 63);
        run(&c, SEG, FRAME);
        EXPECT_EQ(count(FALL), k.fall ? 1 : 0) << (int)k.phase;
        EXPECT_EQ(rd8(FADE), k.fade_cleared ? 0 : 63);
        EXPECT_EQ(rd(ax(0, 0)), k.moves ? 228 : 231);
    }
}

// Mode 0: the timer at 24 rolls for fire without deciding; at 25 it decides
// (41 mode 3 and no roll, 40 mode 1 and the roll); a roll above 86 aims from
// (150, 75) and fires d + 1, d, d - 1 with the speed drawn before the x.
TEST(BossSt3, ModeZeroDecisionAndSpread) {
    {
        CpuContext c;
        begin(&c, {85});  // roll 86: no fire
        set_up(&c);
        wr8(TIMER, 23);
        run(&c, SEG, FRAME);
        EXPECT_EQ(rd8(MODE), 0);
        EXPECT_EQ(g_rand_next, 1u);
        EXPECT_EQ(count(FIRE), 0);
    }
    {
        CpuContext c;
        begin(&c, {40});
        set_up(&c);
        wr8(TIMER, 24);
        run(&c, SEG, FRAME);
        EXPECT_EQ(rd8(MODE), 3);
        EXPECT_EQ(rd(VX), -16);
        EXPECT_EQ(g_rand_next, 1u);
    }
    const struct {
        uint16_t aim;
        int16_t dirs[3];
    } kAims[] = {{1, {2, 1, 0}}, {0, {1, 0, -1}}, {15, {16, 15, 14}}};
    for (const auto &a : kAims) {
        CpuContext c;
        // decide 39 (mode 1), roll 86 (87 > 86), then speed, x per bullet.
        begin(&c, {39, 86, 3, 20, 4, 0, 1, 7});
        set_up(&c);
        wr8(TIMER, 24);
        wr(CRAFT_X, 170);
        wr(CRAFT_Y, 95);
        g_aim_result = a.aim;
        run(&c, SEG, FRAME);
        EXPECT_EQ(rd8(MODE), 1);
        EXPECT_EQ(rd(VX), -4);
        EXPECT_EQ(rd8(TIMER), 0);
        EXPECT_EQ(calls(AIM, 2), (std::vector<std::vector<int16_t>>{{20, 20}}));
        EXPECT_EQ(calls(FIRE, 5), (std::vector<std::vector<int16_t>>{{a.dirs[0], 2, 326, 75, 6},
                                                                     {a.dirs[1], 2, 306, 75, 5},
                                                                     {a.dirs[2], 2, 313, 75, 3}}));
    }
}

// Modes 1-3 and the head's bounce.
TEST(BossSt3, ModesOneToThree) {
    {
        CpuContext c;
        begin(&c, {5});  // line 85
        set_up(&c);
        wr8(MODE, 1);
        wr(ax(0, 0), 104);  // after vx -3: 101 - 15 = 86 >= 85: not held
        run(&c, SEG, FRAME);
        EXPECT_EQ(rd(ax(0, 0)), 101);
        EXPECT_EQ(rd8(TIMER), 1);
    }
    // Held: the timer counts once a frame and once more; past 50 mode 2.
    const struct {
        uint8_t timer, after, mode;
        int16_t vx;
    } kHeld[] = {{49, 51, 2, 4}, {48, 50, 1, -3}};
    for (const auto &h : kHeld) {
        CpuContext d;
        begin(&d, {5});
        set_up(&d);
        wr8(MODE, 1);
        wr8(TIMER, h.timer);
        wr(ax(0, 0), 102);  // 99 - 15 = 84 < 85: held at 100
        run(&d, SEG, FRAME);
        EXPECT_EQ(rd(ax(0, 0)), 100);
        EXPECT_EQ(rd8(TIMER), h.after);
        EXPECT_EQ(rd8(MODE), h.mode) << (int)h.timer;
        EXPECT_EQ(rd(VX), h.vx);
    }
    {
        CpuContext c;
        begin(&c, {10});  // line 120
        set_up(&c);
        wr8(MODE, 2);
        wr(VX, 4);
        wr(ax(0, 0), 178);  // 182 + 15 > 316 - 120
        run(&c, SEG, FRAME);
        EXPECT_EQ(rd(ax(0, 0)), 320 - 120 - 15);
        EXPECT_EQ(rd8(MODE), 0);
        EXPECT_EQ(rd(VX), 0);
    }
    for (int16_t craft_y : {139, 140}) {
        CpuContext c;
        begin(&c, {30});  // 31 > 30
        set_up(&c);
        wr8(MODE, 3);
        wr(VY, 0);
        wr(CRAFT_Y, craft_y);
        run(&c, SEG, FRAME);
        EXPECT_EQ(rd(ay(0, 0)), craft_y == 139 ? 130 : 145);
    }
    {
        CpuContext c;
        begin(&c, {0});
        set_up(&c);
        wr8(MODE, 3);
        wr(ax(0, 0), 6);  // 3 < 4
        run(&c, SEG, FRAME);
        EXPECT_EQ(rd(ax(0, 0)), 15);
        EXPECT_EQ(rd(VX), 10);
        EXPECT_EQ(rd8(MODE), 2);
    }
    // The bounce between hh 10 and 200 - hh 190, tested after the move.
    const struct {
        int16_t vy, y, vy_after;
    } kBounce[] = {
        {-1, 11, -1}, {-1, 10, 1},                // 10 < 10 no, 9 < 10 turns
        {1, 188, 1},  {1, 189, 1},  {1, 190, -1},  // 189, 190 > 190 no, 191 turns
    };
    for (const auto &b : kBounce) {
        CpuContext c;
        begin(&c, {0, 0});
        set_up(&c);
        wr(VY, b.vy);
        wr(ay(0, 0), b.y);
        run(&c, SEG, FRAME);
        EXPECT_EQ(rd(VY), b.vy_after) << b.y;
    }
}

// Sections 3 and 4: x1, x2, y1, y2 and the explosion's ranges, y from y1
// and x from x1.
struct Section {
    int n;
    int16_t x1, x2, y1, y2;
    uint16_t ry, y0, rx;
};
const Section kSectionFigures[] = {
    {3, 230, 310, 137, 167, 31, 137, 81},
    {4, 208, 310, 167, 197, 31, 167, 103},
};

// Sections 3 and 4 at each edge, the 16 x 8 craft just inside and just
// meeting it (the head far left, so that no arm piece reaches the craft);
// each touched section draws its y and x at the top of its ranges.
TEST(BossSt3, SectionsThreeAndFourByTheirEdges) {
    const struct {
        const char *what;
        int16_t x, y;
        std::vector<int> touched;
    } kCases[] = {
        {"3: in at x1 and y1", 230 - 15, 137 - 7, {3}},
        {"3: meets x1", 230 - 16, 137 - 7, {}},
        {"3: meets y1", 230 - 15, 137 - 8, {}},
        {"3: in at y2, in 4 at y1", 300, 167 - 1, {3, 4}},
        {"3: meets y2, in 4", 300, 167, {4}},
        {"3: in at x2", 309, 150, {3}},
        {"3: meets x2", 310, 150, {}},
        {"4: in at x1 and y1", 208 - 15, 167 - 7, {4}},
        {"4: meets x1", 208 - 16, 167 - 7, {}},
        {"4: meets y1", 208 - 15, 167 - 8, {}},
        {"4: in at y2", 300, 197 - 1, {4}},
        {"4: meets y2", 300, 197, {}},
        {"4: in at x2", 309, 180, {4}},
        {"4: meets x2", 310, 180, {}},
    };
    for (const auto &k : kCases) {
        SCOPED_TRACE(k.what);
        std::vector<uint16_t> rands = {0};  // the mode-0 fire roll: none
        std::vector<std::vector<int16_t>> spawns;
        for (int n : k.touched) {
            const Section &f = kSectionFigures[n - 3];
            rands.push_back((uint16_t)(2 * f.ry - 1));
            rands.push_back((uint16_t)(2 * f.rx - 1));
            spawns.push_back({(int16_t)(f.x1 + f.rx - 1), (int16_t)(f.y0 + f.ry - 1), 8});
        }
        CpuContext c;
        begin(&c, rands);
        set_up(&c);
        head_still_at(60, 20);
        wr8(HIT_PART, 0);
        wr8(CRAFT_HIT, 0);
        mem_wr8(c.DS, HIT_EFFECT, 0);
        wr(CRAFT_X, k.x);
        wr(CRAFT_Y, k.y);
        run(&c, SEG, FRAME);
        EXPECT_EQ(calls(SPAWN, 3), spawns);
        for (int n = 1; n <= 4; ++n) {
            const bool hit = std::find(k.touched.begin(), k.touched.end(), n) != k.touched.end();
            EXPECT_EQ(rd((uint16_t)(HP + 2 * (n - 1))), (n == 4 ? 700 : 600) - (hit ? 10 : 0)) << n;
        }
        EXPECT_EQ(rd8(HIT_PART), k.touched.empty() ? 0 : k.touched.back());
        EXPECT_EQ(mem_rd8(c.DS, HIT_EFFECT), k.touched.empty() ? 0 : 1);
        EXPECT_EQ(rd8(CRAFT_HIT), 0);
    }
}

// The arm geometry: arm 1's end from the head; the joints at q, 2q and
// 2q + q (truncated) from each root.
TEST(BossSt3, ArmGeometry) {
    CpuContext c;
    begin(&c, {0, 0});
    set_up(&c);
    // dx 37: q 9, joints 219, 228, 237; dy -35: q -8, joints 127, 119, 111
    head_still_at(247, 100);
    run(&c, SEG, FRAME);
    EXPECT_EQ(rd(ax(1, 0)), 227);
    EXPECT_EQ(rd(ay(1, 0)), 135 + 50 - 100);
    EXPECT_EQ(rd(ax(0, 1)), 219);
    EXPECT_EQ(rd(ax(0, 2)), 228);
    EXPECT_EQ(rd(ax(0, 3)), 237);
    EXPECT_EQ(rd(ay(0, 1)), 127);
    EXPECT_EQ(rd(ay(0, 2)), 119);
    EXPECT_EQ(rd(ay(0, 3)), 111);
    // Arm 1 from (188, 157) to (227, 85): q 9 and -18.
    EXPECT_EQ(rd(ax(1, 1)), 197);
    EXPECT_EQ(rd(ax(1, 3)), 188 + 27);
    EXPECT_EQ(rd(ay(1, 1)), 157 - 18);
    EXPECT_EQ(rd(ay(1, 3)), 157 - 54);
}

// Sections: signed overlaps; each touched one explodes (y drawn before x),
// loses 10 and names itself in hit_part, whatever its hit points.
TEST(BossSt3, SectionContacts) {
    CpuContext c;
    begin(&c, {0, 0, 0, 3, 7});  // the mode-0 fire roll first
    set_up(&c);
    wr(HP + 2, -20);  // section 2 down but another is up
    wr(CRAFT_X, 258);
    wr(CRAFT_Y, 50);  // touches section 1 (y 5-54) and section 2 (57-133) with its bottom 58
    run(&c, SEG, FRAME);
    EXPECT_EQ(rd(HP), 590);
    EXPECT_EQ(rd(HP + 2), -30);
    EXPECT_EQ(rd8(HIT_PART), 2);
    EXPECT_EQ(mem_rd8(c.DS, HIT_EFFECT), 1);
    EXPECT_EQ(calls(SPAWN, 3), (std::vector<std::vector<int16_t>>{{257 + 0, 5 + 0, 8}, {260 + 7, 57 + 3, 8}}));
    // Edges that only meet do not touch: the craft's left at x2.
    CpuContext d;
    begin(&d, {0, 0});
    set_up(&d);
    wr(CRAFT_X, 310);
    wr(CRAFT_Y, 20);
    run(&d, SEG, FRAME);
    EXPECT_EQ(rd(HP), 600);
}

// Arm pieces: the unsigned far edges, the craft hit flag, one explosion per
// piece; a piece above row 0 reaches the craft's bottom.
TEST(BossSt3, ArmContacts) {
    CpuContext c;
    begin(&c, {0, 0});
    set_up(&c);
    head_still_at(30, 30);
    wr(CRAFT_X, 26);
    wr(CRAFT_Y, 28);
    mem_wr8(c.DS, HIT_EFFECT, 0);
    run(&c, SEG, FRAME);
    EXPECT_EQ(rd8(CRAFT_HIT), 1);
    EXPECT_EQ(rd8(HIT_PART), 1);
    EXPECT_EQ(mem_rd8(c.DS, HIT_EFFECT), 1) << "the stage's hit effect requested";
    const auto s = calls(SPAWN, 3);
    ASSERT_FALSE(s.empty());
    EXPECT_EQ(s[0], (std::vector<int16_t>{30, 30, 8}));
}

// The fall: on odd ticks eight arm explosions first (with their draws in the
// listed order), then the body's (y drawn before x); the award once y[0][1]
// is past the clip bottom, with the carry, and phase 12 with the marker (or
// 3 with a nonzero selector); then every piece sinks 2.
TEST(BossSt3, Fall) {
    for (uint16_t tick : {2, 3}) {
        CpuContext c;
        begin(&c, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, kFallCallees);
        set_up(&c);
        mem_wr16(c.DS, TICK, tick);
        for (int a = 0; a < 2; ++a)
            for (int k = 0; k < 4; ++k) {
                wr(ax(a, k), (int16_t)(100 + 10 * a + k));
                wr(ay(a, k), (int16_t)(50 + 10 * a + k));
            }
        run(&c, SEG, FALL_STEP);
        const auto s = calls(SPAWN, 3);
        if (tick == 2) {
            ASSERT_EQ(s.size(), 1u);
            EXPECT_EQ(s[0], (std::vector<int16_t>{2 + 210, 1 + 5, 8}));
        } else {
            ASSERT_EQ(s.size(), 9u);
            EXPECT_EQ(s[0], (std::vector<int16_t>{100 + 1, 50, 8}));  // head + r(31)
            EXPECT_EQ(s[1], (std::vector<int16_t>{110, 60 + 2, 8}));  // arm 1 end, y + r(21)
            EXPECT_EQ(s[2], (std::vector<int16_t>{103, 53 + 3, 8}));
            EXPECT_EQ(s[3], (std::vector<int16_t>{113 + 4, 63, 8}));
            EXPECT_EQ(s[8], (std::vector<int16_t>{10 + 210, 9 + 5, 8}));
        }
        EXPECT_EQ(rd(ay(0, 1)), 53);
        EXPECT_EQ(rd(ay(1, 2)), 64);
        EXPECT_EQ(rd(ax(0, 1)), 101);
        EXPECT_EQ(rd8(PHASE), 2);
    }
    for (uint8_t selector : {0, 1}) {
        CpuContext c;
        begin(&c, {}, kFallCallees);
        set_up(&c);
        wr8(ENDING, selector);
        mem_wr32(far_seg(), SCORE, 64000);
        mem_wr8(c.DS, END_MARKER, 0);
        wr(ay(0, 1), 199);  // at the bottom: no award yet
        run(&c, SEG, FALL_STEP);
        EXPECT_EQ(rd8(PHASE), 2);
        run(&c, SEG, FALL_STEP);  // 201 > 199
        EXPECT_EQ(mem_rd16(far_seg(), SCORE), 1464);
        EXPECT_EQ(mem_rd16(far_seg(), SCORE + 2), 1);
        EXPECT_EQ(rd(ALIVE), 0);
        EXPECT_EQ(rd8(PHASE), selector ? 3 : 12);
        EXPECT_EQ(mem_rd8(c.DS, END_MARKER), selector ? 0 : 20);
    }
    {
        CpuContext c;
        begin(&c, {}, kFallCallees);
        set_up(&c);
        wr8(PHASE, 4);
        run(&c, SEG, FALL_STEP);
        EXPECT_EQ(g_gh_call_count, 0);
        EXPECT_EQ(rd(ay(0, 0)), 140);
    }
}

}  // namespace

namespace {

// What the explosion spawn sees: a section's explosion comes before the
// request, its 10 and hit_part, so the second section's spawn finds the
// first one's done; an arm piece's explosion comes after the craft is marked
// and before the request and hit_part.
TEST(BossSt3, SpawnSeesTheContactStepsBeforeIt) {
    using Rows = std::vector<std::vector<int16_t>>;
    {
        CpuContext c;
        begin(&c, {0, 0, 0, 3, 7});
        set_up(&c);
        wr(HP + 2, -20);
        wr(CRAFT_X, 258);
        wr(CRAFT_Y, 50);  // sections 1 and 2
        mem_wr8(c.DS, HIT_EFFECT, 0);
        watch({{far_seg(), HP, true}, {far_seg(), HP + 2, true}, {far_seg(), HIT_PART, false},
               {c.DS, HIT_EFFECT, false}});
        run(&c, SEG, FRAME);
        EXPECT_EQ(seen(SPAWN), (Rows{{600, -20, 0, 0}, {590, -20, 1, 1}}));
    }
    {
        CpuContext c;
        begin(&c, {0, 0});
        set_up(&c);
        head_still_at(30, 30);
        wr(CRAFT_X, 26);
        wr(CRAFT_Y, 28);
        mem_wr8(c.DS, HIT_EFFECT, 0);
        watch({{far_seg(), CRAFT_HIT, false}, {far_seg(), HIT_PART, false}, {c.DS, HIT_EFFECT, false}});
        run(&c, SEG, FRAME);
        const auto s = seen(SPAWN);
        ASSERT_FALSE(s.empty());
        EXPECT_EQ(s[0], (std::vector<int16_t>{1, 0, 0}));
    }
}

}  // namespace

namespace {

// rand answers at and around every divisor the frame reduces by, so that a
// draw reduced by a neighbouring divisor lands elsewhere. The expected values
// are the raw answer modulo the divisor, computed here.
constexpr uint16_t kNear[] = {1, 2, 3, 4, 5, 10, 11, 12, 20, 21, 22, 30, 31, 32, 50, 51, 52, 53, 54, 55,
                              76, 77, 78, 80, 81, 82, 99, 100, 101, 102, 103, 104, 139, 140, 185, 186, 32767};

// Every section, the craft on it alone: the explosion at the section's
// x1 + r(nx), y1 + r(ny), the y drawn first; the hit effect requested.
TEST(BossSt3, SectionExplosionsDrawAroundTheirDivisors) {
    const struct {
        int16_t craft_y;
        int x1, nx, y1, ny;
        uint16_t hp;
    } kSections[] = {
        {20, 257, 54, 5, 54, HP}, {90, 260, 51, 57, 77, HP + 2}, {140, 230, 81, 137, 31, HP + 4},
        {180, 208, 103, 167, 31, HP + 6},
    };
    for (const auto &s : kSections)
        for (uint16_t v : kNear) {
            SCOPED_TRACE(testing::Message() << "craft y " << s.craft_y << " rand " << v);
            const uint16_t vy = v, vx = (uint16_t)(v == 32767 ? 1 : v + 1);
            CpuContext c;
            begin(&c, {100, vy, vx});  // the fire roll 1: no fire
            set_up(&c);
            wr(CRAFT_X, 258);
            wr(CRAFT_Y, s.craft_y);
            mem_wr8(c.DS, HIT_EFFECT, 0);
            run(&c, SEG, FRAME);
            EXPECT_EQ(g_rand_next, 3u);
            EXPECT_EQ(calls(SPAWN, 3),
                      (std::vector<std::vector<int16_t>>{{(int16_t)(s.x1 + vx % s.nx), (int16_t)(s.y1 + vy % s.ny), 8}}));
            EXPECT_EQ(rd(s.hp), s.hp == HP + 6 ? 690 : 590);
            EXPECT_EQ(mem_rd8(c.DS, HIT_EFFECT), 1);
            EXPECT_EQ(rd8(HIT_PART), (s.hp - HP) / 2 + 1);
        }
}

// The decision, the fire roll and the spread's speeds and start columns, each
// answered at and around its divisor.
TEST(BossSt3, DecisionAndSpreadDrawAroundTheirDivisors) {
    for (uint16_t decide : {39, 40, 99, 100, 139, 140}) {
        SCOPED_TRACE(decide);
        CpuContext c;
        begin(&c, {decide, 0});
        set_up(&c);
        wr8(TIMER, 25);
        run(&c, SEG, FRAME);
        const bool lunge = decide % 100 + 1 > 40;
        EXPECT_EQ(rd8(MODE), lunge ? 3 : 1);
        EXPECT_EQ(rd(VX), lunge ? -16 : -4);
        EXPECT_EQ(g_rand_next, lunge ? 1u : 2u);
    }
    for (uint16_t roll : {85, 86, 99, 100, 185, 186}) {
        SCOPED_TRACE(roll);
        CpuContext c;
        begin(&c, {roll});
        set_up(&c);
        run(&c, SEG, FRAME);
        EXPECT_EQ(count(FIRE), roll % 100 + 1 > 86 ? 3 : 0);
    }
    for (uint16_t v : kNear) {
        SCOPED_TRACE(v);
        auto near = [v](int k) { return (uint16_t)(v + k <= 32767 ? v + k : v - k); };  // rand stays 0..32767
        const uint16_t s1 = v, x1 = near(7), s2 = near(1), x2 = near(3), s3 = v, x3 = near(1);
        CpuContext c;
        begin(&c, {39, 86, s1, x1, s2, x2, s3, x3});
        set_up(&c);
        wr8(TIMER, 25);
        wr(CRAFT_X, 170);
        wr(CRAFT_Y, 95);
        g_aim_result = 5;
        run(&c, SEG, FRAME);
        EXPECT_EQ(calls(FIRE, 5), (std::vector<std::vector<int16_t>>{
                                      {6, 2, (int16_t)(306 + x1 % 21), 75, (int16_t)(s1 % 4 + 3)},
                                      {5, 2, (int16_t)(306 + x2 % 21), 75, (int16_t)(s2 % 5 + 1)},
                                      {4, 2, (int16_t)(306 + x3 % 21), 75, (int16_t)(s3 % 2 + 2)}}));
    }
}

// The lines of modes 1 and 2 and the chance of mode 3, answered at and
// around their divisors.
TEST(BossSt3, ModeLinesDrawAroundTheirDivisors) {
    for (uint16_t v : kNear) {
        SCOPED_TRACE(v);
        {
            CpuContext c;  // mode 1: the head's left edge at 84 after the move
            begin(&c, {v});
            set_up(&c);
            wr8(MODE, 1);
            wr(ax(0, 0), 102);
            run(&c, SEG, FRAME);
            const int line = v % 21 + 80;
            EXPECT_EQ(rd(ax(0, 0)), 84 < line ? line + 15 : 99);
            EXPECT_EQ(rd8(TIMER), 84 < line ? 2 : 1);  // once a frame, once more when held
        }
        {
            CpuContext c;  // mode 2: the head's right edge at 197 after the move
            begin(&c, {v});
            set_up(&c);
            wr8(MODE, 2);
            wr(VX, 4);
            wr(ax(0, 0), 178);
            run(&c, SEG, FRAME);
            const int line = v % 11 + 110;
            EXPECT_EQ(rd(ax(0, 0)), 197 > 316 - line ? 320 - line - 15 : 182);
            EXPECT_EQ(rd8(MODE), 197 > 316 - line ? 0 : 2);
        }
        {
            CpuContext c;  // mode 3: the head at y 140 moves towards the craft at 139
            begin(&c, {v});
            set_up(&c);
            wr8(MODE, 3);
            wr(VY, 0);
            wr(CRAFT_Y, 139);
            run(&c, SEG, FRAME);
            EXPECT_EQ(rd(ay(0, 0)), v % 100 + 1 > 30 ? 130 : 140);
        }
    }
}

}  // namespace
