// The first stage's box test and its five contact tests: the strict box rule
// over a table of boxes, then each test's booking of hits (score with its rand
// values, countdowns, shield, the hit-sound request) on small pools.
#include <gtest/gtest.h>

#include <cctype>
#include <climits>
#include <ostream>
#include <string>

#include "tests/translated/stage1/st1_fixture.h"
#include "tests/translated/stage1/st1_world.h"

namespace {

enum : uint16_t { SEG = 0x0675 };
enum : uint16_t { BOX = 0x000E, SHOTS_ENEMIES = 0x03AA, ENEMIES_CRAFT = 0x0818, EFFECTS_CRAFT = 0x0B67,
                  SHOTS_BODY = 0x0E94, CHAIN_CRAFT = 0x11BC };

// ---- box test ----------------------------------------------------------------------------------

struct BoxCase {
    const char *what;
    int32_t a[6], b[6];
    uint8_t al;
};

// The case by its name in test listings.
void PrintTo(const BoxCase &k, std::ostream *os) {
    *os << k.what;
}

const BoxCase kBoxes[] = {
    {"B inside A", {0, 100, 0, 100, 0, 100}, {10, 20, 10, 20, 10, 20}, 1},
    {"A inside B", {10, 20, 10, 20, 10, 20}, {0, 100, 0, 100, 0, 100}, 1},
    {"touching in X", {0, 10, 0, 10, 0, 10}, {10, 20, 2, 8, 2, 8}, 0},
    {"touching in depth", {0, 10, 0, 10, 0, 10}, {2, 8, 2, 8, 10, 20}, 0},
    {"identical depths", {0, 10, 0, 10, 0, 10}, {2, 8, 2, 8, 0, 10}, 0},
    {"depth nested", {0, 10, 0, 10, 0, 10}, {2, 8, 2, 8, 3, 7}, 1},
    {"plus sign", {0, 30, 10, 20, 0, 10}, {10, 20, 0, 30, 2, 8}, 0},
    {"same X interval", {0, 10, 0, 10, 0, 10}, {0, 10, 2, 8, 2, 8}, 0},
    {"corner overlap", {0, 10, 0, 10, 0, 10}, {5, 15, 5, 15, 5, 15}, 1},
    {"reversed B depth, an end inside", {0, 10, 0, 10, 100, 110}, {2, 8, 2, 8, 120, 105}, 1},
    {"reversed B depth, both ends outside", {0, 10, 0, 10, 100, 110}, {2, 8, 2, 8, 130, 90}, 0},
    {"reversed A depth", {0, 10, 0, 10, 110, 100}, {2, 8, 2, 8, 102, 108}, 0},
    {"extreme bounds", {INT_MIN, INT_MAX, INT_MIN, INT_MAX, INT_MIN, INT_MAX},
     {INT_MIN + 1, -1, 0, INT_MAX - 1, -1, 0}, 1},
    {"extreme bounds, ends on the edge", {INT_MIN, INT_MAX, INT_MIN, INT_MAX, INT_MIN, INT_MAX},
     {INT_MIN, INT_MAX, INT_MIN, INT_MAX, INT_MIN, INT_MAX}, 0},
    {"negative against positive", {1, 10, 1, 10, 1, 10}, {-1, 5, -1, 5, 2, 3}, 1},
    {"low words unsigned", {0x0000FFFF, 0x00020000, 0, 10, 0, 10}, {0x00010000, 0x00010001, 2, 8, 2, 8}, 1},
    {"low word above, high word below", {0x00010000, 0x00020000, 0, 10, 0, 10}, {0x0000FFFF, 0x0000FFFF, 2, 8, 2, 8}, 0},
};

class BoxTest : public ::testing::TestWithParam<BoxCase> {};

TEST_P(BoxTest, StrictSignedOverlap) {
    const BoxCase &t = GetParam();
    st1_world();
    CpuContext &c = g_st1.c;
    std::vector<uint16_t> words;
    for (int k = 0; k < 12; ++k) {
        const uint32_t v = (uint32_t)(k < 6 ? t.a[k] : t.b[k - 6]);
        words.push_back((uint16_t)v);
        words.push_back((uint16_t)(v >> 16));
    }
    c.SI = 0x5151;
    c.DI = 0xD1D1;
    c.BP = 0xB0B0;
    c.BX = 0x1234;
    c.CX = 0x5678;
    c.ES = 0x4321;
    c.AX = 0xAAAA;
    for (int i = (int)words.size() - 1; i >= 0; --i) gh_push(&c, words[i]);
    const uint16_t sp = c.SP;
    gh_far_call(&c, SEG, BOX);
    EXPECT_EQ(lo8(c.AX), t.al) << t.what;
    EXPECT_EQ(c.SP, sp);
    EXPECT_EQ(c.SI, 0x5151);
    EXPECT_EQ(c.DI, 0xD1D1);
    EXPECT_EQ(c.BP, 0xB0B0);
    EXPECT_EQ(c.BX, 0x1234);
    EXPECT_EQ(c.CX, 0x5678);
    EXPECT_EQ(c.ES, 0x4321);
    EXPECT_EQ(c.DS, g_st1.ds);
}

// A case by its words, each begun with a capital: "B inside A" is BInsideA.
std::string case_name(const char *what) {
    std::string name;
    bool word_start = true;
    for (const char *p = what; *p; ++p) {
        if (!std::isalnum((unsigned char)*p)) {
            word_start = true;
            continue;
        }
        name += word_start ? (char)std::toupper((unsigned char)*p) : *p;
        word_start = false;
    }
    return name;
}
std::string box_name(const ::testing::TestParamInfo<BoxCase> &i) { return case_name(i.param.what); }
INSTANTIATE_TEST_SUITE_P(Table, BoxTest, ::testing::ValuesIn(kBoxes), box_name);

// ---- pools -------------------------------------------------------------------------------------

// An enemy at (x, y, z) with sprite 52 (20 x 16), depth step 5, intact;
// its angle and age, next to the state and countdown bytes the tests read,
// are not 0, as in a live enemy.
void enemy(int i, int32_t x, int32_t y, int32_t z, uint8_t countdown = 6) {
    put8(st1_enemy_field(i, EN_STATE), 1);
    put16(st1_enemy_field(i, EN_ANGLE), 90);
    put8(st1_enemy_field(i, EN_AGE), 9);
    put32(st1_enemy_field(i, EN_X), x);
    put32(st1_enemy_field(i, EN_Y), y);
    put32(st1_enemy_field(i, EN_Z), z);
    put16(st1_enemy_field(i, EN_VZ), 5);
    put16(st1_enemy_field(i, EN_SPRITE), 52);
    put8(st1_enemy_field(i, EN_COUNTDOWN), countdown);
}

// A flying shot at (x, y, z) with sprite 15 (4 x 6) and depth step 14; the
// bytes after its frame and its countdown (the shot's kind) are not 0.
constexpr uint16_t SH_AFTER_FRAME = 0x14, SH_KIND = 0x19;
void shot(int j, int32_t x, int32_t y, int32_t z, uint8_t state = 1, uint8_t countdown = 3) {
    put16(st1_shot_field(j, SH_AFTER_FRAME), 0xA5A5);
    put8(st1_shot_field(j, SH_KIND), 1);
    put8(st1_shot_field(j, SH_STATE), state);
    put32(st1_shot_field(j, SH_X), x);
    put32(st1_shot_field(j, SH_Y), y);
    put32(st1_shot_field(j, SH_Z), z);
    put16(st1_shot_field(j, SH_STEP), 14);
    put8(st1_shot_field(j, SH_SPRITE), 15);
    put8(st1_shot_field(j, SH_COUNTDOWN), countdown);
}

// The craft at (x, y, z) with sprite 0 (12 x 10), in play, shield `shield`.
void craft(int32_t x, int32_t y, int32_t z, uint8_t shield = 6, uint8_t state = 1) {
    put32(ST1_CRAFT_X, x);
    put32(ST1_CRAFT_Y, y);
    put32(ST1_CRAFT_Z, z);
    put8(ST1_CRAFT_STATE, state);
    put16(ST1_CRAFT_BOX_SPRITE, 0);
    put8(ST1_CRAFT_SHIELD, shield);
}

// Every sprite wider than high or higher than wide, so that a half size
// taken from the other field is another box; at one centre each pair the
// tests make lies one inside the other.
void sprites() {
    put_sprite(52, 20, 16);
    put_sprite(15, 4, 6);
    put_sprite(0, 12, 10);
    put_sprite(23, 8, 6);
}

uint16_t hit_sound() { return mem_rd16(g_st1.ds, ST1_HIT_SOUND); }

// ---- shots against enemies ---------------------------------------------------------------------

// The hit sound requested at each shot of the loop, taken and cleared at the
// loop's back edges.
std::vector<uint16_t> g_sounds;
void take_sound(CpuContext *c) {
    g_sounds.push_back(mem_rd16(c->DS, ST1_HIT_SOUND));
    mem_wr16(c->DS, ST1_HIT_SOUND, 0);
}

// Enemy at depth 500 (pair 496..500), shots at 497 and 498: their pairs
// (512, 497) and (513, 498) have their second ends inside.
TEST(ShotsVsEnemies, TwoShotsOnOneEnemyBookTwoHits) {
    st1_world();
    sprites();
    enemy(2, 1600, 1000, 500);
    shot(4, 1602, 1001, 497);
    shot(9, 1598, 999, 498);
    put32(ST1_SCORE, 1000);
    st1_guest_call(SEG, SHOTS_ENEMIES);
    St1Rand r{12345};
    const int a = r.next() % 41 + 10, b = r.next() % 41 + 10;
    EXPECT_EQ(far32(ST1_SCORE), 1000 + a + b);
    EXPECT_EQ(far8(st1_enemy_field(2, EN_COUNTDOWN)), 4);
    EXPECT_EQ(far8(st1_shot_field(4, SH_COUNTDOWN)), 2);
    EXPECT_EQ(far8(st1_shot_field(9, SH_COUNTDOWN)), 2);
    EXPECT_EQ(hit_sound(), 1);
    EXPECT_EQ(st1_fake_count(g_st1.rand_fake), 2);
}

TEST(ShotsVsEnemies, SixHitsReachZeroWithoutSoundThenWrap) {
    st1_world();
    sprites();
    enemy(0, 1600, 1000, 500);
    for (int j = 0; j < 8; ++j) shot(j, 1600, 1000, 497);
    put32(ST1_SCORE, 0);
    g_sounds.clear();
    gh_poll_every_point();
    g_gh_poll_action = take_sound;
    st1_guest_call(SEG, SHOTS_ENEMIES);
    g_gh_poll_action = nullptr;
    ASSERT_GE(g_sounds.size(), 8u);
    const std::vector<uint16_t> first8(g_sounds.begin(), g_sounds.begin() + 8);
    EXPECT_EQ(first8, (std::vector<uint16_t>{1, 1, 1, 1, 1, 0, 1, 1}));
    EXPECT_EQ(far8(st1_enemy_field(0, EN_COUNTDOWN)), 254);
    St1Rand r{12345};
    int32_t want = 0;
    for (int i = 0; i < 8; ++i) want += r.next() % 41 + 10;
    EXPECT_EQ(far32(ST1_SCORE), want);
}

TEST(ShotsVsEnemies, OneShotHitsOnlyTheLowerEnemy) {
    st1_world();
    sprites();
    enemy(1, 1600, 1000, 500);
    enemy(5, 1601, 1000, 500);
    shot(0, 1600, 1000, 497);
    st1_guest_call(SEG, SHOTS_ENEMIES);
    EXPECT_EQ(far8(st1_enemy_field(1, EN_COUNTDOWN)), 5);
    EXPECT_EQ(far8(st1_enemy_field(5, EN_COUNTDOWN)), 6);
    EXPECT_EQ(st1_fake_count(g_st1.rand_fake), 1);
}

TEST(ShotsVsEnemies, ScoreCarriesIntoTheHighWord) {
    st1_world();
    sprites();
    enemy(0, 1600, 1000, 500);
    shot(0, 1600, 1000, 497);
    put32(ST1_SCORE, 0x0000FFFF);
    st1_guest_call(SEG, SHOTS_ENEMIES);
    St1Rand r{12345};
    EXPECT_EQ(far32(ST1_SCORE), 0xFFFF + r.next() % 41 + 10);
}

// A hit scores rand() % 41 + 10: drawn at and around the divisor and at the
// top of rand, for a shot on an enemy and on the body.
const uint16_t kNearScore[] = {0, 40, 41, 42, 32767};

// Enemies hit already, shots not flying or spent, shots out of depth:
// nothing changes and rand is not called.
TEST(ShotsVsEnemies, UntestedPairsChangeNothing) {
    st1_world();
    sprites();
    enemy(0, 1600, 1000, 500, 5);
    enemy(1, 1600, 1000, 500);
    shot(0, 1600, 1000, 497, 2);
    shot(1, 1600, 1000, 497, 1, 2);
    shot(2, 1600, 1000, 470);  // pair (485, 470): neither end inside (496, 500)
    put32(ST1_SCORE, 77);
    mem_wr16(g_st1.ds, ST1_HIT_SOUND, 0);
    st1_guest_call(SEG, SHOTS_ENEMIES);
    EXPECT_EQ(far8(st1_enemy_field(0, EN_COUNTDOWN)), 5);
    EXPECT_EQ(far8(st1_enemy_field(1, EN_COUNTDOWN)), 6);
    EXPECT_EQ(far8(st1_shot_field(0, SH_COUNTDOWN)), 3);
    EXPECT_EQ(far8(st1_shot_field(1, SH_COUNTDOWN)), 2);
    EXPECT_EQ(far8(st1_shot_field(2, SH_COUNTDOWN)), 3);
    EXPECT_EQ(far32(ST1_SCORE), 77);
    EXPECT_EQ(st1_fake_count(g_st1.rand_fake), 0);
    EXPECT_EQ(hit_sound(), 0);
}

// The twelve bounds a box test call receives, the first argument first.
std::vector<int32_t> g_bounds;
void take_bounds(CpuContext *c) {
    for (int k = 0; k < 12; ++k) g_bounds.push_back((int32_t)mem_rd32(c->SS, (uint16_t)(c->SP + 4 + 4 * k)));
}

// The box test receives the enemy as box A and the shot as box B.
TEST(ShotsVsEnemies, PassesTheEnemyAndShotBoxes) {
    g_bounds.clear();
    st1_world({{SEG, BOX, "box", take_bounds}});
    sprites();
    enemy(3, 1600, 1000, 500);
    shot(7, 1700, 900, 300);
    st1_guest_call(SEG, SHOTS_ENEMIES);
    EXPECT_EQ(g_bounds, (std::vector<int32_t>{1590, 1610, 992, 1008, 496, 500, 1698, 1702, 897, 903, 315, 300}));
}

// ---- enemies against the craft -----------------------------------------------------------------

TEST(EnemiesVsCraft, ContactsDrainTheShieldToOne) {
    st1_world();
    sprites();
    craft(1600, 1000, 498, 6);
    // The craft's box from sprite 5 (as large as sprite 0): the byte after
    // its state byte is not 0.
    put_sprite(5, 12, 10);
    put16(ST1_CRAFT_BOX_SPRITE, 5);
    enemy(0, 1600, 1000, 500);
    enemy(4, 1605, 1003, 500);
    enemy(6, 1600, 1000, 500, 5);  // hit already: never tested
    enemy(2, 1600, 1000, 500);     // gone (state 0, the rest left): never tested
    put8(st1_enemy_field(2, EN_STATE), 0);
    st1_guest_call(SEG, ENEMIES_CRAFT);
    EXPECT_EQ(far8(ST1_CRAFT_SHIELD), 1);
    EXPECT_EQ(far8(st1_enemy_field(2, EN_COUNTDOWN)), 6);
    EXPECT_EQ(far8(st1_enemy_field(0, EN_COUNTDOWN)), 5);
    EXPECT_EQ(far8(st1_enemy_field(4, EN_COUNTDOWN)), 5);
    EXPECT_EQ(far8(st1_enemy_field(6, EN_COUNTDOWN)), 5);
    EXPECT_EQ(st1_fake_count(g_st1.rand_fake), 0);
}

TEST(EnemiesVsCraft, CraftOutOfPlayOrShieldlessIsNotTested) {
    const struct {
        uint8_t state, shield;
    } kCases[] = {{0, 6}, {2, 6}, {1, 0}};
    for (const auto &[state, shield] : kCases) {
        st1_world();
        sprites();
        craft(1600, 1000, 498, shield, state);
        enemy(0, 1600, 1000, 500);
        st1_guest_call(SEG, ENEMIES_CRAFT);
        EXPECT_EQ(far8(ST1_CRAFT_SHIELD), shield);
        EXPECT_EQ(far8(st1_enemy_field(0, EN_COUNTDOWN)), 6);
    }
}

// ---- effects against the craft -----------------------------------------------------------------

// A live effect: its kind and its countdown, the bytes after the state and
// the sprite index the tests read, are not 0.
void effect(int n, int32_t x, int32_t y, int32_t z) {
    put8(st1_effect(n, EF_STATE), 1);
    put8(st1_effect(n, EF_KIND), 2);
    put8(st1_effect(n, EF_COUNTDOWN), 4);
    put32(st1_effect(n, EF_X), x);
    put32(st1_effect(n, EF_Y), y);
    put32(st1_effect(n, EF_Z), z);
    put16(st1_effect(n, EF_VZ), 0);
    put8(st1_effect(n, EF_SPRITE), 23);
}

TEST(EffectsVsCraft, OnlySlotsZeroToSixCount) {
    st1_world();
    sprites();
    craft(1600, 1000, 500, 6);
    effect(3, 1601, 1001, 500);  // depth pair (501, 500): 500 inside (475, 525)
    effect(6, 1599, 999, 510);
    effect(0, 1600, 1000, 500);  // ended (state 0, the rest left): not counted
    put8(st1_effect(0, EF_STATE), 0);
    for (int n = 7; n < 30; ++n) effect(n, 1600, 1000, 500);
    st1_guest_call(SEG, EFFECTS_CRAFT);
    EXPECT_EQ(far8(ST1_CRAFT_SHIELD), 4);
    EXPECT_EQ(far8(st1_effect(3, EF_STATE)), 1);
    EXPECT_EQ(far8(st1_effect(3, EF_COUNTDOWN)), 4);
}

TEST(EffectsVsCraft, ShieldStopsAtZero) {
    st1_world();
    sprites();
    craft(1600, 1000, 500, 1);
    effect(0, 1600, 1000, 500);
    effect(1, 1600, 1000, 500);
    st1_guest_call(SEG, EFFECTS_CRAFT);
    EXPECT_EQ(far8(ST1_CRAFT_SHIELD), 0);
}

// The craft's depth reaches 25 each way, both ends outside: an enemy or
// effect whose depth pair is one point (depth step 1) meets it only strictly
// inside (depth - 25, depth + 25).
TEST(EnemiesAndEffectsVsCraft, CraftDepthReachesTwentyFiveEachWay) {
    const struct {
        int32_t dz;
        bool contact;
    } kCases[] = {{25, false}, {24, true}, {-25, false}, {-24, true}};
    // The enemy test sets the shield to 1, the effect test lowers it by one.
    const struct {
        const char *what;
        uint16_t routine;
        uint8_t shield_after;
    } kTests[] = {{"enemy", ENEMIES_CRAFT, 1}, {"effect", EFFECTS_CRAFT, 5}};
    for (const auto &r : kTests) {
        for (const auto &t : kCases) {
            SCOPED_TRACE(testing::Message() << r.what << ", depth offset " << t.dz);
            st1_world();
            sprites();
            craft(1600, 1000, 500, 6);
            if (r.routine == ENEMIES_CRAFT) {
                enemy(0, 1600, 1000, 500 + t.dz);
                put16(st1_enemy_field(0, EN_VZ), 1);
            } else {
                effect(0, 1600, 1000, 500 + t.dz);
                put16(st1_effect(0, EF_VZ), 1);
            }
            st1_guest_call(SEG, r.routine);
            EXPECT_EQ(far8(ST1_CRAFT_SHIELD), t.contact ? r.shield_after : 6);
        }
    }
}

// ---- shots against the body --------------------------------------------------------------------

void body(int32_t x, int32_t y, int32_t z, uint16_t depth_step) {
    put32(0x5052, x);
    put32(0x5056, y);
    put32(0x505A, z);
    put16(0x5064, depth_step);
    put_sprite(3, 40, 30);
}

TEST(ShotsVsBody, EachFlyingShotInsideScores) {
    st1_world();
    sprites();
    body(1600, 1000, 500, 8);  // depth pair (472, 500)
    shot(2, 1610, 1005, 490);  // (505, 490): 490 inside
    shot(5, 1590, 995, 480);
    shot(6, 1590, 995, 480, 1, 2);  // spent: not tested
    shot(8, 1700, 995, 480);        // beside the body
    put32(ST1_SCORE, 5);
    st1_guest_call(SEG, SHOTS_BODY);
    St1Rand r{12345};
    const int a = r.next() % 41 + 10, b = r.next() % 41 + 10;
    EXPECT_EQ(far32(ST1_SCORE), 5 + a + b);
    EXPECT_EQ(far8(st1_shot_field(2, SH_COUNTDOWN)), 2);
    EXPECT_EQ(far8(st1_shot_field(5, SH_COUNTDOWN)), 2);
    EXPECT_EQ(far8(st1_shot_field(6, SH_COUNTDOWN)), 2);
    EXPECT_EQ(far8(st1_shot_field(8, SH_COUNTDOWN)), 3);
    EXPECT_EQ(st1_fake_count(g_st1.rand_fake), 2);
}

TEST(ShotsVsEnemiesAndBody, ScoreDrawsAtTheDivisor) {
    const struct {
        const char *what;
        uint16_t routine;
        void (*target)();
    } kTests[] = {{"enemy", SHOTS_ENEMIES, [] { enemy(0, 1600, 1000, 500); }},
                  {"body", SHOTS_BODY, [] { body(1600, 1000, 500, 8); }}};
    for (const auto &r : kTests)
        for (uint16_t v : kNearScore) {
            st1_world({}, 12345, {v});
            sprites();
            r.target();
            shot(2, 1600, 1000, 497);
            put32(ST1_SCORE, 1000);
            st1_guest_call(SEG, r.routine);
            EXPECT_EQ(far32(ST1_SCORE), 1000 + v % 41 + 10) << r.what << " " << v;
        }
}

TEST(ShotsVsBody, TheBodyDepthStepLengthensItsBox) {
    const struct {
        uint16_t step;
        int hits;
    } kCases[] = {{8, 1}, {0, 0}};
    for (const auto &[step, hits] : kCases) {
        st1_world();
        sprites();
        body(1600, 1000, 500, step);  // (472, 500) or (480, 500)
        shot(0, 1600, 1000, 462);     // (477, 462)
        st1_guest_call(SEG, SHOTS_BODY);
        EXPECT_EQ(st1_fake_count(g_st1.rand_fake), hits) << step;
    }
}

// ---- chain ends against the craft --------------------------------------------------------------

// Chain 0's half height is record 3's height shifted by (body Y + 1) mod 32:
// at Y 1000 by 9 (1024 gives 2, a hit), at Y 1015 and 1021 by 24 and 30
// (0, no hit), at 1023 and 1024 by 0 and 1. Chain
// 1's nodes lie far away.
TEST(ChainEndsVsCraft, HalfSizesShiftByTheBodyCoordinatePlusOne) {
    const struct {
        int32_t body_y;
        int hits;
    } kCases[] = {{1000, 2}, {1015, 0}, {1021, 0}, {1023, 2}, {1024, 2}};
    for (const auto &[body_y, hits] : kCases) {
        st1_world();
        put_sprite(3, 64, 1024);
        put_sprite(0, 2, 4);
        put32(0x5052, 1600);
        put32(0x5056, body_y);
        put16(0x50F9, 10);
        for (int n = 4; n < 6; ++n) {
            put32((uint16_t)(0x5069 + 4 * n), 1600);
            put32((uint16_t)(0x5099 + 4 * n), 2000);
            put32((uint16_t)(0x50C9 + 4 * n), 500);
            put32((uint16_t)(0x5069 + 24 + 4 * n), -50000);
            put32((uint16_t)(0x5099 + 24 + 4 * n), -50000);
            put32((uint16_t)(0x50C9 + 24 + 4 * n), -50000);
        }
        craft(1600, 2001, 500, 0);
        put32(ST1_SCORE, 0x0000FFB0);
        st1_guest_call(SEG, CHAIN_CRAFT);
        EXPECT_EQ(far8(ST1_CRAFT_SHIELD), (uint8_t)(0 - hits)) << body_y;
        EXPECT_EQ(far32(ST1_SCORE), 0xFFB0 + 100 * hits) << body_y;
    }
}

// Chain 1's half width is record 3's width shifted by (body X + 1) mod 32
// and its half height the body's Y.
TEST(ChainEndsVsCraft, ChainOneUsesTheBodyY) {
    st1_world();
    put_sprite(3, 64, 1024);
    put_sprite(0, 2, 4);
    put32(0x5052, 1600);  // (1601 & 31) = 1: half width 32
    put32(0x5056, 40);    // half height 40
    put16(0x50F9, 10);
    for (int n = 0; n < 6; ++n) {
        put32((uint16_t)(0x5069 + 4 * n), -50000);
        put32((uint16_t)(0x5099 + 4 * n), -50000);
        put32((uint16_t)(0x5069 + 24 + 4 * n), 300);
        put32((uint16_t)(0x5099 + 24 + 4 * n), 500);
        put32((uint16_t)(0x50C9 + 24 + 4 * n), 500);
    }
    craft(330, 539, 500, 6);  // corner (329, 537) inside (268..332, 460..540)
    st1_guest_call(SEG, CHAIN_CRAFT);
    EXPECT_EQ(far8(ST1_CRAFT_SHIELD), 4);
    craft(334, 539, 500, 6);  // corner x 333: outside
    st1_guest_call(SEG, CHAIN_CRAFT);
    EXPECT_EQ(far8(ST1_CRAFT_SHIELD), 6);
}


// ---- each DGROUP word on a paragraph of its own ------------------------------------------------

namespace words {

// The words the tests load: the sprite widths, the enemy test's shot state,
// score and hit sound (DGROUP's own word), the craft of the enemy and effect
// tests, the effect state, the body, the body test's shot state and score,
// the chain test's craft and score.
enum : uint16_t {
    W_WIDTHS = 0x0DE8, W_SHOT_STATE = 0x0DEA, W_SCORE = 0x0DEC, W_SOUND = 0x0DEE, W_CRAFT = 0x0DF0,
    W_EFFECT_STATE = 0x0DF2, W_BODY = 0x0DF4, W_BODY_SHOT = 0x0DF6, W_BODY_SCORE = 0x0DF8, W_CHAIN_CRAFT = 0x0DFA,
    W_CHAIN_SCORE = 0x0DFC,
};
const uint16_t kWords[] = {W_WIDTHS,  W_SHOT_STATE, W_SCORE,      W_SOUND,       W_CRAFT,      W_EFFECT_STATE,
                           W_BODY,    W_BODY_SHOT,  W_BODY_SCORE, W_CHAIN_CRAFT, W_CHAIN_SCORE};

struct FarRange {
    uint16_t off, len;
};
// What the tests read through the far data's own paragraph: the pools, the
// sprite records and the sequence's nodes.
const FarRange kFar[] = {
    {ST1_ENEMY_POOL, ST1_ENEMY_SLOTS * ST1_ENEMY_SIZE}, {ST1_EFFECT_POOL, ST1_EFFECT_SLOTS * ST1_EFFECT_SIZE},
    {ST1_SHOT_POOL, ST1_SHOT_SLOTS * ST1_SHOT_SIZE},    {ST1_SPRITES, 200 * ST1_SPRITE_SIZE},
    {0x5069, 0x50FB - 0x5069},
};

// Every word on a paragraph of its own (each of the eleven, whether the
// routine names it or not), `vars` moved onto their words' paragraphs with
// decoys behind the others, and behind every word a decoy of what the
// routine reads through the far data's own paragraph (each byte's opposite
// truth: 0 for a set byte, FFh for a clear one, so a state flag reads the
// other way).
void spread(std::vector<St1Var> vars) {
    for (uint16_t w : kWords) vars.push_back({w, 0x5200, 1});  // a byte no test reads: gives the word its paragraph
    st1_spread_vars(&g_st1.c, vars);
    auto is_var = [&](uint16_t off) {
        for (const St1Var &v : vars)
            if (!v.in_dgroup && off >= v.off && off < v.off + v.len) return true;
        return false;
    };
    for (const FarRange &r : kFar)
        for (uint16_t i = 0; i < r.len; ++i) {
            const uint16_t off = (uint16_t)(r.off + i);
            if (is_var(off)) continue;
            for (uint16_t w : kWords) mem_wr8(st1_para(w), off, far8(off) ? 0 : 0xFF);
        }
}

uint16_t nx_of(int c, int n) { return (uint16_t)(0x5069 + 24 * c + 4 * n); }

St1Var width(uint16_t s) { return {W_WIDTHS, st1_sprite(s), 2}; }
St1Var record(uint16_t word, uint16_t s) { return {word, st1_sprite(s), 4}; }
std::vector<St1Var> states(uint16_t word, uint16_t first, uint16_t size, int n) {
    std::vector<St1Var> v;
    for (int i = 0; i < n; ++i) v.push_back({word, (uint16_t)(first + size * i), 1});
    return v;
}
std::vector<St1Var> operator+(std::vector<St1Var> a, const std::vector<St1Var> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
std::vector<St1Var> craft_vars(uint16_t word) {
    return {{word, ST1_CRAFT_X, 12}, {word, ST1_CRAFT_STATE, 1}, {word, ST1_CRAFT_BOX_SPRITE, 2},
            {word, ST1_CRAFT_SHIELD, 1}};
}

// The box test as a fake that says "overlap" and records the bounds it gets.
void world() {
    g_bounds.clear();
    st1_world({{SEG, BOX, "box", take_bounds}}, 12345, {7, 30});
    g_gh_fakes[4].ax = 1;
    sprites();
}

void run(uint16_t routine, const std::vector<St1Var> &vars) {
    spread(vars);
    st1_guest_call(SEG, routine);
    st1_gather_vars(&g_st1.c, vars);
}

TEST(ContactWords, ShotsVsEnemiesReachEachVariableThroughItsWord) {
    world();
    enemy(3, 1600, 1000, 500);
    shot(7, 1700, 900, 300);
    put32(ST1_SCORE, 1000);
    mem_wr16(g_st1.ds, ST1_HIT_SOUND, 0);
    run(SHOTS_ENEMIES, std::vector<St1Var>{width(52), width(15), {W_SCORE, ST1_SCORE, 4},
                                           {W_SOUND, ST1_HIT_SOUND, 2, true}} +
                           states(W_SHOT_STATE, st1_shot_field(0, SH_STATE), ST1_SHOT_SIZE, ST1_SHOT_SLOTS));
    EXPECT_EQ(g_bounds, (std::vector<int32_t>{1590, 1610, 992, 1008, 496, 500, 1698, 1702, 897, 903, 315, 300}));
    EXPECT_EQ(far32(ST1_SCORE), 1000 + 7 + 10);
    EXPECT_EQ(far8(st1_shot_field(7, SH_COUNTDOWN)), 2);
    EXPECT_EQ(far8(st1_enemy_field(3, EN_COUNTDOWN)), 5);
    EXPECT_EQ(hit_sound(), 1);
}

TEST(ContactWords, EnemiesAndEffectsVsCraftReachTheCraftThroughItsWord) {
    // The craft (sprite 0, 12 x 10) at (1600, 1000, 500); the enemy's box
    // from sprite 52, the effect's from sprite 23 (8 x 6).
    const std::vector<int32_t> craft_box = {1594, 1606, 995, 1005, 475, 525};
    world();
    craft(1600, 1000, 500, 6);
    enemy(2, 1610, 1020, 300);
    run(ENEMIES_CRAFT, std::vector<St1Var>{width(52), width(0)} + craft_vars(W_CRAFT));
    std::vector<int32_t> want = {1600, 1620, 1012, 1028, 296, 300};
    want.insert(want.end(), craft_box.begin(), craft_box.end());
    EXPECT_EQ(g_bounds, want);
    EXPECT_EQ(far8(ST1_CRAFT_SHIELD), 1);
    EXPECT_EQ(far8(st1_enemy_field(2, EN_COUNTDOWN)), 5);

    world();
    craft(1600, 1000, 500, 6);
    effect(4, 1610, 1020, 300);
    put16(st1_effect(4, EF_VZ), 3);
    run(EFFECTS_CRAFT, std::vector<St1Var>{width(23), width(0)} + craft_vars(W_CRAFT) +
                           states(W_EFFECT_STATE, st1_effect(0, EF_STATE), ST1_EFFECT_SIZE, ST1_EFFECT_SLOTS));
    want = {1606, 1614, 1017, 1023, 298, 300};
    want.insert(want.end(), craft_box.begin(), craft_box.end());
    EXPECT_EQ(g_bounds, want);
    EXPECT_EQ(far8(ST1_CRAFT_SHIELD), 5);
}

TEST(ContactWords, ShotsVsBodyReachEachVariableThroughItsWord) {
    world();
    body(1600, 1000, 500, 8);  // record 3: 40 x 30
    shot(5, 1700, 900, 300);
    put32(ST1_SCORE, 5);
    run(SHOTS_BODY, std::vector<St1Var>{record(W_WIDTHS, 3), width(15), {W_BODY, 0x5052, 12}, {W_BODY, 0x5064, 2},
                                        {W_BODY_SCORE, ST1_SCORE, 4}} +
                        states(W_BODY_SHOT, st1_shot_field(0, SH_STATE), ST1_SHOT_SIZE, ST1_SHOT_SLOTS));
    EXPECT_EQ(g_bounds, (std::vector<int32_t>{1580, 1620, 985, 1015, 472, 500, 1698, 1702, 897, 903, 315, 300}));
    EXPECT_EQ(far32(ST1_SCORE), 5 + 7 + 10);
    EXPECT_EQ(far8(st1_shot_field(5, SH_COUNTDOWN)), 2);
}

// Body X 1000 and Y 1023: chain 0's half width 1000 and half height 30 >> 0,
// chain 1's half width 40 >> 9 = 0 and half height 1023; the node depth step
// 5 reaches 25 back.
TEST(ContactWords, ChainEndsVsCraftReachEachVariableThroughItsWord) {
    world();
    body(1000, 1023, 500, 8);
    put16(0x50F9, 5);
    craft(1600, 1000, 500, 6);
    put32(ST1_SCORE, 50);
    for (int c = 0; c < 2; ++c)
        for (int n = 4; n < 6; ++n) {
            put32(nx_of(c, n), 1600 + 10 * c + n);
            put32((uint16_t)(nx_of(c, n) + 0x30), 900 + 10 * c + n);
            put32((uint16_t)(nx_of(c, n) + 0x60), 400 + 10 * c + n);
        }
    run(CHAIN_CRAFT, std::vector<St1Var>{record(W_WIDTHS, 3), width(0), {W_BODY, 0x5052, 8}, {W_BODY, 0x50F9, 2},
                                         {W_CHAIN_SCORE, ST1_SCORE, 4}} +
                         craft_vars(W_CHAIN_CRAFT));
    std::vector<int32_t> want;
    for (int c = 0; c < 2; ++c)
        for (int n = 4; n < 6; ++n) {
            const int32_t x = 1600 + 10 * c + n, y = 900 + 10 * c + n, z = 400 + 10 * c + n;
            const int32_t hw = c == 0 ? 1000 : 0, hh = c == 0 ? 30 : 1023;
            for (int32_t v : {x - hw, x + hw, y - hh, y + hh, z - 25, z, 1594, 1606, 995, 1005, 475, 525}) want.push_back(v);
        }
    EXPECT_EQ(g_bounds, want);
    EXPECT_EQ(far8(ST1_CRAFT_SHIELD), 2);
    EXPECT_EQ(far32(ST1_SCORE), 450);
}

}  // namespace words

// ---- where each test's calls return and its loops poll -----------------------------------------

// The box test as a fake that says "overlap", so that every tested pair is
// a hit and calls rand where the test books a score.
int overlapping_box() {
    st1_world({{SEG, BOX, "box"}});
    sprites();
    for (int i = 0; i < GH_FAKES; ++i)
        if (g_gh_fakes[i].name && g_gh_fakes[i].seg == SEG && g_gh_fakes[i].off == BOX) {
            g_gh_fakes[i].ax = 1;
            return i;
        }
    ADD_FAILURE() << "no box fake";
    return -1;
}

// A run of polls: `n` at the inner loop's back edge ('i') or the outer's ('o').
struct PollRun {
    char loop;
    int n;
};

// Each test with the objects of its scene: the return offsets of its box
// test and rand calls (0: it calls no rand), how many of each the scene
// makes, and the image addresses of its loops' back edges in the order the
// scene passes them.
struct ContactSites {
    const char *what;
    uint16_t entry;
    void (*scene)();
    uint16_t box_ret, rand_ret;
    int boxes, rands;
    uint32_t inner_poll, outer_poll;
    std::vector<PollRun> polls;
};

void PrintTo(const ContactSites &k, std::ostream *os) { *os << k.what; }

const ContactSites kSites[] = {
    {"shots vs enemies", SHOTS_ENEMIES,
     [] {
         enemy(2, 1600, 1000, 500);
         shot(4, 1600, 1000, 497);
         shot(9, 1600, 1000, 497);
     },
     0x0584, 0x059D, 2, 2, 0x6F33, 0x6F5F, {{'o', 2}, {'i', 30}, {'o', 5}}},
    {"enemies vs craft", ENEMIES_CRAFT,
     [] {
         craft(1600, 1000, 498);
         enemy(3, 1600, 1000, 500);
     },
     0x0AA8, 0, 1, 0, 0, 0x72A9, {{'o', 7}}},
    {"effects vs craft", EFFECTS_CRAFT,
     [] {
         craft(1600, 1000, 500);
         effect(1, 1600, 1000, 500);
     },
     0x0DD7, 0, 1, 0, 0, 0x75D8, {{'o', 7}}},
    {"shots vs body", SHOTS_BODY,
     [] {
         body(1600, 1000, 500, 8);
         shot(0, 1600, 1000, 490);
         shot(7, 1600, 1000, 490);
     },
     0x107C, 0x10A5, 2, 2, 0, 0x78FC, {{'o', 30}}},
    {"chain ends vs craft", CHAIN_CRAFT,
     [] {
         body(1600, 1000, 500, 8);
         put16(0x50F9, 10);
         craft(1600, 1000, 500);
     },
     0x142C, 0, 4, 0, 0x7C11, 0x7C28, {{'i', 2}, {'o', 1}, {'i', 2}, {'o', 1}}},
};

class ContactSitesTest : public ::testing::TestWithParam<ContactSites> {};

// The return address each call pushes (the routine's segment, its own call
// site) and every poll at its loop's own back edge.
TEST_P(ContactSitesTest, CallsReturnAndLoopsPollAtTheirOwnSites) {
    const ContactSites &k = GetParam();
    const int box = overlapping_box();
    k.scene();
    gh_poll_every_point();
    st1_guest_call(SEG, k.entry);

    const std::vector<const GhCall *> boxes = st1_fake_calls(box), rands = st1_fake_calls(g_st1.rand_fake);
    EXPECT_EQ((int)boxes.size(), k.boxes);
    EXPECT_EQ((int)rands.size(), k.rands);
    for (const GhCall *call : boxes) {
        EXPECT_EQ(call->stack[0], k.box_ret);
        EXPECT_EQ(call->stack[1], rt_seg(SEG));
    }
    for (const GhCall *call : rands) {
        EXPECT_EQ(call->stack[0], k.rand_ret);
        EXPECT_EQ(call->stack[1], rt_seg(SEG));
    }

    std::vector<uint32_t> want, got;
    for (const PollRun &r : k.polls) want.insert(want.end(), (size_t)r.n, r.loop == 'i' ? k.inner_poll : k.outer_poll);
    ASSERT_LE(g_gh_poll_count, GH_LOG);
    for (int i = 0; i < g_gh_poll_count; ++i) got.push_back(g_gh_polls[i].addr);
    EXPECT_EQ(got, want);
}

std::string sites_name(const ::testing::TestParamInfo<ContactSites> &i) { return case_name(i.param.what); }
INSTANTIATE_TEST_SUITE_P(Table, ContactSitesTest, ::testing::ValuesIn(kSites), sites_name);

}  // namespace
