// The first stage's shot update: the depth courses of both kinds, the
// steering shift, the homing steering and its limits, the trail, and the
// ending rules.
#include <gtest/gtest.h>

#include "tests/translated/stage1/st1_world.h"

namespace {

CpuContext g_c;

// Every case runs twice: with both DGROUP words on the far data's paragraph,
// and with each on a paragraph of its own and decoys of the shot states and
// the input word behind the other.
bool g_spread;
std::vector<St1Var> update_vars() {
    std::vector<St1Var> v = {{0x0DB0, ST1_INPUT, 2}};
    for (uint16_t i = 0; i < ST1_SHOT_COUNT; ++i) v.push_back({0x0DAA, st1_shot(i, ST1_SHOT_STATE), 1});
    return v;
}

class St1ShotUpdate : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override { g_spread = GetParam(); }
};
std::string words_name(const ::testing::TestParamInfo<bool> &i) { return i.param ? "ParagraphPerWord" : "OneParagraph"; }

void world(uint16_t input = 0) {
    gh_reset(&g_c);
    st1_register(&g_c, {0x0DAA, 0x0DB0});
    mem_wr16(st1_fs(), ST1_INPUT, input);
    for (uint16_t i = 0; i < ST1_SHOT_COUNT; ++i) mem_wr8(st1_fs(), st1_shot(i, ST1_SHOT_STATE), 0);  // every slot free
}

// A shot in slot s as the spawn leaves it.
void shot(uint16_t s, uint8_t kind, int32_t x = 1600, int32_t y = 1000, int32_t scale = 500) {
    const uint16_t fs = st1_fs();
    mem_wr8(fs, st1_shot(s, ST1_SHOT_STATE), 1);
    mem_wr8(fs, st1_shot(s, ST1_SHOT_KIND), kind);
    mem_wr8(fs, st1_shot(s, ST1_SHOT_COUNTDOWN), 3);
    st1_wr32(st1_shot(s, ST1_SHOT_X), x);
    st1_wr32(st1_shot(s, ST1_SHOT_Y), y);
    st1_wr32(st1_shot(s, ST1_SHOT_SCALE), scale);
    mem_wr16(fs, st1_shot(s, ST1_SHOT_STEP_X), 0);
    mem_wr16(fs, st1_shot(s, ST1_SHOT_STEP_Y), 0);
    mem_wr16(fs, st1_shot(s, ST1_SHOT_STEP_SCALE), 0);
    mem_wr16(fs, st1_shot(s, ST1_SHOT_AGE), 0);
    mem_wr16(fs, st1_shot(s, ST1_SHOT_TARGET), 0);
}

void update() {
    if (g_spread) st1_spread_vars(&g_c, update_vars());
    st1_call(&g_c, 0x0163, 0x03ED);
    if (g_spread) st1_gather_vars(&g_c, update_vars());
}

int16_t rd_i16(uint16_t off) { return (int16_t)st1_rd16(off); }

TEST_P(St1ShotUpdate, StraightCourseFreedAtTheEighthUpdate) {
    world();
    shot(4, 15);
    const int32_t scales[] = {398, 318, 254, 202, 160, 126, 100, 78};
    const int16_t steps[] = {-51, -40, -32, -26, -21, -17, -13, -11};
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i + 1);
        update();
        EXPECT_EQ(st1_rd32(st1_shot(4, ST1_SHOT_SCALE)), scales[i]);
        EXPECT_EQ(rd_i16(st1_shot(4, ST1_SHOT_STEP_SCALE)), steps[i]);
        EXPECT_EQ(st1_rd8(st1_shot(4, ST1_SHOT_STATE)), i == 7 ? 0 : 1);
    }
    EXPECT_EQ(st1_rd32(st1_shot(4, ST1_SHOT_X)), 1600);
}

TEST_P(St1ShotUpdate, HomingComesNearerThenRecedes) {
    world();
    shot(0, 24);
    st1_wr32(st1_enemy(0, ST1_ENEMY_X), 1600);
    st1_wr32(st1_enemy(0, ST1_ENEMY_Y), 1000);
    const int16_t steps[] = {51, 56, 61, 67, -74};
    const int32_t scales[] = {551, 607, 668, 735, 661};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i + 1);
        update();
        EXPECT_EQ(rd_i16(st1_shot(0, ST1_SHOT_STEP_SCALE)), steps[i]);
        EXPECT_EQ(st1_rd32(st1_shot(0, ST1_SHOT_SCALE)), scales[i]);
    }
    // Without a hit it ends by age, its depth resting at -10.
    for (int age = 6; age <= 100; ++age) update();
    EXPECT_EQ(st1_rd8(st1_shot(0, ST1_SHOT_STATE)), 1);
    EXPECT_EQ(st1_rd32(st1_shot(0, ST1_SHOT_SCALE)), -10);
    update();
    EXPECT_EQ(st1_rd8(st1_shot(0, ST1_SHOT_STATE)), 0);
}

struct ShiftCase {
    uint16_t input;
    int32_t dx, dy;
};
const ShiftCase kShift[] = {
    {0x02, -14, 0}, {0x01, 14, 0}, {0x03, -14, 0}, {0x08, 0, -14}, {0x04, 0, 14}, {0x0C, 0, -14}, {0x0F, -14, -14},
};

TEST_P(St1ShotUpdate, ShiftAgainstTheSteering) {
    for (const ShiftCase &t : kShift) {
        SCOPED_TRACE(t.input);
        world(t.input);
        shot(1, 15, 0, 0);  // x and y 0: the shift borrows into the high word
        shot(9, 7);         // neither kind: shifted all the same
        update();
        EXPECT_EQ(st1_rd32(st1_shot(1, ST1_SHOT_X)), t.dx);
        EXPECT_EQ(st1_rd32(st1_shot(1, ST1_SHOT_Y)), t.dy);
        EXPECT_EQ(st1_rd32(st1_shot(9, ST1_SHOT_X)), 1600 + t.dx);
        EXPECT_EQ(st1_rd32(st1_shot(9, ST1_SHOT_Y)), 1000 + t.dy);
        EXPECT_EQ(st1_rd32(st1_shot(9, ST1_SHOT_SCALE)), 500);  // other kinds keep their depth step (0)
    }
}

struct SteerCase {
    int16_t step;
    int32_t target_dx;  // target x minus shot x
    int16_t want;
};
const SteerCase kSteer[] = {{13, 5, 14}, {-13, -5, -14}, {4, 0, 4}, {20, 0, 14}, {-20, 0, -14}, {5, 1, 8}, {5, -1, 2}};

// Each axis steers by its own step and its own target coordinate: the
// vertical one takes the case three rows on, so that the two differ.
TEST_P(St1ShotUpdate, HomingSteeringAndItsLimits) {
    const size_t n = sizeof kSteer / sizeof kSteer[0];
    for (size_t i = 0; i < n; ++i) {
        const SteerCase &t = kSteer[i], &v = kSteer[(i + 3) % n];
        SCOPED_TRACE(testing::Message() << t.step << ", vertically " << v.step);
        world();
        shot(3, 24, 1000, 2000);
        mem_wr16(st1_fs(), st1_shot(3, ST1_SHOT_TARGET), 6);
        mem_wr16(st1_fs(), st1_shot(3, ST1_SHOT_STEP_X), (uint16_t)t.step);
        mem_wr16(st1_fs(), st1_shot(3, ST1_SHOT_STEP_Y), (uint16_t)v.step);
        st1_wr32(st1_enemy(6, ST1_ENEMY_X), 1000 + t.target_dx);
        st1_wr32(st1_enemy(6, ST1_ENEMY_Y), 2000 + v.target_dx);
        update();
        EXPECT_EQ(rd_i16(st1_shot(3, ST1_SHOT_STEP_X)), t.want);
        EXPECT_EQ(rd_i16(st1_shot(3, ST1_SHOT_STEP_Y)), v.want);
        EXPECT_EQ(st1_rd32(st1_shot(3, ST1_SHOT_X)), 1000 + t.want);
        EXPECT_EQ(st1_rd32(st1_shot(3, ST1_SHOT_Y)), 2000 + v.want);
    }
}

TEST_P(St1ShotUpdate, NoTargetKeepsTheSteps) {
    world();
    shot(0, 24);
    mem_wr16(st1_fs(), st1_shot(0, ST1_SHOT_TARGET), 0xFFFF);
    mem_wr16(st1_fs(), st1_shot(0, ST1_SHOT_STEP_X), (uint16_t)-20);
    mem_wr16(st1_fs(), st1_shot(0, ST1_SHOT_STEP_Y), 9);
    update();
    EXPECT_EQ(rd_i16(st1_shot(0, ST1_SHOT_STEP_X)), -20);
    EXPECT_EQ(rd_i16(st1_shot(0, ST1_SHOT_STEP_Y)), 9);
    EXPECT_EQ(st1_rd32(st1_shot(0, ST1_SHOT_X)), 1580);
    EXPECT_EQ(st1_rd32(st1_shot(0, ST1_SHOT_SCALE)), 551);
}

void trail_set(uint16_t s, int j, int32_t x, int32_t y, int32_t z) {
    st1_wr32(st1_shot(s, (uint16_t)(ST1_SHOT_TRAIL_X + 4 * j)), x);
    st1_wr32(st1_shot(s, (uint16_t)(ST1_SHOT_TRAIL_Y + 4 * j)), y);
    st1_wr32(st1_shot(s, (uint16_t)(ST1_SHOT_TRAIL_SCALE + 4 * j)), z);
}

void expect_trail(uint16_t s, int j, int32_t x, int32_t y, int32_t z) {
    SCOPED_TRACE(j);
    EXPECT_EQ(st1_rd32(st1_shot(s, (uint16_t)(ST1_SHOT_TRAIL_X + 4 * j))), x);
    EXPECT_EQ(st1_rd32(st1_shot(s, (uint16_t)(ST1_SHOT_TRAIL_Y + 4 * j))), y);
    EXPECT_EQ(st1_rd32(st1_shot(s, (uint16_t)(ST1_SHOT_TRAIL_SCALE + 4 * j))), z);
}

// A trail judged at an age below 7 extends from its first point: a shot of
// start age 4 or 5 is 5 or 6 when its trail is judged.
TEST_P(St1ShotUpdate, YoungTrailExtendsFromItsStaleFirstPoint) {
    for (const uint16_t age : {4, 5}) {
        SCOPED_TRACE(age);
        world();
        shot(2, 24, 1600, 1000, 735);  // age 5 or more after this update: step -74, a third -24
        mem_wr16(st1_fs(), st1_shot(2, ST1_SHOT_AGE), age);
        mem_wr16(st1_fs(), st1_shot(2, ST1_SHOT_STEP_X), 5);
        mem_wr16(st1_fs(), st1_shot(2, ST1_SHOT_STEP_Y), (uint16_t)-7);
        st1_wr32(st1_enemy(0, ST1_ENEMY_X), 1600);
        st1_wr32(st1_enemy(0, ST1_ENEMY_Y), 1000);
        trail_set(2, 0, 100, 200, 300);
        update();
        expect_trail(2, 0, 100, 200, 300);
        for (int j = 1; j < 5; ++j) expect_trail(2, j, 100 + 5 * j, 200 - 7 * j, 300 + 24 * j);
    }
}

TEST_P(St1ShotUpdate, OldTrailMovesOnePlaceAndTakesThePositionBeforeMotion) {
    world();
    shot(2, 24, 1500, 900, 400);
    mem_wr16(st1_fs(), st1_shot(2, ST1_SHOT_AGE), 6);
    mem_wr16(st1_fs(), st1_shot(2, ST1_SHOT_STEP_X), 4);
    mem_wr16(st1_fs(), st1_shot(2, ST1_SHOT_STEP_Y), (uint16_t)-6);
    st1_wr32(st1_enemy(0, ST1_ENEMY_X), 1500);
    st1_wr32(st1_enemy(0, ST1_ENEMY_Y), 900);
    for (int j = 0; j < 5; ++j) trail_set(2, j, 10 * j, 20 * j, 30 * j);
    update();
    expect_trail(2, 0, 1500, 900, 400);
    for (int j = 1; j < 5; ++j) expect_trail(2, j, 10 * (j - 1), 20 * (j - 1), 30 * (j - 1));
    EXPECT_EQ(st1_rd32(st1_shot(2, ST1_SHOT_X)), 1504);
    EXPECT_EQ(st1_rd32(st1_shot(2, ST1_SHOT_Y)), 894);
}

TEST_P(St1ShotUpdate, ImpactCountdownFreesAtTheThirdUpdate) {
    world();
    shot(5, 24);
    shot(6, 24);
    mem_wr8(st1_fs(), st1_shot(5, ST1_SHOT_COUNTDOWN), 2);
    const uint8_t counts[] = {1, 0, 255};
    for (int i = 0; i < 3; ++i) {
        update();
        EXPECT_EQ(st1_rd8(st1_shot(5, ST1_SHOT_COUNTDOWN)), counts[i]);
        EXPECT_EQ(st1_rd8(st1_shot(5, ST1_SHOT_STATE)), i == 2 ? 0 : 1);
        EXPECT_EQ(st1_rd8(st1_shot(6, ST1_SHOT_COUNTDOWN)), 3);
    }
}

TEST_P(St1ShotUpdate, NearerThan1000FreesAnyKind) {
    world();
    shot(7, 9, 1600, 1000, 1001);
    shot(8, 9, 1600, 1000, 1000);
    update();
    EXPECT_EQ(st1_rd8(st1_shot(7, ST1_SHOT_STATE)), 0);
    EXPECT_EQ(st1_rd8(st1_shot(8, ST1_SHOT_STATE)), 1);
}

TEST_P(St1ShotUpdate, StateThroughItsWordAndOnlyExactlyOne) {
    world();
    shot(0, 15);
    mem_wr8(st1_fs(), st1_shot(0, ST1_SHOT_STATE), 2);
    update();
    EXPECT_EQ(st1_rd32(st1_shot(0, ST1_SHOT_SCALE)), 500);
    EXPECT_EQ(st1_rd16(st1_shot(0, ST1_SHOT_AGE)), 0);
}

INSTANTIATE_TEST_SUITE_P(Words, St1ShotUpdate, ::testing::Bool(), words_name);

}  // namespace
