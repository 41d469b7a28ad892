// The fourth stage's first boss (st4): set-up on the circle, the burn gate,
// the path and spiral, the satellites' orbit, fans and ramming, the exposed
// boss's volleys and ramming, and the burn and fall step with its end.
#include "tests/translated/boss/boss_fixture.h"

namespace {

using namespace boss_test;

constexpr uint16_t FAR_REL = 0x16F5;
constexpr uint16_t SEG = 0x083B, SETUP = 0x0004, FRAME = 0x0202, BURN = 0x0B78;
// The burn step faked (in the fixture's fall slot) or real.
const Callees kFaked = {0x0466, 0x0413, 0x083B, 0x0FAE, 0x083B, 0x0E0B, 0x083B,
                        0x0B78, 0x0F2B, 0x23AC, 0x0466, 0x2525, 0,      0};
const Callees kReal = {0x0466, 0x0413, 0x083B, 0x0FAE, 0x083B, 0x0E0B, 0, 0, 0x0F2B, 0x23AC, 0x0466, 0x2525, 0, 0};

enum : uint16_t {
    ENERGY = 0x09E0, TICK = 0x09EA, EXPOSED = 0x09EB, SPARE = 0x09EC, HIT_BLINK = 0x09EE, END_MODE = 0x09EF,
    X = 0x09F1, Y = 0x09F3, DRIFT_X = 0x0A15, DRIFT_Y = 0x0A17, INIT_MARK = 0x0C61, PHASE = 0x0DB2,
    SCORE = 0x097A, BOSS_SPRITES = 0x1130, SATS = 0x1134, COLOUR = 0x11D6, CRAFT_X = 0x0D4A, CRAFT_Y = 0x0D4C,
    CRAFT_FRAME = 0x0D56, CRAFT_HIT = 0x0D58, CRAFT_SPRITES = 0x0D60, SWING = 0x00D4, SINE_TABLE = 0x0136,
    CLIP_BOTTOM = 0x0016, EFFECT = 0x0045, END_MARKER = 0x0042,
};
enum : uint16_t { HP = 0, FLASH = 6, SX = 9, SY = 11, DIR = 17 };
const std::initializer_list<uint16_t> kFarWords = {
    0x0D5A, 0x0D5C, 0x0D5E, 0x0D60, 0x0D64, 0x0D66, 0x0D68, 0x0D6A, 0x0D6C, 0x0D6E, 0x0D70, 0x0D72, 0x0D74,
    0x0D76, 0x0D78, 0x0D7A, 0x0D7C, 0x0D7E, 0x0D80, 0x0D82, 0x0D86, 0x0D88, 0x0D8A, 0x0D8C, 0x0D8E, 0x0D90,
    0x0D92, 0x0D98, 0x0D9A, 0x0DA0};
const std::initializer_list<uint16_t> kLowWords = {0x0D62, 0x0D84, 0x0D96, 0x0D9C, 0x0D9E, 0x0DA2};
// The circle's offsets of the 16 directions (velocity shifted right by 2).
const int16_t kOffset[16][2] = {{0, 75},   {-29, 69},  {-53, 53}, {-70, 28}, {-75, 0}, {-70, -29},
                                {-53, -53}, {-29, -70}, {0, -75},  {28, -70}, {53, -53}, {69, -29},
                                {75, 0},   {69, 28},   {53, 53},  {28, 69}};

uint16_t far_seg() { return rt_seg(FAR_REL); }
int16_t rd(uint16_t off) { return (int16_t)mem_rd16(far_seg(), off); }
uint8_t rd8(uint16_t off) { return mem_rd8(far_seg(), off); }
void wr(uint16_t off, int16_t v) { mem_wr16(far_seg(), off, (uint16_t)v); }
void wr8(uint16_t off, uint8_t v) { mem_wr8(far_seg(), off, v); }
uint16_t sat(int i, uint16_t field) { return (uint16_t)(SATS + 19 * i + field); }
int silhouette() { return g_extra_fake[0]; }

// Boss bank: body 60 x 40, satellite 12 x 10; craft frame 1 16 x 8 at (0, 190).
void begin(CpuContext *c, std::vector<uint16_t> rands = {}, const Callees &k = kFaked) {
    start_with(c, "st4", k, {{0x0D75, 0x0A05}}, FAR_REL, kFarWords, kLowWords, SINE_TABLE, rands);
    banks(far_seg(), BOSS_SPRITES, {{60, 40}, {12, 10}}, CRAFT_SPRITES, CRAFT_FRAME);
    mem_wr16(LOW, CLIP_BOTTOM, 199);
    wr(COLOUR, 133);
    wr(CRAFT_X, 0);
    wr(CRAFT_Y, 190);
    // Before the boss: the score 0, the craft not hit, no effect or end
    // requested.
    mem_wr32(far_seg(), SCORE, 0);
    wr8(CRAFT_HIT, 0);
    mem_wr8(LOW, EFFECT, 0);
    mem_wr8(LOW, END_MARKER, 0);
    mem_wr16(c->DS, SWING, 0);
}

void setup(CpuContext *c) {
    wr8(PHASE, 1);
    run(c, SEG, SETUP);
    g_gh_call_count = 0;
}

// A set-up boss in the plain fight, satellites from `keep` on gone.
void fight(CpuContext *c, std::vector<uint16_t> rands, int keep = 8, const Callees &k = kFaked) {
    begin(c, rands, k);
    setup(c);
    wr(ENERGY, 1000);
    for (int i = keep; i < 8; ++i) wr(sat(i, HP), 0);
}

TEST(BossSt4, RoutinesAtTheirKeys) {
    CpuContext c;
    begin(&c, {}, kReal);
    for (uint16_t off : {SETUP, FRAME, BURN}) gh_expect_registered("st4", SEG, off);
}

TEST(BossSt4, SetUp) {
    for (uint8_t phase : {12, 3, 4}) {
        CpuContext c;
        begin(&c);
        wr8(PHASE, phase);
        wr(ENERGY, 5);
        wr(sat(3, HP), 0x1357);
        run(&c, SEG, SETUP);
        EXPECT_EQ(rd(ENERGY), 5);
        EXPECT_EQ(rd(sat(3, HP)), 0x1357);
        EXPECT_EQ(rd8(PHASE), phase);
    }
    // y = (clip bottom + body height) / 2 as unsigned 16-bit numbers.
    const struct {
        int16_t bottom, height, y;
    } kY[] = {{199, 60, 129}, {199, 61, 130}, {-36, 100, 32}, {32767, 60, 16413}};
    for (const auto &k : kY) {
        SCOPED_TRACE(k.bottom);
        CpuContext c;
        begin(&c, {1, 2, 3});
        sprite_table(BOSS_TABLE, {{60, (uint16_t)k.height}, {12, 10}});
        mem_wr16(LOW, CLIP_BOTTOM, (uint16_t)k.bottom);
        wr8(PHASE, 2);  // a call mid-fight starts the boss over
        wr8(TICK, 9);
        wr8(SPARE, 9);
        wr(DRIFT_X, 9);
        for (int i = 0; i < 8; ++i) {
            wr(sat(i, HP), 5);
            wr8(sat(i, FLASH), 1);
        }
        run(&c, SEG, SETUP);
        EXPECT_EQ(rd(Y), k.y);
        EXPECT_EQ(rd(ENERGY), 1300);
        EXPECT_EQ(rd8(SPARE), 0);
        EXPECT_EQ(rd8(INIT_MARK), 1);
        EXPECT_EQ(rd(X), 260);
        EXPECT_EQ(rd8(END_MODE), 1);
        EXPECT_EQ(rd(DRIFT_X), 0);
        EXPECT_EQ(rd(DRIFT_Y), -10);
        EXPECT_EQ(rd8(HIT_BLINK), 0);
        EXPECT_EQ(rd8(TICK), 0);
        EXPECT_EQ(rd8(PHASE), 2);
        EXPECT_EQ(g_rand_next, 0u);
        EXPECT_EQ(g_gh_call_count, 0);  // the direction-to-velocity routine is the real one
        for (int i = 0; i < 8; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(rd(sat(i, HP)), 1300);
            EXPECT_EQ(rd8(sat(i, FLASH)), 0);
            EXPECT_EQ(rd(sat(i, DIR)), 2 * i + 1);
            EXPECT_EQ(rd(sat(i, SX)), 290 + kOffset[2 * i][0]);
            EXPECT_EQ(rd(sat(i, SY)), (int16_t)(k.y + 20 + kOffset[2 * i][1]));
        }
    }
}

// The gate: above 1200 one burn step and the fight, 1 to 1200 the fight, used
// up two burn steps and nothing else; phase 12 outside 1 to 1200 nothing.
TEST(BossSt4, BurnGate) {
    const struct {
        int16_t energy;
        uint8_t phase;
        int burns;
        bool fights;
    } kCases[] = {{1200, 2, 0, true}, {1201, 2, 1, true}, {1, 12, 0, true}, {0, 2, 2, false},
                  {-3, 4, 2, false},  {0, 12, 0, false},  {1300, 12, 0, false}};
    for (const auto &k : kCases) {
        SCOPED_TRACE(testing::Message() << k.energy << " " << (int)k.phase);
        CpuContext c;
        fight(&c, {}, 0);
        wr(ENERGY, k.energy);
        wr8(PHASE, k.phase);
        run(&c, SEG, FRAME);
        EXPECT_EQ(count(FALL), k.burns);
        EXPECT_EQ(rd8(TICK), k.fights ? 1 : 0);
        EXPECT_EQ(mem_rd16(c.DS, SWING), k.fights ? 1 : 0);
    }
}

// The path and the spiral: fired while the boss's x is at most the craft's.
TEST(BossSt4, PathAndSpiral) {
    for (uint16_t swing : {0, 44, 8191}) {
        for (int dx : {0, -1}) {
            SCOPED_TRACE(testing::Message() << swing << " " << dx);
            CpuContext c;
            fight(&c, {1}, 0);  // the volley's period 16 spares tick 255
            mem_wr16(c.DS, SWING, swing);
            wr8(TICK, 255);
            const uint16_t s = (uint16_t)(swing + 1);
            const int16_t x = (int16_t)(130 - model_sine((int16_t)((uint16_t)(8 * s) % 360)) / 1250);
            const int16_t y = (int16_t)(50 - model_sine((int16_t)((uint16_t)(8 * s + 90) % 360)) / 1000);
            wr(CRAFT_X, (int16_t)(x + dx));
            run(&c, SEG, FRAME);
            EXPECT_EQ(rd(X), x);
            EXPECT_EQ(rd(Y), y);
            const auto f = calls(FIRE, 5);
            ASSERT_EQ(f.size(), dx == 0 ? 1u : 0u);
            if (dx == 0) {
                EXPECT_EQ(f[0], (std::vector<int16_t>{15, 5, x, y, 4}));
            }
            EXPECT_EQ(rd8(TICK), 0);
        }
    }
}

// Satellites: placed around (x + 30, y + 20) and advanced; a fan of three to
// the left (3, 4, 5) when rand mod 100 + 1 is above 97 and the advanced
// direction lies in 3 to 13, each speed drawn just before its bullet.
TEST(BossSt4, OrbitAndFans) {
    const struct {
        uint16_t roll, dir;
        bool fires;
    } kCases[] = {{96, 5, false}, {97, 5, true},  {99, 5, true},  {197, 5, true},
                  {97, 2, true},  {97, 1, false}, {97, 12, true}, {97, 13, false}};
    for (const auto &k : kCases) {
        SCOPED_TRACE(testing::Message() << k.roll << " " << k.dir);
        CpuContext c;
        fight(&c, {k.roll, 5, 7, 0}, 1);
        wr(sat(0, DIR), (int16_t)k.dir);
        wr(CRAFT_X, -100);
        run(&c, SEG, FRAME);
        const int16_t sx = rd(sat(0, SX)), sy = rd(sat(0, SY));
        EXPECT_EQ(sx, rd(X) + 30 + kOffset[k.dir][0]);
        EXPECT_EQ(sy, rd(Y) + 20 + kOffset[k.dir][1]);
        EXPECT_EQ(rd(sat(0, DIR)), k.dir + 1);
        const auto f = calls(FIRE, 5);
        ASSERT_EQ(f.size(), k.fires ? 3u : 0u);
        if (k.fires) {
            EXPECT_EQ(f[0], (std::vector<int16_t>{3, 2, (int16_t)(sx + 10), (int16_t)(sy + 5), 6}));
            EXPECT_EQ(f[1], (std::vector<int16_t>{4, 2, (int16_t)(sx + 10), (int16_t)(sy + 5), 8}));
            EXPECT_EQ(f[2], (std::vector<int16_t>{5, 2, (int16_t)(sx + 10), (int16_t)(sy + 5), 1}));
        }
        EXPECT_EQ(rd8(EXPOSED), 0);
    }
    // A direction of 16 or more is taken as 0; a gone satellite stays put.
    CpuContext c;
    fight(&c, {0}, 1);
    wr(sat(0, DIR), -1);
    wr(sat(5, SX), 777);
    run(&c, SEG, FRAME);
    EXPECT_EQ(rd(sat(0, DIR)), 1);
    EXPECT_EQ(rd(sat(0, SX)), rd(X) + 30);
    EXPECT_EQ(rd(sat(5, SX)), 777);
    EXPECT_EQ(g_rand_next, 1u);
}

// Ramming a satellite: the body's size from the clamped corner; the explosion
// within the satellite's sprite (y drawn first), 5 off, the flash, the effect
// request and the silhouette at the unclamped place.
TEST(BossSt4, SatelliteRamming) {
    CpuContext c;
    fight(&c, {0, 9, 4}, 1);
    wr(sat(0, DIR), 4);  // placed at boss + (30 - 75, 20)
    wr(sat(0, HP), 5);
    mem_wr16(c.DS, SWING, 0);
    // The path puts the boss at x 130 - S(8) / 1250; the satellite lies 45 left.
    const int16_t bx = (int16_t)(130 - model_sine(8) / 1250), by = (int16_t)(50 - model_sine(98) / 1000);
    const int16_t sx = (int16_t)(bx - 45), sy = (int16_t)(by + 20);
    wr(CRAFT_X, (int16_t)(sx + 59));  // the box reaches 60 from the corner: 1 pixel of overlap
    wr(CRAFT_Y, (int16_t)(sy + 10));
    run(&c, SEG, FRAME);
    EXPECT_EQ(rd(sat(0, SX)), sx);
    EXPECT_EQ(rd8(CRAFT_HIT), 1);
    EXPECT_EQ(rd(sat(0, HP)), 0);
    EXPECT_EQ(rd8(sat(0, FLASH)), 1);
    EXPECT_EQ(mem_rd8(LOW, EFFECT), 1);
    EXPECT_EQ(calls(SPAWN, 3), (std::vector<std::vector<int16_t>>{{(int16_t)(sx + 4), (int16_t)(sy + 9), 8}}));
    EXPECT_EQ(calls_of(silhouette(), 6),
              (std::vector<std::vector<int16_t>>{{sx, sy, BOSS_TABLE + 10, (int16_t)SPRITES, 0, 133}}));
    EXPECT_EQ(rd8(EXPOSED), 0);  // present at the test
    // One pixel further: the edges only meet.
    CpuContext d;
    fight(&d, {0}, 1);
    wr(sat(0, DIR), 4);
    wr(CRAFT_X, (int16_t)(sx + 60));
    wr(CRAFT_Y, (int16_t)(sy + 10));
    run(&d, SEG, FRAME);
    EXPECT_EQ(rd8(CRAFT_HIT), 0);
    EXPECT_EQ(rd(sat(0, HP)), 1300);
}

// Exposed: the volley whenever the tick is a multiple of 15 + rand mod 6,
// directions d + 1, d, d - 1 as they stand, per bullet its speed then its x.
TEST(BossSt4, ExposedVolley) {
    for (uint16_t d : {15, 0}) {
        SCOPED_TRACE(d);
        CpuContext c;
        fight(&c, {5, 1, 20, 2, 0, 4, 7}, 0);
        wr8(TICK, 0);
        wr(CRAFT_X, -50);
        wr(CRAFT_Y, 190);
        g_aim_result = d;
        run(&c, SEG, FRAME);
        EXPECT_EQ(rd8(EXPOSED), 1);
        const int16_t x = rd(X), y = rd(Y);
        EXPECT_EQ(calls(AIM, 2), (std::vector<std::vector<int16_t>>{{(int16_t)(-50 - x + 20), (int16_t)(190 - y)}}));
        const auto f = calls(FIRE, 5);
        ASSERT_EQ(f.size(), 3u);
        EXPECT_EQ(f[0], (std::vector<int16_t>{(int16_t)(d + 1), 4, (int16_t)(x + 10 + 20), y, 5}));
        EXPECT_EQ(f[1], (std::vector<int16_t>{(int16_t)d, 4, (int16_t)(x + 10), y, 6}));
        EXPECT_EQ(f[2], (std::vector<int16_t>{(int16_t)(d - 1), 4, (int16_t)(x + 10 + 7), y, 8}));
    }
    // Tick 18 against 15 + 2: no volley, one draw.
    CpuContext c;
    fight(&c, {2}, 0);
    wr8(TICK, 18);
    wr(CRAFT_X, -50);
    run(&c, SEG, FRAME);
    EXPECT_EQ(count(FIRE), 0);
    EXPECT_EQ(g_rand_next, 1u);
    EXPECT_EQ(rd8(TICK), 19);
}

// Ramming the exposed boss: the box from the clamped corner to the unclamped
// x + width; the explosion, the blink, the countdown routine, 10 off.
TEST(BossSt4, BossRamming) {
    CpuContext c;
    fight(&c, {1, 6, 8}, 0);
    wr8(TICK, 1);
    const int16_t x = (int16_t)(130 - model_sine(8) / 1250), y = (int16_t)(50 - model_sine(98) / 1000);
    wr(CRAFT_X, (int16_t)(x + 59));
    wr(CRAFT_Y, (int16_t)(y + 39));
    run(&c, SEG, FRAME);
    EXPECT_EQ(rd8(CRAFT_HIT), 1);
    EXPECT_EQ(rd8(HIT_BLINK), 1);
    EXPECT_EQ(count(CONTACT), 1);
    EXPECT_EQ(rd(ENERGY), 990);
    EXPECT_EQ(mem_rd8(LOW, EFFECT), 1);
    EXPECT_EQ(calls(SPAWN, 3), (std::vector<std::vector<int16_t>>{{(int16_t)(x + 8), (int16_t)(y + 6), 8}}));
    ASSERT_FALSE(sequence().empty());
    EXPECT_EQ(sequence().back(), CONTACT);
    // The craft just right of x + 60: the edges only meet.
    CpuContext d;
    fight(&d, {1}, 0);
    wr8(TICK, 1);
    mem_wr16(d.DS, SWING, 0);
    wr(CRAFT_X, (int16_t)(x + 60));
    wr(CRAFT_Y, y);
    run(&d, SEG, FRAME);
    EXPECT_EQ(rd8(CRAFT_HIT), 0);
    EXPECT_EQ(rd(ENERGY), 1000);
}

// The burn step: phase 4 nothing; an explosion within the body (y drawn
// first); below the clip bottom 3000 points, energy 0 and the end phase;
// always 2 down; satellites at or above the bottom fall with the drift, those
// below it lose their hit points.
TEST(BossSt4, BurnStep) {
    {
        CpuContext c;
        fight(&c, {}, 8, kReal);
        wr8(PHASE, 4);
        wr(Y, 300);
        run(&c, SEG, BURN);
        EXPECT_EQ(g_gh_call_count, 0);
        EXPECT_EQ(rd(Y), 300);
    }
    const struct {
        int16_t y;
        uint8_t mode;
        bool ends;
        uint8_t phase;
    } kCases[] = {{199, 1, false, 2}, {200, 1, true, 3}, {200, 0, true, 12}};
    for (const auto &k : kCases) {
        SCOPED_TRACE(testing::Message() << k.y << " " << (int)k.mode);
        CpuContext c;
        fight(&c, {41 + 40, 61 + 3}, 8, kReal);
        wr(X, 20);
        wr(Y, k.y);
        wr8(END_MODE, k.mode);
        wr(DRIFT_X, -1);
        mem_wr16(far_seg(), SCORE, 63000);
        wr(sat(0, SY), 199);
        wr(sat(1, SY), 200);
        wr(sat(1, SX), 50);
        wr(sat(2, SY), 250);
        wr(sat(2, HP), 0);
        wr(sat(0, SX), 50);
        run(&c, SEG, BURN);
        EXPECT_EQ(calls(SPAWN, 3), (std::vector<std::vector<int16_t>>{{20 + 3, (int16_t)(k.y + 40), 8}}));
        EXPECT_EQ(rd(Y), k.y + 2);
        EXPECT_EQ(mem_rd16(far_seg(), SCORE), k.ends ? (uint16_t)(63000 + 3000) : 63000);
        EXPECT_EQ(mem_rd16(far_seg(), SCORE + 2), k.ends ? 1 : 0);
        EXPECT_EQ(rd(ENERGY), k.ends ? 0 : 1000);
        EXPECT_EQ(rd8(PHASE), k.phase);
        EXPECT_EQ(mem_rd8(LOW, END_MARKER), 20);  // satellites fell
        EXPECT_EQ(rd(sat(0, SX)), 49);
        EXPECT_EQ(rd(sat(0, SY)), 204);
        EXPECT_EQ(rd(sat(1, SY)), 200);
        EXPECT_EQ(rd(sat(1, SX)), 50);
        EXPECT_EQ(rd(sat(1, HP)), 0);
        EXPECT_EQ(rd(sat(2, SY)), 250);
        EXPECT_EQ(rd(sat(3, HP)), 1300);
    }
}

// Two burn steps in one frame that both find the boss below: paid twice.
TEST(BossSt4, UsedUpBossPaysPerStep) {
    CpuContext c;
    fight(&c, {0, 0, 0, 0}, 8, kReal);
    wr(ENERGY, 0);
    wr(Y, 210);
    run(&c, SEG, FRAME);
    EXPECT_EQ(mem_rd16(far_seg(), SCORE), 6000);
    EXPECT_EQ(rd(Y), 214);
    EXPECT_EQ(rd8(PHASE), 3);
    EXPECT_EQ(count(SPAWN), 2);
    EXPECT_EQ(count(FIRE), 0);
}

}  // namespace

namespace {

// The return addresses the program's own calls carry: the set-up's eight
// direction-to-velocity calls return to 083B:0180; the burn step's two rands
// to 083B:0BA0 and 083B:0BD8, its spawn to 083B:0C0F, with the first frame
// pushed before the rands.
TEST(BossSt4, ReturnAddresses) {
    CpuContext c;
    start_with(&c, "st4", kReal, {{0x0466, 0x23A8}}, FAR_REL, kFarWords, kLowWords, SINE_TABLE, {0, 0});
    banks(far_seg(), BOSS_SPRITES, {{60, 40}, {12, 10}}, CRAFT_SPRITES, CRAFT_FRAME);
    wr8(PHASE, 1);
    run(&c, SEG, SETUP);
    const auto v = calls_of(g_extra_fake[0], 1);
    ASSERT_EQ(v.size(), 8u);
    for (int i = 0; i < g_gh_call_count; ++i) {
        EXPECT_EQ(g_gh_calls[i].stack[0], 0x0180);
        EXPECT_EQ(g_gh_calls[i].stack[1], rt_seg(SEG));
    }
    g_gh_call_count = 0;
    const int16_t y = rd(Y);
    run(&c, SEG, BURN);
    ASSERT_EQ(sequence(), (std::vector<int>{RAND, RAND, SPAWN}));
    const uint16_t kRet[3] = {0x0BA0, 0x0BD8, 0x0C0F};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(g_gh_calls[i].stack[0], kRet[i]);
        EXPECT_EQ(g_gh_calls[i].stack[1], rt_seg(SEG));
    }
    // The first rand sees the frame 8 pushed already; the second sees y on top of it.
    EXPECT_EQ(g_gh_calls[0].stack[2], 8);
    EXPECT_EQ(g_gh_calls[1].stack[3], 8);
    EXPECT_EQ(g_gh_calls[1].stack[2], (uint16_t)y);  // y + 0 mod 41
}

}  // namespace

namespace {

// What the callees see. A rammed satellite's explosion comes after the craft
// is marked and before the request, the flash and the 5; its silhouette after
// all of them. The countdown routine comes after the request and the blink
// are set and before the boss's own 10 comes off its energy.
TEST(BossSt4, CalleesSeeTheRammingStepsInOrder) {
    using Rows = std::vector<std::vector<int16_t>>;
    {
        CpuContext c;
        fight(&c, {0, 9, 4}, 1);
        wr(sat(0, DIR), 4);
        wr(sat(0, HP), 5);
        mem_wr16(c.DS, SWING, 0);
        const int16_t bx = (int16_t)(130 - model_sine(8) / 1250), by = (int16_t)(50 - model_sine(98) / 1000);
        wr(CRAFT_X, (int16_t)(bx - 45 + 59));
        wr(CRAFT_Y, (int16_t)(by + 20 + 10));
        watch({{far_seg(), sat(0, HP), true}, {far_seg(), sat(0, FLASH), false}, {LOW, EFFECT, false},
               {far_seg(), CRAFT_HIT, false}});
        run(&c, SEG, FRAME);
        EXPECT_EQ(seen(SPAWN), (Rows{{5, 0, 0, 1}}));
        EXPECT_EQ(seen(KINDS + 0), (Rows{{0, 1, 1, 1}}));
    }
    {
        CpuContext c;
        fight(&c, {1, 6, 8}, 0);
        wr8(TICK, 1);
        const int16_t x = (int16_t)(130 - model_sine(8) / 1250), y = (int16_t)(50 - model_sine(98) / 1000);
        wr(CRAFT_X, (int16_t)(x + 59));
        wr(CRAFT_Y, (int16_t)(y + 39));
        watch({{far_seg(), ENERGY, true}, {far_seg(), HIT_BLINK, false}, {LOW, EFFECT, false},
               {far_seg(), CRAFT_HIT, false}});
        run(&c, SEG, FRAME);
        EXPECT_EQ(seen(SPAWN), (Rows{{1000, 0, 0, 1}}));
        EXPECT_EQ(seen(CONTACT), (Rows{{1000, 1, 1, 1}}));
        EXPECT_EQ(rd(ENERGY), 990);
    }
}

}  // namespace

namespace {

// The gate reads the energy again after a burning boss's step: a step that
// ends the boss (energy 0) brings the second step in the same frame and no
// path, fire or tick.
TEST(BossSt4, BurnStepThatEndsTheBossStopsTheFightInThatFrame) {
    CpuContext c;
    fight(&c, {0, 0, 0, 0}, 0, kReal);
    wr(ENERGY, 1300);
    wr(Y, 250);  // below the clip window's bottom (199)
    run(&c, SEG, FRAME);
    EXPECT_EQ(count(SPAWN), 2);
    EXPECT_EQ(rd(ENERGY), 0);
    EXPECT_EQ(rd8(TICK), 0);
    EXPECT_EQ(mem_rd16(c.DS, SWING), 0);
    EXPECT_EQ(count(FIRE), 0);
}

}  // namespace

namespace {

// The satellite fan's speeds answered at and around their divisors (6, 8, 6):
// rand mod the divisor + 1.
TEST(BossSt4, FanSpeedsAtAndAroundTheirDivisors) {
    for (uint16_t v : {5, 6, 7, 8, 9, 11, 12, 13, 15, 16, 17, 32767}) {
        SCOPED_TRACE(v);
        const uint16_t w = (uint16_t)(v == 32767 ? 32766 : v + 1);
        CpuContext c;
        fight(&c, {97, v, w, v}, 1);
        wr(sat(0, DIR), 5);
        wr(CRAFT_X, -100);
        run(&c, SEG, FRAME);
        const int16_t sx = rd(sat(0, SX)), sy = rd(sat(0, SY));
        EXPECT_EQ(calls(FIRE, 5), (std::vector<std::vector<int16_t>>{
                                      {3, 2, (int16_t)(sx + 10), (int16_t)(sy + 5), (int16_t)(v % 6 + 1)},
                                      {4, 2, (int16_t)(sx + 10), (int16_t)(sy + 5), (int16_t)(w % 8 + 1)},
                                      {5, 2, (int16_t)(sx + 10), (int16_t)(sy + 5), (int16_t)(v % 6 + 1)}}));
    }
}

}  // namespace
