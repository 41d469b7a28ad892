// The sixth stage's first boss (st6): set-up, descent, the used-up branches,
// the sway and body shot, the hand's motion, bounce and script, the arm
// layout, and the body and arm contacts (with the countdown's reload when an
// arm contact follows a body contact that used the energy up).
#include "tests/translated/boss/boss_fixture.h"

namespace {

using namespace boss_test;

constexpr uint16_t FAR_REL = 0x14FE;
constexpr uint16_t SEG = 0x0635, SETUP = 0x000E, FRAME = 0x019B, DESTROY = 0x0CD2, COUNTDOWN = 0x0F1A;
// The destruction sequence in the fall slot; the countdown faked or real.
const Callees kFaked = {0x0366, 0x1F36, 0x0635, 0x10BD, 0x0635, 0x0F1A, 0x0635, 0x0CD2, 0x0D34, 0x23B4, 0, 0, 0, 0};
const Callees kRealCountdown = {0x0366, 0x1F36, 0x0635, 0x10BD, 0, 0, 0x0635, 0x0CD2, 0x0D34, 0x23B4, 0, 0, 0, 0};
const Callees kReal = {0x0366, 0x1F36, 0x0635, 0x10BD, 0, 0, 0, 0, 0x0D34, 0x23B4, 0, 0, 0, 0};

enum : uint16_t {
    ENERGY = 0x09E6, COUNTER = 0x09F0, STATE = 0x09F2, HIT_MARKER = 0x09F4, END_MODE = 0x09F5, X = 0x09F7,
    Y = 0x09F9, ARM_X = 0x09FB, HAND_Y = 0x0A0B, SEG_Y = 0x0A0D, RIGHT_HAND_Y = 0x0A13, VX = 0x0A1B, VY = 0x0A1D,
    INIT_MARK = 0x0C67, FADE = 0x0C49, PHASE = 0x1038, BOSS_SPRITES = 0x1424, CRAFT_X = 0x0D50, CRAFT_Y = 0x0D52,
    CRAFT_FRAME = 0x0D5C, CRAFT_HIT = 0x0D5E, CRAFT_SPRITES = 0x0D66, SWING = 0x00AA, SINE_TABLE = 0x0110,
    CLIP_TOP = 0x000C, CLIP_BOTTOM = 0x000E, EFFECT = 0x0045, BOX_RIGHT = 0x0AA0,
};
const std::initializer_list<uint16_t> kFarWords = {
    0x0CE8, 0x0CEA, 0x0CEC, 0x0CEE, 0x0CF0, 0x0CF2, 0x0CF4, 0x0CF8, 0x0CFC, 0x0CFE, 0x0D00, 0x0D02, 0x0D04,
    0x0D06, 0x0D08, 0x0D0A, 0x0D0C, 0x0D0E, 0x0D10, 0x0D12, 0x0D14, 0x0D16, 0x0D1A, 0x0D1C, 0x0D1E, 0x0D20,
    0x0D22, 0x0D24};
const std::initializer_list<uint16_t> kLowWords = {0x0CF6, 0x0CFA, 0x0D18, 0x0D26};

uint16_t far_seg() { return rt_seg(FAR_REL); }
int16_t rd(uint16_t off) { return (int16_t)mem_rd16(far_seg(), off); }
uint8_t rd8(uint16_t off) { return mem_rd8(far_seg(), off); }
void wr(uint16_t off, int16_t v) { mem_wr16(far_seg(), off, (uint16_t)v); }
void wr8(uint16_t off, uint8_t v) { mem_wr8(far_seg(), off, v); }

// Bank: body 40 x 30 (halves 20 and 15), arm piece 10 x 10; craft 16 x 8.
void begin(CpuContext *c, std::vector<uint16_t> rands = {}, const Callees &k = kFaked) {
    start(c, "st6", k, FAR_REL, kFarWords, kLowWords, SINE_TABLE, rands);
    banks(far_seg(), BOSS_SPRITES, {{40, 30}, {1, 1}, {10, 10}}, CRAFT_SPRITES, CRAFT_FRAME);
    mem_wr16(LOW, CLIP_TOP, 0);
    mem_wr16(LOW, CLIP_BOTTOM, 199);
    wr(CRAFT_X, 0);
    wr(CRAFT_Y, 190);
    // Before the boss: the craft not hit, no effect requested.
    wr8(CRAFT_HIT, 0);
    mem_wr8(LOW, EFFECT, 0);
}

// A fighting boss at (120, 30) whose hand stands still at (38, 100).
void fight(CpuContext *c, std::vector<uint16_t> rands, const Callees &k = kFaked) {
    begin(c, rands, k);
    wr8(PHASE, 1);
    run(c, SEG, SETUP);
    g_gh_call_count = 0;
    wr(Y, 30);
    wr(ARM_X, 38);
    wr(HAND_Y, 100);
    wr(VX, 0);
    wr(VY, 0);
}

TEST(BossSt6, RoutinesAtTheirKeys) {
    CpuContext c;
    begin(&c, {}, kReal);
    for (uint16_t off : {SETUP, FRAME, DESTROY, COUNTDOWN}) gh_expect_registered("st6", SEG, off);
}

TEST(BossSt6, SetUp) {
    for (uint8_t phase : {12, 3}) {
        CpuContext c;
        begin(&c);
        wr8(PHASE, phase);
        wr(ENERGY, 5);
        run(&c, SEG, SETUP);
        EXPECT_EQ(rd(ENERGY), 5);
        EXPECT_EQ(rd8(PHASE), phase);
    }
    for (uint8_t phase : {4, 2, 0}) {
        CpuContext c;
        begin(&c);
        wr8(PHASE, phase);
        wr8(STATE, 3);
        wr8(END_MODE, 1);
        wr8(HIT_MARKER, 9);
        wr8(COUNTER, 9);
        mem_wr16(c.DS, SWING, 77);
        run(&c, SEG, SETUP);
        EXPECT_EQ(rd(ENERGY), 2230);
        EXPECT_EQ(rd8(STATE), 0);
        EXPECT_EQ(rd8(INIT_MARK), 1);
        EXPECT_EQ(rd(X), 120);
        EXPECT_EQ(rd(VY), 3);
        EXPECT_EQ(rd8(END_MODE), 0);
        EXPECT_EQ(rd(Y), -30);
        EXPECT_EQ(rd(VX), -5);
        EXPECT_EQ(rd8(HIT_MARKER), 0);
        EXPECT_EQ(rd8(COUNTER), 0);
        EXPECT_EQ(rd8(PHASE), 2);
        for (int p = 0; p < 4; ++p) {
            EXPECT_EQ(rd((uint16_t)(ARM_X + 2 * p)), 120);
            EXPECT_EQ(rd((uint16_t)(ARM_X + 8 + 2 * p)), 210);
        }
        for (uint16_t y = HAND_Y; y <= RIGHT_HAND_Y; y = (uint16_t)(y + 2)) EXPECT_EQ(rd(y), -30);
        EXPECT_EQ(mem_rd16(c.DS, SWING), 77);
    }
}

// Descent: 2 down for the body and every y word while y is below 30.
TEST(BossSt6, Descent) {
    CpuContext c;
    begin(&c);
    wr8(PHASE, 1);
    run(&c, SEG, SETUP);
    g_gh_call_count = 0;
    int frames = 0;
    while (rd(Y) < 30 && frames < 100) {
        run(&c, SEG, FRAME);
        ++frames;
    }
    EXPECT_EQ(frames, 30);
    for (uint16_t y = HAND_Y; y <= RIGHT_HAND_Y; y = (uint16_t)(y + 2)) EXPECT_EQ(rd(y), 30);
    EXPECT_EQ(rd(ARM_X), 120);
    EXPECT_EQ(g_gh_call_count, 0);
    EXPECT_EQ(rd8(COUNTER), 0);
}

// Used up: the destruction sequence unless the phase is 12, which only holds
// the fade step at 0.
TEST(BossSt6, UsedUp) {
    for (uint8_t phase : {2, 3, 12}) {
        CpuContext c;
        fight(&c, {});
        wr(ENERGY, 0);
        wr8(PHASE, phase);
        wr8(FADE, 40);
        run(&c, SEG, FRAME);
        EXPECT_EQ(count(FALL), phase == 12 ? 0 : 1);
        EXPECT_EQ(rd8(FADE), phase == 12 ? 0 : 40);
        EXPECT_EQ(g_rand_next, 0u);
    }
}

// The sway at rand mod 100 + 1 above 70; the body shot while the body's y is
// at least the craft's, in the direction of the counter before its step.
TEST(BossSt6, SwayAndBodyShot) {
    const struct {
        uint16_t roll, swing;
        bool sways;
    } kCases[] = {{69, 5, false}, {70, 5, true}, {170, 8191, true}};
    for (const auto &k : kCases) {
        SCOPED_TRACE(k.roll);
        CpuContext c;
        fight(&c, {k.roll});
        mem_wr16(c.DS, SWING, k.swing);
        wr8(COUNTER, 17);
        const uint16_t s = (uint16_t)(k.swing + 1);
        const int16_t x = k.sways ? (int16_t)(120 - model_sine((int16_t)((uint16_t)(8 * s) % 360)) / 1250) : 120;
        const int16_t y = k.sways ? (int16_t)(50 - model_sine((int16_t)((uint16_t)(8 * s + 90) % 360)) / 1000) : 30;
        wr(CRAFT_Y, y);
        run(&c, SEG, FRAME);
        EXPECT_EQ(rd(X), x);
        EXPECT_EQ(rd(Y), y);
        EXPECT_EQ(mem_rd16(c.DS, SWING), k.sways ? s : k.swing);
        EXPECT_EQ(calls(FIRE, 5), (std::vector<std::vector<int16_t>>{{1, 5, x, y, 4}}));
        EXPECT_EQ(rd8(COUNTER), 18);
    }
    CpuContext c;
    fight(&c, {0});
    wr(CRAFT_Y, 31);  // lower on the screen than the body
    run(&c, SEG, FRAME);
    EXPECT_EQ(count(FIRE), 0);
}

// The hand moves by its velocity; outside a side with the velocity pointing
// out, the velocity turns and the hand stays where it went.
TEST(BossSt6, HandMotionAndBounce) {
    const struct {
        int16_t x, vx, want_x, want_vx;
    } kCases[] = {{22, -5, 17, 5}, {25, -5, 20, -5}, {298, 5, 303, -5}, {295, 5, 300, 5}, {10, 5, 15, 5}};
    for (const auto &k : kCases) {
        SCOPED_TRACE(k.x);
        CpuContext c;
        fight(&c, {0});
        wr(ARM_X, k.x);
        wr(VX, k.vx);
        wr(VY, 3);
        run(&c, SEG, FRAME);
        EXPECT_EQ(rd(ARM_X), k.want_x);
        EXPECT_EQ(rd(VX), k.want_vx);
        EXPECT_EQ(rd(HAND_Y), 103);
    }
}

// The hand's script, one frame per case (h = 15, w = 20, clip 0 to 199).
TEST(BossSt6, HandScript) {
    const struct {
        const char *what;
        uint8_t state, counter;
        int16_t hand_x, hand_y, craft_x;
        std::vector<uint16_t> rands;  // after the sway's
        uint8_t want_state, want_counter;
        int16_t want_vy, want_x, want_y;
        int fires;
    } kCases[] = {
        {"wait", 0, 23, 38, 100, 0, {}, 0, 24, 0, 38, 100, 0},
        {"wait to rise", 0, 24, 38, 100, 0, {49}, 1, 0, -16, 38, 100, 0},
        {"wait to track", 0, 24, 38, 100, 0, {50}, 3, 25, -20, 38, 100, 0},
        {"wait to rise, 149", 0, 24, 38, 100, 0, {149}, 1, 0, -16, 38, 100, 0},
        {"wait to track, 150", 0, 24, 38, 100, 0, {150}, 3, 25, -20, 38, 100, 0},
        {"wait to track, 99", 0, 24, 38, 100, 0, {99}, 3, 25, -20, 38, 100, 0},
        {"wait to rise, 100", 0, 24, 38, 100, 0, {100}, 1, 0, -16, 38, 100, 0},
        {"rise", 1, 3, 38, 100, 0, {}, 1, 4, 0, 38, 100, 1},
        {"rise at the top", 1, 3, 38, 24, 0, {}, 1, 5, 0, 38, 25, 1},
        {"rise to drop", 1, 49, 38, 24, 0, {}, 2, 51, 13, 38, 25, 1},
        {"rise, counter wrapped", 1, 255, 38, 100, 0, {}, 1, 0, 0, 38, 100, 0},
        {"drop", 2, 4, 38, 100, 0, {}, 2, 5, 0, 38, 100, 0},
        {"drop, tenth frame", 2, 9, 38, 100, 0, {1, 2, 3}, 2, 10, 0, 38, 100, 3},
        {"drop, speeds around 5", 2, 9, 38, 100, 0, {4, 5, 6}, 2, 10, 0, 38, 100, 3},
        {"drop, speeds past 5", 2, 9, 38, 100, 0, {9, 10, 32767}, 2, 10, 0, 38, 100, 3},
        {"drop lands", 2, 4, 38, 205, 0, {1, 2, 3}, 0, 0, -2, 38, 199, 3},
        {"track right", 3, 4, 38, 100, 38, {10}, 3, 5, 0, 44, 100, 0},
        {"track left", 3, 4, 38, 100, 37, {10}, 3, 5, 0, 28, 100, 0},
        {"track idle", 3, 4, 38, 100, 37, {9}, 3, 5, 0, 38, 100, 0},
        {"track right, 110", 3, 4, 38, 100, 38, {110}, 3, 5, 0, 44, 100, 0},
        {"track idle, 109", 3, 4, 38, 100, 37, {109}, 3, 5, 0, 38, 100, 0},
        {"track idle, 100", 3, 4, 38, 100, 37, {100}, 3, 5, 0, 38, 100, 0},
        {"track to drop", 3, 4, 38, -1, 37, {9}, 2, 0, 20, 38, 15, 0},
        {"unknown state", 7, 4, 38, 100, 0, {}, 7, 5, 0, 38, 100, 0},
    };
    for (const auto &k : kCases) {
        SCOPED_TRACE(k.what);
        std::vector<uint16_t> rands = {0};
        rands.insert(rands.end(), k.rands.begin(), k.rands.end());
        CpuContext c;
        fight(&c, rands);
        wr8(STATE, k.state);
        wr8(COUNTER, k.counter);
        wr(ARM_X, k.hand_x);
        wr(HAND_Y, k.hand_y);
        wr(CRAFT_X, k.craft_x);
        wr(CRAFT_Y, 190);
        run(&c, SEG, FRAME);
        EXPECT_EQ(g_rand_next, rands.size());
        EXPECT_EQ(rd8(STATE), k.want_state);
        EXPECT_EQ(rd8(COUNTER), k.want_counter);
        EXPECT_EQ(rd(VY), k.want_vy);
        EXPECT_EQ(rd(ARM_X), k.want_x);
        EXPECT_EQ(rd(HAND_Y), k.want_y);
        const auto f = calls(FIRE, 5);
        ASSERT_EQ((int)f.size(), k.fires);
        if (k.state == 1 && k.fires) {
            EXPECT_EQ(f[0], (std::vector<int16_t>{(int16_t)(k.want_counter % 16), 4, 165, 30, 4}));
        }
        if (k.state == 2 && k.fires) {
            // Speeds rand mod 5 + 4.
            EXPECT_EQ(f[0], (std::vector<int16_t>{16, 1, 165, 25, (int16_t)(k.rands[0] % 5 + 4)}));
            EXPECT_EQ(f[1], (std::vector<int16_t>{1, 1, 165, 25, (int16_t)(k.rands[1] % 5 + 4)}));
            EXPECT_EQ(f[2], (std::vector<int16_t>{15, 1, 165, 25, (int16_t)(k.rands[2] % 5 + 4)}));
        }
    }
}

// The arms between the body (120, 30) and the hand (38, 100): quarters that
// truncate toward zero, the right arm mirrored about x = 222.5.
TEST(BossSt6, ArmLayout) {
    CpuContext c;
    fight(&c, {0});
    run(&c, SEG, FRAME);
    const int16_t kX[8] = {38, 100, 80, 60, 287, 225, 245, 265};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(rd((uint16_t)(ARM_X + 2 * i)), kX[i]) << i;
    EXPECT_EQ(rd(SEG_Y), 47);
    EXPECT_EQ(rd(SEG_Y + 2), 64);
    EXPECT_EQ(rd(SEG_Y + 4), 81);
    EXPECT_EQ(rd(RIGHT_HAND_Y), 100);
    EXPECT_EQ(rd(BOX_RIGHT), 16);
}

// The body's box: (x - 20, y - 15) clamped at 0 to (x + 111, y + 15).
TEST(BossSt6, BodyContact) {
    const struct {
        int16_t body_x, craft_x, craft_y;
        bool touches;
    } kCases[] = {{120, 230, 20, true}, {120, 231, 20, false}, {120, 85, 20, true}, {120, 84, 20, false},
                  {120, 150, 37, true}, {120, 150, 45, false}, {10, -5, 20, true}};
    for (const auto &k : kCases) {
        SCOPED_TRACE(testing::Message() << k.body_x << " " << k.craft_x << "," << k.craft_y);
        CpuContext c;
        fight(&c, {0});
        wr(X, k.body_x);
        wr(ARM_X, k.body_x);  // the arm folded onto the body's centre
        wr(HAND_Y, 180);
        wr(CRAFT_X, k.craft_x);
        wr(CRAFT_Y, k.craft_y);
        wr(ENERGY, 500);
        run(&c, SEG, FRAME);
        EXPECT_EQ(rd(ENERGY), k.touches ? 490 : 500);
        EXPECT_EQ(rd8(CRAFT_HIT), k.touches ? 1 : 0);
        EXPECT_EQ(count(CONTACT), k.touches ? 1 : 0);
        if (!k.touches) continue;
        EXPECT_EQ(rd8(HIT_MARKER), 1);
        EXPECT_EQ(mem_rd8(LOW, EFFECT), 1);
        EXPECT_EQ(calls(SPAWN, 3),
                  (std::vector<std::vector<int16_t>>{{k.body_x, 30, 8}, {(int16_t)(k.body_x + 91), 20, 8}}));
    }
}

// An arm piece: a box of item 2's size from its corner; the energy stays.
TEST(BossSt6, ArmContact) {
    CpuContext c;
    fight(&c, {0});
    wr(CRAFT_X, 246);  // the right arm's middle segment at (245, 64)
    wr(CRAFT_Y, 66);
    wr(ENERGY, 500);
    run(&c, SEG, FRAME);
    EXPECT_EQ(rd8(CRAFT_HIT), 1);
    EXPECT_EQ(rd8(HIT_MARKER), 1);
    EXPECT_EQ(mem_rd8(LOW, EFFECT), 1);
    EXPECT_EQ(count(CONTACT), 1);
    EXPECT_EQ(calls(SPAWN, 3), (std::vector<std::vector<int16_t>>{{245, 64, 8}}));
    EXPECT_EQ(rd(ENERGY), 500);
    // A piece wholly left of 0 passes the horizontal test (unsigned edges).
    CpuContext d;
    fight(&d, {0});
    wr(ARM_X, -100);  // the left hand; its box -100 to -90
    wr(HAND_Y, 150);
    wr(CRAFT_X, 200);
    wr(CRAFT_Y, 152);
    run(&d, SEG, FRAME);
    const auto s = calls(SPAWN, 3);
    ASSERT_GE(s.size(), 1u);
    EXPECT_EQ(s[0], (std::vector<int16_t>{-100, 150, 8}));
}

// A body contact that uses the energy up, then an arm contact in the same
// frame: the countdown, called again, reloads 1210 and the fight goes on.
TEST(BossSt6, ArmContactAfterTheBodyReloads) {
    CpuContext c;
    fight(&c, {0}, kRealCountdown);
    wr(CRAFT_X, 102);  // the body's box and the left arm's inner segment at (100, 47)
    wr(CRAFT_Y, 40);
    wr(ENERGY, 10);
    run(&c, SEG, FRAME);
    EXPECT_EQ(rd(ENERGY), 1210);
    EXPECT_EQ(rd8(COUNTER), 1);
    EXPECT_EQ(rd(VX), -1);
    EXPECT_EQ(rd(VY), 2);
    EXPECT_EQ(rd8(HIT_MARKER), 1);
    EXPECT_EQ(mem_rd8(LOW, EFFECT), 0);  // the countdown cleared the request again
    EXPECT_EQ(count(SPAWN), 3);
}

}  // namespace

namespace {

// What the callees see. At the body: the explosions after the craft is
// marked, the countdown routine after the request and the marker and before
// the body's own 10, so it finds the energy as it was (10) and an arm contact
// later in the frame finds 0. At an arm piece alone the countdown routine
// comes before the marker is set.
TEST(BossSt6, CalleesSeeTheContactStepsInOrder) {
    using Rows = std::vector<std::vector<int16_t>>;
    const auto watched = [] {
        watch({{far_seg(), ENERGY, true}, {far_seg(), HIT_MARKER, false}, {LOW, EFFECT, false},
               {far_seg(), CRAFT_HIT, false}});
    };
    {
        CpuContext c;
        fight(&c, {0});
        wr(CRAFT_X, 102);  // the body and the left arm's inner segment
        wr(CRAFT_Y, 40);
        wr(ENERGY, 10);
        watched();
        run(&c, SEG, FRAME);
        EXPECT_EQ(seen(SPAWN), (Rows{{10, 0, 0, 1}, {10, 0, 0, 1}, {0, 1, 1, 1}}));
        EXPECT_EQ(seen(CONTACT), (Rows{{10, 1, 1, 1}, {0, 1, 1, 1}}));
        EXPECT_EQ(rd(ENERGY), 0);
    }
    {
        CpuContext c;
        fight(&c, {0});
        wr(CRAFT_X, 246);  // the right arm's middle segment only
        wr(CRAFT_Y, 66);
        wr(ENERGY, 500);
        watched();
        run(&c, SEG, FRAME);
        EXPECT_EQ(seen(SPAWN), (Rows{{500, 0, 0, 1}}));
        EXPECT_EQ(seen(CONTACT), (Rows{{500, 0, 1, 1}}));
        EXPECT_EQ(rd8(HIT_MARKER), 1);
    }
}

}  // namespace

namespace {

// The descent's last frame and the first fight frame: a body y below 30,
// signed, takes a descent step (2 down, nothing called); y = 30 fights.
TEST(BossSt6, DescentEndsAtYThirty) {
    const struct {
        int16_t y, after;
        bool fights;
    } kCases[] = {{29, 31, false}, {30, 30, true}, {-1, 1, false}, {-32768, -32766, false}};
    for (const auto &k : kCases) {
        SCOPED_TRACE(k.y);
        CpuContext c;
        fight(&c, {0});
        wr(Y, k.y);
        run(&c, SEG, FRAME);
        EXPECT_EQ(rd(Y), k.after);
        EXPECT_EQ(rd(HAND_Y), k.fights ? 100 : 102);
        EXPECT_EQ(rd8(COUNTER), k.fights ? 1 : 0);
        EXPECT_EQ(g_rand_next, k.fights ? 1u : 0u);
        if (!k.fights) {
            EXPECT_EQ(g_gh_call_count, 0);
        }
    }
}

}  // namespace
