// The third stage's second boss (st32): set-up, entry, hand-over, the bob and
// the body's fire, the arm ends' motion and bounds, the four attack modes,
// the arm layout and the contacts.
#include "tests/translated/boss/boss_fixture.h"

namespace {

using namespace boss_test;

constexpr uint16_t FAR_REL = 0x1789;
constexpr uint16_t SEG = 0x08AC, SETUP = 0x0004, FRAME = 0x01D7;
const Callees kCallees = {0x04D4, 0x040D, 0x08AC, 0x1209, 0x08AC, 0x1056, 0x08AC, 0x0DFD, 0x0FBF, 0x23AC, 0, 0, 0, 0};

enum : uint16_t {
    COUNTDOWN = 0x09E0, FRAME_COUNT = 0x09EA, MODE = 0x09EC, HIT = 0x09EE, ENDS = 0x09EF, BOB = 0x09F0, X = 0x09F1,
    Y = 0x09F3, ARM_X = 0x09F5, ARM_Y = 0x0A05, STEP_X = 0x0A15, STEP_Y = 0x0A17, PHASE = 0x0DB2, MARK = 0x0C61,
    END_COUNT = 0x0C43, CRAFT_X = 0x0D4A, CRAFT_Y = 0x0D4C, CRAFT_FRAME = 0x0D56, CRAFT_HIT = 0x0D58,
    CRAFT_SPRITES = 0x0D60, BOSS_SPRITES = 0x1130, LEFT = 0x0010, RIGHT = 0x0012, SINE_TABLE = 0x013A,
};
const std::initializer_list<uint16_t> kFarWords = {
    0x0D6A, 0x0D6C, 0x0D6E, 0x0D70, 0x0D72, 0x0D74, 0x0D76, 0x0D7C, 0x0D80, 0x0D82, 0x0D84, 0x0D86, 0x0D88, 0x0D8A,
    0x0D8C, 0x0D8E, 0x0D90, 0x0D92, 0x0D94, 0x0D96, 0x0D98, 0x0D9A, 0x0D9C, 0x0D9E, 0x0DA0, 0x0DA2, 0x0DA4, 0x0DA6,
    0x0DA8};
const std::initializer_list<uint16_t> kLowWords = {0x0D78, 0x0D7A, 0x0D7E};

uint16_t far_seg() { return rt_seg(FAR_REL); }
int16_t rd(uint16_t off) { return (int16_t)mem_rd16(far_seg(), off); }
uint8_t rd8(uint16_t off) { return mem_rd8(far_seg(), off); }
void wr(uint16_t off, int16_t v) { mem_wr16(far_seg(), off, (uint16_t)v); }
void wr8(uint16_t off, uint8_t v) { mem_wr8(far_seg(), off, v); }
uint16_t arm(int a, int p) { return (uint16_t)(2 * (4 * a + p)); }

// Body 40 x 30 (halves 20, 15), arm part 12 x 10; craft 16 x 8; play field 10-300.
void begin(CpuContext *c, std::vector<uint16_t> rands = {}) {
    start(c, "st32", kCallees, FAR_REL, kFarWords, kLowWords, SINE_TABLE, rands);
    sprite_table(BOSS_TABLE, {{40, 30}, {0, 0}, {12, 10}});
    sprite_table(CRAFT_TABLE, {{99, 99}, {16, 8}});
    mem_wr16(far_seg(), BOSS_SPRITES, BOSS_TABLE);
    mem_wr16(far_seg(), BOSS_SPRITES + 2, SPRITES);
    mem_wr16(far_seg(), CRAFT_SPRITES, CRAFT_TABLE);
    mem_wr16(far_seg(), CRAFT_SPRITES + 2, SPRITES);
    wr8(CRAFT_FRAME, 1);
    mem_wr16(LOW, LEFT, 10);
    mem_wr16(LOW, RIGHT, 300);
    wr(CRAFT_X, 0);
    wr(CRAFT_Y, 190);
}

// A boss in its fight at x with the arm ends at (e0x, e0y) and (e1x, e1y).
void fighting(CpuContext *c, int16_t x, int16_t e0x, int16_t e0y, std::vector<uint16_t> rands = {}) {
    begin(c, rands);
    wr8(PHASE, 1);
    run(c, SEG, SETUP);
    wr(X, x);
    wr(ARM_X, e0x);
    wr(ARM_Y, e0y);
    wr(ARM_X + arm(1, 0), e0x);
    wr(ARM_Y + arm(1, 0), 100);
    wr(STEP_X, 0);
    wr(STEP_Y, 0);
    wr8(BOB, 0);  // the set-up leaves the bob step as the stage has it
    g_gh_call_count = 0;
}

TEST(BossSt32, BothRoutinesAtTheirKeys) {
    CpuContext c;
    begin(&c);
    gh_expect_registered("st32", SEG, SETUP);
    gh_expect_registered("st32", SEG, FRAME);
}

TEST(BossSt32, SetUp) {
    for (uint8_t phase : {12, 3, 4}) {
        CpuContext c;
        begin(&c);
        wr8(PHASE, phase);
        wr8(MARK, 0);
        wr(X, 0);
        run(&c, SEG, SETUP);
        EXPECT_EQ(rd8(MARK), 0);
        EXPECT_EQ(rd(X), 0);
    }
    for (uint8_t phase : {0, 1, 13, 14, 2}) {
        CpuContext c;
        begin(&c);
        wr8(PHASE, phase);
        wr8(MODE, 3);
        wr8(HIT, 1);
        wr8(ENDS, 1);
        run(&c, SEG, SETUP);
        EXPECT_EQ(rd(COUNTDOWN), 990);
        EXPECT_EQ(rd8(MODE), 0);
        EXPECT_EQ(rd8(MARK), 1);
        EXPECT_EQ(rd(X), 340);
        EXPECT_EQ(rd(Y), 30);
        EXPECT_EQ(rd(STEP_X), -3);
        EXPECT_EQ(rd(STEP_Y), 1);
        EXPECT_EQ(rd8(ENDS), 0);
        EXPECT_EQ(rd8(HIT), 0);
        EXPECT_EQ(rd8(FRAME_COUNT), 0);
        EXPECT_EQ(rd8(PHASE), 2);
        for (int p = 0; p < 8; ++p) {
            EXPECT_EQ(rd(ARM_X + 2 * p), p == 0 ? 360 : 340) << p;
            EXPECT_EQ(rd(ARM_Y + 2 * p), p < 4 ? 30 : 80) << p;
        }
    }
}

// Entry: x above 200 slides the body 5 and every arm x 2; 28 frames from 340.
TEST(BossSt32, EntryAndHandOver) {
    CpuContext c;
    begin(&c);
    wr8(PHASE, 1);
    run(&c, SEG, SETUP);
    int frames = 0;
    while (rd(X) > 200) {
        run(&c, SEG, FRAME);
        ++frames;
    }
    EXPECT_EQ(frames, 28);
    EXPECT_EQ(rd(X), 200);
    EXPECT_EQ(rd(ARM_X), 360 - 2 * 28);
    EXPECT_EQ(rd(ARM_Y), 30);
    EXPECT_EQ(g_gh_call_count, 0);

    const struct {
        int16_t countdown;
        uint8_t phase;
        bool fights, ends;
    } kCases[] = {{1200, 2, true, false}, {1201, 2, false, true}, {1, 2, true, false},
                  {0, 2, false, true},    {-5, 2, false, true},   {-5, 12, false, false}};
    for (const auto &k : kCases) {
        CpuContext d;
        fighting(&d, 200, 150, 100, {0});
        wr(COUNTDOWN, k.countdown);
        wr8(PHASE, k.phase);
        mem_wr8(far_seg(), END_COUNT, 40);
        run(&d, SEG, FRAME);
        EXPECT_EQ(count(FALL), k.ends ? 1 : 0) << k.countdown;
        EXPECT_EQ(rd8(BOB), k.fights ? 1 : 0) << k.countdown;
        EXPECT_EQ(mem_rd8(far_seg(), END_COUNT), k.phase == 12 ? 0 : 40);
    }
}

// The bob: y is the vertical component (magnitude 300) of direction
// bob_step mod 16 over 10 in modes 0 and 1, over 20 otherwise, then the step.
TEST(BossSt32, BobAndBodyFire) {
    const struct {
        uint8_t bob, mode;
        int16_t y;
    } kCases[] = {{0, 0, 30}, {16, 1, 30}, {0, 2, 15}, {0, 3, 15}, {4, 0, 0}, {8, 0, -30}, {1, 0, 27}, {9, 7, -13}};
    for (const auto &k : kCases) {
        CpuContext c;
        fighting(&c, 200, 150, 100, {0, 0, 0});
        wr8(BOB, k.bob);
        wr8(MODE, k.mode);
        wr(STEP_Y, 2);
        run(&c, SEG, FRAME);
        EXPECT_EQ(rd(Y), k.y + 2) << (int)k.bob << " " << (int)k.mode;
        EXPECT_EQ(rd8(BOB), (uint8_t)(k.bob + 1));
    }
    for (int16_t craft_x : {200, 199}) {
        CpuContext c;
        fighting(&c, 200, 150, 100, {0});
        wr8(FRAME_COUNT, 18);
        wr(CRAFT_X, craft_x);
        run(&c, SEG, FRAME);
        const auto f = calls(FIRE, 5);
        ASSERT_EQ(f.size(), craft_x == 200 ? 1u : 0u) << craft_x;
        if (!f.empty()) {
            EXPECT_EQ(f[0], (std::vector<int16_t>{2, 5, 200, 30, 4}));
        }
    }
}

// The arm ends' motion and bounds: step_y turns at half_height and at
// 200 - half_height; step_x becomes 16 past the left bound (winning over the
// right), -16 past the right bound + 10.
TEST(BossSt32, MotionAndBounds) {
    const struct {
        int16_t e0x, e0y, e1x, step_x, step_y;
        int16_t want_step_x, want_step_y;
    } kCases[] = {
        {150, 14, 150, 0, -1, 0, 1},    {150, 15, 150, 0, -1, 0, -1}, {150, 186, 150, 0, 1, 0, -1},
        {150, 185, 150, 0, 1, 0, 1},    {9, 100, 150, 0, 0, 16, 0},   {150, 100, 311, 0, 0, -16, 0},
        {150, 100, 310, 3, 0, 3, 0},    {9, 100, 311, 0, 0, 16, 0},
    };
    for (const auto &k : kCases) {
        CpuContext c;
        fighting(&c, 200, k.e0x, k.e0y, {0});
        wr8(MODE, 7);
        wr(ARM_X + arm(1, 0), k.e1x);
        wr(STEP_X, k.step_x);
        wr(STEP_Y, k.step_y);
        // Positions after the step equal the case's figures.
        wr(ARM_X, (int16_t)(k.e0x - k.step_x));
        wr(ARM_Y, (int16_t)(k.e0y - k.step_y));
        wr(ARM_X + arm(1, 0), (int16_t)(k.e1x - k.step_x));
        run(&c, SEG, FRAME);
        EXPECT_EQ(rd(STEP_X), k.want_step_x) << k.e0x << "," << k.e0y << " " << k.e1x;
        EXPECT_EQ(rd(STEP_Y), k.want_step_y) << k.e0x << "," << k.e0y << " " << k.e1x;
    }
}

TEST(BossSt32, AttackModes) {
    // Mode 0: at frame count 25 r 40 gives mode 1, 41 mode 3.
    // The answers around the divisor 100 as well: rand mod 100 + 1 counts.
    for (uint16_t r : {39, 40, 99, 100, 139, 140}) {
        CpuContext c;
        fighting(&c, 200, 150, 100, {r});
        wr8(FRAME_COUNT, 24);
        run(&c, SEG, FRAME);
        const bool hold = r % 100 + 1 <= 40;
        EXPECT_EQ(rd8(MODE), hold ? 1 : 3) << r;
        EXPECT_EQ(rd(STEP_X), hold ? -4 : -16) << r;
        EXPECT_EQ(rd8(FRAME_COUNT), hold ? 0 : 25) << r;
    }
    // Mode 1: held at half_width + 90 with the count climbing twice, then
    // mode 2 with step_y 4; the spiral from (x + 45, y + 40).
    {
        CpuContext c;
        fighting(&c, 200, 105, 100, {0});
        wr8(MODE, 1);
        wr8(FRAME_COUNT, 49);
        run(&c, SEG, FRAME);  // 105 - 20 < 90: held at 110
        EXPECT_EQ(rd(ARM_X), 110);
        EXPECT_EQ(rd8(FRAME_COUNT), 51);
        EXPECT_EQ(rd8(MODE), 2);
        EXPECT_EQ(rd(STEP_Y), 4);
        const auto f = calls(FIRE, 5);
        ASSERT_EQ(f.size(), 1u);  // the body does not fire: x 200 > craft x 0
        EXPECT_EQ(f[0], (std::vector<int16_t>{3, 4, 245, 70, 4}));
    }
    {
        CpuContext c;
        fighting(&c, 200, 150, 100, {0});
        wr8(MODE, 1);
        wr8(FRAME_COUNT, 255);
        run(&c, SEG, FRAME);
        EXPECT_EQ(count(FIRE), 0);
    }
    // Mode 2: past right + 30 the end goes back to 349 - half_width, mode 0,
    // count 0, step_y 0, and the volley fires in that frame with three
    // random directions 1-6 from (x + 45, y + 55).
    {
        CpuContext c;
        fighting(&c, 200, 311, 100, {5, 0, 12});
        wr8(MODE, 2);
        wr8(FRAME_COUNT, 2);
        wr(STEP_Y, 3);
        run(&c, SEG, FRAME);
        EXPECT_EQ(rd(ARM_X), 329);
        EXPECT_EQ(rd8(MODE), 0);
        EXPECT_EQ(rd8(FRAME_COUNT), 0);
        EXPECT_EQ(rd(STEP_Y), 0);
        EXPECT_EQ(calls(FIRE, 5), (std::vector<std::vector<int16_t>>{
                                      {6, 1, 245, 73, 4}, {1, 1, 245, 73, 4}, {1, 1, 245, 73, 4}}));
    }
    // Mode 3: r 50 keeps the end's y, 51 at the craft's y moves it down 5;
    // left of the left bound: end x = half_width, step_x 10, mode 2.
    for (uint16_t r : {49, 50, 99, 100, 149, 150}) {
        CpuContext c;
        fighting(&c, 200, 150, 100, {r});
        wr8(MODE, 3);
        wr(CRAFT_Y, 100);
        run(&c, SEG, FRAME);
        EXPECT_EQ(rd(ARM_Y), r % 100 + 1 <= 50 ? 100 : 105) << r;
    }
    {
        CpuContext c;
        fighting(&c, 200, 9, 100, {0});
        wr8(MODE, 3);
        wr8(FRAME_COUNT, 40);
        run(&c, SEG, FRAME);
        EXPECT_EQ(rd(ARM_X), 20);
        EXPECT_EQ(rd(STEP_X), 10);
        EXPECT_EQ(rd8(FRAME_COUNT), 0);
        EXPECT_EQ(rd8(MODE), 2);
    }
}

// The layout: quarters from the root (x, y + 10) truncating toward zero;
// arm 1 at arm 0's x and y + 155 - arm 0's y.
TEST(BossSt32, ArmLayout) {
    for (int16_t dx : {-7, 7}) {
        CpuContext c;
        fighting(&c, 200, (int16_t)(200 + dx), 70, {0});
        wr8(MODE, 7);
        run(&c, SEG, FRAME);
        const int16_t y = rd(Y);
        const int16_t sign = dx < 0 ? -1 : 1;
        for (int p = 1; p < 4; ++p) EXPECT_EQ(rd(ARM_X + arm(0, p)), 200 + sign * p) << p;
        const int16_t d = (int16_t)((70 - (y + 10)) / 4);
        for (int p = 1; p < 4; ++p) EXPECT_EQ(rd(ARM_Y + arm(0, p)), y + 10 + p * d) << p;
        for (int p = 0; p < 4; ++p) {
            EXPECT_EQ(rd(ARM_X + arm(1, p)), rd(ARM_X + arm(0, p)));
            EXPECT_EQ(rd(ARM_Y + arm(1, p)) + rd(ARM_Y + arm(0, p)), y + 155);
        }
    }
}

// Contacts: the body and three parts (one arm, its inner parts on the same
// spot) in one frame give five explosions, four contact calls and -10 once.
TEST(BossSt32, Contacts) {
    CpuContext c;
    fighting(&c, 200, 200, 40, {0});
    wr8(MODE, 0);  // frame count 0: no decision
    wr(CRAFT_X, 198);
    wr(CRAFT_Y, 36);
    wr(COUNTDOWN, 5);
    run(&c, SEG, FRAME);
    // y is 30 (bob 0, mode 0), the root 40: arm 0's parts all at (200, 40); arm 1's
    // at y 145: away from the craft.
    EXPECT_EQ(count(SPAWN), 2 + 4);
    EXPECT_EQ(count(CONTACT), 1 + 4);
    EXPECT_EQ(rd(COUNTDOWN), -5);
    EXPECT_EQ(rd8(CRAFT_HIT), 1);
    const auto s = calls(SPAWN, 3);
    ASSERT_GE(s.size(), 3u);
    EXPECT_EQ(s[0], (std::vector<int16_t>{200, 30, 8}));
    EXPECT_EQ(s[1], (std::vector<int16_t>{291, 20, 8}));
    EXPECT_EQ(s[2], (std::vector<int16_t>{200, 40, 8}));
}

}  // namespace

namespace {

// What the callees see: the craft is marked before each explosion, and the
// body's 10 comes off the countdown only after the contact routine has
// returned, so its reload test finds 5 at the body and -5 at every part.
TEST(BossSt32, ContactRoutineSeesTheCountdownBeforeTheBodysTen) {
    CpuContext c;
    fighting(&c, 200, 200, 40, {0});
    wr8(MODE, 0);
    wr(CRAFT_X, 198);
    wr(CRAFT_Y, 36);
    wr(COUNTDOWN, 5);
    wr8(CRAFT_HIT, 0);
    watch({{far_seg(), COUNTDOWN, true}, {far_seg(), CRAFT_HIT, false}});
    run(&c, SEG, FRAME);
    using Rows = std::vector<std::vector<int16_t>>;
    EXPECT_EQ(seen(CONTACT), (Rows{{5, 1}, {-5, 1}, {-5, 1}, {-5, 1}, {-5, 1}}));
    EXPECT_EQ(seen(SPAWN), (Rows{{5, 1}, {5, 1}, {-5, 1}, {-5, 1}, {-5, 1}, {-5, 1}}));
    EXPECT_EQ(rd(COUNTDOWN), -5);
}

}  // namespace

namespace {

// The entry's last frame and the first fight frame: x above 200, signed, is
// an entry frame (5 left, the arms 2, nothing called); x = 200 and below,
// negative x included, fight.
TEST(BossSt32, EntryEndsAtXTwoHundred) {
    const struct {
        int16_t x, after;
        bool fights;
    } kCases[] = {{201, 196, false}, {200, 200, true}, {-5, -5, true}, {32767, 32762, false}};
    for (const auto &k : kCases) {
        SCOPED_TRACE(k.x);
        CpuContext c;
        fighting(&c, k.x, 150, 70, {0});
        wr8(MODE, 7);
        run(&c, SEG, FRAME);
        EXPECT_EQ(rd(X), k.after);
        EXPECT_EQ(rd8(BOB), k.fights ? 1 : 0);
        EXPECT_EQ(rd8(FRAME_COUNT), k.fights ? 1 : 0);
        if (!k.fights) {
            EXPECT_EQ(rd(ARM_X), 148);
            EXPECT_EQ(g_gh_call_count, 0);
        }
    }
}

}  // namespace
