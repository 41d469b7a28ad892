// The first stage's effect pool: the clear, the spawn into the first free
// slot with its set-up, the update's motion per kind, and the two-pass
// drawing with its fragments, the flicker's rand and the freeing.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/translated/stage1/st1_fixture.h"

namespace {

// SEG is the segment and the rest are routine offsets inside it, passed to st1_guest_call. SET_UP
// and DRAW are also named in fakes: a faked routine only records its call, so its caller can be
// judged by the arguments it pushed.
enum : uint16_t { SEG = 0x0A55, CLEAR = 0x000E, SET_UP = 0x0053, SPAWN = 0x01AB, UPDATE = 0x0215, DRAW = 0x1DA1,
                  PASS = 0x274A };

// Builds the memory first and then the sine and cosine tables that the swinging kinds read. The
// first fake passed here is number 4, which is why the tests below ask for st1_fake_calls(4).
void world(std::initializer_list<St1Fake> fakes = {}) {
    st1_world(fakes);
    st1_trig();
}

// ---- clear, spawn, set-up ------------------------------------------------------------------------

TEST(EffectClear, ZeroesStateAndCountdownOnly) {
    world();
    // The fill starts before the pool and ends after it, so a clear that begins too early or runs
    // too far changes a byte that must stay 5Ah.
    for (uint16_t o = 0x0260; o < 0x0C84; ++o) put8(o, 0x5A);
    st1_guest_call(SEG, CLEAR);
    for (uint16_t o = 0x0260; o < 0x0C84; ++o) {
        // Thirty records of 86 bytes cover 0268h to 0C7Bh (30 x 86 = 0A14h). Remainder 0 is a
        // record's state and remainder 17h its countdown, so 0268h and 027Fh must become 0 while
        // 0269h keeps its 5Ah.
        const bool cleared = o >= 0x0268 && o < 0x0C7C && ((o - 0x0268) % 86 == 0 || (o - 0x0268) % 86 == 0x17);
        ASSERT_EQ(far8(o), cleared ? 0 : 0x5A) << std::hex << o;
    }
}

// Sets the position alone. The spawn copies these three longs into the effect, so a test needs no
// other field of the enemy.
void enemy_at(int e, int32_t x, int32_t y, int32_t z) {
    put32(st1_enemy_field(e, EN_X), x);
    put32(st1_enemy_field(e, EN_Y), y);
    put32(st1_enemy_field(e, EN_Z), z);
}

TEST(EffectSpawn, TakesTheFirstFreeSlotAndSetsItUp) {
    world();
    enemy_at(4, 1234, -56, 789);
    for (int n = 0; n < 5; ++n) put8(st1_effect(n, EF_STATE), 1);
    // Both target records are filled with EEh so that a field the spawn skips can be told from one
    // it sets to 0. The fill also makes both states nonzero, which reads as busy, so the two
    // states have to be zeroed after it.
    for (uint16_t o = st1_effect(5, 0); o < st1_effect(7, 0); ++o) put8(o, 0xEE);
    put8(st1_effect(5, EF_STATE), 0);
    put8(st1_effect(6, EF_STATE), 0);
    // The kind is pushed as a word but kept as a byte: 0119h must be stored as 19h.
    st1_guest_call(SEG, SPAWN, {4, 0x0119, 240});
    // This spawn can only land in slot 6 if the one before marked slot 5 busy.
    st1_guest_call(SEG, SPAWN, {4, 8, 0});
    for (int n : {5, 6}) {
        EXPECT_EQ(far8(st1_effect(n, EF_STATE)), 1);
        EXPECT_EQ(far8(st1_effect(n, EF_KIND)), n == 5 ? 0x19 : 8);
        EXPECT_EQ(far16(st1_effect(n, EF_ANGLE)), n == 5 ? 240 : 0);
        EXPECT_EQ(far32(st1_effect(n, EF_X)), 1234);
        EXPECT_EQ(far32(st1_effect(n, EF_Y)), -56);
        EXPECT_EQ(far32(st1_effect(n, EF_Z)), 789);
        EXPECT_EQ(far16(st1_effect(n, EF_VX)), 0);
        EXPECT_EQ(far16(st1_effect(n, EF_VY)), 0);
        EXPECT_EQ(far16(st1_effect(n, EF_VZ)), 0);
        EXPECT_EQ(far16(st1_effect(n, EF_AGE)), 0);
        EXPECT_EQ(far8(st1_effect(n, EF_COUNTDOWN)), 6);
        EXPECT_EQ(far8(st1_effect(n, EF_SPRITE)), 0xEE);  // the update's to set
        // From the trail to the end of the record nothing is written at spawn. The first update
        // fills the trail, as the trail test below shows.
        for (uint16_t f = EF_TRAIL_X; f < ST1_EFFECT_SIZE; ++f) ASSERT_EQ(far8(st1_effect(n, f)), 0xEE);
    }
}

// A spawn into a pool whose every byte is 01h but the state byte of the one
// free record, if any, at far `free` (the record's first byte): with the
// set-up standing in, it calls the set-up for that slot and writes its
// angle word at `free` + 2, or with no slot free changes nothing at all (nor
// looks past the pool's last slot).
struct SpawnCase {
    // Becomes the test's name in the listing, so it has to be unique and made of letters and
    // digits.
    const char *name;
    int slot;       // the slot free, -1 none
    uint16_t free;  // its record's far offset
};
const SpawnCase kSpawns[] = {
    {"Full", -1, 0},
    {"OnlySlot0Free", 0, 0x0268},
    {"OnlySlot29Free", 29, 0x0C26},  // the record of 0C26h..0C7Bh, the pool's last bytes
};
class EffectSpawnPool : public ::testing::TestWithParam<SpawnCase> {};

TEST_P(EffectSpawnPool, TakesTheOnlyFreeSlotOrNone) {
    const SpawnCase &t = GetParam();
    // With the set-up faked, nothing marks the slot busy or fills its fields. The angle word is
    // then the spawn's one visible write, and the state byte is expected to stay 0.
    world({{SEG, SET_UP, "set-up"}});
    for (uint16_t o = 0x0268; o < 0x0C7C; ++o) put8(o, 0x01);
    if (t.slot >= 0) put8(t.free, 0);
    put8(0x0C7C, 0);  // just past the pool, where a 31st slot's state would lie
    st1_guest_call(SEG, SPAWN, {3, 25, 200});
    EXPECT_EQ(far8(0x0C7C), 0);
    for (uint16_t o = 0x0268; o < 0x0C7C; ++o) {
        uint8_t want = 0x01;
        if (t.slot >= 0 && o == t.free) want = 0;
        // The angle is a little-endian word: 200 is 00C8h, so its low byte lands at offset 2 of
        // the record and the 0 of its high byte at offset 3.
        if (t.slot >= 0 && o == t.free + 2) want = 200;
        if (t.slot >= 0 && o == t.free + 3) want = 0;
        ASSERT_EQ(far8(o), want) << std::hex << o;
    }
    const std::vector<const GhCall *> calls = st1_fake_calls(4);
    // A full pool must not reach the set-up at all; otherwise it is called exactly once. The early
    // return below keeps calls[0] from being read when the list is empty.
    ASSERT_EQ(calls.size(), t.slot >= 0 ? 1u : 0u);
    if (calls.empty()) return;
    EXPECT_EQ(gh_arg(*calls[0], 0), 3);
    EXPECT_EQ(gh_arg(*calls[0], 1), 25);
    EXPECT_EQ(gh_arg(*calls[0], 2), t.slot);
}
INSTANTIATE_TEST_SUITE_P(Table, EffectSpawnPool, ::testing::ValuesIn(kSpawns),
                         [](const ::testing::TestParamInfo<SpawnCase> &i) { return std::string(i.param.name); });

// The set-up itself: it overwrites a busy slot and leaves the angle alone.
TEST(EffectSetUp, StartsWhereTheEnemyIs) {
    world();
    enemy_at(6, 10, 20, 30);
    // The slot is already busy, yet the set-up fills it: it trusts the slot number it is given,
    // and finding a free one is the spawn's job.
    put8(st1_effect(29, EF_STATE), 1);
    put16(st1_effect(29, EF_ANGLE), 77);
    // A leftover speed that must be zeroed, or a reused slot would start off moving.
    put16(st1_effect(29, EF_VX), 9);
    put8(0x0C7C, 0x5A);  // just past the pool
    st1_guest_call(SEG, SET_UP, {6, 37, 29});
    EXPECT_EQ(far8(st1_effect(29, EF_KIND)), 37);
    EXPECT_EQ(far32(st1_effect(29, EF_X)), 10);
    EXPECT_EQ(far32(st1_effect(29, EF_Z)), 30);
    EXPECT_EQ(far16(st1_effect(29, EF_VX)), 0);
    EXPECT_EQ(far16(st1_effect(29, EF_ANGLE)), 77);
    EXPECT_EQ(far8(st1_effect(29, EF_COUNTDOWN)), 6);
    EXPECT_EQ(far8(0x0C7C), 0x5A);  // just past the pool
}

// ---- update --------------------------------------------------------------------------------------

struct EffectCase {
    uint8_t kind;
    // The update adds 1 to the age before the kind's rules look at it, so place() stores one less.
    uint16_t age;  // after the update's increment
    // Depth before the update, from which several kinds derive vz. Kind 10 gets 400 / 40 + 1 = 11,
    // and at -39 it gets 1, because the division truncates to 0; rounding down would give 0.
    int32_t z;
    // The speeds come from this angle, before the turn. Kind 25 at 120 has cosine -49 and sine 86,
    // so vx is -49 x 20 / 100 = -9 and vy is 86 x 20 / 100 = 17; the angle then becomes 140.
    uint16_t angle0;
    // Where 40 is expected, the update left the sprite alone, as for kind 27 at age 20. Kind 10
    // alternates by age between 11 and 14, yet expects 8 at z -39 while its speeds stay at 10.
    uint8_t sprite;
    // Kinds 35 and 36 swing in x and depth, 37 and 38 in y and depth. At z 250 the depth speed has
    // a base of 10: kind 35 at angle 350 gets vx 98 x 20 / 100 = 19 and vz 10 + (-17 x 20 / 100) =
    // 10 - 3 = 7.
    int16_t vx, vy, vz;
    // Kinds 35 and 37 turn up by 10, kinds 36 and 38 down by 10. Turning up wraps 350 to 0.
    // Turning down never ends on 0: both 10 and 9 become 359.
    uint16_t angle;
};

// The case by its name in test listings.
void PrintTo(const EffectCase &k, std::ostream *os) {
    *os << "kind " << (int)k.kind << " at age " << k.age << ", z " << k.z;
}

// Every case starts with vx 3, vy 4, vz 5 and sprite 40. The tables hold
// 100 x sine and cosine truncated: C(120) is -49, S(350) -17.
const EffectCase kUpdates[] = {
    {8, 1, 400, 0, 9, 0, -10, 11, 0},
    {8, 7, 400, 0, 9, 0, -10, 11, 0},
    {8, 8, 400, 0, 8, 0, 0, 11, 0},
    {8, 2, 400, 0, 12, 0, -10, 11, 0},
    {9, 1, 400, 0, 10, -10, 10, 11, 0},
    {9, 2, 400, 0, 13, -10, 10, 11, 0},
    {9, 3, 400, 0, 10, -10, 10, 11, 0},
    {9, 8, 400, 0, 8, 0, 0, 11, 0},
    {10, 1, 400, 0, 11, 10, 10, 11, 0},
    {10, 3, 400, 0, 11, 10, 10, 11, 0},
    {10, 6, 400, 0, 14, 10, 10, 11, 0},
    {10, 4, -39, 0, 8, 10, 10, 1, 0},
    {23, 1, 300, 0, 107, 3, 4, 5, 0},
    {23, 2, 300, 0, 108, 3, 4, 5, 0},
    {23, 3, 300, 0, 23, 3, 4, 31, 0},
    {23, 9, 0, 0, 23, 3, 4, 1, 0},
    {25, 1, 0, 0, 23, 20, 0, 1, 20},
    {25, 4, 90, 340, 23, 18, -6, 10, 0},
    {25, 2, 90, 120, 23, -9, 17, 10, 140},
    {27, 19, 200, 0, 27, 0, 20, 11, 0},
    {27, 20, 200, 0, 40, 3, 4, 11, 0},
    {27, 21, 200, 0, 28, 0, -10, 11, 0},
    {35, 5, 250, 0, 46, 20, 0, 10, 10},
    {35, 5, 250, 350, 46, 19, 0, 7, 0},
    {35, 5, 250, 230, 38, -12, 0, -5, 240},
    {35, 5, 250, 320, 38, 15, 0, -2, 330},
    {35, 5, 250, 60, 35, 10, 0, 27, 70},
    {36, 5, 250, 10, 38, 19, 0, 13, 359},
    {36, 5, 250, 9, 38, 19, 0, 13, 359},
    {36, 5, 250, 180, 46, -20, 0, 10, 170},
    {36, 1, 250, 180, 108, -20, 0, 10, 170},
    {37, 1, 250, 0, 108, 0, 20, 10, 10},
    {37, 5, 250, 90, 35, 0, 0, 30, 100},
    {37, 5, 250, 20, 40, 0, 18, 16, 30},
    {38, 2, 250, 180, 109, 0, -20, 10, 170},
    {38, 5, 250, 200, 44, 0, -18, 4, 190},
    {99, 3, 250, 0, 40, 3, 4, 5, 0},
};

class EffectUpdate : public ::testing::TestWithParam<EffectCase> {};

// Effect n as the update case starts it (its state apart).
void place(int n, const EffectCase &t) {
    put8(st1_effect(n, EF_KIND), t.kind);
    put16(st1_effect(n, EF_AGE), (uint16_t)(t.age - 1));
    put32(st1_effect(n, EF_X), 1600);
    put32(st1_effect(n, EF_Y), 1000);
    put32(st1_effect(n, EF_Z), t.z);
    // Small speeds that differ from each other, so a kind that leaves one alone shows 3, 4 or 5,
    // and a mix-up of two axes shows as well.
    put16(st1_effect(n, EF_VX), 3);
    put16(st1_effect(n, EF_VY), 4);
    put16(st1_effect(n, EF_VZ), 5);
    put8(st1_effect(n, EF_SPRITE), 40);
    put16(st1_effect(n, EF_ANGLE), t.angle0);
}

TEST_P(EffectUpdate, MovesByKind) {
    const EffectCase &t = GetParam();
    world();
    const int n = 11;
    put8(st1_effect(n, EF_STATE), 1);
    place(n, t);
    // The update must leave an effect's countdown as it is, unlike an enemy's. The odd value would
    // show a decrement or a reset.
    put8(st1_effect(n, EF_COUNTDOWN), 0x77);
    st1_guest_call(SEG, UPDATE);
    EXPECT_EQ(far16(st1_effect(n, EF_AGE)), t.age);
    EXPECT_EQ(far8(st1_effect(n, EF_SPRITE)), t.sprite);
    EXPECT_EQ((int16_t)far16(st1_effect(n, EF_VX)), t.vx);
    EXPECT_EQ((int16_t)far16(st1_effect(n, EF_VY)), t.vy);
    EXPECT_EQ((int16_t)far16(st1_effect(n, EF_VZ)), t.vz);
    // For the kinds listed here the angle must come out as it went in, so the table's last column
    // is not consulted; the others are checked against it.
    EXPECT_EQ(far16(st1_effect(n, EF_ANGLE)), t.kind == 8 || t.kind == 99 || t.kind == 23 || t.kind == 27 ||
                                                      t.kind == 9 || t.kind == 10
                                                  ? t.angle0
                                                  : t.angle);
    // The position moves by the new speeds, not by the 3, 4 and 5 the case starts with: the kind's
    // rules run before the motion.
    EXPECT_EQ(far32(st1_effect(n, EF_X)), 1600 + t.vx);
    EXPECT_EQ(far32(st1_effect(n, EF_Y)), 1000 + t.vy);
    EXPECT_EQ(far32(st1_effect(n, EF_Z)), t.z + t.vz);
    EXPECT_EQ(far8(st1_effect(n, EF_COUNTDOWN)), 0x77);
}

// Several rows share a kind and an age, such as kind 35 at age 5, and gtest needs unique names, so
// the row's index is appended.
std::string update_name(const ::testing::TestParamInfo<EffectCase> &i) {
    return "kind" + std::to_string(i.param.kind) + "_age" + std::to_string(i.param.age) + "_" +
           std::to_string(i.index);
}
INSTANTIATE_TEST_SUITE_P(Kinds, EffectUpdate, ::testing::ValuesIn(kUpdates), update_name);

// The turning halves' sprite at both ends of every range of their new
// angle (tests/translated/stage1/figures/angle_sprites.inc), for the pair
// that turns along x and the pair that turns along y. An angle is reached by
// a half turning up from 10 below it, or, below 10, by one turning down.
struct AngleSpriteRow {
    uint16_t first, last;
    uint8_t sideways, upright;
};
const AngleSpriteRow kAngleSpriteFigures[] = {
#include "tests/translated/stage1/figures/angle_sprites.inc"
};

TEST(EffectUpdate, TurningHalvesPickTheirSpriteByTheNewAngle) {
    for (const AngleSpriteRow &r : kAngleSpriteFigures)
        for (uint16_t b : {r.first, r.last})
            for (bool upright : {false, true}) {
                // Turning down reaches 1 to 9 from 11 to 19. The value 0 is left out because a
                // downward turn replaces it by 359; it is reached by turning up from 350.
                const bool down = b > 0 && b < 10;
                // The kind that turns down is numbered one above its partner that turns up: 36
                // after 35, and 38 after 37.
                const uint8_t kind = (uint8_t)((upright ? 37 : 35) + (down ? 1 : 0));
                const uint16_t angle0 = down ? (uint16_t)(b + 10) : b == 0 ? 350 : (uint16_t)(b - 10);
                SCOPED_TRACE(testing::Message() << "kind " << (int)kind << " to angle " << b);
                world();
                const int n = 4;
                put8(st1_effect(n, EF_STATE), 1);
                // place() reads just the first four values, so the expected ones can be 0. Age 5
                // is past ages 1 and 2, where the table shows these kinds taking other sprites
                // whatever their angle.
                place(n, {kind, 5, 250, angle0, 0, 0, 0, 0, 0});
                st1_guest_call(SEG, UPDATE);
                EXPECT_EQ(far16(st1_effect(n, EF_ANGLE)), b);
                EXPECT_EQ(far8(st1_effect(n, EF_SPRITE)), upright ? r.upright : r.sideways);
            }
}

// Kind 99 has no rules of its own, which leaves the motion and the trail. At age 1 all five points
// take the position after the move, 50 + 2 = 52, so no point is drawn from leftover data. From age
// 2 the points shift back by one and the head takes the new position.
TEST(EffectTrail, FilledAtAgeOneThenShifted) {
    world();
    put8(st1_effect(0, EF_STATE), 1);
    put8(st1_effect(0, EF_KIND), 99);
    put16(st1_effect(0, EF_AGE), 0);
    put8(st1_effect(0, EF_COUNTDOWN), 6);
    put16(st1_effect(0, EF_VX), 2);
    put16(st1_effect(0, EF_VZ), 0);
    put32(st1_effect(0, EF_Z), 100);
    put32(st1_effect(0, EF_X), 50);
    st1_guest_call(SEG, UPDATE);
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(far32(st1_effect(0, (uint16_t)(EF_TRAIL_X + 4 * k))), 52);
        EXPECT_EQ(far32(st1_effect(0, (uint16_t)(EF_TRAIL_Z + 4 * k))), 100);
    }
    st1_guest_call(SEG, UPDATE);
    EXPECT_EQ(far32(st1_effect(0, EF_TRAIL_X)), 54);
    for (int k = 1; k < 5; ++k) EXPECT_EQ(far32(st1_effect(0, (uint16_t)(EF_TRAIL_X + 4 * k))), 52);
}

// Kind 27 moves its whole trail in depth with itself.
TEST(EffectTrail, PuffCarriesItsTrailInDepth) {
    world();
    put8(st1_effect(3, EF_STATE), 1);
    put8(st1_effect(3, EF_KIND), 27);
    put16(st1_effect(3, EF_AGE), 4);
    put32(st1_effect(3, EF_Z), 200);
    // Depths 0, 100, 200, 300 and 400 make both steps visible. The old second point, 100, becomes
    // 111 and ends up third; the old last one, 400, drops off.
    for (int k = 0; k < 5; ++k) put32(st1_effect(3, (uint16_t)(EF_TRAIL_Z + 4 * k)), 100 * k);
    st1_guest_call(SEG, UPDATE);
    // vz = 200 / 20 + 1 = 11: every entry + 11, then the shift and z 211 at the head.
    EXPECT_EQ(far32(st1_effect(3, EF_TRAIL_Z)), 211);
    for (int k = 1; k < 5; ++k) EXPECT_EQ(far32(st1_effect(3, (uint16_t)(EF_TRAIL_Z + 4 * k))), 100 * (k - 1) + 11);
}

TEST(EffectUpdateFree, FreeSlotIsUntouched) {
    world();
    // The fill gives the slot a nonzero age, speeds and kind, so an update that ignored the state
    // would change the record. Byte 0 is the state itself, which is why the check starts at byte
    // 1.
    for (uint16_t o = st1_effect(2, 0); o < st1_effect(3, 0); ++o) put8(o, 0x33);
    put8(st1_effect(2, EF_STATE), 0);
    st1_guest_call(SEG, UPDATE);
    for (uint16_t o = st1_effect(2, 1); o < st1_effect(3, 0); ++o) ASSERT_EQ(far8(o), 0x33);
    // With no effect active, the update must not reach the long division at all.
    EXPECT_EQ(st1_fake_count(g_st1.ldiv_fake), 0);
}

// ---- drawing -------------------------------------------------------------------------------------

void drawn(int n, uint8_t kind, int32_t x, int32_t y, int32_t z, int16_t vz, uint8_t sprite, uint16_t age = 1) {
    put8(st1_effect(n, EF_STATE), 1);
    put8(st1_effect(n, EF_KIND), kind);
    put32(st1_effect(n, EF_X), x);
    put32(st1_effect(n, EF_Y), y);
    put32(st1_effect(n, EF_Z), z);
    put16(st1_effect(n, EF_VZ), (uint16_t)vz);
    put8(st1_effect(n, EF_SPRITE), sprite);
    put16(st1_effect(n, EF_AGE), age);
    // The points differ in all three coordinates, and their depths run from 1000 down to 600, so
    // each has a screen place and size of its own and a wrong drawing order is noticed.
    for (int k = 0; k < 5; ++k) {
        put32(st1_effect(n, (uint16_t)(EF_TRAIL_X + 4 * k)), 1600 - 10 * k);
        put32(st1_effect(n, (uint16_t)(EF_TRAIL_Y + 4 * k)), 1000 + 10 * k);
        put32(st1_effect(n, (uint16_t)(EF_TRAIL_Z + 4 * k)), 1000 - 100 * k);
    }
}

void sprites() {
    put_sprite(23, 30, 20);
    put_sprite(27, 30, 20);
    put_sprite(8, 12, 12);
    // The fragments use 110 or 111 for the first point and 116 to 119 for the other four.
    for (uint16_t s = 110; s < 120; ++s) put_sprite(s, 6, 4);
}

TEST(EffectDraw, FragmentsAtHalfScaleInOrderOfTheDepthStep) {
    // Depth grows towards the viewer. At a speed of 0 or more the effect itself is nearest and is
    // drawn last, over its fragments; at a negative speed it is drawn first.
    for (int16_t vz : {3, 0, -2}) {
        world();
        sprites();
        drawn(7, 25, 1700, 1000, 500, vz, 23);
        st1_guest_call(SEG, DRAW, {7});
        // Runs the same sequence as the world's default seed, so the test can work out the coin
        // the drawing will get.
        St1Rand r{12345};
        const uint16_t f0 = r.next() % 2 == 0 ? 111 : 110;
        std::vector<St1Blit> frags;
        for (uint16_t k = 0; k < 5; ++k) {
            const int32_t z = 1000 - 100 * k;
            // The 1000 is the depth of full size. The effect itself reaches full size at 500, so
            // its fragments come out at half scale.
            frags.push_back({st1_px(1600 - 10 * k, z), st1_py(1000 + 10 * k, z), st1_size(z, 6, 1000),
                             st1_size(z, 4, 1000), st1_sprite(k == 0 ? f0 : (uint16_t)(115 + k))});
        }
        // At depth 500 the offset from the centre is unscaled: 161 + (1700 - 1600) = 261. The
        // sizes are the sprite's 30 and 20 plus one.
        const St1Blit main{261, 101, 31, 21, st1_sprite(23)};
        std::vector<St1Blit> want;
        if (vz < 0) {
            want.push_back(main);
            want.insert(want.end(), frags.begin(), frags.end());
        } else {
            want.assign(frags.rbegin(), frags.rend());
            want.push_back(main);
        }
        EXPECT_EQ(st1_blits(), want) << vz;
        ASSERT_GE(frags.size(), 1u);
        EXPECT_EQ(frags[0].sw, 7u);  // depth 1000: its own size plus one
        EXPECT_EQ(st1_fake_count(g_st1.rand_fake), 1);
    }
}

TEST(EffectDraw, FragmentlessKindsAndSprite27DrawOnlyTheMain) {
    for (const auto &[kind, spr] : {std::pair<uint8_t, uint8_t>(8, 8), std::pair<uint8_t, uint8_t>(9, 8),
                                    std::pair<uint8_t, uint8_t>(10, 8), std::pair<uint8_t, uint8_t>(27, 27)}) {
        world();
        sprites();
        drawn(0, kind, 1600, 1000, 0, 1, spr);
        st1_guest_call(SEG, DRAW, {0});
        // Depth 0 shrinks the sprite to one pixel on the centre. It is the lowest depth that does
        // not free the effect, hence the state check below.
        EXPECT_EQ(st1_blits(), (std::vector<St1Blit>{{161, 101, 1, 1, st1_sprite(spr)}})) << (int)kind;
        EXPECT_EQ(st1_fake_count(g_st1.rand_fake), 0);
        EXPECT_EQ(far8(st1_effect(0, EF_STATE)), 1);
    }
}

TEST(EffectDraw, FlickerTakesOneRandPerDraw) {
    world();
    sprites();
    drawn(0, 23, 1600, 1000, 500, 1, 23);
    std::vector<uint16_t> seen;
    St1Rand r{12345};
    std::vector<uint16_t> want;
    for (int frame = 0; frame < 6; ++frame) {
        // Empties the call record before the next draw, so that index 4 always refers to the
        // current frame. The rand sequence is left running, and each draw must use up exactly one
        // value of it.
        g_gh_call_count = 0;
        st1_guest_call(SEG, DRAW, {0});
        ASSERT_GE(st1_blits().size(), 5u);
        // The speed is 1, so the points are drawn from the last to the first: indexes 0 to 3 hold
        // 119 down to 116, index 4 the flickering one and index 5 the effect.
        seen.push_back(st1_blits()[4].rec);
        want.push_back(st1_sprite(r.next() % 2 == 0 ? 111 : 110));
    }
    EXPECT_EQ(seen, want);
}

// The flicker is rand() % 2: 111 on a remainder of 0, else 110; drawn at and
// around the divisor and at the top of rand.
TEST(EffectDraw, FlickerDrawsAtTheDivisor) {
    const struct {
        uint16_t r, sprite;
    } kCases[] = {{0, 111}, {1, 110}, {2, 111}, {3, 110}, {32767, 110}};
    for (const auto &t : kCases) {
        // The third argument scripts what rand returns, in place of the seeded sequence.
        st1_world({}, 12345, {t.r});
        st1_trig();
        sprites();
        drawn(0, 23, 1600, 1000, 500, 1, 23);
        st1_guest_call(SEG, DRAW, {0});
        const std::vector<St1Blit> b = st1_blits();
        ASSERT_EQ(b.size(), 6u);
        EXPECT_EQ(b[4].rec, st1_sprite(t.sprite)) << t.r;
    }
}

TEST(EffectDraw, FreesSpentEffects) {
    // At depth 500, x 1760 lands on 321, one past the last column still in view, and y 898 on -1.
    // Leaving the view frees an effect only once its age is above 200, or above 400 when it
    // recedes. A depth below 0 or above 1000 frees it at any age.
    const struct {
        int32_t x, y, z;
        int16_t vz;
        uint16_t age;
        uint8_t state;
    } kCases[] = {
        {1760, 1000, 500, 0, 201, 0}, {1759, 1000, 500, 0, 201, 1}, {1760, 1000, 500, 0, 200, 1},
        {1600, 1100, 500, 0, 201, 0}, {1600, 898, 500, 0, 201, 0},  {1600, 1099, 500, 0, 900, 1},
        {1760, 1000, 500, -1, 400, 1}, {1760, 1000, 500, -1, 401, 0}, {1600, 1000, 1000, 0, 0, 1},
        {1600, 1000, 1001, 0, 0, 0},  {1600, 1000, -1, 0, 0, 0},    {1600, 1000, 0, 0, 0, 1},
    };
    for (const auto &t : kCases) {
        world();
        sprites();
        drawn(5, 8, t.x, t.y, t.z, t.vz, 8, t.age);
        st1_guest_call(SEG, DRAW, {5});
        EXPECT_EQ(far8(st1_effect(5, EF_STATE)), t.state) << t.x << "," << t.y << "," << t.z << " age " << t.age;
        // The effect is still drawn once in the call that frees it.
        EXPECT_EQ(st1_blits().size(), 1u);
    }
}

TEST(EffectDraw, PassesSplitAtFiveHundred) {
    for (uint16_t pass : {0, 1}) {
        st1_world({{SEG, DRAW, "draw"}});
        // Puts 499 and 500 on either side of the limit and adds a negative depth, which belongs to
        // the near-zero pass 0. The last six slots are used, so a loop that stops early loses
        // some.
        const int32_t depths[] = {499, 500, -5, 1200, 0, 700};
        for (int n = 0; n < 6; ++n) {
            put8(st1_effect(24 + n, EF_STATE), 1);
            put32(st1_effect(24 + n, EF_Z), depths[n]);
        }
        put32(st1_effect(3, EF_Z), 100);  // free: not drawn
        st1_guest_call(SEG, PASS, {pass});
        std::vector<uint16_t> drawn_slots;
        for (const GhCall *call : st1_fake_calls(4)) drawn_slots.push_back(gh_arg(*call, 0));
        EXPECT_EQ(drawn_slots, pass ? (std::vector<uint16_t>{25, 27, 29}) : (std::vector<uint16_t>{24, 26, 28}));
    }
}

// ---- each DGROUP word on a paragraph of its own ----------------------------------------------------

namespace words {

enum : uint16_t { W_STATE = 0x0EC0, W_COS = 0x0EC2, W_SIN = 0x0EC4, W_WIDTH = 0x0EC6 };

// Gives each of the four words a paragraph of its own. Data reached through the wrong word then
// comes from another paragraph, where the tests place decoys.
void spread_world(std::initializer_list<St1Fake> fakes = {}) {
    world(fakes);
    st1_spread({W_STATE, W_COS, W_SIN, W_WIDTH});
}

// The spawn searches the states through the state's word and its set-up
// marks the slot through it; the decoys show every slot the other way round.
TEST(EffectWords, SpawnFindsAndMarksTheSlotThroughTheStateWord) {
    spread_world({{SEG, SET_UP, "set-up"}});
    // A search through any other word would see slot 0 as free and report it instead of 5.
    for (int n = 0; n < 30; ++n) st1_on8(W_STATE, st1_effect(n, EF_STATE), n < 5 ? 1 : 0, n < 5 ? 0 : 0x33);
    st1_guest_call(SEG, SPAWN, {4, 8, 0});
    const std::vector<const GhCall *> setups = st1_fake_calls(4);
    ASSERT_EQ(setups.size(), 1u);
    EXPECT_EQ(gh_arg(*setups[0], 2), 5);
    // The world is rebuilt without the fake, so this time the real set-up runs and its write of
    // the state can be checked.
    spread_world();
    for (int n = 0; n < 30; ++n) st1_on8(W_STATE, st1_effect(n, EF_STATE), n < 5 ? 1 : 0, n < 5 ? 0 : 0x33);
    st1_guest_call(SEG, SPAWN, {4, 8, 0});
    EXPECT_EQ(far8(st1_effect(5, EF_KIND)), 8);
    EXPECT_EQ(mem_rd8(st1_para(W_STATE), st1_effect(5, EF_STATE)), 1);
    for (uint16_t p : st1_decoy_paras(W_STATE)) EXPECT_EQ(mem_rd8(p, st1_effect(5, EF_STATE)), 0x33) << std::hex << p;
}

TEST(EffectWords, UpdateAndDrawingReadTheStateThroughItsWord) {
    for (uint8_t state : {0, 1}) {
        SCOPED_TRACE((int)state);
        spread_world({{SEG, DRAW, "draw"}});
        // The decoys hold the opposite state for slot 11, so reading through a wrong word gives
        // the opposite result in both rounds.
        for (int n = 0; n < 30; ++n) st1_on8(W_STATE, st1_effect(n, EF_STATE), n == 11 ? state : 0, n == 11 ? !state : 0);
        put8(st1_effect(11, EF_KIND), 99);
        put16(st1_effect(11, EF_AGE), 7);
        put32(st1_effect(11, EF_Z), 700);
        // With a speed of 0 and a kind without rules the depth stays at 700, which keeps the slot
        // in pass 1 after the update.
        put16(st1_effect(11, EF_VZ), 0);
        st1_guest_call(SEG, UPDATE);
        EXPECT_EQ(far16(st1_effect(11, EF_AGE)), state ? 8 : 7);
        st1_guest_call(SEG, PASS, {1});
        std::vector<uint16_t> drawn_slots;
        for (const GhCall *call : st1_fake_calls(4)) drawn_slots.push_back(gh_arg(*call, 0));
        EXPECT_EQ(drawn_slots, state ? std::vector<uint16_t>{11} : std::vector<uint16_t>{});
    }
    // The drawing frees a spent effect through the state's word.
    spread_world();
    sprites();
    // Depth 1001 is out of range, so the effect is freed despite its age of 0.
    drawn(5, 8, 1600, 1000, 1001, 0, 8, 0);
    st1_on8(W_STATE, st1_effect(5, EF_STATE), 1, 0x44);
    st1_guest_call(SEG, DRAW, {5});
    EXPECT_EQ(mem_rd8(st1_para(W_STATE), st1_effect(5, EF_STATE)), 0);
    for (uint16_t p : st1_decoy_paras(W_STATE)) EXPECT_EQ(mem_rd8(p, st1_effect(5, EF_STATE)), 0x44) << std::hex << p;
}

// The kinds that swing by the tables, with the sine and cosine each on its
// word's paragraph and the other table behind every other word.
TEST(EffectWords, SwingsReadTheTablesThroughTheirOwnWords) {
    for (const EffectCase &t : kUpdates) {
        // Leaves kinds 25 and 35 to 38, the ones in the table whose speeds come from the sine and
        // cosine.
        if (t.kind < 25 || t.kind == 27 || t.kind > 38) continue;
        SCOPED_TRACE(testing::Message() << "kind " << (int)t.kind << " angle " << t.angle0);
        spread_world();
        st1_trig_on(W_SIN, W_COS);
        const int n = 11;
        st1_on8(W_STATE, st1_effect(n, EF_STATE), 1, 0);
        place(n, t);
        st1_guest_call(SEG, UPDATE);
        EXPECT_EQ((int16_t)far16(st1_effect(n, EF_VX)), t.vx);
        EXPECT_EQ((int16_t)far16(st1_effect(n, EF_VY)), t.vy);
        EXPECT_EQ((int16_t)far16(st1_effect(n, EF_VZ)), t.vz);
    }
}

// The widths through their word, the heights through the far data's paragraph.
TEST(EffectWords, SpriteWidthsThroughTheirOwnWord) {
    spread_world();
    sprites();
    for (uint16_t s : {23, 110, 111, 116, 117, 118, 119}) {
        // The decoy width of 50 would show as 51 at full size, against the 31 and 7 expected
        // below.
        st1_on16(W_WIDTH, st1_sprite(s), (uint16_t)(s == 23 ? 30 : 6), 50);
        // Puts a wrong height behind all four words, the width's own included. The right heights
        // stay where sprites() wrote them, so a height read through any of these words is caught.
        for (uint16_t w : {W_STATE, W_COS, W_SIN, W_WIDTH}) mem_wr16(st1_para(w), (uint16_t)(st1_sprite(s) + 2), 50);
    }
    drawn(7, 25, 1700, 1000, 500, 3, 23);
    st1_on8(W_STATE, st1_effect(7, EF_STATE), 1, 1);
    st1_guest_call(SEG, DRAW, {7});
    const std::vector<St1Blit> b = st1_blits();
    ASSERT_EQ(b.size(), 6u);
    EXPECT_EQ(b[5], (St1Blit{261, 101, 31, 21, st1_sprite(23)}));
    EXPECT_EQ(b[4].sw, 7u);
    EXPECT_EQ(b[4].sh, 5u);
}

}  // namespace words

}  // namespace
