// The bonus stage's game-loop step, pad reader and overlays on the guest
// harness: a scripted rand, the real 32-bit multiply and divide, the real
// trig-table patch over doubles the test writes, and recording fakes at the
// blitters, the pad reader and the cut-scenes.
#include "tests/translated/bonus/bonus_fixture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

using namespace bonus_test;

constexpr uint16_t GAME = 0x040D;

void step_fakes() {
    log_long_arith();
    gh_fake(0x014F, 0x09BD, "pad", GH_RET_FAR);
    gh_fake(BLIT, 0x0279, "centred", GH_RET_FAR);
    gh_fake(BLIT, 0x004A, "scaled", GH_RET_FAR);
    gh_fake(0x014F, 0x025B, "shot scene", GH_RET_FAR);
    gh_fake(0x014F, 0x043F, "outcome scene", GH_RET_FAR);
    gh_fake(CRT, 0x223A, "sprintf", GH_RET_FAR);
    gh_fake(0x014F, 0x01B6, "digits", GH_RET_FAR);
}

// The step's world: the tables built by the real patch over the program's
// two doubles (pi and 180: one degree per entry), the target at (X, Y, z).
void world(CpuContext *c, std::vector<uint16_t> rands, int32_t x, int32_t y, int32_t z, int16_t heading,
           int16_t turn, int16_t ticks) {
    const double p = M_PI, q = 180.0;
    uint8_t b[8];
    std::memcpy(b, &p, 8);
    mem_write_block(dgroup(), 0x11BE, b, 8);
    std::memcpy(b, &q, 8);
    mem_write_block(dgroup(), 0x11C6, b, 8);
    gh_far_call(c, 0x014F, 0x00A6);
    EXPECT_EQ(c->AX, 360);
    g_gh_call_count = 0;
    g_rand_script = std::move(rands);
    g_rand_next = 0;
    set_fv32(V_X, x);
    set_fv32(V_Y, y);
    set_fv32(V_Z, z);
    set_fv16(V_HEADING, (uint16_t)heading);
    set_fv16(V_TURN, (uint16_t)turn);
    set_fv16(V_T, (uint16_t)ticks);
    set_fv16(V_VY, 0);
    // The rest the step reads, as the stage's start leaves it: the pad off,
    // no key, the marker and the lock at rest, nothing in the sights.
    mem_wr8(far_seg(), V_PAD, 0);
    for (uint16_t v : {V_KEYS, V_MX, V_MY, V_LOCK}) set_fv16(v, 0);
    set_dv16(D_SIGHTS, 0);
}

void start_step(CpuContext *c) {
    start(c, [] {
        fake_rand({});
        step_fakes();
    });
}

void step(CpuContext *c) { run(c, GAME, 0x00AA); }

int32_t cos100(int a) { return fv32((uint16_t)(0x17FC + 4 * a)); }

// rand values for s1 = 15 + r % 16 and s2.
uint16_t r_for(int s) { return (uint16_t)(s - 15); }

}  // namespace

// The first step after the set-up: T 1, no timed event; heading 0 gives
// vx = s1 (k 4) and vz 0; the heading becomes 5. rand twice, each followed
// by the multiply and divide, then the two projections.
TEST(Jex2bStep, FirstStepAfterTheSetUp) {
    TestPlace place;
    CpuContext c;
    start_step(&c);
    world(&c, {9, 3}, 1600, 1000, 300, 0, 5, 0);
    step(&c);
    EXPECT_EQ(fv16(V_T), 1);
    EXPECT_EQ(fv16(V_VX), 24);
    EXPECT_EQ(fv16(V_VZ), 0);
    EXPECT_EQ(fv16(V_K), 4);
    EXPECT_EQ(fv16(V_HEADING), 5);
    EXPECT_EQ(fv32(V_X), 1624);
    EXPECT_EQ(fv32(V_Z), 300);
    const std::vector<std::string> want = {"rand", "_aFlmul", "_aFldiv", "rand", "_aFlmul", "_aFldiv",
                                           "_aFlmul", "_aFldiv", "_aFlmul", "_aFldiv", "_aFlmul", "_aFldiv",
                                           "_aFlmul", "_aFldiv"};
    EXPECT_EQ(call_names(), want);
    // vx: _aFlmul(s1, cos100[0]) over 100 pushed first.
    ASSERT_GE(calls_of("_aFlmul").size(), 1u);
    const GhCall &mul = *calls_of("_aFlmul")[0];
    EXPECT_EQ(gh_arg(mul, 0), 24);
    EXPECT_EQ(gh_arg(mul, 1), 0);
    EXPECT_EQ(gh_arg(mul, 2), 100);
    EXPECT_EQ(gh_arg(mul, 4), 100);
    EXPECT_EQ(g_rand_next, 2u);
    // Every call returns into the step, each call site to its own offset.
    std::vector<uint16_t> rets;
    for (int i = 0; i < g_gh_call_count; ++i) {
        EXPECT_EQ(g_gh_calls[i].stack[1], rt_seg(GAME)) << i;
        rets.push_back(g_gh_calls[i].stack[0]);
    }
    std::sort(rets.begin(), rets.end());
    EXPECT_EQ(std::adjacent_find(rets.begin(), rets.end()), rets.end());
}

// The heading floor: 2 with turn -5 goes to -3; the next step uses 360 as
// 0 degrees (vx = s1) and leaves 355.
TEST(Jex2bStep, HeadingFloor) {
    TestPlace place;
    CpuContext c;
    start_step(&c);
    world(&c, {0, 0, 5, 0}, 1600, 1000, 300, 2, -5, 0);
    step(&c);
    EXPECT_EQ((int16_t)fv16(V_HEADING), -3);
    step(&c);
    EXPECT_EQ(fv16(V_VX), 20);
    EXPECT_EQ(fv16(V_HEADING), 355);
}

// The timed events: the drift every 15 steps, the reversal every 72, both at
// 360 with the drift drawn first.
TEST(Jex2bStep, TimedEvents) {
    TestPlace place;
    struct Case {
        int16_t ticks_before;
        std::vector<uint16_t> rands;
        int16_t vy, turn, heading;
    };
    const Case cases[] = {
        {14, {7, 0, 0}, 2, 5, 15},         // T 15: vy = 7 % 11 - 5
        {71, {4, 0, 0}, 0, -5, 185},       // T 72: even rand turns -5; (10 + 180) % 360 then - 5
        {71, {3, 0, 0}, 0, 5, 195},        // odd rand turns +5
        {359, {21, 1, 0, 0}, 5, 5, 195},   // T 360: the drift (21 % 11 - 5) first, then the turn
        {10, {0, 0}, 0, 5, 15},            // T 11: neither
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.ticks_before);
        CpuContext c;
        start_step(&c);
        world(&c, k.rands, 1600, 1000, 300, 10, 5, k.ticks_before);
        step(&c);
        EXPECT_EQ(fv16(V_T), (uint16_t)(k.ticks_before + 1));
        EXPECT_EQ((int16_t)fv16(V_VY), k.vy);
        EXPECT_EQ((int16_t)fv16(V_TURN), k.turn);
        EXPECT_EQ((int16_t)fv16(V_HEADING), k.heading);
        EXPECT_EQ(g_rand_next, k.rands.size());
    }
}

// At T 360 every draw of the step: the drift r % 11 - 5, the turn (r % 2 == 0
// turns -5), s1 and s2 = 15 + r % 16; each answered below, at and above its
// divisor and at twice it. A heading of 180 turns to 0 (vx = s1), one of 270
// to 90 (vz = s2).
TEST(Jex2bStep, DrawsAtTheDivisors) {
    TestPlace place;
    for (int delta : {-1, 0, 1, 2}) {
        auto at = [delta](uint16_t d) { return (uint16_t)(delta == 2 ? 2 * d : d + delta); };  // 2: twice d
        for (int16_t heading : {180, 270}) {
            SCOPED_TRACE(testing::Message() << "delta " << delta << " heading " << heading);
            CpuContext c;
            start_step(&c);
            world(&c, {at(11), at(2), at(16), at(16)}, 1600, 1000, 300, heading, 5, 359);
            step(&c);
            EXPECT_EQ(g_rand_next, 4u);
            const int16_t s = (int16_t)(15 + at(16) % 16);
            EXPECT_EQ((int16_t)fv16(V_VY), at(11) % 11 - 5);
            EXPECT_EQ((int16_t)fv16(V_TURN), at(2) % 2 == 0 ? -5 : 5);
            if (heading == 180) {
                EXPECT_EQ((int16_t)fv16(V_VX), s);
            } else {
                EXPECT_EQ((int16_t)fv16(V_VX), s * cos100(90) / 100);
                EXPECT_EQ((int16_t)fv16(V_VZ), s);
            }
        }
    }
}

// The sprite index from vx at the edges of its bands, each vx made from an
// entry of the real cosine table and an s1 that gives it exactly.
TEST(Jex2bStep, SpriteIndexBands) {
    TestPlace place;
    struct Case {
        int16_t vx;
        uint16_t k;
    };
    const Case cases[] = {{-13, 0}, {-12, 1}, {-5, 1}, {-4, 2}, {3, 2}, {4, 3}, {11, 3}, {12, 4}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.vx);
        CpuContext c;
        start_step(&c);
        world(&c, {}, 1600, 1000, 300, 0, 0, 0);
        int heading = -1, s = 0;
        for (int a = 0; a < 360 && heading < 0; ++a)
            for (int t = 15; t <= 30; ++t)
                if (t * cos100(a) / 100 == k.vx) {
                    heading = a;
                    s = t;
                    break;
                }
        ASSERT_GE(heading, 0);
        world(&c, {r_for(s), 0}, 1600, 1000, 300, (int16_t)heading, 0, 0);
        step(&c);
        EXPECT_EQ((int16_t)fv16(V_VX), k.vx);
        EXPECT_EQ(fv16(V_K), k.k);
    }
}

// Steering and the box: the keys shift X and Y by 14 (Left and Up
// increase them), then X is kept in 1400..1800 and Y in 960..1050.
TEST(Jex2bStep, SteeringAndBox) {
    TestPlace place;
    struct Case {
        int32_t x, y;
        uint16_t keys;
        int32_t want_x, want_y;
    };
    const Case cases[] = {
        {1810, 1000, 0, 1800, 1000}, {1395, 1000, 0, 1400, 1000}, {1400, 1000, 0, 1400, 1000},
        {1600, 959, 0, 1600, 960},   {1600, 1051, 0, 1600, 1050}, {1600, 1000, 0x02, 1586, 1000},
        {1600, 1000, 0x01, 1614, 1000}, {1600, 1000, 0x08, 1600, 986}, {1600, 1000, 0x04, 1600, 1014},
        {1600, 1000, 0x03, 1600, 1000}, {1795, 1000, 0x01, 1800, 1000},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << k.x << "," << k.y << " keys " << k.keys);
        CpuContext c;
        start_step(&c);
        // Heading 90: vx = s1 * cos100[90] / 100 = 0.
        world(&c, {0, 0}, k.x, k.y, 300, 90, 0, 0);
        set_fv16(V_KEYS, (uint16_t)(0xFF00 | k.keys));
        step(&c);
        EXPECT_EQ(fv16(V_VX), 0);
        EXPECT_EQ(fv32(V_X), k.want_x);
        EXPECT_EQ(fv32(V_Y), k.want_y);
    }
}

// The lock: marker and target both at (160, 100) raise the flag and draw
// the lock sprite centred there for 16 frames; the 16th frees it again.
TEST(Jex2bStep, LockLastsSixteenFrames) {
    TestPlace place;
    CpuContext c;
    start_step(&c);
    world(&c, {}, 1600, 1000, 300, 90, 0, 0);
    g_rand_script.assign(64, 5);  // the drift at T 15 draws vy 0
    set_fv16(V_MX, 160);
    set_fv16(V_MY, 100);
    set_dv16(D_SIGHTS, 0);
    set_fv16(V_LOCK, 0);
    for (int frame = 1; frame <= 16; ++frame) {
        SCOPED_TRACE(frame);
        g_gh_call_count = 0;
        step(&c);
        ASSERT_EQ(count_of("centred"), 1);
        ASSERT_GE(calls_of("centred").size(), 1u);
        const GhCall &draw = *calls_of("centred")[0];
        EXPECT_EQ(gh_arg(draw, 0), 160);
        EXPECT_EQ(gh_arg(draw, 1), 100);
        EXPECT_EQ(gh_arg(draw, 2), sprite(6));
        EXPECT_EQ(gh_arg(draw, 3), far_seg());
        EXPECT_EQ(dv16(D_SIGHTS), frame < 16 ? 1 : 0);
        EXPECT_EQ(fv16(V_LOCK), frame < 16 ? frame : 0);
    }
    // Marker one row off: no lock.
    set_fv16(V_MY, 101);
    g_gh_call_count = 0;
    step(&c);
    EXPECT_EQ(count_of("centred"), 0);
    EXPECT_EQ(dv16(D_SIGHTS), 0);
}

// Fire held: one shot per step, the two cut-scenes in order, flag and timer
// cleared, the fire bit left set.
TEST(Jex2bStep, FireHeld) {
    TestPlace place;
    CpuContext c;
    start_step(&c);
    world(&c, {}, 1600, 1000, 300, 90, 0, 0);
    g_rand_script.assign(64, 0);
    set_dv16(D_SHOTS, 3);
    set_dv16(D_SIGHTS, 1);
    set_fv16(V_LOCK, 4);
    set_fv16(V_KEYS, 0x0410);
    for (int i = 1; i <= 2; ++i) {
        g_gh_call_count = 0;
        step(&c);
        EXPECT_EQ(dv16(D_SHOTS), 3 - i);
        // The first step still shows the lock it found; the second finds none.
        const std::vector<std::string> first = {"centred", "shot scene", "outcome scene"};
        const std::vector<std::string> second = {"shot scene", "outcome scene"};
        EXPECT_EQ(only({"centred", "shot scene", "outcome scene"}), i == 1 ? first : second);
        EXPECT_EQ(dv16(D_SIGHTS), 0);
        EXPECT_EQ(fv16(V_LOCK), 0);
        EXPECT_EQ(fv16(V_KEYS), 0x0410);
    }
}

// The pad reader runs only with the pad switch on, after the velocities and
// before the projection.
TEST(Jex2bStep, PadOnlyWithTheSwitch) {
    TestPlace place;
    for (uint8_t sw : {0, 1}) {
        SCOPED_TRACE((int)sw);
        CpuContext c;
        start_step(&c);
        world(&c, {0, 0}, 1600, 1000, 300, 0, 5, 0);
        mem_wr8(far_seg(), V_PAD, sw);
        step(&c);
        if (sw)
            EXPECT_EQ(only({"rand", "pad"}), (std::vector<std::string>{"rand", "rand", "pad"}));
        else
            EXPECT_EQ(count_of("pad"), 0);
    }
}

// ---- the projection, one table over the three routines -------------------------

namespace {

struct Projection {
    int32_t z, x, y;
    int16_t sx, sy;          // projected by the step and the marker
    int16_t draw_x, draw_y;  // projected by the target draw (z kept at 1 or more)
};

const Projection kProjections[] = {
    {300, 1600, 1000, 160, 100, 160, 100},
    {300, 1800, 1000, 222, 100, 222, 100},
    {300, 1400, 1000, 98, 100, 98, 100},
    {-25, 1700, 1040, 159, 99, 161, 100},   // s = -1 mirrors; the draw clamps z to 1 (s = 1)
    {1060, 1450, 1000, 0, 100, 0, 100},     // (X - 1600) * 107 = -16050: 0, not -1
    {500, 1600, 1000, 160, 100, 160, 100},  // s = 51
    {0, 1700, 1000, 161, 100, 161, 100},    // s = 1; the draw stores z 1
    {1, 1700, 1000, 161, 100, 161, 100},    // z 1 and 2 are kept
    {2, 1700, 1000, 161, 100, 161, 100},
};

}  // namespace

TEST(Jex2bProjection, StepLocksOnTheProjectedPoint) {
    TestPlace place;
    for (const Projection &p : kProjections) {
        SCOPED_TRACE(testing::Message() << p.z << " " << p.x << " " << p.y);
        CpuContext c;
        start_step(&c);
        world(&c, {0, 0}, p.x, p.y, p.z, 90, 0, 0);
        // Heading 90 moves z by s2 * 100 / 100 = 15: start 15 lower.
        set_fv32(V_Z, p.z - 15);
        set_fv16(V_MX, (uint16_t)p.sx);
        set_fv16(V_MY, (uint16_t)p.sy);
        set_dv16(D_SIGHTS, 0);
        set_fv16(V_LOCK, 0);
        step(&c);
        EXPECT_EQ(fv32(V_Z), p.z);
        ASSERT_EQ(dv16(D_SIGHTS), 1);
        ASSERT_GE(calls_of("centred").size(), 1u);
        const GhCall &draw = *calls_of("centred")[0];
        EXPECT_EQ((int16_t)gh_arg(draw, 0), p.sx);
        EXPECT_EQ((int16_t)gh_arg(draw, 1), p.sy);
    }
}

TEST(Jex2bProjection, TargetDraw) {
    TestPlace place;
    for (const Projection &p : kProjections) {
        SCOPED_TRACE(testing::Message() << p.z << " " << p.x << " " << p.y);
        CpuContext c;
        start(&c, step_fakes);
        set_fv32(V_X, p.x);
        set_fv32(V_Y, p.y);
        set_fv32(V_Z, p.z);
        set_fv16(V_K, 3);
        set_fv16(sprite(3), 40);
        set_fv16(sprite(3) + 2, 30);
        set_bv16(B_TOP, 7);
        set_bv16(B_BOTTOM, 9);
        set_bv16(B_LEFT, 11);
        run(&c, GAME, 0x0632);
        const int32_t z = p.z < 1 ? 1 : p.z;
        EXPECT_EQ(fv32(V_Z), z);
        ASSERT_EQ(count_of("scaled"), 1);
        ASSERT_GE(calls_of("scaled").size(), 1u);
        const GhCall &draw = *calls_of("scaled")[0];
        EXPECT_EQ((int16_t)gh_arg(draw, 0), p.draw_x);
        EXPECT_EQ((int16_t)gh_arg(draw, 1), p.draw_y);
        EXPECT_EQ(gh_arg(draw, 2), (uint16_t)(z * 40 / 500 + 1));
        EXPECT_EQ(gh_arg(draw, 3), (uint16_t)(z * 30 / 500 + 1));
        EXPECT_EQ(gh_arg(draw, 4), sprite(3));
        EXPECT_EQ(gh_arg(draw, 5), far_seg());
        // The readout: w, h, x, y through the format at DS:12B6h, drawn at (242, 13).
        ASSERT_GE(calls_of("sprintf").size(), 1u);
        const GhCall &text = *calls_of("sprintf")[0];
        EXPECT_EQ(gh_arg(text, 2), 0x12B6);
        EXPECT_EQ(gh_arg(text, 3), dgroup());
        EXPECT_EQ(gh_arg(text, 4), gh_arg(draw, 2));
        EXPECT_EQ(gh_arg(text, 5), gh_arg(draw, 3));
        EXPECT_EQ(gh_arg(text, 6), gh_arg(draw, 0));
        EXPECT_EQ(gh_arg(text, 7), gh_arg(draw, 1));
        ASSERT_GE(calls_of("digits").size(), 1u);
        const GhCall &digits = *calls_of("digits")[0];
        EXPECT_EQ(gh_arg(digits, 0), 242);
        EXPECT_EQ(gh_arg(digits, 1), 13);
        EXPECT_EQ(gh_arg(digits, 2), gh_arg(text, 0));
        // The window: top 19 and bottom 182 for the draw, then the defaults.
        EXPECT_EQ(bv16(B_TOP), 0);
        EXPECT_EQ(bv16(B_BOTTOM), 199);
        EXPECT_EQ(bv16(B_LEFT), 11);
        EXPECT_EQ(count_of("_aFlmul"), 6);
    }
}

TEST(Jex2bProjection, MarkerRestsOnTheProjectedPoint) {
    TestPlace place;
    for (const Projection &p : kProjections) {
        SCOPED_TRACE(testing::Message() << p.z << " " << p.x << " " << p.y);
        CpuContext c;
        start(&c, step_fakes);
        set_fv32(V_X, p.x);
        set_fv32(V_Y, p.y);
        set_fv32(V_Z, p.z);
        set_fv16(V_MX, (uint16_t)p.sx);
        set_fv16(V_MY, (uint16_t)p.sy);
        set_fv16(V_COUNTER, 2);
        run(&c, GAME, 0x0851);
        EXPECT_EQ(fv32(V_Z), p.z);  // no clamp here
        EXPECT_EQ((int16_t)fv16(V_MX), p.sx);
        EXPECT_EQ((int16_t)fv16(V_MY), p.sy);
        EXPECT_EQ(count_of("_aFlmul"), 4);
    }
}

// ---- the overlays ------------------------------------------------------------------

// The chase: 3 pixels a step horizontally, 2 vertically, a step that would
// pass the target taken back in the same call.
TEST(Jex2bOverlays, MarkerChase) {
    TestPlace place;
    struct Case {
        int16_t mx, my;
        std::vector<int16_t> xs, ys;  // after each call; the target stays at (100, 60)
    };
    const Case cases[] = {
        {90, 60, {93, 96, 99, 99}, {60, 60, 60, 60}},
        {101, 55, {98, 98, 98, 98}, {57, 59, 59, 59}},
        {100, 59, {100, 100, 100, 100}, {59, 59, 59, 59}},
        {110, 66, {107, 104, 101, 98}, {64, 62, 60, 60}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.mx);
        CpuContext c;
        start(&c, step_fakes);
        // z 300 (s 31): X 1600 + 60 * 100 / 31 is not whole; use s 1 (z 5).
        set_fv32(V_Z, 5);
        set_fv32(V_X, 1600 - 16000 + 10000);  // x = (X - 1600 + 16000) / 100 = 100
        set_fv32(V_Y, 1000 - 10000 + 6000);   // y = 60
        set_fv16(V_MX, (uint16_t)k.mx);
        set_fv16(V_MY, (uint16_t)k.my);
        for (size_t i = 0; i < k.xs.size(); ++i) {
            run(&c, GAME, 0x0851);
            EXPECT_EQ((int16_t)fv16(V_MX), k.xs[i]) << i;
            EXPECT_EQ((int16_t)fv16(V_MY), k.ys[i]) << i;
        }
    }
}

// The marker blinks with the frame counter's signed remainder by 2, drawn
// at the stored position under the view's window, which goes back to the
// defaults afterwards.
TEST(Jex2bOverlays, MarkerBlinkAndWindow) {
    TestPlace place;
    struct Case {
        int16_t counter;
        bool drawn;
    };
    for (const Case k : {Case{-4, true}, Case{-3, false}, Case{0, true}, Case{7, false}}) {
        SCOPED_TRACE(k.counter);
        CpuContext c;
        start(&c, [] {
            gh_fake(BLIT, 0x0279, "centred", GH_RET_FAR, 0, -1, [](CpuContext *) {
                EXPECT_EQ(bv16(B_TOP), 19);
                EXPECT_EQ(bv16(B_BOTTOM), 182);
            });
            step_fakes();
        });
        set_fv32(V_Z, 300);
        set_fv32(V_X, 1600);
        set_fv32(V_Y, 1000);
        set_fv16(V_MX, 160);
        set_fv16(V_MY, 100);
        set_fv16(V_COUNTER, (uint16_t)k.counter);
        set_bv16(B_TOP, 50);
        set_bv16(B_BOTTOM, 60);
        run(&c, GAME, 0x0851);
        ASSERT_EQ(count_of("centred"), k.drawn ? 1 : 0);
        if (k.drawn) {
            ASSERT_GE(calls_of("centred").size(), 1u);
            const GhCall &d = *calls_of("centred")[0];
            EXPECT_EQ(gh_arg(d, 0), 160);
            EXPECT_EQ(gh_arg(d, 1), 100);
            EXPECT_EQ(gh_arg(d, 2), sprite(7));
            EXPECT_EQ(gh_arg(d, 3), far_seg());
        }
        EXPECT_EQ(bv16(B_TOP), 0);
        EXPECT_EQ(bv16(B_BOTTOM), 199);
    }
}

// The radar marker at (X - 1600) / 40 + 284, (Y - 1000) / 40 + 150 under the
// radar box's window; the defaults afterwards whatever the window held.
TEST(Jex2bOverlays, RadarMarker) {
    TestPlace place;
    struct Case {
        int32_t x, y;
        int16_t rx, ry;
    };
    const Case cases[] = {{1600, 1000, 284, 150}, {1561, 1000, 284, 150}, {1560, 1040, 283, 151},
                          {0, 0, 244, 125},       {1800, 960, 289, 149}};
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << k.x << "," << k.y);
        CpuContext c;
        start(&c, [] {
            gh_fake(BLIT, 0x0279, "centred", GH_RET_FAR, 0, -1, [](CpuContext *) {
                EXPECT_EQ(bv16(B_TOP), 119);
                EXPECT_EQ(bv16(B_BOTTOM), 182);
                EXPECT_EQ(bv16(B_LEFT), 249);
                EXPECT_EQ(bv16(B_RIGHT), 319);
            });
            step_fakes();
        });
        set_fv32(V_X, k.x);
        set_fv32(V_Y, k.y);
        set_bv16(B_TOP, 1);
        set_bv16(B_BOTTOM, 2);
        set_bv16(B_LEFT, 3);
        set_bv16(B_RIGHT, 4);
        run(&c, GAME, 0x09EA);
        ASSERT_EQ(count_of("centred"), 1);
        ASSERT_GE(calls_of("centred").size(), 1u);
        const GhCall &d = *calls_of("centred")[0];
        EXPECT_EQ((int16_t)gh_arg(d, 0), k.rx);
        EXPECT_EQ((int16_t)gh_arg(d, 1), k.ry);
        EXPECT_EQ(gh_arg(d, 2), sprite(8));
        EXPECT_EQ(bv16(B_TOP), 0);
        EXPECT_EQ(bv16(B_BOTTOM), 199);
        EXPECT_EQ(bv16(B_LEFT), 0);
        EXPECT_EQ(bv16(B_RIGHT), 319);
    }
}

// ---- the pad reader ------------------------------------------------------------------

namespace {

uint8_t g_pad_reads[2];
int g_pad_read;
int g_inp_fake;

void inp_action(CpuContext *) { g_gh_fakes[g_inp_fake].ax = g_pad_reads[g_pad_read++ & 1]; }

// The pad reader on a fresh machine: inp answers `first` for the first
// group's status read and `second` for the second's.
void start_pad(CpuContext *c, uint8_t first, uint8_t second) {
    start(c, [] {
        g_inp_fake = gh_fake(CRT, 0x22A6, "inp", GH_RET_FAR, 0, -1, inp_action);
        gh_fake(CRT, 0x22B4, "outp", GH_RET_FAR);
    });
    g_pad_reads[0] = first;
    g_pad_reads[1] = second;
    g_pad_read = 0;
}

}  // namespace

// Each group's lines set or clear their bits (bits 4 to 6 inverted), bits 8
// to 15 are kept, and AX returns the word; the groups are selected with FEh
// and FDh on the data port.
TEST(Jex2bPad, LinesToBits) {
    TestPlace place;
    struct Case {
        uint8_t first, second;
        uint16_t before, after;
    };
    const Case cases[] = {
        {0xFF, 0xFF, 0x5A3B, 0x5A84},  // no pad: Up and the fourth button
        {0x70, 0x70, 0xA5FF, 0xA500},  // no line active
        {0x00, 0x80, 0x1200, 0x12FB},  // Down, Left, Right; all four buttons
        {0x60, 0x50, 0x0000, 0x0012},  // Right; fire
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << (int)k.first << " " << (int)k.second);
        CpuContext c;
        start_pad(&c, k.first, k.second);
        set_fv16(V_KEYS, k.before);
        EXPECT_EQ(run(&c, 0x014F, 0x09BD), k.after);
        EXPECT_EQ(fv16(V_KEYS), k.after);
        EXPECT_EQ(call_names(), (std::vector<std::string>{"outp", "inp", "outp", "inp"}));
        const auto outs = calls_of("outp");
        ASSERT_GE(outs.size(), 2u);
        EXPECT_EQ(gh_arg(*outs[0], 0), 0x378);
        EXPECT_EQ(gh_arg(*outs[0], 1), 0xFE);
        EXPECT_EQ(gh_arg(*outs[1], 0), 0x378);
        EXPECT_EQ(gh_arg(*outs[1], 1), 0xFD);
        for (const GhCall *in : calls_of("inp")) EXPECT_EQ(gh_arg(*in, 0), 0x379);
    }
}

// With no fake at all the machine's printer ports read FFh: the real
// shims give the same bits as a pad with every line high.
TEST(Jex2bPad, NoPadOnTheMachine) {
    TestPlace place;
    CpuContext c;
    start(&c);
    set_fv16(V_KEYS, 0x1013);
    EXPECT_EQ(run(&c, 0x014F, 0x09BD), 0x1084);
}

// Steering into each edge of the box ends on the edge; the box compares all
// 32 bits, signed, so a position beyond 65535 or below 0 ends on the near
// edge as well.
TEST(Jex2bStep, SteeringIntoEachEdgeAndThe32BitBox) {
    TestPlace place;
    struct Case {
        int32_t x, y;
        uint16_t keys;
        int32_t want_x, want_y;
    };
    const Case cases[] = {
        {1405, 1000, 0x02, 1400, 1000}, {1600, 970, 0x08, 1600, 960},   {1600, 1040, 0x04, 1600, 1050},
        {65536 + 1600, 1000, 0, 1800, 1000}, {-5, 1000, 0, 1400, 1000}, {1600, 65536 + 1000, 0, 1600, 1050},
        {1600, -70000, 0, 1600, 960},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << k.x << "," << k.y << " keys " << k.keys);
        CpuContext c;
        start_step(&c);
        world(&c, {0, 0}, k.x, k.y, 300, 90, 0, 0);
        set_fv16(V_KEYS, (uint16_t)(0xFF00 | k.keys));
        step(&c);
        EXPECT_EQ(fv32(V_X), k.want_x);
        EXPECT_EQ(fv32(V_Y), k.want_y);
    }
}

// Each line alone sets its own bit and clears the other seven: up from
// status bit 7, down 6, left 5, right 4 in the first group; fire 5, second
// button 4, third 6, fourth 7 in the second (bits 6 to 4 count when low).
TEST(Jex2bPad, EachLineAloneSetsItsBit) {
    TestPlace place;
    const struct {
        uint8_t first, second;
        uint16_t after;
    } kCases[] = {
        {0xFF, 0x7F, 0x5A04}, {0x3F, 0x7F, 0x5A08}, {0x5F, 0x7F, 0x5A01}, {0x6F, 0x7F, 0x5A02},
        {0x7F, 0x5F, 0x5A10}, {0x7F, 0x6F, 0x5A20}, {0x7F, 0x3F, 0x5A40}, {0x7F, 0xFF, 0x5A80},
    };
    for (const auto &k : kCases) {
        SCOPED_TRACE(testing::Message() << std::hex << (int)k.first << " " << (int)k.second);
        CpuContext c;
        start_pad(&c, k.first, k.second);
        set_fv16(V_KEYS, 0x5AFF);
        EXPECT_EQ(run(&c, 0x014F, 0x09BD), k.after);
        EXPECT_EQ(fv16(V_KEYS), k.after);
    }
}

namespace {

// The step's DGROUP words and what it reaches through each: the target (its
// heading, turn, position, velocity, sprite index and tick count), the cosine
// and sine tables, the pad switch, the key-state word for the steering and
// for the fire button, the marker's x and y, the sights flag and the shot
// count in DGROUP, the lock timer.
const WordUses kStepWords = {
    {0x1296, HOME_FAR, {{0x118B, 2}, {0x118D, 2}, {0x118F, 4}, {0x1193, 4}, {0x1197, 4}, {0x119B, 2}, {0x119D, 2},
                     {0x119F, 2}, {0x11A1, 2}, {0x11A5, 2}}},
    {0x129C, HOME_FAR, {{0x17FC, 4 * 360}}},
    {0x129E, HOME_FAR, {{0x125A, 4 * 360}}},
    {0x12A0, HOME_FAR, {{V_PAD, 1}}},
    {0x12A2, HOME_FAR, {{V_KEYS, 2}}},
    {0x12A4, HOME_FAR, {{V_MX, 2}}},
    {0x12A6, HOME_FAR, {{V_MY, 2}}},
    {0x12A8, HOME_DGROUP, {{D_SIGHTS, 2}}},
    {0x12AA, HOME_FAR, {{V_LOCK, 2}}},
    {0x12AC, HOME_FAR, {{V_KEYS, 2}}},
    {0x12AE, HOME_DGROUP, {{D_SHOTS, 2}}},
};

constexpr size_t STEER_WORD = 4, FIRE_WORD = 9;  // their places in kStepWords

// The key-state word as the step reads it: in far data, or, spread, the
// steering bits behind the steering word only and the fire bit behind the
// fire word only, so that the two reads stay apart.
void set_keys(uint16_t keys, bool spread) {
    if (!spread) return set_fv16(V_KEYS, keys);
    mem_wr16(spread_para(STEER_WORD), V_KEYS, (uint16_t)(keys & 0x0F));
    mem_wr16(spread_para(FIRE_WORD), V_KEYS, (uint16_t)(keys & 0x10));
}

// Three steps: the marker on the projected point locks on and the lock ends
// at once; then left, up and fire held twice. The calls with their stack words, then every
// variable of every word (the key-state word as the plain run has it).
std::string step_outcome(bool spread) {
    TestPlace place;
    CpuContext c;
    start_step(&c);
    world(&c, {0, 0, 9, 3, 4, 2, 7, 1, 5, 6}, 1600, 1000, 300 - 15, 90, 0, 0);
    mem_wr8(far_seg(), V_PAD, 0);
    set_fv16(V_KEYS, 0);
    set_fv16(V_MX, 160);
    set_fv16(V_MY, 100);
    set_fv16(V_LOCK, 15);  // the lock ends at once: 16 frames
    set_dv16(D_SIGHTS, 0);
    set_dv16(D_SHOTS, 5);
    if (spread) spread_words(kStepWords);
    step(&c);
    set_keys(0x02 | 0x08 | 0x10, spread);
    step(&c);
    step(&c);
    if (spread) {
        EXPECT_TRUE(spread_decoys_kept(kStepWords)) << "a variable written through another word";
        // The key-state word is only read: compared as the plain run holds it.
        for (size_t w : {STEER_WORD, FIRE_WORD}) mem_wr16(spread_para(w), V_KEYS, 0x02 | 0x08 | 0x10);
    }
    std::string s = call_log();
    return s + word_vars(kStepWords, spread);
}

}  // namespace

// Every DGROUP word of the step on a paragraph of its own, with the other
// words' variables as decoys on it: the step runs as with every word on its
// program's paragraph.
TEST(Jex2bStep, EveryVariableThroughItsOwnWord) {
    const std::string plain = step_outcome(false);
    EXPECT_TRUE(step_outcome(true) == plain);
}

// The pad reader's one DGROUP word, the key-state word's, on a paragraph of
// its own, every other word of the program on one with a decoy key-state
// word: each of the eight updates reads and writes the word through it.
TEST(Jex2bPad, EveryVariableThroughItsOwnWord) {
    const WordUses kPadWords = {{0x1256, HOME_FAR, {{V_KEYS, 2}}}};
    const struct {
        uint8_t first, second;
        uint16_t keys;
    } kCases[] = {{0xFF, 0xFF, 0x5A33}, {0x0F, 0x0F, 0xA5CC}, {0x3F, 0x5F, 0x1200}};
    for (const auto &k : kCases) {
        SCOPED_TRACE(testing::Message() << std::hex << (int)k.first << " " << (int)k.second);
        std::string outcome[2];
        for (bool spread : {false, true}) {
            TestPlace place;
            CpuContext c;
            start_pad(&c, k.first, k.second);
            set_fv16(V_KEYS, k.keys);
            if (spread) spread_words(kPadWords);
            outcome[spread] = std::to_string(run(&c, 0x014F, 0x09BD)) + ";" + word_vars(kPadWords, spread);
            if (spread) {
                EXPECT_TRUE(spread_decoys_kept(kPadWords)) << "the key-state word written through another word";
            }
        }
        EXPECT_TRUE(outcome[1] == outcome[0]);
    }
}

namespace {

// The clip window at each draw, each edge read through the word the overlay
// under way reaches it by (0: that edge is not one of its words).
struct Window {
    uint16_t top, bottom, left, right;
};
Window g_window_words;
std::vector<uint16_t> g_window_at_draw;

void window_at_draw(CpuContext *) {
    const std::pair<uint16_t, uint16_t> edges[] = {{g_window_words.top, B_TOP}, {g_window_words.bottom, B_BOTTOM},
                                                   {g_window_words.left, B_LEFT}, {g_window_words.right, B_RIGHT}};
    for (const auto &e : edges) g_window_at_draw.push_back(e.first ? mem_rd16(held(e.first), e.second) : 0);
}

// Each overlay's DGROUP words and what it reaches through each: the target
// (X, Y, z, sprite index), the sprite widths, the window's top and bottom
// for the target draw; the target, the marker's x and y, the frame counter
// and the window's top and bottom for the aiming marker; the target and all
// four window edges for the radar marker.
const WordUses kTargetWords = {
    {0x1296, HOME_FAR, {{V_X, 4}, {V_Y, 4}, {V_Z, 4}, {V_K, 2}}},
    {0x12B0, HOME_FAR, {{sprite(3), 2}}},
    {0x12B2, HOME_BLIT, {{B_TOP, 2}}},
    {0x12B4, HOME_BLIT, {{B_BOTTOM, 2}}},
};
const WordUses kMarkerWords = {
    {0x1296, HOME_FAR, {{V_X, 4}, {V_Y, 4}, {V_Z, 4}}},
    {0x12C6, HOME_FAR, {{V_MX, 2}}},
    {0x12C8, HOME_FAR, {{V_MY, 2}}},
    {0x12CE, HOME_FAR, {{V_COUNTER, 2}}},
    {0x12CA, HOME_BLIT, {{B_TOP, 2}}},
    {0x12CC, HOME_BLIT, {{B_BOTTOM, 2}}},
};
const WordUses kRadarWords = {
    {0x1296, HOME_FAR, {{V_X, 4}, {V_Y, 4}}},
    {0x12CA, HOME_BLIT, {{B_TOP, 2}}},
    {0x12CC, HOME_BLIT, {{B_BOTTOM, 2}}},
    {0x12D0, HOME_BLIT, {{B_LEFT, 2}}},
    {0x12D2, HOME_BLIT, {{B_RIGHT, 2}}},
};

// Two calls of one overlay: the calls with their stack words, the window at
// each draw, then every variable of every word. The target off centre with
// a scale of z, the marker away from its projected point, an even frame
// counter, a window away from the defaults.
std::string overlay_outcome(uint16_t entry, const WordUses &words, Window window_words, int32_t z, bool spread) {
    TestPlace place;
    CpuContext c;
    start(&c, [] {
        gh_fake(BLIT, 0x0279, "centred", GH_RET_FAR, 0, -1, window_at_draw);
        gh_fake(BLIT, 0x004A, "scaled", GH_RET_FAR, 0, -1, window_at_draw);
        step_fakes();
    });
    g_window_words = window_words;
    g_window_at_draw.clear();
    set_fv32(V_X, 1600 + 777);
    set_fv32(V_Y, 1000 - 333);
    set_fv32(V_Z, z);
    set_fv16(V_K, 3);
    set_fv16(sprite(3), 40);
    set_fv16(sprite(3) + 2, 30);
    set_fv16(V_MX, 20);
    set_fv16(V_MY, 190);
    set_fv16(V_COUNTER, 6);
    set_bv16(B_TOP, 7);
    set_bv16(B_BOTTOM, 9);
    set_bv16(B_LEFT, 11);
    set_bv16(B_RIGHT, 13);
    if (spread) spread_words(words);
    run(&c, GAME, entry);
    run(&c, GAME, entry);
    if (spread) {
        EXPECT_TRUE(spread_decoys_kept(words)) << "a variable written through another word";
    }
    std::string s = call_log();
    for (uint16_t v : g_window_at_draw) s += std::to_string(v) + "/";
    return s + word_vars(words, spread);
}

}  // namespace

// Every DGROUP word of each overlay on a paragraph of its own, with the
// other words' variables as decoys on it: the overlay draws and leaves its
// variables as with every word on its program's paragraph.
TEST(Jex2bOverlays, EveryVariableThroughItsOwnWord) {
    const struct {
        const char *name;
        uint16_t entry;
        const WordUses *words;
        Window window;
        int32_t z;
    } kOverlays[] = {
        // A scale of 0 is clamped; one of 300 is not, where its decoy (-301) would be.
        {"target, scale 0", 0x0632, &kTargetWords, {0x12B2, 0x12B4, 0, 0}, 0},
        {"target, scale 300", 0x0632, &kTargetWords, {0x12B2, 0x12B4, 0, 0}, 300},
        {"aiming marker", 0x0851, &kMarkerWords, {0x12CA, 0x12CC, 0, 0}, 300},
        {"radar marker", 0x09EA, &kRadarWords, {0x12CA, 0x12CC, 0x12D0, 0x12D2}, 300},
    };
    for (const auto &k : kOverlays) {
        SCOPED_TRACE(k.name);
        const std::string plain = overlay_outcome(k.entry, *k.words, k.window, k.z, false);
        EXPECT_TRUE(overlay_outcome(k.entry, *k.words, k.window, k.z, true) == plain);
    }
}
