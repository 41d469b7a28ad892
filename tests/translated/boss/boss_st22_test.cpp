// The second stage's second boss (st22): initialisation, entry, the hover and
// its tracking, the satellites' circle, bursts and contacts, the unguarded
// boss's volleys and contact, and the fall with its bonus.
#include <map>

#include "tests/translated/boss/boss_fixture.h"

namespace {

using namespace boss_test;

constexpr uint16_t FAR_REL = 0x16FA;
constexpr uint16_t SEG = 0x0831, SETUP = 0x0004, FRAME = 0x028A, FALL = 0x0CAA;
// The fall step is the real one: the fixture's fall fake stays unregistered.
const Callees kCallees = {0x04BB, 0x299C, 0x0831, 0x108D, 0x0831, 0x0EDA, 0, 0, 0x0F30, 0x23AE, 0x04BB, 0x31A0, 0, 0};

enum : uint16_t {
    COUNTDOWN = 0x09E0, FRAME_COUNT = 0x09EA, UNGUARDED = 0x09EB, CLEARED = 0x09EC, HIT = 0x09EE, ENDS = 0x09EF,
    X = 0x09F1, Y = 0x09F3, STEP_X = 0x0A15, STEP_Y = 0x0A17, SATS = 0x1130, BOSS_SPRITES = 0x112C, PHASE = 0x0DB0,
    SCORE = 0x097A, BOSS_FLAG = 0x0C5F, SHOT = 0x0D44, CRAFT_X = 0x0D48, CRAFT_Y = 0x0D4A, CRAFT_FRAME = 0x0D54,
    CRAFT_HIT = 0x0D56, CRAFT_SPRITES = 0x0D5E, TICK = 0x00D4, SINE_TABLE = 0x0136,
    EFFECT = 0x0045, PLAYFIELD_BOTTOM = 0x0018, FALL_EFFECT = 0x0042,
};
const std::initializer_list<uint16_t> kFarWords = {
    0x0DD6, 0x0DD8, 0x0DDA, 0x0DDC, 0x0DDE, 0x0DE0, 0x0DE2, 0x0DE4, 0x0DE6, 0x0DE8, 0x0DEA, 0x0DEC, 0x0DEE,
    0x0DF0, 0x0DF2, 0x0DF4, 0x0DF6, 0x0DF8, 0x0DFA, 0x0DFC, 0x0DFE, 0x0E02, 0x0E04, 0x0E06, 0x0E0A, 0x0E0E, 0x0E10};
const std::initializer_list<uint16_t> kLowWords = {0x0E00, 0x0E08, 0x0E0C, 0x0E12};

uint16_t far_seg() { return rt_seg(FAR_REL); }
int16_t rd(uint16_t off) { return (int16_t)mem_rd16(far_seg(), off); }
uint8_t rd8(uint16_t off) { return mem_rd8(far_seg(), off); }
void wr(uint16_t off, int16_t v) { mem_wr16(far_seg(), off, (uint16_t)v); }
void wr8(uint16_t off, uint8_t v) { mem_wr8(far_seg(), off, v); }
uint16_t sat(int i, uint16_t field) { return (uint16_t)(SATS + 19 * i + field); }
enum : uint16_t { ENERGY = 0, MARKER = 6, SX = 9, SY = 11, DIR = 17 };

// Body 50 x 40 (fall box), contact box 30 x 20, satellite 12 x 10; craft 16 x 8.
void begin(CpuContext *c, std::vector<uint16_t> rands = {}) {
    start(c, "st22", kCallees, FAR_REL, kFarWords, kLowWords, SINE_TABLE, rands);
    sprite_table(BOSS_TABLE, {{50, 40}, {30, 20}, {12, 10}});
    sprite_table(CRAFT_TABLE, {{99, 99}, {16, 8}});
    mem_wr16(far_seg(), BOSS_SPRITES, BOSS_TABLE);
    mem_wr16(far_seg(), BOSS_SPRITES + 2, SPRITES);
    mem_wr16(far_seg(), CRAFT_SPRITES, CRAFT_TABLE);
    mem_wr16(far_seg(), CRAFT_SPRITES + 2, SPRITES);
    wr8(CRAFT_FRAME, 1);
    mem_wr16(LOW, PLAYFIELD_BOTTOM, 180);
    wr(CRAFT_X, 0);
    wr(CRAFT_Y, 190);
    mem_wr32(far_seg(), SCORE, 0);
}

void setup(CpuContext *c, int16_t level = 0) {
    wr8(PHASE, 1);
    wr(SHOT, level);
    run(c, SEG, SETUP);
    g_gh_call_count = 0;
}

TEST(BossSt22, RoutinesAtTheirKeys) {
    CpuContext c;
    begin(&c);
    for (uint16_t off : {SETUP, FRAME, FALL}) gh_expect_registered("st22", SEG, off);
}

TEST(BossSt22, Initialisation) {
    for (uint8_t phase : {12, 3, 4}) {
        CpuContext c;
        begin(&c);
        wr8(PHASE, phase);
        wr(X, 5);
        wr(sat(0, DIR), 0x1357);
        run(&c, SEG, SETUP);
        EXPECT_EQ(rd(X), 5);
        EXPECT_EQ(rd(sat(0, DIR)), 0x1357);
    }
    const struct {
        int16_t level, countdown, energy;
    } kLevels[] = {{0, 1100, 280}, {1, 1400, 330}, {2, 1700, 400}, {3, 77, 66}};
    for (const auto &l : kLevels) {
        SCOPED_TRACE(l.level);
        CpuContext c;
        begin(&c);
        wr(COUNTDOWN, 77);
        for (int i = 0; i < 8; ++i) {
            wr(sat(i, ENERGY), 66);
            wr8(sat(i, MARKER), 1);
        }
        wr8(CLEARED, 9);
        setup(&c, l.level);
        EXPECT_EQ(rd(COUNTDOWN), l.countdown);
        EXPECT_EQ(rd8(CLEARED), 0);
        EXPECT_EQ(rd8(BOSS_FLAG), 1);
        EXPECT_EQ(rd(X), 120);
        EXPECT_EQ(rd(Y), -40);
        EXPECT_EQ(rd(STEP_X), -2);
        EXPECT_EQ(rd(STEP_Y), 0);
        EXPECT_EQ(rd8(ENDS), 1);
        EXPECT_EQ(rd8(PHASE), 2);
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(rd(sat(i, ENERGY)), l.energy) << i;
            EXPECT_EQ(rd8(sat(i, MARKER)), 0) << i;
            EXPECT_EQ(rd(sat(i, DIR)), 2 * i + 1) << i;
        }
        // Directions 0, 2 and 4 place the satellites at (0, 75), (-75, 0)
        // and so on from (130, -20); direction 2 is (-53, 53).
        EXPECT_EQ(rd(sat(0, SX)), 130);
        EXPECT_EQ(rd(sat(0, SY)), -20 + 75);
        EXPECT_EQ(rd(sat(1, SX)), 130 - 53);
        EXPECT_EQ(rd(sat(1, SY)), -20 + 53);
        EXPECT_EQ(rd(sat(2, SX)), 130 - 75);
        EXPECT_EQ(rd(sat(2, SY)), -20);
    }
}

// Entry: below -2 the boss and every satellite (gone ones too) move 2 down.
TEST(BossSt22, Entry) {
    CpuContext c;
    begin(&c);
    setup(&c);
    wr(sat(3, ENERGY), 0);
    const int16_t gone_y = rd(sat(3, SY));
    int frames = 0;
    while (rd(Y) < -2) {
        run(&c, SEG, FRAME);
        ++frames;
    }
    EXPECT_EQ(frames, 19);
    EXPECT_EQ(rd(sat(3, SY)), gone_y + 2 * 19);
    EXPECT_EQ(g_gh_call_count, 0);
    EXPECT_EQ(rd8(FRAME_COUNT), 0);
}

// A fighting boss at y -2 with all satellites gone unless a test keeps them.
void fight(CpuContext *c, std::vector<uint16_t> rands, int keep = 0) {
    begin(c, rands);
    setup(c);
    wr(Y, -2);
    for (int i = keep; i < 8; ++i) wr(sat(i, ENERGY), 0);
    g_rand_next = 0;
}

// The hover with the sign +1 every frame: (120 - S(a) / 1250, 20 - S(b) / 1250)
// plus the steps; tracking sets the step by the craft's x; x clamped to 10-260.
TEST(BossSt22, HoverTrackingAndClamp) {
    const struct {
        int16_t craft_x, step_x, expect_step;
    } kTrack[] = {{300, -2, 2}, {0, 2, -2}};
    for (const auto &t : kTrack) {
        CpuContext c;
        fight(&c, {0, 0});
        mem_wr16(c.DS, TICK, 10);
        wr(STEP_X, t.step_x);
        wr(CRAFT_X, t.craft_x);
        run(&c, SEG, FRAME);
        const int16_t x = (int16_t)(120 - model_sine(88) / 1250 + t.step_x);
        const int16_t y = (int16_t)(20 - model_sine((88 + 90) % 360) / 1250 + 0);
        EXPECT_EQ(rd(X), x < 10 ? 10 : x > 260 ? 260 : x);
        EXPECT_EQ(rd(Y), y);
        EXPECT_EQ(rd(STEP_X), t.expect_step);
        EXPECT_EQ(mem_rd16(c.DS, TICK), 11);
    }
    // A large step pushes x out of 10-260: clamped.
    for (int16_t step : {-200, 200}) {
        CpuContext c;
        fight(&c, {0, 0});
        wr(STEP_X, step);
        run(&c, SEG, FRAME);
        EXPECT_EQ(rd(X), step < 0 ? 10 : 260);
    }
}

// Satellite bursts: one rand per present satellite; 97-99 fire three bullets
// (1, 0, 15) when the advanced direction lies in 3-13.
TEST(BossSt22, SatelliteBursts) {
    const struct {
        uint16_t rand, direction;
        bool fires;
    } kCases[] = {{96, 5, false}, {97, 5, true}, {99, 5, true}, {97, 1, false}, {97, 2, true},
                  {97, 12, true}, {97, 13, false}, {197, 5, true}};
    for (const auto &k : kCases) {
        SCOPED_TRACE(testing::Message() << k.rand << " " << k.direction);
        CpuContext c;
        fight(&c, {k.rand}, 1);
        wr(sat(0, DIR), (int16_t)k.direction);  // advanced by the placement
        run(&c, SEG, FRAME);
        EXPECT_EQ(g_rand_next, 1u);
        const auto f = calls(FIRE, 5);
        const size_t bursts = f.size() - (rd(Y) >= 190 ? 1 : 0);
        ASSERT_EQ(bursts, k.fires ? 3u : 0u);
        if (k.fires) {
            const int16_t sx = rd(sat(0, SX)), sy = rd(sat(0, SY));
            EXPECT_EQ(f[0], (std::vector<int16_t>{1, 2, (int16_t)(sx + 10), (int16_t)(sy + 5), 4}));
            EXPECT_EQ(f[1][0], 0);
            EXPECT_EQ(f[2][0], 15);
        }
    }
}

// Satellite contact: craft hit, an explosion inside the satellite's box
// (rand for y first), the effect request, the marker and -5 energy.
TEST(BossSt22, SatelliteContact) {
    CpuContext c;
    fight(&c, {0, 7, 3}, 1);
    wr(sat(0, ENERGY), 3);
    wr(sat(0, DIR), 0);
    run(&c, SEG, FRAME);  // placed at (x + 10, y + 95): move the craft there next frame
    const int16_t sx = rd(sat(0, SX)), sy = rd(sat(0, SY));
    wr(CRAFT_X, (int16_t)(sx + 4));
    wr(CRAFT_Y, (int16_t)(sy + 2));
    wr(sat(0, DIR), 0);
    g_gh_call_count = 0;
    g_rand_values = {0, 7, 3};
    g_rand_next = 0;
    run(&c, SEG, FRAME);
    const int16_t nx = rd(sat(0, SX)), ny = rd(sat(0, SY));  // placed again this frame
    EXPECT_EQ(rd8(CRAFT_HIT), 1);
    EXPECT_EQ(rd8(sat(0, MARKER)), 1);
    EXPECT_EQ(rd(sat(0, ENERGY)), -2);  // negative energy still counts as present
    EXPECT_EQ(mem_rd8(LOW, EFFECT), 1);
    const auto s = calls(SPAWN, 3);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0], (std::vector<int16_t>{(int16_t)(nx + 3 % 13), (int16_t)(ny + 7 % 11), 8}));
    EXPECT_EQ(rd8(UNGUARDED), 0);
}

// The unguarded boss: the volley period 15 + rand mod 6 against the frame
// count, an aimed three-bullet volley with its speeds and offsets drawn per
// bullet, and the boss contact (-10, 100 points through the contact routine).
TEST(BossSt22, UnguardedVolleyAndContact) {
    CpuContext c;
    // Rands: period 2 -> 17; frame count 34 is a multiple. Then per bullet
    // the speed (mod 5) before the x offset (mod 21).
    fight(&c, {2, 3, 20, 4, 0, 1, 5});
    wr8(FRAME_COUNT, 34);
    g_aim_result = 0;
    run(&c, SEG, FRAME);
    EXPECT_EQ(rd8(UNGUARDED), 1);
    const auto f = calls(FIRE, 5);
    ASSERT_EQ(f.size(), 3u);
    const int16_t x = rd(X), y = rd(Y);
    EXPECT_EQ(f[0], (std::vector<int16_t>{1, 4, (int16_t)(x + 10 + 20), y, 7}));
    EXPECT_EQ(f[1], (std::vector<int16_t>{0, 4, (int16_t)(x + 10 + 0), y, 8}));
    EXPECT_EQ(f[2], (std::vector<int16_t>{15, 4, (int16_t)(x + 10 + 5), y, 5}));
    const auto a = calls(AIM, 2);
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0], (std::vector<int16_t>{(int16_t)(0 - x + 20), (int16_t)(190 - y)}));
    EXPECT_EQ(rd8(FRAME_COUNT), 35);

    // Contact: the craft inside the boss's contact box.
    CpuContext d;
    fight(&d, {1, 4, 6});
    wr8(FRAME_COUNT, 1);  // 1 mod 16 is no volley
    run(&d, SEG, FRAME);
    wr(CRAFT_X, (int16_t)(rd(X) + 2));
    wr(CRAFT_Y, (int16_t)(rd(Y) + 2));
    g_gh_call_count = 0;
    g_rand_values = {1, 4, 6};
    g_rand_next = 0;
    wr8(FRAME_COUNT, 1);
    const int16_t before = rd(COUNTDOWN);
    run(&d, SEG, FRAME);
    EXPECT_EQ(count(CONTACT), 1);
    EXPECT_EQ(rd(COUNTDOWN), before - 10);
    EXPECT_EQ(rd8(HIT), 1);
    EXPECT_EQ(rd8(CRAFT_HIT), 1);
    EXPECT_EQ(count(SPAWN), 1);
    ASSERT_FALSE(sequence().empty());
    EXPECT_EQ(sequence().back(), CONTACT);
}

// The fall: a step below the play field's bottom pays 3000 (with the carry
// into the high word), sets countdown 0 and phase 3, or phase 12 and the fall
// effect when ends_stage is 0; a used-up boss takes two steps a frame, both
// paying when the first already finds it below; phase 4 does nothing.
TEST(BossSt22, FallAndBonus) {
    {
        CpuContext c;
        fight(&c, {0, 0, 0, 0});
        wr(COUNTDOWN, 0);
        wr(Y, 181);
        wr(STEP_X, 2);
        mem_wr16(far_seg(), SCORE, 0xFFFF);
        mem_wr16(far_seg(), SCORE + 2, 1);
        const int16_t x = rd(X);
        run(&c, SEG, FRAME);
        EXPECT_EQ(mem_rd16(far_seg(), SCORE), (uint16_t)(0xFFFF + 6000));
        EXPECT_EQ(mem_rd16(far_seg(), SCORE + 2), 2);
        EXPECT_EQ(rd8(PHASE), 3);
        EXPECT_EQ(rd(Y), 191);
        EXPECT_EQ(rd(X), x + 4);
        EXPECT_EQ(rd(STEP_Y), -5);
        EXPECT_EQ(count(SPAWN), 2);
        EXPECT_EQ(count(FIRE), 0);
    }
    {
        CpuContext c;
        fight(&c, {0, 0, 0, 0});
        wr(COUNTDOWN, 0);
        wr(Y, 178);  // the second step finds 183: one bonus
        wr8(ENDS, 0);
        run(&c, SEG, FRAME);
        EXPECT_EQ(mem_rd16(far_seg(), SCORE), 3000);
        EXPECT_EQ(rd8(PHASE), 12);
        EXPECT_EQ(mem_rd8(LOW, FALL_EFFECT), 20);
    }
    {
        CpuContext c;
        fight(&c, {});
        wr8(PHASE, 4);
        wr(Y, 190);
        run(&c, SEG, FALL);
        EXPECT_EQ(g_gh_call_count, 0);
        EXPECT_EQ(rd(Y), 190);
    }
    // Burning: above 1200 one fall step, then the hover overwrites x and y;
    // in phase 12 the per-frame routine returns at once.
    {
        CpuContext c;
        fight(&c, {0, 0, 0});
        wr(COUNTDOWN, 1300);
        run(&c, SEG, FRAME);
        EXPECT_EQ(count(SPAWN), 1);
        EXPECT_EQ(rd(STEP_Y), -5);
        CpuContext d;
        fight(&d, {});
        wr(COUNTDOWN, 1300);
        wr8(PHASE, 12);
        run(&d, SEG, FRAME);
        EXPECT_EQ(g_gh_call_count, 0);
    }
}

}  // namespace

namespace {

// Every loop over the satellites polls at its back edge, seven times a pass:
// a hover frame has four such loops (placement, unguarded test, contacts).
TEST(BossSt22, SatelliteLoopsPollAtTheirBackEdges) {
    CpuContext c;
    fight(&c, {0, 0, 0, 0, 0, 0, 0, 0}, 8);
    g_gh_poll_every_point = true;
    rt_poll_countdown = 1;
    g_gh_poll_count = 0;
    run(&c, SEG, FRAME);
    std::map<uint32_t, int> at;
    for (int i = 0; i < g_gh_poll_count; ++i) ++at[g_gh_polls[i].addr];
    const uint32_t entry = SEG * 16u + FRAME;
    for (uint32_t back_edge : {0x2ECu, 0x462u, 0x528u}) EXPECT_EQ(at[entry + back_edge], 7) << std::hex << back_edge;
}

}  // namespace

namespace {

// What the callees see. A satellite's explosion comes after the craft is
// marked and before the effect request, the marker and its 5; the boss's
// contact routine comes after the craft, the request and the hit byte are
// set and before the boss's own 10 comes off the countdown.
TEST(BossSt22, CalleesSeeTheContactStepsInOrder) {
    {
        CpuContext c;
        fight(&c, {0, 7, 3}, 1);
        wr(sat(0, ENERGY), 3);
        wr(sat(0, DIR), 0);
        run(&c, SEG, FRAME);
        wr(CRAFT_X, (int16_t)(rd(sat(0, SX)) + 4));
        wr(CRAFT_Y, (int16_t)(rd(sat(0, SY)) + 2));
        wr(sat(0, DIR), 0);
        wr8(CRAFT_HIT, 0);
        wr8(sat(0, MARKER), 0);
        mem_wr8(LOW, EFFECT, 0);
        g_rand_values = {0, 7, 3};
        g_rand_next = 0;
        watch({{far_seg(), sat(0, ENERGY), true}, {far_seg(), sat(0, MARKER), false}, {LOW, EFFECT, false},
               {far_seg(), CRAFT_HIT, false}});
        run(&c, SEG, FRAME);
        EXPECT_EQ(seen(SPAWN), (std::vector<std::vector<int16_t>>{{3, 0, 0, 1}}));
        EXPECT_EQ(rd(sat(0, ENERGY)), -2);
    }
    {
        CpuContext c;
        fight(&c, {1, 4, 6});
        wr8(FRAME_COUNT, 1);
        run(&c, SEG, FRAME);
        wr(CRAFT_X, (int16_t)(rd(X) + 2));
        wr(CRAFT_Y, (int16_t)(rd(Y) + 2));
        wr8(FRAME_COUNT, 1);
        wr(COUNTDOWN, 500);
        wr8(CRAFT_HIT, 0);
        wr8(HIT, 0);
        mem_wr8(LOW, EFFECT, 0);
        g_rand_values = {1, 4, 6};
        g_rand_next = 0;
        watch({{far_seg(), COUNTDOWN, true}, {far_seg(), HIT, false}, {LOW, EFFECT, false},
               {far_seg(), CRAFT_HIT, false}});
        run(&c, SEG, FRAME);
        EXPECT_EQ(seen(SPAWN), (std::vector<std::vector<int16_t>>{{500, 0, 0, 1}}));
        EXPECT_EQ(seen(CONTACT), (std::vector<std::vector<int16_t>>{{500, 1, 1, 1}}));
        EXPECT_EQ(rd(COUNTDOWN), 490);
    }
}

}  // namespace

namespace {

// The gate reads the countdown again after a burning boss's fall step: a step
// that ends the boss (countdown 0) brings the second step in the same frame
// and no hover, fire or frame count.
TEST(BossSt22, FallStepThatEndsABurningBossStopsTheFightInThatFrame) {
    CpuContext c;
    fight(&c, {0, 0, 0, 0});
    wr(COUNTDOWN, 1300);
    wr(Y, 190);  // below the play field's bottom (180)
    const uint16_t tick = mem_rd16(c.DS, TICK);
    run(&c, SEG, FRAME);
    EXPECT_EQ(count(SPAWN), 2);
    EXPECT_EQ(rd(COUNTDOWN), 0);
    EXPECT_EQ(mem_rd16(far_seg(), SCORE), 6000);
    EXPECT_EQ(rd8(FRAME_COUNT), 0);
    EXPECT_EQ(mem_rd16(c.DS, TICK), tick);
    EXPECT_EQ(count(FIRE), 0);
}

}  // namespace

namespace {

// The fall step's bound: y equal to the play field's bottom (180) is not
// past it; one more, or a y that is large as a signed value, ends the boss.
TEST(BossSt22, FallStepEndsOnlyPastTheBottom) {
    const struct {
        int16_t y;
        bool ends;
    } kCases[] = {{180, false}, {181, true}, {-1, false}, {32767, true}};
    for (const auto &k : kCases) {
        SCOPED_TRACE(k.y);
        CpuContext c;
        fight(&c, {0, 0});
        wr(COUNTDOWN, 900);
        wr(Y, k.y);
        run(&c, SEG, FALL);
        EXPECT_EQ(rd(COUNTDOWN), k.ends ? 0 : 900);
        EXPECT_EQ(rd8(PHASE), k.ends ? 3 : 2);
        EXPECT_EQ(mem_rd16(far_seg(), SCORE), k.ends ? 3000 : 0);
        EXPECT_EQ(rd(Y), (int16_t)(k.y + 5));
    }
}

}  // namespace

namespace {

// The unguarded boss's volley with every draw answered at and around its
// divisor: the period 15 + rand mod 6, per bullet the speed 4 + rand mod 5
// and the x offset rand mod 21.
TEST(BossSt22, VolleyDrawsAtAndAroundTheirDivisors) {
    for (uint16_t v : {4, 5, 6, 7, 11, 12, 19, 20, 21, 22, 41, 42, 32767}) {
        SCOPED_TRACE(v);
        const uint16_t w = (uint16_t)(v == 32767 ? 32766 : v + 1);
        CpuContext c;
        fight(&c, {v, v, w, w, v, v, w});
        wr8(FRAME_COUNT, (uint8_t)(2 * (15 + v % 6)));
        g_aim_result = 0;
        run(&c, SEG, FRAME);
        const int16_t x = rd(X), y = rd(Y);
        EXPECT_EQ(calls(FIRE, 5), (std::vector<std::vector<int16_t>>{
                                      {1, 4, (int16_t)(x + 10 + w % 21), y, (int16_t)(4 + v % 5)},
                                      {0, 4, (int16_t)(x + 10 + v % 21), y, (int16_t)(4 + w % 5)},
                                      {15, 4, (int16_t)(x + 10 + w % 21), y, (int16_t)(4 + v % 5)}}));
    }
}

}  // namespace
