// The fifth stage's objects: the spawn into the highest free record, the
// shrinking with the depth-window hit test, and the explosion when small.
#include "tests/translated/stage5/st5_fixture.h"

namespace {

using namespace st5_test;

constexpr uint16_t UPDATE = 0x148D, DRAW_ALL = 0x1707, SPAWN = 0x17B2;

constexpr uint8_t COUNTER = 0x5A;

uint16_t rec(int i, uint16_t field) { return (uint16_t)(F_OBJECTS + OBJECT_BYTES * i + field); }

void begin(CpuContext *c, std::vector<uint16_t> rands = {}) {
    start(c, {{EXPLOSION_SPAWN.seg, EXPLOSION_SPAWN.off}, {SCALED_BLIT.seg, SCALED_BLIT.off}, {CRT, CRT_RAND}}, rands);
    for (int i = 0; i < 6; ++i) wr(rec(i, O_STATE), 0);  // every record free
    wr8(F_HIT, 0);                                       // the craft not hit
    wr8(F_CRAFT_COUNTER, COUNTER);  // beside the hit byte, which is written as a byte
}

void object(int i, int16_t x, int16_t y, int16_t scale, int16_t speed, uint8_t frame = 0) {
    wr(rec(i, O_STATE), 1);
    wr8(rec(i, O_FRAME), frame);
    wr(rec(i, O_X), x);
    wr(rec(i, O_Y), y);
    wr(rec(i, O_SCALE), scale);
    wr(rec(i, O_SPEED), speed);
}

// The craft at (100, 100) in frame 1 (52 x 42): its box is 110..142 x 110..132.
void craft() {
    wr(F_CRAFT_X, 100);
    wr(F_CRAFT_Y, 100);
    wr8(F_CRAFT_FRAME, 1);
}

TEST(St5Objects, SpawnFillsTheHighestFreeRecord) {
    CpuContext c;
    begin(&c, {250, 80, 13, 4});
    for (int i = 0; i < 6; ++i) wr(rec(i, O_STATE), 1);
    wr(rec(1, O_STATE), 0);
    wr(rec(4, O_STATE), 0);
    wr(F_CRAFT_X, 150);
    wr(F_CRAFT_Y, 60);
    run(&c, 0x0000, SPAWN);
    EXPECT_EQ(rd8(F_OBJECT_SLOT), 4);
    EXPECT_EQ(rd8(F_OBJECT_FREE), 2);
    EXPECT_EQ(rd(rec(4, O_X)), 150 - 100 + 250 % 201);
    EXPECT_EQ(rd(rec(4, O_Y)), 60 - 50 + 80 % 101);
    EXPECT_EQ(rd(rec(4, O_SCALE)), 255);
    EXPECT_EQ(rd(rec(4, O_STATE)), 1);
    EXPECT_EQ(rd8(rec(4, O_FRAME)), 13 % 5);
    EXPECT_EQ(rd(rec(4, O_SPEED)), 4 % 11 + 6);
    EXPECT_EQ(rd(rec(1, O_STATE)), 0);
}

// The spawn's draws x % 201, y % 101, frame % 5 and speed % 11 + 6, each
// answered at and around its divisor and at the top of rand.
TEST(St5Objects, SpawnDrawsAtTheDivisors) {
    const std::vector<uint16_t> draws[] = {
        {200, 100, 4, 10}, {201, 101, 5, 11}, {202, 102, 6, 12},
        {402, 202, 10, 22}, {0, 0, 0, 0},     {32767, 32767, 32767, 32767},
    };
    for (const std::vector<uint16_t> &d : draws) {
        SCOPED_TRACE(testing::Message() << d[0] << " " << d[1] << " " << d[2] << " " << d[3]);
        CpuContext c;
        begin(&c, d);
        for (int i = 0; i < 6; ++i) wr(rec(i, O_STATE), i == 3 ? 0 : 1);
        wr(F_CRAFT_X, 150);
        wr(F_CRAFT_Y, 60);
        run(&c, 0x0000, SPAWN);
        ASSERT_EQ(rd8(F_OBJECT_SLOT), 3);
        EXPECT_EQ(g_rand_next, 4u);
        EXPECT_EQ(rd(rec(3, O_X)), 150 - 100 + d[0] % 201);
        EXPECT_EQ(rd(rec(3, O_Y)), 60 - 50 + d[1] % 101);
        EXPECT_EQ(rd8(rec(3, O_FRAME)), d[2] % 5);
        EXPECT_EQ(rd(rec(3, O_SPEED)), d[3] % 11 + 6);
    }
}

TEST(St5Objects, SpawnWithAllRecordsInUseDoesNothing) {
    CpuContext c;
    begin(&c, {1, 2, 3, 4});
    for (int i = 0; i < 6; ++i) object(i, 7, 7, 200, 9);
    run(&c, 0x0000, SPAWN);
    EXPECT_EQ(rd8(F_OBJECT_SLOT), 255);
    EXPECT_EQ(g_rand_next, 0u);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(rd(rec(i, O_SCALE)), 200);
}

// Every speed from 6 to 16 passes the 151..169 band in at least one frame,
// and only there does an object over the craft hit it.
TEST(St5Objects, EverySpeedHitsInTheBand) {
    for (int16_t speed = 6; speed <= 16; ++speed) {
        SCOPED_TRACE(speed);
        CpuContext c;
        begin(&c);
        craft();
        object(2, 120, 115, 255, speed);
        int hits = 0;
        // At most 36 frames in the table (speed 6); a record never freed ends the loop too.
        int frames = 0;
        for (int16_t scale = 255; rd(rec(2, O_STATE)) != 0 && frames < 40; ++frames) {
            wr8(F_HIT, 0);
            run(&c, 0x0000, UPDATE);
            scale = (int16_t)(scale - speed);
            EXPECT_EQ(rd(rec(2, O_SCALE)), scale);
            const bool in_band = scale > 150 && scale < 170;
            EXPECT_EQ(rd8(F_HIT), in_band ? 1 : 0) << scale;
            EXPECT_EQ(rd8(F_CRAFT_COUNTER), COUNTER) << scale;
            hits += in_band;
        }
        EXPECT_EQ(rd(rec(2, O_STATE)), 0) << "the record is freed";
        EXPECT_GE(hits, 1);
        if (speed == 6) {
            EXPECT_EQ(hits, 3);
        }
        if (speed == 16) {
            EXPECT_EQ(hits, 1);
        }
    }
}

TEST(St5Objects, EdgesOfTheBandAndTheBoxes) {
    const struct {
        int16_t x, y, scale_after;
        uint8_t hit;
    } kCases[] = {
        {120, 115, 150, 0}, {120, 115, 170, 0}, {120, 115, 151, 1}, {120, 115, 169, 1},
        {83, 115, 160, 0},  // right edge x + 27 = 110 meets the box's left edge
        {84, 115, 160, 1},
        {120, 91, 160, 0},  // bottom y + 19 = 110 meets the box's top
        {142, 115, 160, 0}, // x meets the box's right edge
        {120, 132, 160, 0}, // y meets the box's bottom
        {141, 115, 160, 1}, {120, 92, 160, 1}, {120, 131, 160, 1},  // one pixel inside each of those
        {-40, 115, 160, 0},  // off the screen: its right edge -13 is the smaller (signed)
        {-5, 115, 160, 0},   // its left edge -5 is below the box's 110 (signed)
        {120, -30, 160, 0},  // above the screen: its bottom edge -11 is the smaller
        {120, -5, 160, 0},
    };
    for (const auto &k : kCases) {
        SCOPED_TRACE(k.x * 1000 + k.y * 10 + k.scale_after);
        CpuContext c;
        begin(&c);
        craft();
        object(0, k.x, k.y, (int16_t)(k.scale_after + 10), 10);
        run(&c, 0x0000, UPDATE);
        EXPECT_EQ(rd8(F_HIT), k.hit);
        EXPECT_EQ(rd8(F_CRAFT_COUNTER), COUNTER);
        EXPECT_EQ(rd(F_CRAFT_LEFT), 110);
        EXPECT_EQ(rd(F_CRAFT_RIGHT), 142);
        EXPECT_EQ(rd(F_CRAFT_TOP), 110);
        EXPECT_EQ(rd(F_CRAFT_BOTTOM), 132);
        EXPECT_EQ(rd(F_CRAFT_WIDTH), 52);
        EXPECT_EQ(rd(F_CRAFT_HEIGHT), 42);
    }
}

// A craft at the screen's top left corner has a box reaching below 0: an
// object overlapping its negative part still hits it, every edge compared
// signed. The craft at (-20, -30) in frame 1 (52 x 42): box -10..22 x -20..2.
TEST(St5Objects, BoxesReachingBelowZeroCompareSigned) {
    const struct {
        int16_t x, y;
        uint8_t hit;
    } kCases[] = {
        {-20, -10, 1},  // -20..7 x -10..9: inside the box's positive and negative parts
        {-37, -10, 0},  // right edge -10 meets the box's left edge
        {-36, -10, 1},
        {-20, -39, 0},  // bottom edge -20 meets the box's top edge
        {-20, -38, 1},
        {22, -10, 0},   // left edge meets the box's right edge 22
        {21, -10, 1},
    };
    for (const auto &k : kCases) {
        SCOPED_TRACE(testing::Message() << "object at " << k.x << ", " << k.y);
        CpuContext c;
        begin(&c);
        wr(F_CRAFT_X, -20);
        wr(F_CRAFT_Y, -30);
        wr8(F_CRAFT_FRAME, 1);
        object(0, k.x, k.y, 170, 10);
        run(&c, 0x0000, UPDATE);
        EXPECT_EQ((int16_t)rd(F_CRAFT_LEFT), -10);
        EXPECT_EQ((int16_t)rd(F_CRAFT_BOTTOM), 2);
        EXPECT_EQ(rd8(F_HIT), k.hit);
        EXPECT_EQ(rd8(F_CRAFT_COUNTER), COUNTER);
    }
}

// The craft box is written through one set of words and read back through
// another. Here the words read through hold a box of their own (width 30,
// height 20, left 200, right 260, top 0) that the writes do not reach: the
// right and bottom edges take the width and height read back, the hit test
// takes the left, right and top edges read back (the bottom edge has one word).
TEST(St5Objects, TheBoxIsReadBackThroughItsOwnWords) {
    const struct {
        int16_t x, y;
        uint8_t hit;
    } kCases[] = {
        {210, 50, 1},  // inside the box read back, outside the box written
        {150, 50, 0},  // left of the left edge read back, inside the one written
    };
    for (const auto &k : kCases) {
        SCOPED_TRACE(k.x);
        CpuContext c;
        begin(&c);
        g_box_preset = false;
        craft();
        wr(F_CRAFT_WIDTH, 30);
        wr(F_CRAFT_HEIGHT, 20);
        wr(F_CRAFT_LEFT, 200);
        wr(F_CRAFT_RIGHT, 260);
        wr(F_CRAFT_TOP, 0);
        object(0, k.x, k.y, 170, 10);
        run(&c, 0x0000, UPDATE);
        EXPECT_EQ(rd8(F_HIT), k.hit);
        EXPECT_EQ(rd8(F_CRAFT_COUNTER), COUNTER);
        EXPECT_EQ(rd(F_CRAFT_WIDTH), 52);
        EXPECT_EQ(rd(F_CRAFT_HEIGHT), 42);
        EXPECT_EQ(rd(F_CRAFT_LEFT), 110);
        EXPECT_EQ(rd(F_CRAFT_RIGHT), 100 + 30 - 10);
        EXPECT_EQ(rd(F_CRAFT_TOP), 110);
        EXPECT_EQ(rd(F_CRAFT_BOTTOM), 100 + 20 - 10);
    }
}

TEST(St5Objects, SmallObjectsTurnIntoExplosions) {
    CpuContext c;
    begin(&c);
    craft();
    object(1, -20, 300, 45, 6);
    object(3, 40, 50, 47, 16);
    object(5, 60, 70, 46, 6);
    run(&c, 0x0000, UPDATE);
    EXPECT_EQ(rd(rec(1, O_STATE)), 0);
    EXPECT_EQ(rd(rec(3, O_STATE)), 0);
    EXPECT_EQ(rd(rec(5, O_STATE)), 1);
    EXPECT_EQ(rd(rec(5, O_SCALE)), 40);
    const auto spawns = calls_to(EXPLOSION_SPAWN.seg, EXPLOSION_SPAWN.off);
    ASSERT_EQ(spawns.size(), 2u);
    EXPECT_EQ((int16_t)spawns[0].args[0], -20);
    EXPECT_EQ(spawns[0].args[1], 300);
    EXPECT_EQ(spawns[0].args[2], 8);
    EXPECT_EQ(spawns[1].args[0], 40);
    EXPECT_EQ(spawns[1].args[1], 50);
}

TEST(St5Objects, DrawAllDrawsThePresentObjectsInSlotOrder) {
    CpuContext c;
    begin(&c);
    object(4, 11, 12, 130, 6, 3);
    object(0, 21, 22, 250, 6, 1);
    run(&c, 0x0000, DRAW_ALL);
    const auto draws = calls_to(SCALED_BLIT.seg, SCALED_BLIT.off);
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].args[0], 21);
    EXPECT_EQ(draws[0].args[2], T_OBJECTS + 10);
    EXPECT_EQ(draws[0].args[5], 250);
    EXPECT_EQ(draws[1].args[0], 11);
    EXPECT_EQ(draws[1].args[2], T_OBJECTS + 30);
    EXPECT_EQ(draws[1].args[3], PICS);
    EXPECT_EQ(draws[1].ret, 0x179E);
}

}  // namespace
