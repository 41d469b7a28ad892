// The second stage's first boss (st2): set-up, entry, hand-over, hover, arm
// modes and fire, the arm layout and the contact tests.
#include "tests/translated/boss/boss_fixture.h"

namespace {

using namespace boss_test;

constexpr uint16_t FAR_REL = 0x1684;
constexpr uint16_t SEG = 0x07B4, SETUP = 0x000E, FRAME = 0x01F1;
const Callees kCallees = {0x04E3, 0x1F57, 0x07B4, 0x1123, 0x07B4, 0x0F70, 0x07B4, 0x0D17, 0x0EB9, 0x23BA, 0, 0, 0, 0};

// Far offsets and DGROUP words, as the program lays them out.
enum : uint16_t {
    COUNTDOWN = 0x09E0, FRAME_COUNT = 0x09EA, MODE = 0x09EC, HIT = 0x09EE, ENDS = 0x09EF, X = 0x09F1, Y = 0x09F3,
    ARM_X = 0x09F5, ARM_Y = 0x0A05, STEP_X = 0x0A15, STEP_Y = 0x0A17, PHASE = 0x0DB2, SHOT = 0x0D46,
    CRAFT_X = 0x0D4A, CRAFT_Y = 0x0D4C, CRAFT_FRAME = 0x0D56, CRAFT_HIT = 0x0D58, CRAFT_SPRITES = 0x0D60,
    BOSS_SPRITES = 0x1130, END_COUNT = 0x0C43, BOSS_FLAG = 0x0C61, TICK = 0x00D4, SINE_TABLE = 0x013A,
};
const std::initializer_list<uint16_t> kFarWords = {0x0D84, 0x0D86, 0x0D88, 0x0D8A, 0x0D8C, 0x0D8E, 0x0D90, 0x0D94,
                                                   0x0D98, 0x0D9A, 0x0D9C, 0x0D9E, 0x0DA0, 0x0DA2, 0x0DA4, 0x0DA6,
                                                   0x0DA8, 0x0DAA, 0x0DAC, 0x0DAE, 0x0DB0, 0x0DB2, 0x0DB6, 0x0DB8,
                                                   0x0DBA, 0x0DBC, 0x0DBE, 0x0DC0};
const std::initializer_list<uint16_t> kLowWords = {0x0D92, 0x0D96};
constexpr uint16_t PLAYFIELD_TOP = 0x0012, PLAYFIELD_BOTTOM = 0x0014;

uint16_t far_seg() { return rt_seg(FAR_REL); }
int16_t rd(uint16_t off) { return (int16_t)mem_rd16(far_seg(), off); }
uint8_t rd8(uint16_t off) { return mem_rd8(far_seg(), off); }
void wr(uint16_t off, int16_t v) { mem_wr16(far_seg(), off, (uint16_t)v); }
void wr8(uint16_t off, uint8_t v) { mem_wr8(far_seg(), off, v); }
uint16_t arm(int a, int p) { return (uint16_t)(2 * (4 * a + p)); }

// Body 40 x 30 (halves 20, 15), arm part 12 x 10; the craft 16 x 8 in frame 1.
void begin(CpuContext *c, std::vector<uint16_t> rands = {}) {
    start(c, "st2", kCallees, FAR_REL, kFarWords, kLowWords, SINE_TABLE, rands);
    sprite_table(BOSS_TABLE, {{40, 30}, {0, 0}, {12, 10}});
    sprite_table(CRAFT_TABLE, {{99, 99}, {16, 8}});
    mem_wr16(far_seg(), BOSS_SPRITES, BOSS_TABLE);
    mem_wr16(far_seg(), BOSS_SPRITES + 2, SPRITES);
    mem_wr16(far_seg(), CRAFT_SPRITES, CRAFT_TABLE);
    mem_wr16(far_seg(), CRAFT_SPRITES + 2, SPRITES);
    wr8(CRAFT_FRAME, 1);
    mem_wr16(LOW, PLAYFIELD_TOP, 8);
    mem_wr16(LOW, PLAYFIELD_BOTTOM, 190);
    // The craft far away at the bottom left unless a test moves it.
    wr(CRAFT_X, 0);
    wr(CRAFT_Y, 180);
    // Before the boss: the stage's phase 1, shot level 0.
    wr8(PHASE, 1);
    wr(SHOT, 0);
}

// A boss in its fight: set up, then placed at (x, y) with the arm end at (ex, ey).
void fighting(CpuContext *c, int16_t x, int16_t y, int16_t ex, int16_t ey, std::vector<uint16_t> rands = {}) {
    begin(c, rands);
    gh_push_args(c, {0});
    gh_far_call(c, SEG, SETUP);
    wr(X, x);
    wr(Y, y);
    wr(ARM_X, ex);
    wr(ARM_Y, ey);
    g_gh_call_count = 0;
}

TEST(BossSt2, BothRoutinesAtTheirKeys) {
    CpuContext c;
    begin(&c);
    gh_expect_registered("st2", SEG, SETUP);
    gh_expect_registered("st2", SEG, FRAME);
}

// The set-up: refused in phases 12, 3 and 4; the countdown by shot level;
// the start values; ends_stage from the word above the return address.
TEST(BossSt2, SetUp) {
    for (uint8_t phase : {12, 3, 4}) {
        CpuContext c;
        begin(&c);
        wr8(PHASE, phase);
        wr(COUNTDOWN, 77);
        wr(X, 5);
        gh_push_args(&c, {1});
        gh_far_call(&c, SEG, SETUP);
        EXPECT_EQ(rd8(PHASE), phase);
        EXPECT_EQ(rd(COUNTDOWN), 77);
        EXPECT_EQ(rd(X), 5);
    }
    const struct {
        int16_t level, countdown;
    } kLevels[] = {{0, 1000}, {1, 1300}, {2, 1600}, {3, 77}, {-1, 77}};
    for (const auto &l : kLevels) {
        SCOPED_TRACE(l.level);
        CpuContext c;
        begin(&c);
        wr8(PHASE, 1);
        wr(COUNTDOWN, 77);
        wr(SHOT, l.level);
        wr8(MODE, 3);
        wr8(HIT, 1);
        wr8(FRAME_COUNT, 9);
        // The stage main pushes nothing: the word there is its saved DI.
        wr(ARM_Y + arm(1, 1), 0x1357);
        gh_push_args(&c, {0x5A07});
        gh_far_call(&c, SEG, SETUP);
        EXPECT_EQ(c.SP, gh_sp_after_args());
        EXPECT_EQ(rd(COUNTDOWN), l.countdown);
        EXPECT_EQ(rd8(MODE), 0);
        EXPECT_EQ(rd8(BOSS_FLAG), 1);
        EXPECT_EQ(rd(X), 130);
        EXPECT_EQ(rd(Y), -30);
        EXPECT_EQ(rd(STEP_X), -5);
        EXPECT_EQ(rd(STEP_Y), 3);
        EXPECT_EQ(rd8(ENDS), 0x07);
        EXPECT_EQ(rd8(HIT), 0);
        EXPECT_EQ(rd8(FRAME_COUNT), 0);
        EXPECT_EQ(rd8(PHASE), 2);
        for (int p = 0; p < 4; ++p) {
            EXPECT_EQ(rd(ARM_X + arm(0, p)), 130);
            EXPECT_EQ(rd(ARM_X + arm(1, p)), 230);
        }
        for (uint16_t at : {arm(0, 0), arm(0, 1), arm(0, 2), arm(0, 3), arm(1, 0)}) EXPECT_EQ(rd(ARM_Y + at), -30);
        EXPECT_EQ(rd(ARM_Y + arm(1, 1)), 0x1357);  // not written
    }
}

// Entry: y below 30 moves the body and five arm heights down 2 and returns;
// from -30 that takes 30 frames. y = 30 is a fight frame.
TEST(BossSt2, EntryAndHandOver) {
    CpuContext c;
    begin(&c);
    wr8(PHASE, 1);
    wr(ARM_Y + arm(1, 1), 0x1357);
    gh_push_args(&c, {0});
    gh_far_call(&c, SEG, SETUP);
    int frames = 0;
    while (rd(Y) < 30) {
        run(&c, SEG, FRAME);
        ++frames;
    }
    EXPECT_EQ(frames, 30);
    EXPECT_EQ(rd(Y), 30);
    EXPECT_EQ(rd(ARM_Y + arm(1, 0)), 30);
    EXPECT_EQ(rd(ARM_Y + arm(1, 1)), 0x1357);
    EXPECT_EQ(rd(ARM_X), 130);
    EXPECT_EQ(g_gh_call_count, 0);

    const struct {
        int16_t countdown;
        uint8_t phase;
        bool fights, falls;
    } kCases[] = {{1200, 2, true, false}, {1201, 2, false, true}, {1, 2, true, false},
                  {0, 2, false, true},    {-5, 2, false, true},   {0, 12, false, false}};
    for (const auto &k : kCases) {
        SCOPED_TRACE(k.countdown);
        fighting(&c, 130, 50, 100, 100, {0});
        wr(COUNTDOWN, k.countdown);
        wr8(PHASE, k.phase);
        mem_wr8(far_seg(), END_COUNT, 40);
        run(&c, SEG, FRAME);
        EXPECT_EQ(count(FALL), k.falls ? 1 : 0);
        EXPECT_EQ(count(RAND) > 0, k.fights);
        EXPECT_EQ(mem_rd8(far_seg(), END_COUNT), k.phase == 12 ? 0 : 40);
    }
}

// The hover: r = rand mod 100 + 1; above 70 one step of the tick, the body
// at (130 - S(8t mod 360) / 1250, 50 - S((8t + 90) mod 360) / 1000).
TEST(BossSt2, HoverOnTheEllipse) {
    for (uint16_t tick : {0, 10, 44, 8191, 8192}) {
        for (uint16_t r : {69, 70}) {  // r = 70 stays, 71 moves
            SCOPED_TRACE(testing::Message() << tick << " " << r);
            CpuContext c;
            fighting(&c, 111, 44, 100, 100, {r});
            mem_wr16(c.DS, TICK, tick);
            run(&c, SEG, FRAME);
            if (r == 69) {
                EXPECT_EQ(mem_rd16(c.DS, TICK), tick);
                EXPECT_EQ(rd(X), 111);
                EXPECT_EQ(rd(Y), 44);
                continue;
            }
            const uint16_t t = (uint16_t)(tick + 1);
            EXPECT_EQ(mem_rd16(c.DS, TICK), t);
            EXPECT_EQ(rd(X), 130 - model_sine((int16_t)((uint16_t)(8 * t) % 360)) / 1250);
            EXPECT_EQ(rd(Y), 50 - model_sine((int16_t)((uint16_t)(8 * t + 90) % 360)) / 1000);
        }
    }
}

// The body's stream fires when y >= the craft's y; the arm end moves by its
// steps and turns at the sides (at half_width with a negative step it does
// not turn, one pixel less it does).
TEST(BossSt2, StreamMotionAndBounce) {
    for (int16_t craft_y : {60, 61}) {
        CpuContext c;
        fighting(&c, 130, 60, 100, 100, {0});
        wr(CRAFT_Y, craft_y);
        wr8(FRAME_COUNT, 21);
        run(&c, SEG, FRAME);
        const auto fire = calls(FIRE, 5);
        ASSERT_EQ(fire.size(), craft_y == 60 ? 1u : 0u);
        if (!fire.empty()) {
            EXPECT_EQ(fire[0], (std::vector<int16_t>{5, 5, 130, 60, 4}));
        }
        EXPECT_EQ(rd(ARM_X), 95);
        EXPECT_EQ(rd(ARM_Y), 103);
        EXPECT_EQ(rd8(FRAME_COUNT), 22);
    }
    {
        CpuContext c;
        fighting(&c, 130, 60, 25, 100, {0});  // 20 = half width: no turn
        run(&c, SEG, FRAME);
        EXPECT_EQ(rd(STEP_X), -5);
    }
    {
        CpuContext c;
        fighting(&c, 130, 60, 24, 100, {0});  // 19 < 20: turns
        run(&c, SEG, FRAME);
        EXPECT_EQ(rd(STEP_X), 5);
    }
    {
        CpuContext c;
        fighting(&c, 130, 60, 305, 100, {0});  // right side: 300 > 320 - 20 turns a positive step
        wr(STEP_X, 1);
        run(&c, SEG, FRAME);
        EXPECT_EQ(rd(STEP_X), -1);
    }
}

// The four arm modes and their fire.
TEST(BossSt2, ArmModes) {
    // Mode 0: decides when frame_count reaches 25; r 50 gives mode 1, 51 mode 3.
    for (uint16_t r : {49, 50}) {
        CpuContext c;
        fighting(&c, 130, 60, 100, 100, {0, r});
        wr8(FRAME_COUNT, 24);
        run(&c, SEG, FRAME);
        EXPECT_EQ(rd8(MODE), r == 49 ? 1 : 3);
        EXPECT_EQ(rd(STEP_Y), r == 49 ? -13 : -16);
        EXPECT_EQ(rd8(FRAME_COUNT), r == 49 ? 0 : 25);
    }
    // Mode 1: held at the top, the count climbs by two, then mode 2; the
    // spiral fires unless the count has wrapped to 0.
    {
        CpuContext c;
        fighting(&c, 130, 60, 100, 30, {0});
        wr8(MODE, 1);
        wr(STEP_Y, -13);
        wr8(FRAME_COUNT, 49);
        run(&c, SEG, FRAME);  // 30 - 13 - 15 = 2 < 10: held at 25, count 51 > 50
        EXPECT_EQ(rd(ARM_Y), 25);
        EXPECT_EQ(rd8(FRAME_COUNT), 51);
        EXPECT_EQ(rd8(MODE), 2);
        EXPECT_EQ(rd(STEP_Y), 3);
        EXPECT_EQ(calls(FIRE, 5), (std::vector<std::vector<int16_t>>{{3, 4, 175, 60, 4}}));
    }
    {
        CpuContext c;
        fighting(&c, 130, 60, 100, 100, {0});
        wr8(MODE, 1);
        wr(STEP_Y, 0);
        wr8(FRAME_COUNT, 255);  // wraps to 0: no spiral bullet
        run(&c, SEG, FRAME);
        EXPECT_EQ(count(FIRE), 0);
    }
    // Mode 2: past the bottom + 20 the end goes back to 219 - half width and
    // mode 0 with the count 0, and the volley fires in the same frame.
    {
        CpuContext c;
        fighting(&c, 130, 60, 100, 195, {0});
        wr8(MODE, 2);
        wr(STEP_Y, 3);
        wr8(FRAME_COUNT, 3);
        run(&c, SEG, FRAME);  // 198 + 15 > 210
        EXPECT_EQ(rd(ARM_Y), 199);
        EXPECT_EQ(rd(STEP_Y), -2);
        EXPECT_EQ(rd8(MODE), 0);
        EXPECT_EQ(rd8(FRAME_COUNT), 0);
        EXPECT_EQ(calls(FIRE, 5),
                  (std::vector<std::vector<int16_t>>{{16, 1, 175, 55, 4}, {1, 1, 175, 55, 4}, {15, 1, 175, 55, 4}}));
    }
    // Mode 3: r > 10 steers towards the craft's x; above the top it drops.
    const struct {
        uint16_t rand;
        int16_t craft_x, end_x;
    } kSteer[] = {{9, 95, 95}, {10, 95, 101}, {10, 94, 85}};  // r 10 keeps x; 11 at the craft's x moves right
    for (const auto &s : kSteer) {
        CpuContext c;
        fighting(&c, 130, 60, 100, 100, {0, s.rand});
        wr8(MODE, 3);
        wr(STEP_Y, -16);
        wr(CRAFT_X, s.craft_x);
        run(&c, SEG, FRAME);
        EXPECT_EQ(rd(ARM_X), s.end_x) << s.rand << " " << s.craft_x;
    }
    {
        CpuContext c;
        fighting(&c, 130, 60, 100, 20, {0, 0});
        wr8(MODE, 3);
        wr(STEP_Y, -16);
        run(&c, SEG, FRAME);  // 4 < 8
        EXPECT_EQ(rd(ARM_Y), 15);
        EXPECT_EQ(rd(STEP_Y), 10);
        EXPECT_EQ(rd8(MODE), 2);
        EXPECT_EQ(rd8(FRAME_COUNT), 0);
    }
    // Another mode value leaves the step empty.
    {
        CpuContext c;
        fighting(&c, 130, 60, 100, 100, {0});
        wr8(MODE, 7);
        run(&c, SEG, FRAME);
        EXPECT_EQ(rd8(MODE), 7);
        EXPECT_EQ(g_rand_next, 1u);
    }
}

// The arm layout: arm 0's parts at quarters towards its end (truncating toward
// zero), arm 1 mirrored to x + 215 at arm 0's heights.
TEST(BossSt2, ArmLayout) {
    CpuContext c;
    fighting(&c, 130, 60, 63, 103, {0});  // after the step: end (58, 106)
    run(&c, SEG, FRAME);
    const int16_t e = (int16_t)((58 - 130) / 4), d = (int16_t)((106 - 60) / 4);
    for (int p = 1; p < 4; ++p) {
        EXPECT_EQ(rd(ARM_X + arm(0, p)), 130 + p * e) << p;
        EXPECT_EQ(rd(ARM_Y + arm(0, p)), 60 + p * d) << p;
    }
    for (int p = 0; p < 4; ++p) {
        EXPECT_EQ(rd(ARM_X + arm(1, p)) + rd(ARM_X + arm(0, p)), 345) << p;
        EXPECT_EQ(rd(ARM_Y + arm(1, p)), rd(ARM_Y + arm(0, p))) << p;
    }
}

// Contacts: the body box (0-clamped left and top, 91 further right), then
// eight part boxes at full part size; each touch marks the craft, spawns and
// calls the contact routine; the body also costs 10 of the countdown.
TEST(BossSt2, Contacts) {
    // Body and three parts at once: five explosions, four contacts, -10 once.
    {
        CpuContext c;
        fighting(&c, 130, 60, 135, 57, {0});  // end ends at (130, 60): every arm-0 part there
        wr(STEP_X, -5);
        wr(STEP_Y, 3);
        wr(CRAFT_X, 125);
        wr(CRAFT_Y, 58);
        wr(COUNTDOWN, 5);
        run(&c, SEG, FRAME);
        EXPECT_EQ(count(SPAWN), 2 + 4);
        EXPECT_EQ(count(CONTACT), 1 + 4);
        EXPECT_EQ(rd(COUNTDOWN), -5);
        EXPECT_EQ(rd8(CRAFT_HIT), 1);
        const auto s = calls(SPAWN, 3);
        ASSERT_GE(s.size(), 3u);
        EXPECT_EQ(s[0], (std::vector<int16_t>{130, 60, 8}));
        EXPECT_EQ(s[1], (std::vector<int16_t>{221, 50, 8}));
        EXPECT_EQ(s[2], (std::vector<int16_t>{130, 60, 8}));
    }
    // Shared edges do not touch: the craft's left at the body box's right.
    for (int16_t craft_x : {241, 240}) {
        CpuContext c;
        fighting(&c, 130, 60, 20, 180, {0});
        wr(CRAFT_Y, 60);
        wr(CRAFT_X, craft_x);  // body box right = 130 + 20 + 91 = 241
        run(&c, SEG, FRAME);
        EXPECT_EQ(count(CONTACT), craft_x == 241 ? 0 : 1) << craft_x;
    }
    // A box left of column 0 counts as reaching: the craft's negative right
    // edge is the smaller by unsigned comparison.
    {
        CpuContext c;
        fighting(&c, 130, 60, 200, 180, {0});
        wr(CRAFT_X, -30);  // right = -14, wraps above every box's right
        wr(CRAFT_Y, 60);
        run(&c, SEG, FRAME);
        EXPECT_EQ(count(CONTACT), 1);
    }
}

}  // namespace

namespace {

// The part loops poll at their back edges: three times per arm and once
// between the arms.
TEST(BossSt2, PartLoopsPollAtTheirBackEdges) {
    CpuContext c;
    fighting(&c, 130, 60, 100, 100, {0});
    g_gh_poll_every_point = true;
    rt_poll_countdown = 1;
    g_gh_poll_count = 0;
    run(&c, SEG, FRAME);
    EXPECT_EQ(g_gh_poll_count, 2 * 3 + 1);
}

}  // namespace

namespace {

// What the callees see: the craft is marked before each explosion, and the
// body's 10 comes off the countdown only after the contact routine has
// returned, so its reload test finds 5 at the body and -5 at every part.
TEST(BossSt2, ContactRoutineSeesTheCountdownBeforeTheBodysTen) {
    CpuContext c;
    fighting(&c, 130, 60, 135, 57, {0});  // the body and arm 0's four parts touch
    wr(CRAFT_X, 125);
    wr(CRAFT_Y, 58);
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

// The entry's last frame and the first fight frame: y below 30, signed, is
// an entry frame (2 down, nothing called); y = 30 and above fight.
TEST(BossSt2, EntryEndsAtYThirty) {
    const struct {
        int16_t y, after;
        bool fights;
    } kCases[] = {{29, 31, false}, {30, 30, true}, {31, 31, true}, {-1, 1, false}, {-32768, -32766, false}};
    for (const auto &k : kCases) {
        SCOPED_TRACE(k.y);
        CpuContext c;
        fighting(&c, 130, k.y, 100, 100, {0});
        wr(COUNTDOWN, 1000);
        run(&c, SEG, FRAME);
        EXPECT_EQ(rd(Y), k.after);
        EXPECT_EQ(rd(ARM_Y), k.fights ? 103 : 102);  // the fight's step_y 3, or the entry's 2
        EXPECT_EQ(rd(ARM_X), k.fights ? 95 : 100);
        EXPECT_EQ(rd8(FRAME_COUNT), k.fights ? 1 : 0);
        EXPECT_EQ(g_rand_next, k.fights ? 1u : 0u);
    }
}

}  // namespace
