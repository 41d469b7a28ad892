// The fifth stage's craft module: the set-up from the record, the drop-in,
// the steering limits, the destruction's pictures, the next craft and the
// game over.
#include "tests/translated/stage5/st5_fixture.h"

namespace {

using namespace st5_test;

constexpr uint16_t SEG = 0x02D7, SETUP = 0x000C, CONTROL = 0x00F9, AFTER_DEATH = 0x0333, DESTRUCTION = 0x0428;

void begin(CpuContext *c, bool fake_after_death = false) {
    if (fake_after_death)
        start(c, {{SCALED_BLIT.seg, SCALED_BLIT.off}, {SEG, AFTER_DEATH}});
    else
        start(c, {{SCALED_BLIT.seg, SCALED_BLIT.off}});
}

TEST(St5Craft, SetupTakesTheRecord) {
    CpuContext c;
    begin(&c);
    wr(F_REF + 6, 3);
    wr(F_REF + 8, 2);
    for (int i = 0; i < 3; ++i) wr8((uint16_t)(F_REF + 0x21 + i), (uint8_t)(1 + i));
    wr8(F_REF + 0x24, 2);
    wr8(F_REF + 0x1D, 7);
    wr8(F_REF + 0x25, 9);
    wr8(F_HIT, 1);
    wr8(F_CRAFT_FRAME, 0x55);
    run(&c, SEG, SETUP);
    EXPECT_EQ(rd(F_LIVES), 3);
    EXPECT_EQ(rd(F_SHOT_LEVEL), 2);
    EXPECT_EQ(rd(F_SHIELD), 4);
    EXPECT_EQ(rd8(F_HIT), 0);
    EXPECT_EQ(rd(F_CRAFT_X), 125);
    EXPECT_EQ(rd(F_CRAFT_Y), 0);
    EXPECT_EQ(rd(F_BLAST_SCALE), 160);
    EXPECT_EQ(rd8(F_CRAFT_COUNTER), 0);
    EXPECT_EQ(rd8(F_RESPAWN), 255);
    EXPECT_EQ(rd8(F_OWNED), 1);
    EXPECT_EQ(rd8(F_OWNED + 2), 3);
    EXPECT_EQ(rd8(F_WEAPON), 2);
    EXPECT_EQ(rd8(F_CARRIED), 7);
    EXPECT_EQ(rd8(F_CARRIED2), 9);
    EXPECT_EQ(mem_rd8(c.DS, D_SOUND_REQUEST), 1);
    EXPECT_EQ(rd8(F_CRAFT_FRAME), 0x55) << "the frame is the image's until the first steered frame";
}

// 26 frames of 3 pixels down, keys ignored, then steering from the 27th.
TEST(St5Craft, DropsInForTwentySixFrames) {
    CpuContext c;
    begin(&c);
    run(&c, SEG, SETUP);
    wr8(F_CRAFT_FRAME, 1);
    wr8(F_LEFT, 1);
    for (int i = 0; i < 26; ++i) run(&c, SEG, CONTROL);
    EXPECT_EQ(rd(F_CRAFT_Y), 78);
    EXPECT_EQ(rd(F_CRAFT_X), 125);
    EXPECT_EQ(rd8(F_RESPAWN), 125);
    EXPECT_EQ(rd8(F_CRAFT_FRAME), 1);
    EXPECT_EQ(mem_rd8(c.DS, D_SOUND_REQUEST), 1);
    run(&c, SEG, CONTROL);
    EXPECT_EQ(rd(F_CRAFT_X), 117);
    EXPECT_EQ(rd8(F_CRAFT_FRAME), 0);
    EXPECT_EQ(rd8(F_CRAFT_COUNTER), 1);
    EXPECT_EQ(mem_rd8(c.DS, D_SOUND_REQUEST), 0);
}

// Each limit only in the direction of the move: down uses the height of the
// previous frame's picture, right the width of picture 2.
TEST(St5Craft, LimitsInTheDirectionOfTheMove) {
    const struct {
        uint8_t up, down, left, right, frame;
        int16_t x, y, want_x, want_y;
        uint8_t want_frame;
    } kCases[] = {
        {1, 1, 0, 0, 1, 100, 4, 100, 0, 1},     // up wins, stops at 0
        {0, 1, 0, 0, 0, 100, 158, 100, 160, 1}, // frame 0: height 40
        {0, 1, 0, 0, 2, 100, 158, 100, 156, 1}, // frame 2: height 44
        {0, 0, 1, 1, 1, 5, 50, 0, 50, 0},       // left wins, stops at 0
        {0, 0, 0, 1, 0, 264, 50, 266, 50, 2},   // 320 - 54
        {0, 0, 0, 0, 1, 400, 300, 400, 300, 1}, // beyond the limits, not moving: stays
        {1, 0, 0, 1, 1, 400, 300, 266, 294, 2}, // moving up from beyond: only the right limit
    };
    for (const auto &k : kCases) {
        SCOPED_TRACE(k.x * 1000 + k.y);
        CpuContext c;
        begin(&c);
        wr(F_SHIELD, 4);
        wr8(F_RESPAWN, 128);
        wr8(F_UP, k.up);
        wr8(F_DOWN, k.down);
        wr8(F_LEFT, k.left);
        wr8(F_RIGHT, k.right);
        wr8(F_CRAFT_FRAME, k.frame);
        wr(F_CRAFT_X, k.x);
        wr(F_CRAFT_Y, k.y);
        run(&c, SEG, CONTROL);
        EXPECT_EQ(rd(F_CRAFT_X), k.want_x);
        EXPECT_EQ(rd(F_CRAFT_Y), k.want_y);
        EXPECT_EQ(rd8(F_CRAFT_FRAME), k.want_frame);
    }
}

TEST(St5Craft, NoControlWithTheShieldUsedUp) {
    CpuContext c;
    begin(&c);
    wr(F_SHIELD, 0);
    wr8(F_RESPAWN, 200);
    run(&c, SEG, CONTROL);
    EXPECT_EQ(rd8(F_RESPAWN), 200);
}

// Six pictures at the craft's place, the step rising on ticks that are
// multiples of 3, the scale lowered by 2 every call and floored at 20 when
// drawn; then the after-death routine.
TEST(St5Craft, DestructionShowsSixShrinkingPictures) {
    CpuContext c;
    begin(&c, true);
    wr(F_CRAFT_X, 70);
    wr(F_CRAFT_Y, 90);
    wr(F_BLAST_SCALE, 160);
    wr8(F_EXPLOSION_STEP, 0);
    wr8(F_GAME_PHASE, 2);
    std::vector<int> steps;
    for (uint16_t tick = 1; tick <= 18; ++tick) {
        mem_wr16(c.DS, D_TICKS16, tick);
        run(&c, SEG, DESTRUCTION);
    }
    const auto draws = calls_to(SCALED_BLIT.seg, SCALED_BLIT.off);
    ASSERT_EQ(draws.size(), 17u);
    for (size_t i = 0; i < draws.size(); ++i) {
        const int tick = (int)i + 1;
        EXPECT_EQ(draws[i].args[0], 70);
        EXPECT_EQ(draws[i].args[1], 90);
        EXPECT_EQ(draws[i].args[2], T_LOSS + 10 * (tick / 3));
        EXPECT_EQ(draws[i].args[3], PICS);
        EXPECT_EQ(draws[i].args[4], 0);
        EXPECT_EQ((int16_t)draws[i].args[5], 160 - 2 * tick);
        EXPECT_EQ(draws[i].ret, 0x04F9);
    }
    EXPECT_EQ(calls_to(SEG, AFTER_DEATH).size(), 1u);
    EXPECT_EQ(rd8(F_EXPLOSION_STEP), 6);

    // The floor of 20 in the calls that draw.
    begin(&c, true);
    wr(F_BLAST_SCALE, 15);
    wr8(F_EXPLOSION_STEP, 0);
    wr8(F_GAME_PHASE, 2);
    mem_wr16(c.DS, D_TICKS16, 1);
    run(&c, SEG, DESTRUCTION);
    ASSERT_GE(calls_to(SCALED_BLIT.seg, SCALED_BLIT.off).size(), 1u);
    EXPECT_EQ(calls_to(SCALED_BLIT.seg, SCALED_BLIT.off).at(0).args[5], 20);
}

TEST(St5Craft, DestructionDoesNothingAtGameOver) {
    CpuContext c;
    begin(&c, true);
    wr8(F_GAME_PHASE, 4);
    wr(F_BLAST_SCALE, 100);
    run(&c, SEG, DESTRUCTION);
    EXPECT_TRUE(g_log.empty());
    EXPECT_EQ(rd(F_BLAST_SCALE), 100);
}

// With a life left after the loss (2 or 1 before it, 0 the last) the next
// craft comes; below 0 the game is over.
TEST(St5Craft, NextCraftKeepsWeaponKindAndShotLevel) {
    for (int16_t lives : {2, 1}) {
        SCOPED_TRACE(lives);
        CpuContext c;
        begin(&c);
        wr(F_LIVES, lives);
        wr(F_SHOT_LEVEL, 2);
        wr8(F_WEAPON, 1);
        for (int i = 0; i < 3; ++i) wr8((uint16_t)(F_OWNED + i), 1);
        wr8(F_CARRIED, 5);
        wr8(F_CARRIED2, 6);
        wr(F_SHIELD, -1);
        wr8(F_HIT, 1);
        wr(F_CRAFT_X, 3);
        wr(F_CRAFT_Y, 150);
        wr8(F_EXPLOSION_STEP, 6);
        wr8(F_GAME_PHASE, 2);
        run(&c, SEG, AFTER_DEATH);
        EXPECT_EQ(rd(F_LIVES), lives - 1);
        EXPECT_EQ(rd(F_SHOT_LEVEL), 2);
        EXPECT_EQ(rd8(F_WEAPON), 1);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(rd8((uint16_t)(F_OWNED + i)), 0);
        EXPECT_EQ(rd8(F_CARRIED), 0);
        EXPECT_EQ(rd8(F_CARRIED2), 0);
        EXPECT_EQ(rd(F_SHIELD), 4);
        EXPECT_EQ(rd8(F_HIT), 0);
        EXPECT_EQ(rd(F_CRAFT_X), 125);
        EXPECT_EQ(rd(F_CRAFT_Y), 0);
        EXPECT_EQ(rd(F_BLAST_SCALE), 160);
        EXPECT_EQ(rd8(F_RESPAWN), 255);
        EXPECT_EQ(rd8(F_EXPLOSION_STEP), 0);
        EXPECT_EQ(rd8(F_CRAFT_FRAME), 1);
        EXPECT_EQ(mem_rd8(c.DS, D_SOUND_REQUEST), 1);
        EXPECT_EQ(rd8(F_GAME_PHASE), 2);
    }
}

TEST(St5Craft, FirstLossWithNoLifeLeftIsGameOver) {
    CpuContext c;
    begin(&c);
    wr(F_LIVES, 0);
    wr(F_SHIELD, 0);
    wr8(F_GAME_PHASE, 2);
    wr8(F_FADE_LEVEL, 40);
    wr8(0x08F6, 90);
    wr8(F_REF + 5, 0);
    wr8(F_WEAPON, 2);
    run(&c, SEG, AFTER_DEATH);
    EXPECT_EQ(rd(F_LIVES), -1);
    EXPECT_EQ(rd8(F_GAME_PHASE), 4);
    EXPECT_EQ(rd8(F_FADE_LEVEL), 0);
    EXPECT_EQ(rd8(0x08F6), 0);
    EXPECT_EQ(rd8(F_REF + 5), 255);
    EXPECT_EQ(rd(F_SHIELD), 0);
    EXPECT_EQ(rd8(F_WEAPON), 2);
}

}  // namespace

namespace {

// One free step in each direction from well inside the screen: left 8 with
// picture 0, right 6 with picture 2, up 6 and down 6 with picture 1. The
// limits of right and down compare unsigned, so a craft far left of or above
// the screen whose far edge is still negative is put at the limit.
TEST(St5Craft, FreeStepsAndUnsignedLimits) {
    const struct {
        const char *what;
        uint8_t up, down, left, right;
        int16_t x, y, want_x, want_y;
        uint8_t want_frame;
    } kCases[] = {
        {"left", 0, 0, 1, 0, 100, 80, 92, 80, 0},
        {"right", 0, 0, 0, 1, 100, 80, 106, 80, 2},
        {"up", 1, 0, 0, 0, 100, 80, 100, 74, 1},
        {"down", 0, 1, 0, 0, 100, 80, 100, 86, 1},
        {"right to the limit", 0, 0, 0, 1, 260, 80, 266, 80, 2},   // 266 + 54 = 320
        {"down to the limit", 0, 1, 0, 0, 100, 152, 100, 158, 1},  // 158 + 42 = 200 (frame 1)
        {"right, far edge negative", 0, 0, 0, 1, -100, 80, 266, 80, 2},
        {"down, far edge negative", 0, 1, 0, 0, 100, -100, 100, 158, 1},
    };
    for (const auto &k : kCases) {
        SCOPED_TRACE(k.what);
        CpuContext c;
        begin(&c);
        wr(F_SHIELD, 4);
        wr8(F_RESPAWN, 128);
        wr8(F_UP, k.up);
        wr8(F_DOWN, k.down);
        wr8(F_LEFT, k.left);
        wr8(F_RIGHT, k.right);
        wr8(F_CRAFT_FRAME, 1);
        wr(F_CRAFT_X, k.x);
        wr(F_CRAFT_Y, k.y);
        run(&c, SEG, CONTROL);
        EXPECT_EQ(rd(F_CRAFT_X), k.want_x);
        EXPECT_EQ(rd(F_CRAFT_Y), k.want_y);
        EXPECT_EQ(rd8(F_CRAFT_FRAME), k.want_frame);
    }
}

}  // namespace
