// The sixth stage's second boss (st62): set-up on the circle, entry, the
// burning gate, the swing with its lean and clamp, the spiral, the
// satellites' orbit, fans and contacts, the exposed boss's spreads and
// contact, and the burning and falling step.
#include "tests/translated/boss/boss_fixture.h"

namespace {

using namespace boss_test;

constexpr uint16_t FAR_REL = 0x156D;
constexpr uint16_t SEG = 0x06B0, SETUP = 0x0008, FRAME = 0x01F0, FALL_STEP = 0x0C10, SATELLITE_FALL = 0x0D2B;
const Callees kFaked = {0x033C, 0x2981, 0x06B0, 0x0FD2, 0x06B0, 0x0E2F, 0x06B0,
                        0x0C10, 0x0DA3, 0x23B4, 0x033C, 0x3185, 0,      0};
const Callees kReal = {0x033C, 0x2981, 0x06B0, 0x0FD2, 0x06B0, 0x0E2F, 0, 0, 0x0DA3, 0x23B4, 0x033C, 0x3185, 0, 0};

enum : uint16_t {
    ENERGY = 0x09E6, COUNTER = 0x09F0, EXPOSED = 0x09F1, SPARE = 0x09F2, HIT_MARKER = 0x09F4, END_MODE = 0x09F5,
    X = 0x09F7, Y = 0x09F9, DRIFT = 0x0A1B, VSTEP = 0x0A1D, FLAG = 0x0C67, PHASE = 0x1038,
    BOSS_SPRITES = 0x1424, SATS = 0x1428, CRAFT_X = 0x0D50, CRAFT_Y = 0x0D52, CRAFT_FRAME = 0x0D5C,
    CRAFT_HIT = 0x0D5E, CRAFT_SPRITES = 0x0D66, SWING = 0x00D4, SINE_TABLE = 0x0136, FALL_LIMIT = 0x000E,
    EFFECT = 0x0045, END_MARKER = 0x0042, BOX_LEFT = 0x0A98, BOX_BOTTOM = 0x0C24,
};
enum : uint16_t { ENERGY_S = 0, FLASH = 6, SX = 9, SY = 11, DIR = 17 };
const std::initializer_list<uint16_t> kFarWords = {
    0x0D66, 0x0D68, 0x0D6A, 0x0D6C, 0x0D6E, 0x0D70, 0x0D72, 0x0D74, 0x0D76, 0x0D78, 0x0D7A, 0x0D7C, 0x0D7E,
    0x0D80, 0x0D82, 0x0D84, 0x0D86, 0x0D88, 0x0D8A, 0x0D8C, 0x0D90, 0x0D92, 0x0D94, 0x0D96, 0x0D9E};
const std::initializer_list<uint16_t> kLowWords = {0x0D8E, 0x0D9A, 0x0D9C};

uint16_t far_seg() { return rt_seg(FAR_REL); }
int16_t rd(uint16_t off) { return (int16_t)mem_rd16(far_seg(), off); }
uint8_t rd8(uint16_t off) { return mem_rd8(far_seg(), off); }
void wr(uint16_t off, int16_t v) { mem_wr16(far_seg(), off, (uint16_t)v); }
void wr8(uint16_t off, uint8_t v) { mem_wr8(far_seg(), off, v); }
uint16_t sat(int i, uint16_t field) { return (uint16_t)(SATS + 19 * i + field); }

// Bank: body 50 x 40 (fall box), boss contact box 30 x 20, satellite 12 x 10;
// craft 16 x 8 at (0, 190).
void begin(CpuContext *c, std::vector<uint16_t> rands = {}, const Callees &k = kFaked) {
    start(c, "st62", k, FAR_REL, kFarWords, kLowWords, SINE_TABLE, rands);
    banks(far_seg(), BOSS_SPRITES, {{50, 40}, {30, 20}, {12, 10}}, CRAFT_SPRITES, CRAFT_FRAME);
    mem_wr16(LOW, FALL_LIMIT, 180);
    wr(CRAFT_X, 0);
    wr(CRAFT_Y, 190);
    // Before the boss: the craft not hit, no effect or end requested, the
    // swing at its start.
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

// A fighting boss at y -2 with energy 1000, satellites from `keep` on gone.
void fight(CpuContext *c, std::vector<uint16_t> rands, int keep = 0, const Callees &k = kFaked) {
    begin(c, rands, k);
    setup(c);
    wr(Y, -2);
    wr(ENERGY, 1000);
    for (int i = keep; i < 8; ++i) wr(sat(i, ENERGY_S), 0);
}

// Where the swing puts the boss in the frame after the counter `before`.
int16_t swing_x(uint16_t before, int16_t drift) {
    const uint16_t s = (uint16_t)(before + 1);
    return (int16_t)(120 - model_sine((int16_t)((uint16_t)(8 * s) % 360)) / 1250 + drift);
}
int16_t swing_y(uint16_t before, int16_t vstep) {
    const uint16_t s = (uint16_t)(before + 1);
    return (int16_t)(20 - model_sine((int16_t)((uint16_t)(8 * s + 90) % 360)) / 1250 + vstep);
}

TEST(BossSt62, RoutinesAtTheirKeys) {
    CpuContext c;
    begin(&c, {}, kReal);
    for (uint16_t off : {SETUP, FRAME, FALL_STEP, SATELLITE_FALL}) gh_expect_registered("st62", SEG, off);
}

TEST(BossSt62, SetUp) {
    for (uint8_t phase : {12, 3, 4}) {
        CpuContext c;
        begin(&c);
        wr8(PHASE, phase);
        wr(X, 5);
        wr(sat(0, ENERGY_S), 0x1357);
        run(&c, SEG, SETUP);
        EXPECT_EQ(rd(X), 5);
        EXPECT_EQ(rd(sat(0, ENERGY_S)), 0x1357);
        EXPECT_EQ(rd8(PHASE), phase);
    }
    CpuContext c;
    begin(&c);
    for (int i = 0; i < 8; ++i) wr8(sat(i, FLASH), 1);
    wr8(SPARE, 9);
    wr8(HIT_MARKER, 9);
    wr8(COUNTER, 9);
    wr(VSTEP, 9);
    wr8(EXPOSED, 7);
    setup(&c);
    EXPECT_EQ(rd(ENERGY), 3000);
    EXPECT_EQ(rd8(SPARE), 0);
    EXPECT_EQ(rd8(FLAG), 1);
    EXPECT_EQ(rd(X), 120);
    EXPECT_EQ(rd(VSTEP), 0);
    EXPECT_EQ(rd8(END_MODE), 1);
    EXPECT_EQ(rd(Y), -40);
    EXPECT_EQ(rd(DRIFT), -2);
    EXPECT_EQ(rd8(HIT_MARKER), 0);
    EXPECT_EQ(rd8(COUNTER), 0);
    EXPECT_EQ(rd8(PHASE), 2);
    EXPECT_EQ(rd8(EXPOSED), 7);
    const int16_t kPlace[8][2] = {{130, 55},  {77, 33},   {55, -20},  {77, -73},
                                  {130, -95}, {183, -73}, {205, -20}, {183, 33}};
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rd(sat(i, ENERGY_S)), 300);
        EXPECT_EQ(rd8(sat(i, FLASH)), 0);
        EXPECT_EQ(rd(sat(i, SX)), kPlace[i][0]);
        EXPECT_EQ(rd(sat(i, SY)), kPlace[i][1]);
        EXPECT_EQ(rd(sat(i, DIR)), 2 * i + 1);
    }
}

// Entry: below -2 the boss and every satellite (gone ones too) move 2 down.
TEST(BossSt62, Entry) {
    CpuContext c;
    begin(&c);
    setup(&c);
    wr(sat(3, ENERGY_S), 0);
    const int16_t y3 = rd(sat(3, SY));
    int frames = 0;
    while (rd(Y) < -2 && frames < 100) {
        run(&c, SEG, FRAME);
        ++frames;
    }
    EXPECT_EQ(frames, 19);
    EXPECT_EQ(rd(sat(3, SY)), y3 + 38);
    EXPECT_EQ(rd(sat(3, DIR)), 7);
    EXPECT_EQ(g_gh_call_count, 0);
    EXPECT_EQ(rd8(COUNTER), 0);
    // -3 still enters (to -1); -2 fights.
    for (int16_t y : {-3, -2}) {
        CpuContext d;
        fight(&d, {1}, 0);
        wr(Y, y);
        run(&d, SEG, FRAME);
        EXPECT_EQ(rd8(COUNTER), y == -2 ? 1 : 0);
        if (y == -3) {
            EXPECT_EQ(rd(Y), -1);
        }
    }
}

TEST(BossSt62, BurningGate) {
    const struct {
        int16_t energy;
        uint8_t phase;
        int steps;
        bool fights;
    } kCases[] = {{1200, 2, 0, true}, {1201, 2, 1, true}, {1, 12, 0, true}, {0, 2, 2, false},
                  {0, 3, 2, false},   {0, 12, 0, false},  {3000, 12, 0, false}};
    for (const auto &k : kCases) {
        SCOPED_TRACE(testing::Message() << k.energy << " " << (int)k.phase);
        CpuContext c;
        fight(&c, {1}, 0);
        wr(ENERGY, k.energy);
        wr8(PHASE, k.phase);
        run(&c, SEG, FRAME);
        EXPECT_EQ(count(FALL), k.steps);
        EXPECT_EQ(rd8(COUNTER), k.fights ? 1 : 0);
        EXPECT_EQ(mem_rd16(c.DS, SWING), k.fights ? 1 : 0);
    }
}

// The swing (sign +1 every frame) plus drift and vertical step; the lean by
// the craft's x (unchanged when level with it inside 50-260); x held in
// 10-260; the spiral while the boss's y is at least the craft's.
TEST(BossSt62, SwingLeanClampAndSpiral) {
    const struct {
        uint16_t swing;
        int16_t drift, vstep, craft_dx;  // craft x relative to the swung x
        int16_t want_drift;
    } kCases[] = {{10, -2, 0, 5, 2}, {10, 2, -5, -5, -2}, {10, 2, 0, 0, 2}, {10, -2, 0, 0, -2}, {8191, -2, 0, 5, 2}};
    for (const auto &k : kCases) {
        SCOPED_TRACE(testing::Message() << k.swing << " " << k.drift << " " << k.craft_dx);
        CpuContext c;
        fight(&c, {1}, 0);
        mem_wr16(c.DS, SWING, k.swing);
        wr(DRIFT, k.drift);
        wr(VSTEP, k.vstep);
        const int16_t x = swing_x(k.swing, k.drift), y = swing_y(k.swing, k.vstep);
        wr(CRAFT_X, (int16_t)(x + k.craft_dx));
        wr(CRAFT_Y, y);
        wr8(COUNTER, 17);
        run(&c, SEG, FRAME);
        EXPECT_EQ(rd(X), x);
        EXPECT_EQ(rd(Y), y);
        EXPECT_EQ(rd(DRIFT), k.want_drift);
        const auto f = calls(FIRE, 5);
        ASSERT_GE(f.size(), 1u);
        EXPECT_EQ(f[0], (std::vector<int16_t>{1, 5, x, y, 4}));
    }
    // Below the craft: no spiral. Steps past the edges: clamped.
    for (int16_t drift : {-200, 200}) {
        CpuContext c;
        fight(&c, {1}, 0);
        wr8(COUNTER, 1);  // no spread
        wr(DRIFT, drift);
        wr(CRAFT_Y, 150);
        run(&c, SEG, FRAME);
        EXPECT_EQ(rd(X), drift < 0 ? 10 : 260);
        EXPECT_EQ(rd(DRIFT), drift < 0 ? 2 : -2);
        EXPECT_EQ(count(FIRE), 0);
    }
}

// Fans: one rand per present satellite; 97 to 99 (plus 1, above 97) fire
// (1, 0, 15) when the advanced direction lies in 3 to 13.
TEST(BossSt62, SatelliteFans) {
    const struct {
        uint16_t roll, dir;
        bool fires;
    } kCases[] = {{96, 5, false}, {97, 5, true}, {99, 5, true}, {97, 1, false},
                  {97, 2, true},  {97, 12, true}, {97, 13, false}, {197, 5, true}};
    for (const auto &k : kCases) {
        SCOPED_TRACE(testing::Message() << k.roll << " " << k.dir);
        CpuContext c;
        fight(&c, {k.roll}, 1);
        wr(sat(0, DIR), (int16_t)k.dir);
        run(&c, SEG, FRAME);
        EXPECT_EQ(g_rand_next, 1u);
        const auto f = calls(FIRE, 5);
        ASSERT_EQ(f.size(), k.fires ? 3u : 0u);
        if (k.fires) {
            const int16_t sx = rd(sat(0, SX)), sy = rd(sat(0, SY));
            EXPECT_EQ(f[0], (std::vector<int16_t>{1, 2, (int16_t)(sx + 10), (int16_t)(sy + 5), 4}));
            EXPECT_EQ(f[1][0], 0);
            EXPECT_EQ(f[2][0], 15);
        }
        EXPECT_EQ(rd(sat(0, DIR)), k.dir + 1);
    }
}

// Satellite contact: a box from the clamped corner, the explosion inside it
// (y drawn first), the effect request, the flash and 5 off; the satellite
// counts as present for the exposed flag in the frame it reaches 0.
TEST(BossSt62, SatelliteContact) {
    CpuContext c;
    fight(&c, {0, 7, 3}, 1);
    wr(sat(0, ENERGY_S), 5);
    wr(sat(0, DIR), 4);  // placed at boss + (10 - 75, 20): a negative x
    wr(DRIFT, -200);     // the boss held at x 10
    const int16_t bx = 10, by = swing_y(0, 0);
    wr(CRAFT_X, 11);  // the box runs from 0 to 12
    wr(CRAFT_Y, (int16_t)(by + 20 + 2));
    run(&c, SEG, FRAME);
    EXPECT_EQ(rd(sat(0, SX)), bx - 65);
    EXPECT_EQ(rd(BOX_LEFT), 11);
    EXPECT_EQ(rd(BOX_BOTTOM), by + 20 + 2 + 8);
    EXPECT_EQ(rd8(CRAFT_HIT), 1);
    EXPECT_EQ(rd8(sat(0, FLASH)), 1);
    EXPECT_EQ(rd(sat(0, ENERGY_S)), 0);
    EXPECT_EQ(mem_rd8(LOW, EFFECT), 1);
    EXPECT_EQ(calls(SPAWN, 3), (std::vector<std::vector<int16_t>>{{3, (int16_t)(by + 20 + 7), 8}}));
    EXPECT_EQ(rd8(EXPOSED), 0);
    // The next frame skips it: exposed, and no draw for it.
    g_gh_call_count = 0;
    g_rand_values = {1};
    g_rand_next = 0;
    wr(CRAFT_X, 300);
    run(&c, SEG, FRAME);
    EXPECT_EQ(rd8(EXPOSED), 1);
    // The edge that only meets: the craft at x 12.
    CpuContext d;
    fight(&d, {0}, 1);
    wr(sat(0, DIR), 4);
    wr(DRIFT, -200);
    wr(CRAFT_X, 12);
    wr(CRAFT_Y, (int16_t)(by + 20 + 2));
    run(&d, SEG, FRAME);
    EXPECT_EQ(rd8(CRAFT_HIT), 0);
}

// The exposed boss: the spread when the counter is a multiple of 15 + rand
// mod 6; per bullet its speed then its x; directions as they stand.
TEST(BossSt62, ExposedSpread) {
    for (uint16_t d : {0, 15}) {
        SCOPED_TRACE(d);
        CpuContext c;
        fight(&c, {2, 3, 20, 4, 0, 1, 5});
        wr8(COUNTER, 34);  // 34 mod 17
        wr(CRAFT_Y, 150);
        g_aim_result = d;
        run(&c, SEG, FRAME);
        const int16_t x = rd(X), y = rd(Y);
        EXPECT_EQ(calls(AIM, 2), (std::vector<std::vector<int16_t>>{{(int16_t)(0 - x + 20), (int16_t)(150 - y)}}));
        const auto f = calls(FIRE, 5);
        ASSERT_EQ(f.size(), 3u);
        EXPECT_EQ(f[0], (std::vector<int16_t>{(int16_t)(d + 1), 4, (int16_t)(x + 30), y, 7}));
        EXPECT_EQ(f[1], (std::vector<int16_t>{(int16_t)d, 4, (int16_t)(x + 10), y, 8}));
        EXPECT_EQ(f[2], (std::vector<int16_t>{(int16_t)(d - 1), 4, (int16_t)(x + 15), y, 5}));
        EXPECT_EQ(rd8(COUNTER), 35);
    }
    // Counter 255 wraps to 0.
    CpuContext c;
    fight(&c, {1});
    wr8(COUNTER, 255);
    run(&c, SEG, FRAME);
    EXPECT_EQ(rd8(COUNTER), 0);
}

// Contact with the exposed boss: the box's left and top clamped, its right
// and bottom from the unclamped corner.
TEST(BossSt62, BossContact) {
    CpuContext c;
    fight(&c, {1, 4, 6});
    wr8(COUNTER, 1);
    const int16_t x = swing_x(0, -2), y = swing_y(0, 0);
    wr(CRAFT_X, (int16_t)(x + 29));
    wr(CRAFT_Y, (int16_t)(y + 19));
    run(&c, SEG, FRAME);
    EXPECT_EQ(count(CONTACT), 1);
    EXPECT_EQ(rd(ENERGY), 990);
    EXPECT_EQ(rd8(HIT_MARKER), 1);
    EXPECT_EQ(rd8(CRAFT_HIT), 1);
    EXPECT_EQ(mem_rd8(LOW, EFFECT), 1);
    EXPECT_EQ(calls(SPAWN, 3), (std::vector<std::vector<int16_t>>{{(int16_t)(x + 6), (int16_t)(y + 4), 8}}));
    ASSERT_FALSE(sequence().empty());
    EXPECT_EQ(sequence().back(), CONTACT);
    // Above the top: the box starts at 0 but ends at y + 20, so a craft whose
    // top is at y + 20 (inside 0 to 20) does not touch it.
    CpuContext d;
    fight(&d, {1});
    wr8(COUNTER, 1);
    wr(VSTEP, -30);
    const int16_t ty = swing_y(0, -30);
    ASSERT_LT(ty, 0);
    wr(CRAFT_X, (int16_t)(x + 1));
    wr(CRAFT_Y, (int16_t)(ty + 20));
    run(&d, SEG, FRAME);
    EXPECT_EQ(count(CONTACT), 0);
    CpuContext e;
    fight(&e, {1, 0, 0});
    wr8(COUNTER, 1);
    wr(VSTEP, -30);
    wr(CRAFT_X, (int16_t)(x + 1));
    wr(CRAFT_Y, (int16_t)(ty + 19));
    run(&e, SEG, FRAME);
    EXPECT_EQ(count(CONTACT), 1);
    EXPECT_EQ(calls(SPAWN, 3), (std::vector<std::vector<int16_t>>{{x, 0, 8}}));
}

// The fall step: phase 4 nothing; an explosion inside the body (y first);
// past the fall limit energy 0 and the end phase; always the drift, 5 down and
// the vertical step -5.
TEST(BossSt62, FallStep) {
    {
        CpuContext c;
        fight(&c, {}, 8, kReal);
        wr8(PHASE, 4);
        wr(Y, 200);
        run(&c, SEG, FALL_STEP);
        EXPECT_EQ(g_gh_call_count, 0);
        EXPECT_EQ(rd(Y), 200);
    }
    const struct {
        int16_t y;
        uint8_t mode;
        bool ends;
        uint8_t phase;
    } kCases[] = {{180, 1, false, 2}, {181, 1, true, 3}, {181, 0, true, 12}};
    for (const auto &k : kCases) {
        SCOPED_TRACE(testing::Message() << k.y << " " << (int)k.mode);
        CpuContext c;
        fight(&c, {41 + 40, 51 + 3}, 8, kReal);
        wr(X, 20);
        wr(Y, k.y);
        wr(DRIFT, 2);
        wr8(END_MODE, k.mode);
        run(&c, SEG, FALL_STEP);
        EXPECT_EQ(calls(SPAWN, 3), (std::vector<std::vector<int16_t>>{{23, (int16_t)(k.y + 40), 8}}));
        EXPECT_EQ(rd(X), 22);
        EXPECT_EQ(rd(Y), k.y + 5);
        EXPECT_EQ(rd(VSTEP), -5);
        EXPECT_EQ(rd(ENERGY), k.ends ? 0 : 1000);
        EXPECT_EQ(rd8(PHASE), k.phase);
        EXPECT_EQ(mem_rd8(LOW, END_MARKER), k.phase == 12 ? 20 : 0);
    }
    // A used-up boss: two steps a frame, 10 down and twice the drift.
    CpuContext c;
    fight(&c, {0, 0, 0, 0}, 8, kReal);
    wr(ENERGY, 0);
    wr(Y, 100);
    wr(X, 50);
    run(&c, SEG, FRAME);
    EXPECT_EQ(rd(Y), 110);
    EXPECT_EQ(rd(X), 46);
    EXPECT_EQ(count(SPAWN), 2);
    EXPECT_EQ(rd8(COUNTER), 0);
}

}  // namespace

namespace {

// What the callees see. A rammed satellite's explosion comes after the craft
// is marked and before the request, the flash and the 5; the countdown
// routine comes after the request and the marker are set and before the
// boss's own 10 comes off its energy.
TEST(BossSt62, CalleesSeeTheRammingStepsInOrder) {
    using Rows = std::vector<std::vector<int16_t>>;
    {
        CpuContext c;
        fight(&c, {0, 7, 3}, 1);
        wr(sat(0, ENERGY_S), 5);
        wr(sat(0, DIR), 4);
        wr(DRIFT, -200);
        wr(CRAFT_X, 11);
        wr(CRAFT_Y, (int16_t)(swing_y(0, 0) + 20 + 2));
        watch({{far_seg(), sat(0, ENERGY_S), true}, {far_seg(), sat(0, FLASH), false}, {LOW, EFFECT, false},
               {far_seg(), CRAFT_HIT, false}});
        run(&c, SEG, FRAME);
        EXPECT_EQ(seen(SPAWN), (Rows{{5, 0, 0, 1}}));
    }
    {
        CpuContext c;
        fight(&c, {1, 4, 6});
        wr8(COUNTER, 1);
        wr(CRAFT_X, (int16_t)(swing_x(0, -2) + 29));
        wr(CRAFT_Y, (int16_t)(swing_y(0, 0) + 19));
        watch({{far_seg(), ENERGY, true}, {far_seg(), HIT_MARKER, false}, {LOW, EFFECT, false},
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
// swing, fire or counter.
TEST(BossSt62, BurnStepThatEndsTheBossStopsTheFightInThatFrame) {
    CpuContext c;
    fight(&c, {0, 0, 0, 0}, 0, kReal);
    wr(ENERGY, 1300);
    wr(Y, 190);  // below the fall limit (180)
    const uint16_t swing = mem_rd16(c.DS, SWING);
    run(&c, SEG, FRAME);
    EXPECT_EQ(count(SPAWN), 2);
    EXPECT_EQ(rd(ENERGY), 0);
    EXPECT_EQ(rd8(COUNTER), 0);
    EXPECT_EQ(mem_rd16(c.DS, SWING), swing);
    EXPECT_EQ(count(FIRE), 0);
}

}  // namespace
