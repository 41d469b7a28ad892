// The fourth stage's second boss (st42): set-up, the slide to the post, the
// blast gate, the single shot and the aimed fan, the body collision and the
// blast step with its end.
#include "tests/translated/boss/boss_fixture.h"

namespace {

using namespace boss_test;

constexpr uint16_t FAR_REL = 0x1671;
constexpr uint16_t SEG = 0x0840, SETUP = 0x000C, FRAME = 0x00CA, BLAST = 0x04C4;
// The blast step is the real one.
const Callees kCallees = {0x0473, 0x0415, 0x0840, 0x0724, 0x0840, 0x0581, 0, 0, 0x0EA7, 0x23B2, 0x0473, 0x24AD, 0, 0};

enum : uint16_t {
    ENERGY = 0x09E0, TICK = 0x09EA, SPARE = 0x09EC, HIT_BLINK = 0x09EE, END_MODE = 0x09EF, BLASTS = 0x09F0,
    X = 0x09F1, Y = 0x09F3, DRIFT_X = 0x0A15, DRIFT_Y = 0x0A17, ARRIVED = 0x0C4B, INIT_MARK = 0x0C61,
    PHASE = 0x0DB2, SCORE = 0x097A, BOSS_SPRITES = 0x1130, CRAFT_X = 0x0D4A, CRAFT_Y = 0x0D4C,
    CRAFT_FRAME = 0x0D56, CRAFT_HIT = 0x0D58, CRAFT_SPRITES = 0x0D60, EFFECT = 0x0045, END_MARKER = 0x0042,
    BOX_RIGHT = 0x0A9C, BOX_BOTTOM = 0x0C20,
};
const std::initializer_list<uint16_t> kFarWords = {0x0D54, 0x0D56, 0x0D58, 0x0D5A, 0x0D5C, 0x0D5E, 0x0D60,
                                                   0x0D62, 0x0D64, 0x0D66, 0x0D68, 0x0D6A, 0x0D6C, 0x0D6E,
                                                   0x0D70, 0x0D72, 0x0D74, 0x0D76, 0x0D7A, 0x0D7C};
const std::initializer_list<uint16_t> kLowWords = {0x0D78, 0x0D7E};

uint16_t far_seg() { return rt_seg(FAR_REL); }
int16_t rd(uint16_t off) { return (int16_t)mem_rd16(far_seg(), off); }
uint8_t rd8(uint16_t off) { return mem_rd8(far_seg(), off); }
void wr(uint16_t off, int16_t v) { mem_wr16(far_seg(), off, (uint16_t)v); }
void wr8(uint16_t off, uint8_t v) { mem_wr8(far_seg(), off, v); }

// Boss bank: item 0 100 x 90, item 1 40 x 30; craft frame 1 is 16 x 8, far
// from the body at (0, 190).
void begin(CpuContext *c, std::vector<uint16_t> rands = {}) {
    start(c, "st42", kCallees, FAR_REL, kFarWords, kLowWords, 0, rands);
    banks(far_seg(), BOSS_SPRITES, {{100, 90}, {40, 30}}, CRAFT_SPRITES, CRAFT_FRAME);
    wr(CRAFT_X, 0);
    wr(CRAFT_Y, 190);
    // Before the boss: not arrived, no blast, the score 0, the craft not
    // hit, no effect or end requested.
    wr8(ARRIVED, 0);
    wr8(BLASTS, 0);
    mem_wr32(far_seg(), SCORE, 0);
    wr8(CRAFT_HIT, 0);
    mem_wr8(LOW, EFFECT, 0);
    mem_wr8(LOW, END_MARKER, 0);
}

// A boss at its post in the plain fight.
void fight(CpuContext *c, std::vector<uint16_t> rands, int16_t energy = 1000) {
    begin(c, rands);
    wr8(PHASE, 1);
    run(c, SEG, SETUP);
    wr(X, 178);
    wr(ENERGY, energy);
    g_gh_call_count = 0;
}

TEST(BossSt42, RoutinesAtTheirKeys) {
    CpuContext c;
    begin(&c);
    for (uint16_t off : {SETUP, FRAME, BLAST}) gh_expect_registered("st42", SEG, off);
}

TEST(BossSt42, SetUp) {
    for (uint8_t phase : {12, 3, 4}) {
        CpuContext c;
        begin(&c);
        wr8(PHASE, phase);
        wr(X, 5);
        wr(ENERGY, 7);
        run(&c, SEG, SETUP);
        EXPECT_EQ(rd(X), 5);
        EXPECT_EQ(rd(ENERGY), 7);
        EXPECT_EQ(rd8(PHASE), phase);
    }
    for (uint8_t phase : {0, 1, 2, 11}) {
        CpuContext c;
        begin(&c);
        wr8(PHASE, phase);
        wr8(SPARE, 9);
        wr8(HIT_BLINK, 9);
        wr8(TICK, 9);
        wr(DRIFT_Y, 9);
        wr8(BLASTS, 77);
        wr8(ARRIVED, 1);
        run(&c, SEG, SETUP);
        EXPECT_EQ(rd(ENERGY), 1300);
        EXPECT_EQ(rd8(SPARE), 0);
        EXPECT_EQ(rd8(INIT_MARK), 1);
        EXPECT_EQ(rd(X), 320);
        EXPECT_EQ(rd(DRIFT_Y), 0);
        EXPECT_EQ(rd8(END_MODE), 1);
        EXPECT_EQ(rd(Y), 0);
        EXPECT_EQ(rd(DRIFT_X), -2);
        EXPECT_EQ(rd8(HIT_BLINK), 0);
        EXPECT_EQ(rd8(TICK), 0);
        EXPECT_EQ(rd8(PHASE), 2);
        EXPECT_EQ(rd8(BLASTS), 77);
        EXPECT_EQ(rd8(ARRIVED), 1);
        EXPECT_EQ(g_gh_call_count, 0);
    }
}

// The slide: 2 to the left per frame while x is above 178, nothing else.
TEST(BossSt42, SlideToThePost) {
    const struct {
        int16_t from, to;
        bool slides;
    } kCases[] = {{320, 318, true}, {180, 178, true}, {179, 177, true}, {178, 178, false}};
    for (const auto &k : kCases) {
        SCOPED_TRACE(k.from);
        CpuContext c;
        fight(&c, {0, 0});
        wr(X, k.from);
        wr(BOX_RIGHT, 1234);
        run(&c, SEG, FRAME);
        EXPECT_EQ(rd(X), k.to);
        EXPECT_EQ(rd8(ARRIVED), k.slides ? 0 : 1);
        EXPECT_EQ(rd8(TICK), k.slides ? 0 : 1);
        EXPECT_EQ(rd(BOX_RIGHT), k.slides ? 1234 : 16);
        EXPECT_EQ(g_rand_next, k.slides ? 0u : 2u);
    }
    // From 320 the boss arrives after 71 frames.
    CpuContext c;
    fight(&c, {});
    wr(X, 320);
    int frames = 0;
    while (rd(X) > 178 && frames < 200) {
        run(&c, SEG, FRAME);
        ++frames;
    }
    EXPECT_EQ(frames, 71);
    EXPECT_EQ(rd(X), 178);
}

// The gate: above 1200 a blast step (its two draws first) and the fight; used
// up, two blast steps and no fight; used up in phase 12, nothing but the
// arrival flag.
TEST(BossSt42, BlastGate) {
    const struct {
        int16_t energy;
        uint8_t phase;
        int blasts;
        bool fights;
    } kCases[] = {{1200, 2, 0, true}, {1201, 2, 1, true}, {1, 2, 0, true}, {0, 2, 2, false}, {-5, 3, 2, false},
                  {0, 12, 0, false}, {1300, 12, 0, false}};
    for (const auto &k : kCases) {
        SCOPED_TRACE(testing::Message() << k.energy << " " << (int)k.phase);
        CpuContext c;
        fight(&c, {0, 0, 0, 0, 0, 0, 0}, k.energy);
        wr8(PHASE, k.phase);
        run(&c, SEG, FRAME);
        EXPECT_EQ(rd8(ARRIVED), 1);
        EXPECT_EQ(count(SPAWN), k.blasts);
        EXPECT_EQ(rd8(BLASTS), k.blasts);
        EXPECT_EQ(rd8(TICK), k.fights ? 1 : 0);
        EXPECT_EQ(g_rand_next, (size_t)(2 * k.blasts + (k.fights ? 2 : 0)));
    }
    // A blast step that ends the boss in the first call: the second runs and
    // there is no fight; both pay.
    CpuContext c;
    fight(&c, {0, 0, 0, 0, 0}, 1300);
    wr8(BLASTS, 201);
    run(&c, SEG, FRAME);
    EXPECT_EQ(count(SPAWN), 2);
    EXPECT_EQ(mem_rd16(far_seg(), SCORE), 6000);
    EXPECT_EQ(rd8(TICK), 0);
    EXPECT_EQ(rd8(PHASE), 3);
}

// The fire roll: rand mod 100 of 89 gives the coin; 90 the fan. The coin's 1
// fires a single shot whose speed, y and x are drawn in that order.
TEST(BossSt42, SingleShot) {
    {
        CpuContext c;
        fight(&c, {189, 3, 7, 28, 19});
        wr8(TICK, 255);
        run(&c, SEG, FRAME);
        const auto f = calls(FIRE, 5);
        ASSERT_EQ(f.size(), 1u);
        EXPECT_EQ(f[0], (std::vector<int16_t>{15, 1, 265 + 19, 97 + 28, 7 + 1}));
        EXPECT_EQ(rd8(TICK), 0);
        EXPECT_EQ(count(AIM), 0);
    }
    {
        // The next frame's tick 0 turns the shot on to direction 0.
        CpuContext c;
        fight(&c, {0, 1, 0, 0, 0});
        wr8(TICK, 0);
        run(&c, SEG, FRAME);
        const auto f = calls(FIRE, 5);
        ASSERT_EQ(f.size(), 1u);
        EXPECT_EQ(f[0], (std::vector<int16_t>{0, 1, 265, 97, 1}));
    }
    {
        CpuContext c;
        fight(&c, {89, 2});
        run(&c, SEG, FRAME);
        EXPECT_EQ(count(FIRE), 0);
        EXPECT_EQ(g_rand_next, 2u);
    }
}

// The aimed fan from (263, 95): per bullet its speed, then its x; the
// directions d + 1, d and d - 1 as they stand (the fire routine takes 16 and
// -1 round).
TEST(BossSt42, AimedFan) {
    for (uint16_t d : {15, 0, 1}) {
        SCOPED_TRACE(d);
        CpuContext c;
        fight(&c, {90, 5, 20, 6, 0, 2, 10});
        wr(CRAFT_X, 100);
        wr(CRAFT_Y, 190);
        g_aim_result = d;
        run(&c, SEG, FRAME);
        const auto a = calls(AIM, 2);
        ASSERT_EQ(a.size(), 1u);
        EXPECT_EQ(a[0], (std::vector<int16_t>{100 - 263, 190 - 95}));
        const auto f = calls(FIRE, 5);
        ASSERT_EQ(f.size(), 3u);
        EXPECT_EQ(f[0], (std::vector<int16_t>{(int16_t)(d + 1), 4, 273 + 20, 95, 5 + 3}));
        EXPECT_EQ(f[1], (std::vector<int16_t>{(int16_t)d, 4, 273 + 0, 95, 6 % 7 + 2}));
        EXPECT_EQ(f[2], (std::vector<int16_t>{(int16_t)(d - 1), 4, 273 + 10, 95, 2 + 6}));
        EXPECT_EQ(g_rand_next, 7u);
    }
}

// The body: (205, 41) to (310, 137); edges that only meet do not collide.
TEST(BossSt42, BodyCollision) {
    const struct {
        int16_t x, y;  // craft 16 x 8
        bool hits;
    } kCases[] = {{189, 100, false}, {190, 100, true}, {309, 100, true},  {310, 100, false},
                  {250, 33, false},  {250, 34, true},  {250, 136, true}, {250, 137, false}};
    for (const auto &k : kCases) {
        SCOPED_TRACE(testing::Message() << k.x << "," << k.y);
        CpuContext c;
        fight(&c, {0, 0, 12, 7});
        wr(CRAFT_X, k.x);
        wr(CRAFT_Y, k.y);
        wr(Y, 3);
        run(&c, SEG, FRAME);
        EXPECT_EQ(rd(BOX_BOTTOM), k.y + 8);
        EXPECT_EQ(rd8(CRAFT_HIT), k.hits ? 1 : 0);
        EXPECT_EQ(count(CONTACT), k.hits ? 1 : 0);
        EXPECT_EQ(rd(ENERGY), k.hits ? 990 : 1000);
        if (!k.hits) continue;
        EXPECT_EQ(rd8(HIT_BLINK), 1);
        EXPECT_EQ(mem_rd8(LOW, EFFECT), 1);
        // Explosion at the boss position plus (7 mod 41, 12 mod 31).
        const auto s = calls(SPAWN, 3);
        ASSERT_EQ(s.size(), 1u);
        EXPECT_EQ(s[0], (std::vector<int16_t>{178 + 7, 3 + 12, 8}));
        ASSERT_FALSE(sequence().empty());
        EXPECT_EQ(sequence().back(), CONTACT);
    }
}

// The blast step: phase 4 nothing; else an explosion at (178 + r mod 133,
// 10 + r mod 191), y drawn first; more than 200 counted ends the boss; the
// count, a byte, goes round from 255 to 0.
TEST(BossSt42, BlastStep) {
    {
        CpuContext c;
        fight(&c, {5, 6});
        wr8(PHASE, 4);
        wr8(BLASTS, 210);
        run(&c, SEG, BLAST);
        EXPECT_EQ(g_gh_call_count, 0);
        EXPECT_EQ(rd8(BLASTS), 210);
    }
    const struct {
        uint8_t count, after;
        bool ends;
    } kCounts[] = {{0, 1, false}, {200, 201, false}, {201, 202, true}, {255, 0, true}};
    for (const auto &k : kCounts) {
        SCOPED_TRACE((int)k.count);
        CpuContext c;
        fight(&c, {190 + 191, 132});
        wr8(BLASTS, k.count);
        mem_wr16(far_seg(), SCORE, 62536);
        mem_wr16(far_seg(), SCORE + 2, 4);
        run(&c, SEG, BLAST);
        const auto s = calls(SPAWN, 3);
        ASSERT_EQ(s.size(), 1u);
        EXPECT_EQ(s[0], (std::vector<int16_t>{178 + 132, 10 + 190, 8}));
        EXPECT_EQ(rd8(BLASTS), k.after);
        // The count is a byte: the bytes beside it, the end mode's and the
        // boss's x, are as they were.
        EXPECT_EQ(rd8(END_MODE), 1);
        EXPECT_EQ(rd(X), 178);
        EXPECT_EQ(mem_rd16(far_seg(), SCORE), k.ends ? 0 : 62536);
        EXPECT_EQ(mem_rd16(far_seg(), SCORE + 2), k.ends ? 5 : 4);
        EXPECT_EQ(rd(ENERGY), k.ends ? 0 : 1000);
        EXPECT_EQ(rd8(PHASE), k.ends ? 3 : 2);
    }
    CpuContext c;
    fight(&c, {0, 0});
    wr8(BLASTS, 230);
    wr8(END_MODE, 0);
    run(&c, SEG, BLAST);
    EXPECT_EQ(rd8(PHASE), 12);
    EXPECT_EQ(mem_rd8(LOW, END_MARKER), 20);
}

}  // namespace

namespace {

// What the callees see at a body collision: the explosion after the craft is
// marked and before the request and the blink; the countdown routine after
// both and before the boss's own 10 comes off its energy.
TEST(BossSt42, CalleesSeeTheCollisionStepsInOrder) {
    CpuContext c;
    fight(&c, {0, 0, 12, 7});
    wr(CRAFT_X, 250);
    wr(CRAFT_Y, 100);
    wr(Y, 3);
    watch({{far_seg(), ENERGY, true}, {far_seg(), HIT_BLINK, false}, {LOW, EFFECT, false},
           {far_seg(), CRAFT_HIT, false}});
    run(&c, SEG, FRAME);
    EXPECT_EQ(seen(SPAWN), (std::vector<std::vector<int16_t>>{{1000, 0, 0, 1}}));
    EXPECT_EQ(seen(CONTACT), (std::vector<std::vector<int16_t>>{{1000, 1, 1, 1}}));
    EXPECT_EQ(rd(ENERGY), 990);
}

}  // namespace

namespace {

// The gate reads the energy again after the blast step beside the fight: a
// step that ends the boss (energy 0) brings the second step in the same
// frame and no fire or tick.
TEST(BossSt42, BlastStepThatEndsTheBossStopsTheFightInThatFrame) {
    CpuContext c;
    fight(&c, {0, 0, 0, 0}, 1300);
    wr8(BLASTS, 201);
    run(&c, SEG, FRAME);
    EXPECT_EQ(count(SPAWN), 2);
    EXPECT_EQ(rd(ENERGY), 0);
    EXPECT_EQ(rd8(TICK), 0);
    EXPECT_EQ(rd8(BLASTS), 203);
    EXPECT_EQ(count(FIRE), 0);
    EXPECT_EQ(g_rand_next, 4u);
}

}  // namespace

namespace {

// rand answers at and around each divisor the blast step and the single
// shot reduce by; the expected values are the answer modulo the divisor.
constexpr uint16_t kNear42[] = {1, 2, 3, 7, 8, 9, 19, 20, 21, 22, 28, 29, 30, 41, 42, 89, 90, 99, 100, 101,
                                132, 133, 134, 189, 190, 191, 192, 32767};

TEST(BossSt42, DrawsAtAndAroundTheirDivisors) {
    for (uint16_t v : kNear42) {
        SCOPED_TRACE(v);
        const uint16_t w = (uint16_t)(v == 32767 ? 32766 : v + 1);
        {
            CpuContext c;  // the blast step: y by 191 from 10, x by 133 from 178
            begin(&c, {v, w});
            wr8(PHASE, 2);
            run(&c, SEG, BLAST);
            EXPECT_EQ(calls(SPAWN, 2), (std::vector<std::vector<int16_t>>{{(int16_t)(178 + w % 133), (int16_t)(10 + v % 191)}}));
        }
        {
            CpuContext c;  // the roll, the coin, then speed by 8, y by 29, x by 20
            fight(&c, {v, w, v, w, v});
            wr8(TICK, 3);
            run(&c, SEG, FRAME);
            const bool single = v % 100 + 1 <= 90 && w % 2 == 1;
            const auto f = calls(FIRE, 5);
            if (v % 100 + 1 > 90) {
                EXPECT_EQ(count(AIM), 1);
            } else if (!single) {
                EXPECT_EQ(f.size(), 0u);
            } else {
                EXPECT_EQ(f, (std::vector<std::vector<int16_t>>{
                                 {3, 1, (int16_t)(265 + v % 20), (int16_t)(97 + w % 29), (int16_t)(v % 8 + 1)}}));
            }
        }
        {
            CpuContext c;  // the aimed fan's x offsets by 21 (speed draws 0: speeds 3, 2, 6)
            fight(&c, {90, 0, v, 0, w, 0, v});
            g_aim_result = 1;
            run(&c, SEG, FRAME);
            EXPECT_EQ(calls(FIRE, 5), (std::vector<std::vector<int16_t>>{{2, 4, (int16_t)(273 + v % 21), 95, 3},
                                                                        {1, 4, (int16_t)(273 + w % 21), 95, 2},
                                                                        {0, 4, (int16_t)(273 + v % 21), 95, 6}}));
        }
    }
}

}  // namespace
