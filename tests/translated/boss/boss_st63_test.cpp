// The sixth stage's last boss (st63): the two forms' set-up, the first form's
// descent and energy bands, the second form's swing and spreads, and the
// destruction steps of both forms.
#include "tests/translated/boss/boss_fixture.h"

namespace {

using namespace boss_test;

constexpr uint16_t FAR_REL = 0x1556;
constexpr uint16_t SEG = 0x06E8, SETUP = 0x0006, FRAME = 0x013D, DESTROY = 0x060D;
// The destruction step faked (in the fixture's fall slot) or real.
const Callees kFaked = {0x037D, 0x28EE, 0x06E8, 0x0ADD, 0, 0, 0x06E8, 0x060D, 0x0D8C, 0x23AE, 0x037D, 0x30F2, 0, 0};
const Callees kReal = {0x037D, 0x28EE, 0x06E8, 0x0ADD, 0, 0, 0, 0, 0x0D8C, 0x23AE, 0x037D, 0x30F2, 0, 0};

enum : uint16_t {
    ENERGY = 0x09E6, COUNTER = 0x09F0, SPARE = 0x09F2, HIT_MARKER = 0x09F4, MARKER = 0x09F5, X = 0x09F7,
    Y = 0x09F9, DRIFT = 0x0A1B, VSTEP = 0x0A1D, PROGRESS = 0x0C52, FLAG = 0x0C69, PHASE = 0x103A,
    BOSS_SPRITES = 0x1426, CRAFT_X = 0x0D52, CRAFT_Y = 0x0D54, SWING = 0x00AA, SINE_TABLE = 0x010C,
    FALL_LIMIT = 0x0018, END_MARKER = 0x0042,
};
const std::initializer_list<uint16_t> kFarWords = {0x0D48, 0x0D4A, 0x0D4C, 0x0D50, 0x0D52, 0x0D54,
                                                   0x0D56, 0x0D5A, 0x0D5E, 0x0D62};
const std::initializer_list<uint16_t> kLowWords = {0x0D58, 0x0D5C, 0x0D60};

uint16_t far_seg() { return rt_seg(FAR_REL); }
int16_t rd(uint16_t off) { return (int16_t)mem_rd16(far_seg(), off); }
uint8_t rd8(uint16_t off) { return mem_rd8(far_seg(), off); }
void wr(uint16_t off, int16_t v) { mem_wr16(far_seg(), off, (uint16_t)v); }
void wr8(uint16_t off, uint8_t v) { mem_wr8(far_seg(), off, v); }

// Boss bank: item 0 (the first form) 60 x 40, item 3 (the second) 30 x 20.
void begin(CpuContext *c, std::vector<uint16_t> rands = {}, const Callees &k = kFaked) {
    start(c, "st63", k, FAR_REL, kFarWords, kLowWords, SINE_TABLE, rands);
    sprite_table(BOSS_TABLE, {{60, 40}, {1, 1}, {1, 1}, {30, 20}});
    mem_wr16(far_seg(), BOSS_SPRITES, BOSS_TABLE);
    mem_wr16(far_seg(), BOSS_SPRITES + 2, SPRITES);
    mem_wr16(LOW, FALL_LIMIT, 200);
    wr(CRAFT_X, 170);
    wr(CRAFT_Y, 180);
    // Before the boss: the progress byte 0, the swing at its start, no end
    // requested.
    wr8(PROGRESS, 0);
    mem_wr16(c->DS, SWING, 0);
    mem_wr8(LOW, END_MARKER, 0);
}

void setup(CpuContext *c, uint16_t form) {
    gh_far_call_c(c, SEG, SETUP, {form});
    g_gh_call_count = 0;
}

// A first form at y 0 with the given energy.
void first(CpuContext *c, std::vector<uint16_t> rands, int16_t energy, const Callees &k = kFaked) {
    begin(c, rands, k);
    wr8(PHASE, 1);
    setup(c, 0);
    wr(Y, 0);
    wr(ENERGY, energy);
}

TEST(BossSt63, RoutinesAtTheirKeys) {
    CpuContext c;
    begin(&c, {}, kReal);
    for (uint16_t off : {SETUP, FRAME, DESTROY}) gh_expect_registered("st63", SEG, off);
}

TEST(BossSt63, FormSetUp) {
    for (uint8_t phase : {12, 3, 4})
        for (uint16_t form : {0, 1}) {
            CpuContext c;
            begin(&c);
            wr8(PHASE, phase);
            wr(ENERGY, 7);
            setup(&c, form);
            EXPECT_EQ(rd(ENERGY), 7);
            EXPECT_EQ(rd8(PHASE), phase);
        }
    const struct {
        uint16_t form;
        int16_t energy, x, y, drift;
        uint8_t marker, phase;
    } kForms[] = {{0, 3100, 0, -170, -2, 0, 2}, {1, 3000, 160, 100, 33, 1, 14}, {256, 3000, 160, 100, 33, 0, 14}};
    for (const auto &f : kForms) {
        SCOPED_TRACE(f.form);
        CpuContext c;
        begin(&c);
        wr8(PHASE, 100);
        wr(DRIFT, 33);
        wr8(SPARE, 9);
        wr(VSTEP, 9);
        wr8(HIT_MARKER, 9);
        wr8(COUNTER, 9);
        wr8(PROGRESS, 55);
        setup(&c, f.form);
        EXPECT_EQ(rd(ENERGY), f.energy);
        EXPECT_EQ(rd8(SPARE), 0);
        EXPECT_EQ(rd8(FLAG), 1);
        EXPECT_EQ(rd(X), f.x);
        EXPECT_EQ(rd(VSTEP), 0);
        EXPECT_EQ(rd8(MARKER), f.marker);
        EXPECT_EQ(rd(Y), f.y);
        EXPECT_EQ(rd(DRIFT), f.drift);
        EXPECT_EQ(rd8(HIT_MARKER), 0);
        EXPECT_EQ(rd8(COUNTER), 0);
        EXPECT_EQ(rd8(PHASE), f.phase);
        EXPECT_EQ(rd8(PROGRESS), 55);
    }
}

// Descent: 2 a frame while y is negative and energy is left; y -1 becomes 1.
TEST(BossSt63, FirstFormDescent) {
    CpuContext c;
    first(&c, {}, 3100);
    wr(Y, -1);
    run(&c, SEG, FRAME);
    EXPECT_EQ(rd(Y), 1);
    EXPECT_EQ(g_gh_call_count, 0);
    EXPECT_EQ(rd8(PROGRESS), 0);
    EXPECT_EQ(rd8(COUNTER), 0);
    // Energy gone during the descent: the destruction starts at once, two steps.
    CpuContext d;
    first(&d, {}, 0);
    wr(Y, -40);
    run(&d, SEG, FRAME);
    EXPECT_EQ(count(FALL), 2);
    EXPECT_EQ(rd(Y), -40);
    EXPECT_EQ(rd8(COUNTER), 0);
}

// The bands: fan above 2000, aimed spread with a stray explosion to 1001,
// spiral to 1; each chance roll that fails draws nothing more.
TEST(BossSt63, FirstFormBands) {
    {
        CpuContext c;
        first(&c, {97, 3, 2, 0}, 2001);
        run(&c, SEG, FRAME);
        EXPECT_EQ(rd8(PROGRESS), 1);
        const auto f = calls(FIRE, 5);
        ASSERT_EQ(f.size(), 3u);
        EXPECT_EQ(f[0], (std::vector<int16_t>{1, 6, 156, 75, 4}));
        EXPECT_EQ(f[1], (std::vector<int16_t>{0, 6, 156, 75, 4}));
        EXPECT_EQ(f[2], (std::vector<int16_t>{15, 6, 156, 75, 1}));
        EXPECT_EQ(rd8(COUNTER), 1);
    }
    {
        CpuContext c;
        first(&c, {2000 + 96}, 2001);
        run(&c, SEG, FRAME);
        EXPECT_EQ(count(FIRE), 0);
        EXPECT_EQ(g_rand_next, 1u);
        EXPECT_EQ(rd8(COUNTER), 1);
    }
    for (int16_t energy : {2000, 1001}) {
        CpuContext c;
        // roll, (speed, x) x 3, stray y, stray x
        first(&c, {99, 3, 20, 4, 1, 1, 0, 50, 320}, energy);
        g_aim_result = 0;
        run(&c, SEG, FRAME);
        const auto a = calls(AIM, 2);
        ASSERT_EQ(a.size(), 1u);
        EXPECT_EQ(a[0], (std::vector<int16_t>{170 - 150, 180 - 75}));
        const auto f = calls(FIRE, 5);
        ASSERT_EQ(f.size(), 3u);
        EXPECT_EQ(f[0], (std::vector<int16_t>{1, 3, 156, 75, 6}));
        EXPECT_EQ(f[1], (std::vector<int16_t>{0, 3, 137, 75, 5}));
        EXPECT_EQ(f[2], (std::vector<int16_t>{-1, 3, 136, 75, 3}));
        EXPECT_EQ(calls(SPAWN, 3), (std::vector<std::vector<int16_t>>{{320, 50, 8}}));
        ASSERT_FALSE(sequence().empty());
        EXPECT_EQ(sequence().back(), SPAWN);
    }
    const struct {
        uint16_t roll;
        uint8_t counter;
        bool fires;
    } kSpiral[] = {{6, 3, true}, {5, 3, false}, {9, 255, true}};
    for (const auto &k : kSpiral) {
        CpuContext c;
        first(&c, {k.roll}, 1000);
        wr8(COUNTER, k.counter);
        run(&c, SEG, FRAME);
        const auto f = calls(FIRE, 5);
        ASSERT_EQ(f.size(), k.fires ? 1u : 0u);
        if (k.fires) {
            EXPECT_EQ(f[0], (std::vector<int16_t>{(int16_t)(k.counter % 16), 4, 156, 75, 4}));
        }
        EXPECT_EQ(rd8(COUNTER), (uint8_t)(k.counter + 1));
    }
    // Energy 0 at y 0: two destruction steps, no attack.
    CpuContext c;
    first(&c, {}, 0);
    run(&c, SEG, FRAME);
    EXPECT_EQ(count(FALL), 2);
    EXPECT_EQ(count(FIRE), 0);
    EXPECT_EQ(rd8(PROGRESS), 0);
}

// The second form: the swing around (90, 5), then a spread 5 times in 100.
TEST(BossSt63, SecondForm) {
    const struct {
        uint16_t swing, roll;
        bool fires;
    } kCases[] = {{0, 94, false}, {10, 95, true}, {8191, 0, false}};
    for (const auto &k : kCases) {
        SCOPED_TRACE(k.swing);
        CpuContext c;
        begin(&c, {k.roll, 3, 0, 4, 20, 1, 5});
        wr8(PHASE, 100);
        setup(&c, 1);
        mem_wr16(c.DS, SWING, k.swing);
        g_aim_result = 15;
        run(&c, SEG, FRAME);
        const uint16_t s = (uint16_t)(k.swing + 1);
        EXPECT_EQ(mem_rd16(c.DS, SWING), s);
        const uint16_t a = (uint16_t)(8 * s) % 360, b = (uint16_t)(8 * s + 90) % 360;
        EXPECT_EQ(rd(X), 90 - model_sine((int16_t)a) / 1250);
        EXPECT_EQ(rd(Y), 5 - model_sine((int16_t)b) / 1000);
        const auto f = calls(FIRE, 5);
        ASSERT_EQ(f.size(), k.fires ? 3u : 0u);
        if (k.fires) {
            EXPECT_EQ(f[0], (std::vector<int16_t>{16, 6, 136, 105, 6}));
            EXPECT_EQ(f[1], (std::vector<int16_t>{15, 6, 156, 105, 5}));
            EXPECT_EQ(f[2], (std::vector<int16_t>{14, 6, 141, 105, 3}));
        }
        EXPECT_EQ(rd8(COUNTER), 0);
        EXPECT_EQ(rd8(PROGRESS), 0);
    }
    // At 8192 the angle wraps: 8 x 8192 is 0 mod 65536.
    CpuContext c;
    begin(&c, {0});
    wr8(PHASE, 14);
    wr(ENERGY, 5);
    mem_wr16(c.DS, SWING, 8191);
    run(&c, SEG, FRAME);
    EXPECT_EQ(rd(X), 90 - model_sine(0) / 1250);
    // Used up: one destruction step.
    CpuContext d;
    begin(&d);
    wr8(PHASE, 14);
    wr(ENERGY, 0);
    run(&d, SEG, FRAME);
    EXPECT_EQ(count(FALL), 1);
    EXPECT_EQ(mem_rd16(d.DS, SWING), 0);
}

TEST(BossSt63, EndPhasesDoNothing) {
    for (uint8_t phase : {12, 3, 4}) {
        CpuContext c;
        first(&c, {}, 0);
        wr8(PHASE, phase);
        wr(Y, -5);
        run(&c, SEG, FRAME);
        EXPECT_EQ(g_gh_call_count, 0);
        EXPECT_EQ(rd(Y), -5);
    }
}

// The first form's step: explosion from (x + 133, y + 60) within item 0, y
// drawn first; below -180 it ends; always 2 up.
TEST(BossSt63, FirstFormDestruction) {
    const struct {
        int16_t y;
        uint8_t marker;
        bool ends;
        uint8_t phase;
    } kCases[] = {{-180, 0, false, 2}, {-181, 0, true, 12}, {-182, 1, true, 3}, {0, 0, false, 2}};
    for (const auto &k : kCases) {
        SCOPED_TRACE(k.y);
        CpuContext c;
        first(&c, {41 + 7, 61 + 9}, 0, kReal);
        wr(Y, k.y);
        wr(X, 10);
        wr8(MARKER, k.marker);
        run(&c, SEG, DESTROY);
        EXPECT_EQ(calls(SPAWN, 3), (std::vector<std::vector<int16_t>>{{10 + 133 + 9, (int16_t)(k.y + 60 + 7), 8}}));
        EXPECT_EQ(rd(Y), k.y - 2);
        EXPECT_EQ(rd8(PHASE), k.phase);
        EXPECT_EQ(mem_rd8(LOW, END_MARKER), k.ends && k.marker == 0 ? 20 : 0);
    }
    CpuContext c;
    first(&c, {}, 0, kReal);
    wr8(PHASE, 4);
    run(&c, SEG, DESTROY);
    EXPECT_EQ(g_gh_call_count, 0);
    EXPECT_EQ(rd(Y), 0);
}

// The second form's step: explosion within item 3 from (x, y); past the fall
// limit progress 100, energy 0 and the marker's phase; always the drift, 5
// down and the vertical step -5.
TEST(BossSt63, SecondFormDestruction) {
    const struct {
        int16_t y;
        uint16_t form;
        bool ends;
        uint8_t phase;
    } kCases[] = {{200, 1, false, 14}, {201, 1, true, 3}, {201, 256, true, 12}};
    for (const auto &k : kCases) {
        SCOPED_TRACE(k.y);
        CpuContext c;
        begin(&c, {21 + 4, 31 + 30}, kReal);
        wr8(PHASE, 100);
        setup(&c, k.form);
        wr(DRIFT, -2);  // left by the first form's set-up
        wr(ENERGY, -3);
        wr(Y, k.y);
        wr(X, 50);
        run(&c, SEG, DESTROY);
        EXPECT_EQ(calls(SPAWN, 3), (std::vector<std::vector<int16_t>>{{50 + 30, (int16_t)(k.y + 4), 8}}));
        EXPECT_EQ(rd(X), 50 - 2);
        EXPECT_EQ(rd(Y), k.y + 5);
        EXPECT_EQ(rd(VSTEP), -5);
        EXPECT_EQ(rd8(PHASE), k.phase);
        EXPECT_EQ(rd(ENERGY), k.ends ? 0 : -3);
        EXPECT_EQ(rd8(PROGRESS), k.ends ? 100 : 0);
        EXPECT_EQ(mem_rd8(LOW, END_MARKER), k.phase == 12 ? 20 : 0);
    }
}

// A first form that ends in the first step of a frame gets a second-form step
// in the same frame: the item-3 box at its position, the drift and 5 down.
TEST(BossSt63, FirstFormEndingInTheFirstStep) {
    CpuContext c;
    first(&c, {0, 0, 0, 0}, 0, kReal);
    wr(Y, -190);
    wr(X, 10);
    run(&c, SEG, FRAME);
    EXPECT_EQ(rd8(PHASE), 12);
    const auto s = calls(SPAWN, 3);
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0], (std::vector<int16_t>{143, -130, 8}));
    EXPECT_EQ(s[1], (std::vector<int16_t>{10, -192, 8}));
    EXPECT_EQ(rd(X), 8);
    EXPECT_EQ(rd(Y), -187);
    EXPECT_EQ(rd(VSTEP), -5);
}

}  // namespace

namespace {

// The fan's speeds and the stray explosion answered at and around their
// divisors (4, 3, 4; 51 and 321): the answer modulo the divisor.
TEST(BossSt63, DrawsAtAndAroundTheirDivisors) {
    for (uint16_t v : {2, 3, 4, 5, 50, 51, 52, 320, 321, 322, 32767}) {
        SCOPED_TRACE(v);
        const uint16_t w = (uint16_t)(v == 32767 ? 32766 : v + 1);
        {
            CpuContext c;
            first(&c, {97, v, w, v}, 2001);
            run(&c, SEG, FRAME);
            EXPECT_EQ(calls(FIRE, 5), (std::vector<std::vector<int16_t>>{{1, 6, 156, 75, (int16_t)(v % 4 + 1)},
                                                                        {0, 6, 156, 75, (int16_t)(w % 3 + 2)},
                                                                        {15, 6, 156, 75, (int16_t)(v % 4 + 1)}}));
        }
        {
            CpuContext c;
            first(&c, {99, 3, 20, 4, 1, 1, 0, v, w}, 2000);
            g_aim_result = 0;
            run(&c, SEG, FRAME);
            EXPECT_EQ(calls(SPAWN, 3), (std::vector<std::vector<int16_t>>{{(int16_t)(w % 321), (int16_t)(v % 51), 8}}));
        }
    }
}

}  // namespace
