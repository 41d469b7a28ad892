// The first stage's enemy pool: the clear, the spawn per kind and slot with
// its rand values, the update's countdown, steering and kind scripts (with
// the effect spawns they ask for), and the two-pass drawing with its
// projection, trail order and the two ways a slot is freed.
#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <set>
#include <string>
#include <tuple>

#include "tests/translated/stage1/st1_fixture.h"

namespace {

// SPAWN, UPDATE and PASS are called directly, and DRAW is also faked in the pass test to record
// which slots it is given.
enum : uint16_t { SEG = 0x036C, CLEAR = 0x0002, SPAWN = 0x0036, UPDATE = 0x093C, DRAW = 0x1E80, PASS = 0x2831 };
// Positions of the two fakes in the call record. They depend on the order in which world() lists
// them: the spawner first, the pad second.
enum : int { SPAWNER_FAKE = 4, PAD_FAKE = 5 };

// What the effect spawner saw: enemy, kind, angle and the enemy's x then.
struct Spawned {
    uint16_t enemy, kind, angle;
    // Read from the enemy at the moment of the call. Some scripts shift x for the length of a
    // spawn and put it back, and only this copy shows where the effect really started.
    int32_t x;
    uint16_t ret = 0;  // the return offset the call pushed; not compared
    // Leaving the return offset out lets the script table list its expected effects without code
    // addresses; the site test looks at that offset separately.
    bool operator==(const Spawned &o) const {
        return enemy == o.enemy && kind == o.kind && angle == o.angle && x == o.x;
    }
};
// Lets gtest print a readable list when the recorded spawns differ from the expected ones.
std::ostream &operator<<(std::ostream &os, const Spawned &s) {
    return os << "(" << s.enemy << ", " << s.kind << ", " << s.angle << " at x " << s.x << ")";
}
// Shared by the tests and filled by take_spawn. It outlives a test, so it has to be emptied
// whenever a new world is built.
std::vector<Spawned> g_spawned;
// Runs in place of the effect spawner. After a far call the stack holds the return offset at SP
// and the return segment at SP + 2, so the arguments begin at SP + 4: enemy, kind and angle.
void take_spawn(CpuContext *c) {
    const uint16_t e = mem_rd16(c->SS, (uint16_t)(c->SP + 4));
    g_spawned.push_back({e, mem_rd16(c->SS, (uint16_t)(c->SP + 6)), mem_rd16(c->SS, (uint16_t)(c->SP + 8)),
                         far32(st1_enemy_field(e, EN_X)), mem_rd16(c->SS, c->SP)});
}

// Fakes the effect spawner, so the enemy tests see which effects are asked for without any being
// made, and the pad reader, so its calls can be counted.
void world() {
    g_spawned.clear();
    st1_world({{0x0A55, 0x01AB, "effect spawner", take_spawn}, {0x07C4, 0x06B2, "pad"}});
    st1_trig();
}

// ---- clear and spawn -----------------------------------------------------------------------------

TEST(EnemyClear, FreesEverySlotAndNothingElse) {
    world();
    for (uint16_t o = 0; o < 0x0268; ++o) put8(o, 0xA5);
    st1_guest_call(SEG, CLEAR);
    for (uint16_t o = 0; o < 0x0268; ++o) {
        // The pool is seven records of 87 bytes starting at offset 1, which ends it at 0262h. The
        // state is byte 1 of a record, so offsets 2, 89, 176 and so on are cleared and the rest
        // keeps its A5h.
        const bool state = o >= 1 && o < 0x0262 && (o - 1) % 87 == 1;
        ASSERT_EQ(far8(o), state ? 0 : 0xA5) << std::hex << o;
    }
}

struct SpawnWant {
    int32_t x, y, z;
    uint16_t sprite;
    int16_t vx, vy, angle;  // 0x7FFF: left as it was
};

// The values the spawn gives kind `kind` in slot i, from the random sequence
// `r` (anything with next()).
template <class Rand>
SpawnWant spawn_want(uint16_t kind, int i, Rand &r) {
    // Most kinds start in a column fixed by their slot, 30 apart: 1570 for slot 0, 1600 for slot 1
    // and 1750 for slot 6.
    const int32_t col = 30 * i + 1570;
    // A marker the tests write into the motion words beforehand. Expecting it back means that the
    // spawn must not touch that word; it is no speed or angle that a spawn sets here.
    const int16_t keep = 0x7FFF;
    switch (kind) {
    case 52: {
        // Gives y from 990 to 1010. Both speeds then point towards the centre, and a place exactly
        // on it counts as the far side: slot 1 at x 1600 gets -1, and so does y 1000.
        const int32_t y = 1010 - r.next() % 21;
        return {col, y, 1, 52, (int16_t)(col > 1599 ? -1 : 1), (int16_t)(y > 999 ? -1 : 1), keep};
    }
    case 57: {
        // The order of the draws is part of what is tested: x takes the first value and y the
        // second. Swapping them would give other positions from the same seed.
        const int32_t x = 1620 - r.next() % 41;
        return {x, 910 - r.next() % 11, 1000, 57, keep, keep, keep};
    }
    case 60: {
        // Reaches from 800 to 1200. The sign rule agrees with kind 52's, so x 1600 and y 1000
        // again take -1.
        const int32_t y = 1200 - r.next() % 401;
        return {col, y, 0, 60, (int16_t)(col < 1600 ? 1 : -1), (int16_t)(y < 1000 ? 1 : -1), keep};
    }
    case 62: {
        const int32_t y = 1200 - r.next() % 401;
        // The coin comes after the draw for y. An even value sends the enemy to the right at 20,
        // an odd one to the left.
        return {col, y, 1, 62, (int16_t)(r.next() % 2 == 0 ? 20 : -20), keep, keep};
    }
    case 64: return {col, 1200 - r.next() % 401, 1, 64, keep, keep, keep};
    // Draws nothing from rand, and is the one kind here whose angle is set, because its update
    // steers by that angle.
    case 72: return {1600, 1000, 1, 72, keep, keep, 0};
    case 75: {
        // Three draws in the order x, coin, y. The coin picks the side: even starts at y 1090 to
        // 1100 with sprite 75 moving left, odd at y 900 to 910 with sprite 79 moving right.
        const int32_t x = 1620 - r.next() % 41;
        if (r.next() % 2 == 0) return {x, 1100 - r.next() % 11, 1000, 75, -10, keep, keep};
        return {x, 910 - r.next() % 11, 1000, 79, 10, keep, keep};
    }
    case 80: return {col, 1100 - r.next() % 201, 1, 80, keep, keep, keep};
    // Kinds 87 and 88 share this start, sprite 87 included; they part only later, in their update
    // scripts.
    default: return {col, 1020 - r.next() % 41, 1, 87, keep, keep, keep};
    }
}

// Slot i's position, sprite and motion words as the spawn is to leave them.
void expect_spawned(int i, const SpawnWant &w) {
    EXPECT_EQ(far32(st1_enemy_field(i, EN_X)), w.x);
    EXPECT_EQ(far32(st1_enemy_field(i, EN_Y)), w.y);
    EXPECT_EQ(far32(st1_enemy_field(i, EN_Z)), w.z);
    EXPECT_EQ(far16(st1_enemy_field(i, EN_SPRITE)), w.sprite);
    EXPECT_EQ((int16_t)far16(st1_enemy_field(i, EN_VX)), w.vx);
    EXPECT_EQ((int16_t)far16(st1_enemy_field(i, EN_VY)), w.vy);
    EXPECT_EQ((int16_t)far16(st1_enemy_field(i, EN_ANGLE)), w.angle);
}

struct SpawnCase {
    uint16_t kind;
    int busy;  // slots 0 .. busy - 1 active
    uint32_t seed;
};

// The case by its name in test listings.
void PrintTo(const SpawnCase &k, std::ostream *os) {
    *os << "kind " << k.kind << ", " << k.busy << " busy, seed " << k.seed;
}
const SpawnCase kSpawns[] = {
    {52, 0, 1}, {52, 1, 7}, {52, 2, 99}, {52, 6, 5}, {57, 3, 1}, {60, 0, 3}, {60, 1, 3}, {60, 4, 11},
    {62, 2, 1}, {62, 2, 2}, {64, 5, 1}, {72, 4, 1}, {75, 0, 1}, {75, 0, 2}, {75, 0, 3}, {80, 6, 1},
    {87, 2, 1}, {88, 3, 1},
};

class EnemySpawn : public ::testing::TestWithParam<SpawnCase> {};

TEST_P(EnemySpawn, FillsTheFirstFreeSlotByKind) {
    const SpawnCase &t = GetParam();
    world();
    // Must follow world(), which sets the sequence back to its default seed.
    g_rand_state = t.seed;
    for (int i = 0; i < t.busy; ++i) put8(st1_enemy_field(i, EN_STATE), 1);
    const int i = t.busy;
    // The free slot is dirtied first. The marker shows which motion words the kind leaves alone,
    // and the 999 and the 0 below must be replaced by an age of 0 and a countdown of 6.
    put16(st1_enemy_field(i, EN_VX), 0x7FFF);
    put16(st1_enemy_field(i, EN_VY), 0x7FFF);
    put16(st1_enemy_field(i, EN_ANGLE), 0x7FFF);
    put16(st1_enemy_field(i, EN_VZ), 0x1234);
    put32(st1_enemy_field(i, EN_TRAIL_X + 8), 0x55667788);
    put16(st1_enemy_field(i, EN_AGE), 999);
    put8(st1_enemy_field(i, EN_COUNTDOWN), 0);
    st1_guest_call(SEG, SPAWN, {t.kind});
    St1Rand r{t.seed};
    const SpawnWant w = spawn_want(t.kind, i, r);
    // Equal states mean that the spawn drew as many values as spawn_want did, even where a surplus
    // draw would not alter the position.
    EXPECT_EQ(g_rand_state, r.s) << "rand calls";
    EXPECT_EQ(far8(st1_enemy_field(i, EN_KIND)), t.kind);
    EXPECT_EQ(far8(st1_enemy_field(i, EN_STATE)), 1);
    EXPECT_EQ(far8(st1_enemy_field(i, EN_COUNTDOWN)), 6);
    EXPECT_EQ(far16(st1_enemy_field(i, EN_AGE)), 0);
    expect_spawned(i, w);
    // The depth speed and the trail are not the spawn's to set, so what was put there before must
    // survive.
    EXPECT_EQ(far16(st1_enemy_field(i, EN_VZ)), 0x1234);
    EXPECT_EQ((uint32_t)far32(st1_enemy_field(i, EN_TRAIL_X + 8)), 0x55667788u);
    // One spawn must fill one slot. The test for i + 1 < 7 keeps the look at the next slot inside
    // the pool.
    if (i + 1 < 7) {
        EXPECT_EQ(far8(st1_enemy_field(i + 1, EN_STATE)), 0);
    }
}

// A case by its kind, busy slots and seed: kind52_busy1_seed7.
std::string spawn_name(const ::testing::TestParamInfo<SpawnCase> &i) {
    return "kind" + std::to_string(i.param.kind) + "_busy" + std::to_string(i.param.busy) + "_seed" +
           std::to_string(i.param.seed);
}
INSTANTIATE_TEST_SUITE_P(Kinds, EnemySpawn, ::testing::ValuesIn(kSpawns), spawn_name);

// rand answered at, below and above every divisor the spawn reduces by (2, 11,
// 21, 41, 201, 401), at 0 and at the top of rand.
constexpr uint16_t kNearDivisors[] = {0,   1,   2,   3,   10,  11,  12,  20,  21,  22,  40,
                                      41,  42,  200, 201, 202, 400, 401, 402, 32766, 32767};

// The same values as the scripted rand hands them out.
struct Answers {
    // Handed out in order. Past the end next() answers 0 but still counts, so a surplus draw shows
    // up in n.
    std::vector<uint16_t> v;
    size_t n = 0;
    uint16_t next() { return n < v.size() ? v[n++] : (n++, 0); }
};

TEST(EnemySpawnRand, DrawsAtAndAroundTheDivisors) {
    // These are the kinds that draw from rand. Kind 72 draws nothing and is left out.
    for (uint16_t kind : {52, 57, 60, 62, 64, 75, 80, 87, 88})
        for (uint16_t v : kNearDivisors)
            for (int slot : {0, 2}) {
                SCOPED_TRACE(testing::Message() << "kind " << kind << " rand " << v << " slot " << slot);
                // Every draw answered v, the coins the next value too.
                const std::vector<uint16_t> answers = {v, (uint16_t)(v ^ 1), v};
                g_spawned.clear();
                // Built by hand instead of through world(), because the scripted answers have to
                // be passed in. That is why the recorded spawns are emptied just above.
                st1_world({{0x0A55, 0x01AB, "effect spawner", take_spawn}, {0x07C4, 0x06B2, "pad"}}, 12345, answers);
                for (int i = 0; i < slot; ++i) put8(st1_enemy_field(i, EN_STATE), 1);
                for (uint16_t f : {EN_VX, EN_VY, EN_ANGLE}) put16(st1_enemy_field(slot, f), 0x7FFF);
                st1_guest_call(SEG, SPAWN, {kind});
                Answers a{answers};
                // For example, kind 57 with v 41 draws 41 and then 40: x is 1620 - 41 % 41 = 1620
                // and y is 910 - 40 % 11 = 903.
                const SpawnWant w = spawn_want(kind, slot, a);
                EXPECT_EQ(g_st1_rand_next, a.n) << "rand calls";
                expect_spawned(slot, w);
            }
}

TEST(EnemySpawnFull, ChangesNothingAndDrawsNoRandom) {
    world();
    // A state of 11h counts as busy, so one fill both occupies the pool and makes any write
    // visible.
    for (uint16_t o = 0; o < 0x0268; ++o) put8(o, 0x11);
    st1_guest_call(SEG, SPAWN, {57});
    for (uint16_t o = 0; o < 0x0268; ++o) ASSERT_EQ(far8(o), 0x11) << std::hex << o;
    // The default seed is still in place, so no value was drawn before the pool was found to be
    // full.
    EXPECT_EQ(g_rand_state, 12345u);
}

// A lower freed slot is filled first.
TEST(EnemySpawnFull, TakesTheLowestFreedSlot) {
    world();
    for (int i = 0; i < 7; ++i) put8(st1_enemy_field(i, EN_STATE), 1);
    // Freed from the higher slot to the lower, so the result depends on the slot's position and
    // not on which was freed first or last.
    put8(st1_enemy_field(5, EN_STATE), 0);
    put8(st1_enemy_field(2, EN_STATE), 0);
    st1_guest_call(SEG, SPAWN, {72});
    EXPECT_EQ(far8(st1_enemy_field(2, EN_KIND)), 72);
    EXPECT_EQ(far8(st1_enemy_field(5, EN_STATE)), 0);
}

// ---- update --------------------------------------------------------------------------------------

// An active enemy of `kind` in slot i at age `age` - 1, so that the update sees `age`.
void active(int i, uint8_t kind, uint16_t age, int32_t z, int16_t vx = 0, int16_t vy = 0, uint16_t sprite = 0,
            uint16_t angle = 0) {
    put8(st1_enemy_field(i, EN_KIND), kind);
    put8(st1_enemy_field(i, EN_STATE), 1);
    // A countdown of 6 is that of an intact enemy; the update runs its script and does not count
    // down.
    put8(st1_enemy_field(i, EN_COUNTDOWN), 6);
    put16(st1_enemy_field(i, EN_AGE), (uint16_t)(age - 1));
    put32(st1_enemy_field(i, EN_X), 1600);
    put32(st1_enemy_field(i, EN_Y), 1000);
    put32(st1_enemy_field(i, EN_Z), z);
    put16(st1_enemy_field(i, EN_VX), (uint16_t)vx);
    put16(st1_enemy_field(i, EN_VY), (uint16_t)vy);
    // A depth speed of 7 that no rule in the table computes. Where a row expects 7, the script
    // left vz alone.
    put16(st1_enemy_field(i, EN_VZ), 7);
    put16(st1_enemy_field(i, EN_SPRITE), sprite);
    put16(st1_enemy_field(i, EN_ANGLE), angle);
}

struct ScriptCase {
    uint8_t kind;
    // The age the script sees, since active() stores one less.
    uint16_t age;
    // Depth before the update. Kind 64 gets vz = z / 30 + 1, so 399 gives 14. Kind 57 closes in
    // the other way: 1000 gives -(1000 / 15) - 1 = -67.
    int32_t z;
    // Speeds before the update, and sometimes what the script decides by. Kind 75 halves vx at age
    // 17 and picks the sprite from the old sign: 1 becomes 0 and still takes 78, the sprite for a
    // positive speed.
    int16_t vx0, vy0;
    // Several kinds cycle their sprite from the one they have. Kind 64 goes 66 to 67 and wraps 71
    // to 64, and only on that wrap, inside its depth ranges, does it spawn its three effects.
    uint16_t sprite0, angle0;
    // Kind 62 picks its sprite by the new vx: at age 30 the speed flips from 20 to -20 and gives
    // 62, at age 60 it flips back and gives 63.
    uint16_t sprite;
    // Halving truncates towards zero, so kind 75 goes from -5 to -2 and not to -3. Kinds 87 and 88
    // run mirrored scripts: at age 80 the first gets vy 14 and the second -14.
    int16_t vx, vy, vz;
    // Only kind 72 turns, by 10 an update with 350 wrapping to 0. Its speeds use the angle before
    // the turn: at 90 the sine of 100 gives vy 20 and vz 100 / 10 + 1 = 11.
    uint16_t angle;
    // In the order of the calls, which the comparison also checks. An x other than 1600 is an
    // offset start: kind 80 spawns 25 to the left at age 80 and 25 to the right at age 85.
    std::vector<Spawned> effects;  // enemy 2 throughout
};

// The case by its name in test listings.
void PrintTo(const ScriptCase &k, std::ostream *os) {
    *os << "kind " << (int)k.kind << " at age " << k.age << ", z " << k.z;
}

const ScriptCase kScripts[] = {
    {52, 59, 1, 1, 1, 52, 0, 52, 1, 1, 1, 0, {}},
    {52, 60, 300, 1, 1, 52, 0, 52, 1, 1, 7, 0, {}},  // vz kept from here to age 90
    {52, 70, 300, 1, 1, 52, 0, 53, 1, 1, 7, 0, {}},
    {52, 75, 300, 1, 1, 53, 0, 54, 1, 1, 7, 0, {}},
    {52, 80, 300, 1, 1, 54, 0, 55, 1, 1, 7, 0, {}},
    {52, 85, 300, 1, 1, 55, 0, 56, 1, 1, 7, 0, {}},
    {52, 86, 300, 1, 1, 56, 0, 56, 1, 1, 7, 0, {{2, 25, 0, 1600}, {2, 25, 120, 1600}, {2, 25, 240, 1600}}},
    {52, 87, 300, 1, 1, 56, 0, 54, 1, 1, 7, 0, {}},
    {52, 90, 300, 1, 1, 54, 0, 54, 1, 1, 7, 0, {}},  // the last age that keeps vz
    {52, 91, 7, 1, 1, 54, 0, 54, 1, 1, -1, 0, {}},
    {52, 91, -15, 1, 1, 54, 0, 54, 1, 1, 0, 0, {}},
    {57, 5, 1000, 0, 0, 57, 0, 57, 0, 0, -67, 0, {}},
    {57, 10, 1000, 0, 0, 57, 0, 58, 0, 0, -67, 0, {{2, 27, 0, 1600}}},
    {57, 20, 1000, 0, 0, 58, 0, 59, 0, 0, -67, 0, {{2, 27, 0, 1600}, {2, 37, 0, 1600}, {2, 38, 180, 1600}}},
    {57, 21, 1000, 0, 0, 59, 0, 59, 0, 0, -67, 0, {}},
    {60, 73, 400, 1, -1, 60, 0, 60, 1, -1, 21, 0, {}},
    {60, 74, 400, 1, -1, 60, 0, 60, 1, -1, 0, 0, {}},
    {60, 75, 400, 1, -1, 60, 0, 61, 1, -1, 0, 0, {}},
    {60, 80, 400, 1, -1, 61, 0, 61, 1, -1, 0, 0, {{2, 37, 0, 1590}, {2, 38, 180, 1610}}},
    {60, 90, 400, 1, -1, 61, 0, 61, 1, -1, 0, 0, {}},  // the last age of vz 0
    {60, 91, 400, 1, -1, 61, 0, 61, 1, -1, -27, 0, {}},
    {62, 30, 300, 20, 0, 62, 0, 62, -20, 0, 11, 0, {}},
    {62, 60, 300, -20, 0, 62, 0, 63, 20, 0, 11, 0, {}},
    {62, 31, 300, 0, 0, 63, 0, 62, 0, 0, 11, 0, {}},
    {62, 31, 300, 20, 0, 62, 0, 63, 20, 0, 11, 0, {}},
    {64, 9, 120, 0, 0, 71, 0, 64, 0, 0, 5, 0, {{2, 8, 0, 1600}, {2, 9, 0, 1600}, {2, 10, 0, 1600}}},
    {64, 9, 150, 0, 0, 71, 0, 64, 0, 0, 6, 0, {}},
    {64, 9, 260, 0, 0, 71, 0, 64, 0, 0, 9, 0, {{2, 8, 0, 1600}, {2, 9, 0, 1600}, {2, 10, 0, 1600}}},
    {64, 9, 399, 0, 0, 71, 0, 64, 0, 0, 14, 0, {{2, 8, 0, 1600}, {2, 9, 0, 1600}, {2, 10, 0, 1600}}},
    // The ends of the three depth ranges lie outside them.
    {64, 9, 100, 0, 0, 71, 0, 64, 0, 0, 4, 0, {}},
    {64, 9, 101, 0, 0, 71, 0, 64, 0, 0, 4, 0, {{2, 8, 0, 1600}, {2, 9, 0, 1600}, {2, 10, 0, 1600}}},
    {64, 9, 149, 0, 0, 71, 0, 64, 0, 0, 5, 0, {{2, 8, 0, 1600}, {2, 9, 0, 1600}, {2, 10, 0, 1600}}},
    {64, 9, 250, 0, 0, 71, 0, 64, 0, 0, 9, 0, {}},
    {64, 9, 300, 0, 0, 71, 0, 64, 0, 0, 11, 0, {}},
    {64, 9, 350, 0, 0, 71, 0, 64, 0, 0, 12, 0, {}},
    {64, 9, 400, 0, 0, 71, 0, 64, 0, 0, 14, 0, {}},
    {64, 9, 120, 0, 0, 66, 0, 67, 0, 0, 5, 0, {}},
    {72, 3, 1, 0, 0, 72, 0, 73, 20, 0, 1, 10, {}},
    {72, 3, 1, 0, 0, 74, 350, 72, 19, -3, 0, 0, {}},
    {72, 3, 1, 0, 0, 73, 90, 74, 0, 20, 11, 100, {}},
    {75, 17, 1000, -10, 0, 75, 0, 76, -5, 0, -67, 0, {}},
    {75, 30, 1000, -5, 0, 76, 0, 77, -2, 0, -67, 0, {{2, 35, 0, 1600}, {2, 36, 180, 1600}}},
    {75, 17, 1000, 10, 0, 79, 0, 78, 5, 0, -67, 0, {}},
    {75, 17, 1000, 0, 0, 75, 0, 76, 0, 0, -67, 0, {}},  // vx 0 takes the sprite of vx <= 0
    {75, 17, 1000, 1, 0, 79, 0, 78, 0, 0, -67, 0, {}},
    {75, 30, 1000, 5, 0, 78, 0, 77, 2, 0, -67, 0, {{2, 35, 0, 1600}, {2, 36, 180, 1600}}},
    {80, 63, 200, 3, 4, 80, 0, 80, 3, 4, 11, 0, {}},
    {80, 64, 200, 3, 4, 80, 0, 80, 3, 4, 0, 0, {}},
    {80, 80, 200, 3, 4, 81, 0, 82, 3, 4, 0, 0, {{2, 23, 0, 1575}}},
    {80, 85, 200, 3, 4, 82, 0, 83, 3, 4, 0, 0, {{2, 23, 0, 1625}}},
    {80, 100, 200, 3, 4, 85, 0, 86, 3, 4, 0, 0, {}},
    {80, 115, 200, 3, 4, 86, 0, 86, 3, 4, 0, 0, {}},  // the last age of vz 0
    {80, 116, 200, 3, 4, 86, 0, 86, -40, -10, -6, 0, {}},
    {87, 79, 230, 3, 4, 94, 0, 87, 3, 4, 11, 0, {}},
    {87, 12, 230, 3, 4, 90, 0, 91, 3, 4, 11, 0, {}},
    {87, 80, 230, 3, 4, 94, 0, 95, 0, 14, 0, 0, {}},
    {88, 80, 230, 3, 4, 94, 0, 95, 0, -14, 0, 0, {}},
    {87, 85, 230, 0, 14, 95, 0, 96, -5, 10, 0, 0, {}},
    {88, 85, 230, 0, -14, 95, 0, 99, -5, -10, 0, 0, {}},
    {88, 90, 230, -5, -10, 99, 0, 100, -10, -5, 0, 0, {}},
    {87, 95, 230, -10, 5, 97, 0, 98, -24, 0, 0, 0, {}},
    {88, 95, 230, -10, -5, 100, 0, 101, -24, 0, 0, 0, {}},
    {99, 3, 230, 3, 4, 40, 0, 40, 3, 4, 7, 0, {}},
};

class EnemyScript : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(EnemyScript, SetsSpriteVelocitiesAndSpawnsEffects) {
    const ScriptCase &t = GetParam();
    world();
    active(2, t.kind, t.age, t.z, t.vx0, t.vy0, t.sprite0, t.angle0);
    st1_guest_call(SEG, UPDATE);
    EXPECT_EQ(far16(st1_enemy_field(2, EN_AGE)), t.age);
    EXPECT_EQ(far16(st1_enemy_field(2, EN_SPRITE)), t.sprite);
    EXPECT_EQ((int16_t)far16(st1_enemy_field(2, EN_VX)), t.vx);
    EXPECT_EQ((int16_t)far16(st1_enemy_field(2, EN_VY)), t.vy);
    EXPECT_EQ((int16_t)far16(st1_enemy_field(2, EN_VZ)), t.vz);
    EXPECT_EQ(far16(st1_enemy_field(2, EN_ANGLE)), t.angle);
    // Checks number, order and arguments at once; an empty list demands that no effect was
    // spawned.
    EXPECT_EQ(g_spawned, t.effects);
    // The motion by the new velocities; x keeps its place across the offset spawns.
    EXPECT_EQ(far32(st1_enemy_field(2, EN_X)), 1600 + t.vx);
    EXPECT_EQ(far32(st1_enemy_field(2, EN_Y)), 1000 + t.vy);
    EXPECT_EQ(far32(st1_enemy_field(2, EN_Z)), t.z + t.vz);
    // The scripts are fixed by age, depth and the enemy's own fields, so an update must not use up
    // a rand value.
    EXPECT_EQ(st1_fake_count(g_st1.rand_fake), 0);
}

std::string script_name(const ::testing::TestParamInfo<ScriptCase> &i) {
    return "kind" + std::to_string(i.param.kind) + "_age" + std::to_string(i.param.age) + "_" +
           std::to_string(i.index);
}
INSTANTIATE_TEST_SUITE_P(Table, EnemyScript, ::testing::ValuesIn(kScripts), script_name);

// Every call of the effect spawner returns to its own call site: one offset
// per site whatever the calls before it in the script did on that frame, and
// no two sites alike. A site is the enemy kind with the effect it spawns and
// where it spawns it; the scripts hold fifteen. Nor does a script's return
// offset ever serve two callees (a spawn and a long division, say).
TEST(EnemyScriptSites, EachSpawnReturnsToItsOwnSite) {
    // Maps a site (enemy kind, effect kind, angle, x offset) to the return offsets seen for it.
    // Correct sites hold exactly one offset.
    std::map<std::tuple<int, int, int, int32_t>, std::set<uint16_t>> sites;
    std::map<std::pair<int, uint16_t>, std::set<int>> callees;  // (kind, return offset) -> fakes
    // All the script rows are replayed, because one site can be reached on different frames. Kind
    // 57 spawns effect 27 alone at age 10 and with two more effects at age 20, and both must
    // return to the same place.
    for (const ScriptCase &t : kScripts) {
        world();
        active(2, t.kind, t.age, t.z, t.vx0, t.vy0, t.sprite0, t.angle0);
        st1_guest_call(SEG, UPDATE);
        for (const Spawned &e : g_spawned) sites[{t.kind, e.kind, e.angle, e.x - 1600}].insert(e.ret);
        // Takes in the calls of all the fakes, not just the spawner's. The first stack word is the
        // return offset, and one offset leading to two different fakes would mean that two call
        // sites had been mixed up.
        for (int i = 0; i < g_gh_call_count; ++i) callees[{t.kind, g_gh_calls[i].stack[0]}].insert(g_gh_calls[i].fake);
    }
    for (const auto &r : callees)
        EXPECT_EQ(r.second.size(), 1u) << "kind " << r.first.first << " return " << std::hex << r.first.second;
    // Three sites each for kinds 52, 57 and 64, and two each for kinds 60, 75 and 80. A new spawn
    // in the script table changes this number.
    EXPECT_EQ(sites.size(), 15u);
    std::set<uint16_t> all;
    for (const auto &site : sites) {
        SCOPED_TRACE(testing::Message() << "kind " << std::get<0>(site.first) << " effect " << std::get<1>(site.first)
                                        << ", " << std::get<2>(site.first) << " at x " << std::get<3>(site.first));
        ASSERT_EQ(site.second.size(), 1u);
        // The insertion fails if another site already returned to the same offset, which is how
        // sharing between two sites is found.
        EXPECT_TRUE(all.insert(*site.second.begin()).second) << std::hex << *site.second.begin();
    }
}

TEST(EnemyUpdate, CountdownRunsOutAndZeroWraps) {
    world();
    active(0, 99, 10, 300);
    active(1, 99, 10, 300);
    active(3, 99, 10, 300);
    // Three stages of the countdown: 5 runs its whole course, 0 is the wrapping case, and 1 runs
    // out on the first update.
    put8(st1_enemy_field(0, EN_COUNTDOWN), 5);
    put8(st1_enemy_field(1, EN_COUNTDOWN), 0);
    put8(st1_enemy_field(3, EN_COUNTDOWN), 1);
    put16(st1_enemy_field(0, EN_VX), 2);
    for (int frame = 1; frame <= 5; ++frame) {
        st1_guest_call(SEG, UPDATE);
        EXPECT_EQ(far8(st1_enemy_field(0, EN_COUNTDOWN)), 5 - frame);
        // The count reaches 0 on the fifth update, and the slot is freed in that same update.
        EXPECT_EQ(far8(st1_enemy_field(0, EN_STATE)), frame < 5 ? 1 : 0) << frame;
        EXPECT_EQ(far8(st1_enemy_field(3, EN_STATE)), 0);
    }
    // The update that frees an enemy stops before its age and position, so vx 2 and the age step
    // count on four of the five frames.
    EXPECT_EQ(far32(st1_enemy_field(0, EN_X)), 1600 + 2 * 4);  // not moved on the fifth
    EXPECT_EQ(far16(st1_enemy_field(0, EN_AGE)), 9 + 4);
    EXPECT_EQ(far8(st1_enemy_field(1, EN_COUNTDOWN)), 255);  // 0 wrapped to 255, which counts as intact
    EXPECT_EQ(far8(st1_enemy_field(1, EN_STATE)), 1);
}

TEST(EnemyUpdate, SteeringShiftsByThreeAgainstTheInput) {
    // Opposite directions cancel, as 03h and 0Fh show, and the two axes are independent, as 0Ah
    // shows. With kind 99 and both speeds 0 the shift is all that moves the enemy.
    const struct {
        uint16_t input;
        int32_t dx, dy;
    } kCases[] = {{0x02, -3, 0}, {0x01, 3, 0}, {0x03, 0, 0}, {0x08, 0, -3}, {0x04, 0, 3}, {0x0F, 0, 0}, {0x0A, -3, -3}};
    for (const auto &t : kCases) {
        world();
        // Uses the last slot, so a loop that ends one short fails here.
        active(6, 99, 10, 900);
        put16(ST1_INPUT, t.input);
        st1_guest_call(SEG, UPDATE);
        EXPECT_EQ(far32(st1_enemy_field(6, EN_X)), 1600 + t.dx) << t.input;
        EXPECT_EQ(far32(st1_enemy_field(6, EN_Y)), 1000 + t.dy) << t.input;
    }
}

TEST(EnemyUpdate, PadIsReadOncePerActiveEnemy) {
    world();
    active(0, 99, 10, 300);
    active(4, 99, 10, 300);
    st1_guest_call(SEG, UPDATE);
    EXPECT_EQ(st1_fake_count(PAD_FAKE), 0);
    // The byte at DS:00A4h switches the pad on. The first update ran with it off and made no call,
    // so the 2 expected below comes from this second update alone, one call for each active enemy.
    mem_wr8(g_st1.ds, 0x00A4, 1);
    st1_guest_call(SEG, UPDATE);
    EXPECT_EQ(st1_fake_count(PAD_FAKE), 2);
}

TEST(EnemyUpdate, TrailKeptAtAgeOneThenPushed) {
    world();
    // Age 1 on the first update. An enemy's trail is left as it was then, whereas an effect's is
    // filled at that age.
    active(1, 99, 1, 300, 5, 6);
    for (int k = 0; k < 5; ++k) put32(st1_enemy_field(1, (uint16_t)(EN_TRAIL_X + 4 * k)), 100 + k);
    st1_guest_call(SEG, UPDATE);
    for (int k = 0; k < 5; ++k) EXPECT_EQ(far32(st1_enemy_field(1, (uint16_t)(EN_TRAIL_X + 4 * k))), 100 + k);
    st1_guest_call(SEG, UPDATE);
    // The head takes the position after the second move: 1600 + 5 + 5 in x, 1000 + 6 + 6 in y and
    // 300 + 7 + 7 in depth. The old points move back by one and the last is dropped.
    EXPECT_EQ(far32(st1_enemy_field(1, EN_TRAIL_X)), 1610);
    EXPECT_EQ(far32(st1_enemy_field(1, EN_TRAIL_Y)), 1012);
    EXPECT_EQ(far32(st1_enemy_field(1, EN_TRAIL_Z)), 314);
    for (int k = 1; k < 5; ++k) EXPECT_EQ(far32(st1_enemy_field(1, (uint16_t)(EN_TRAIL_X + 4 * k))), 100 + k - 1);
}

TEST(EnemyUpdate, FreeSlotIsUntouched) {
    world();
    for (uint16_t o = st1_enemy_field(3, 0); o < st1_enemy_field(4, 0); ++o) put8(o, 0x33);
    put8(st1_enemy_field(3, EN_STATE), 0);
    put16(ST1_INPUT, 0x0F);
    st1_guest_call(SEG, UPDATE);
    // Byte 1 of the record is the state, the one byte the test itself set to 0.
    for (uint16_t o = st1_enemy_field(3, 0); o < st1_enemy_field(4, 0); ++o) ASSERT_EQ(far8(o), o == st1_enemy_field(3, 1) ? 0 : 0x33);
}

// ---- drawing -------------------------------------------------------------------------------------

void drawable(int i, uint8_t kind, int32_t x, int32_t y, int32_t z, int16_t vz, uint16_t sprite, uint8_t countdown = 6,
              uint16_t age = 1) {
    put8(st1_enemy_field(i, EN_KIND), kind);
    put8(st1_enemy_field(i, EN_STATE), 1);
    put32(st1_enemy_field(i, EN_X), x);
    put32(st1_enemy_field(i, EN_Y), y);
    put32(st1_enemy_field(i, EN_Z), z);
    put16(st1_enemy_field(i, EN_VZ), (uint16_t)vz);
    put16(st1_enemy_field(i, EN_SPRITE), sprite);
    put8(st1_enemy_field(i, EN_COUNTDOWN), countdown);
    put16(st1_enemy_field(i, EN_AGE), age);
    // Makes the five points differ in place and depth, so that point 2 can be recognised as (1620,
    // 980) at depth 440.
    for (int k = 0; k < 5; ++k) {
        put32(st1_enemy_field(i, (uint16_t)(EN_TRAIL_X + 4 * k)), 1600 + 10 * k);
        put32(st1_enemy_field(i, (uint16_t)(EN_TRAIL_Y + 4 * k)), 1000 - 10 * k);
        put32(st1_enemy_field(i, (uint16_t)(EN_TRAIL_Z + 4 * k)), 400 + 20 * k);
    }
}

void draw_sprites() {
    put_sprite(52, 20, 16);
    // Covers 102 to 107, shown by an enemy that was hit, as well as 110, 111 and 116 to 119 of the
    // trail.
    for (uint16_t s = 102; s < 120; ++s) put_sprite(s, 6, 4);
}

TEST(EnemyDraw, ProjectsTheBody) {
    world();
    draw_sprites();
    // Half scale at depth 250: x is 161 + 100 x 250 / 500 = 211, y is 101 - 100 x 250 / 500 = 51,
    // and the 20 x 16 sprite becomes 20 / 2 + 1 by 16 / 2 + 1, or 11 x 9. An intact kind 72 shows
    // no trail, which leaves one sprite to compare.
    drawable(0, 72, 1700, 900, 250, 3, 52);
    st1_guest_call(SEG, DRAW, {0});
    EXPECT_EQ(st1_blits(), (std::vector<St1Blit>{{211, 51, 11, 9, st1_sprite(52)}}));
    EXPECT_EQ(st1_fake_count(g_st1.rand_fake), 0);
    // Depth 0: a 1 x 1 point on the centre whatever the position.
    world();
    draw_sprites();
    drawable(0, 72, -9000, 7000, 0, 3, 52);
    st1_guest_call(SEG, DRAW, {0});
    EXPECT_EQ(st1_blits(), (std::vector<St1Blit>{{161, 101, 1, 1, st1_sprite(52)}}));
    EXPECT_EQ(far8(st1_enemy_field(0, EN_STATE)), 1);
}

// The trail lies under an approaching enemy's body and over a receding one's.
TEST(EnemyDraw, TrailOrderFollowsTheSignOfVz) {
    for (int16_t vz : {5, 0, -1}) {
        world();
        draw_sprites();
        drawable(3, 60, 1600, 1000, 500, vz, 52);
        st1_guest_call(SEG, DRAW, {3});
        St1Rand r{12345};
        // The test repeats the one draw the trail makes, starting from the same default seed.
        const uint16_t t0 = st1_sprite(r.next() % 2 == 0 ? 111 : 110);
        std::vector<uint16_t> recs;
        for (const St1Blit &b : st1_blits()) recs.push_back(b.rec);
        const std::vector<uint16_t> trail_up = {t0, st1_sprite(116), st1_sprite(117), st1_sprite(118), st1_sprite(119)};
        std::vector<uint16_t> want;
        if (vz < 0) {
            want.push_back(st1_sprite(52));
            want.insert(want.end(), trail_up.begin(), trail_up.end());
        } else {
            want.assign(trail_up.rbegin(), trail_up.rend());
            want.push_back(st1_sprite(52));
        }
        EXPECT_EQ(recs, want) << vz;
        EXPECT_EQ(st1_fake_count(g_st1.rand_fake), 1);
        // Trail point 2 at (1620, 980) depth 440.
        ASSERT_GT(st1_blits().size(), vz < 0 ? 3u : 2u);
        // A receding enemy has its body at index 0, so point 2 follows at 3. Otherwise the points
        // run from 4 down to 0, which puts point 2 at index 2.
        const St1Blit p2 = st1_blits()[vz < 0 ? 3 : 2];
        EXPECT_EQ(p2, (St1Blit{st1_px(1620, 440), st1_py(980, 440), st1_size(440, 6), st1_size(440, 4),
                               st1_sprite(117)}));
    }
}

// The trail's first point takes sprite 111 for an even rand, 110 for an odd
// one: answered at, below and above the divisor 2 and at the top of rand.
TEST(EnemyDraw, TrailPointZeroDrawsAtAndAroundTheDivisor) {
    for (uint16_t v : {0, 1, 2, 3, 4, 32766, 32767}) {
        SCOPED_TRACE(v);
        g_spawned.clear();
        st1_world({{0x0A55, 0x01AB, "effect spawner", take_spawn}, {0x07C4, 0x06B2, "pad"}}, 12345, {v});
        draw_sprites();
        // A negative speed puts the body at index 0 and the flickering first point at index 1.
        drawable(3, 60, 1600, 1000, 500, -1, 52);
        st1_guest_call(SEG, DRAW, {3});
        const std::vector<St1Blit> b = st1_blits();
        ASSERT_EQ(b.size(), 6u);
        EXPECT_EQ(b[1].rec, st1_sprite(v % 2 == 0 ? 111 : 110));  // receding: the body first
        EXPECT_EQ(g_st1_rand_next, 1u);
    }
}

TEST(EnemyDraw, ExplosionSpritesWhileCountingDown) {
    for (uint8_t cd : {5, 1, 0}) {
        world();
        draw_sprites();
        drawable(0, 72, 1600, 1000, 500, 1, 52, cd);
        st1_guest_call(SEG, DRAW, {0});
        // The drawing stores the sprite in the record: a countdown of 5 gives 102, 1 gives 106 and
        // 0 gives 107.
        EXPECT_EQ(far16(st1_enemy_field(0, EN_SPRITE)), 107 - cd);
        EXPECT_EQ(st1_blits().size(), 6u) << "kind 72 shows its trail once hit";
    }
}

TEST(EnemyDraw, FreesOldEnemiesOutOfViewAndDepthsOutOfRange) {
    const struct {
        int32_t x, y, z;
        int16_t vz;
        uint16_t age;
        uint8_t state;
    } kCases[] = {
        {1759, 1000, 500, 0, 201, 1},  // screen x 320: in view
        {1760, 1000, 500, 0, 201, 0},  // 321
        {1760, 1000, 500, 0, 200, 1},  // young
        {1438, 1000, 500, 0, 201, 0},  // screen x -1
        {1439, 1000, 500, 0, 201, 1},  // 0
        {1600, 1099, 500, 0, 201, 1},  // screen y 200
        {1600, 1100, 500, 0, 201, 0},  // 201
        {1600, 899, 500, 0, 201, 1},   // 0
        {1600, 898, 500, 0, 201, 0},   // -1
        {1760, 1000, 500, -1, 400, 1}, // receding: 400
        {1760, 1000, 500, -1, 401, 0},
        {1600, 1000, 1000, 0, 0, 1},
        {1600, 1000, 1001, 0, 0, 0},
        {1600, 1000, -1, 0, 0, 0},
    };
    for (const auto &t : kCases) {
        world();
        draw_sprites();
        // Kind 72 with a full countdown draws no trail, so one sprite per call is expected below.
        // It is drawn even in the call that frees the slot.
        drawable(2, 72, t.x, t.y, t.z, t.vz, 52, 6, t.age);
        st1_guest_call(SEG, DRAW, {2});
        EXPECT_EQ(far8(st1_enemy_field(2, EN_STATE)), t.state) << t.x << "," << t.y << "," << t.z << " age " << t.age;
        EXPECT_EQ(st1_blits().size(), 1u);
    }
}

TEST(EnemyDraw, PassesSplitAtFiveHundred) {
    // Pass 7 must behave like pass 1: any value but 0 selects the depths from 500 up.
    for (uint16_t pass : {0, 1, 7}) {
        g_spawned.clear();
        st1_world({{SEG, DRAW, "draw"}});
        const int32_t depths[7] = {499, 500, -5, 1200, 0, 700, 250};
        for (int i = 0; i < 7; ++i) {
            // The last slot is free but has a depth of 250, which would put it in pass 0 if the
            // state were ignored.
            put8(st1_enemy_field(i, EN_STATE), i == 6 ? 0 : 1);
            put32(st1_enemy_field(i, EN_Z), depths[i]);
        }
        st1_guest_call(SEG, PASS, {pass});
        std::vector<uint16_t> drawn;
        for (const GhCall *call : st1_fake_calls(4)) drawn.push_back(gh_arg(*call, 0));
        EXPECT_EQ(drawn, pass ? (std::vector<uint16_t>{1, 3, 5}) : (std::vector<uint16_t>{0, 2, 4})) << pass;
    }
}

// ---- each DGROUP word on a paragraph of its own ----------------------------------------------------

namespace words {

enum : uint16_t { W_KIND = 0x0DDC, W_DGROUP = 0x0DDE, W_INPUT = 0x0DE0, W_SIN = 0x0DE2, W_COS = 0x0DE4, W_WIDTH = 0x0DE6 };

// Starts from world(), so both fakes are in place and the recorded spawns are empty, and then
// moves the six words apart.
void spread_world() {
    world();
    st1_spread({W_KIND, W_DGROUP, W_INPUT, W_SIN, W_COS, W_WIDTH});
}

TEST(EnemyWords, KindThroughItsOwnWord) {
    // The update runs the script of the kind its word's paragraph holds (52 at
    // age 86: three effects), not the decoy's (99: none).
    spread_world();
    active(2, 0, 86, 300, 1, 1, 56);
    // Must come after active(), which writes a kind of its own; the 0 passed to it is just a
    // placeholder.
    st1_on8(W_KIND, st1_enemy_field(2, EN_KIND), 52, 99);
    st1_guest_call(SEG, UPDATE);
    EXPECT_EQ(g_spawned, (std::vector<Spawned>{{2, 25, 0, 1600}, {2, 25, 120, 1600}, {2, 25, 240, 1600}}));
    // The spawn writes the kind there and leaves the decoys.
    spread_world();
    st1_on8(W_KIND, st1_enemy_field(0, EN_KIND), 0x11, 0x22);
    st1_guest_call(SEG, SPAWN, {72});
    EXPECT_EQ(mem_rd8(st1_para(W_KIND), st1_enemy_field(0, EN_KIND)), 72);
    for (uint16_t p : st1_decoy_paras(W_KIND)) EXPECT_EQ(mem_rd8(p, st1_enemy_field(0, EN_KIND)), 0x22) << std::hex << p;
    // The drawing leaves out the trail of an intact kind 72 only.
    for (uint8_t kind : {72, 60}) {
        spread_world();
        draw_sprites();
        // The drawing reads widths through W_WIDTH, which now has its own paragraph, so the
        // trail's widths are needed there too.
        for (uint16_t s = 102; s < 120; ++s) mem_wr16(st1_para(W_WIDTH), st1_sprite(s), 6);
        drawable(0, 0, 1600, 1000, 500, 1, 52);
        // The decoys hold the other kind, so reading through a wrong word would swap the two
        // results, 1 and 6.
        st1_on8(W_KIND, st1_enemy_field(0, EN_KIND), kind, kind == 72 ? 60 : 72);
        st1_guest_call(SEG, DRAW, {0});
        EXPECT_EQ(st1_blits().size(), kind == 72 ? 1u : 6u) << (int)kind;
    }
}

TEST(EnemyWords, PadEnableThroughItsOwnWord) {
    for (uint8_t on : {0, 1}) {
        spread_world();
        active(0, 99, 10, 300);
        active(4, 99, 10, 300);
        // The decoys and the byte at the plain data segment both hold the opposite setting. An
        // update that skips this word and uses DS directly therefore fails in both rounds.
        st1_on8(W_DGROUP, 0x00A4, on, !on);
        mem_wr8(g_st1.ds, 0x00A4, !on);
        st1_guest_call(SEG, UPDATE);
        EXPECT_EQ(st1_fake_count(PAD_FAKE), on ? 2 : 0) << (int)on;
    }
}

TEST(EnemyWords, InputThroughItsOwnWord) {
    spread_world();
    active(6, 99, 10, 900);
    // The word's own paragraph asks for -3 on both axes and the decoys for +3 on both, so a wrong
    // read turns the signs round.
    st1_on16(W_INPUT, ST1_INPUT, 0x02 | 0x08, 0x01 | 0x04);
    st1_guest_call(SEG, UPDATE);
    EXPECT_EQ(far32(st1_enemy_field(6, EN_X)), 1600 - 3);
    EXPECT_EQ(far32(st1_enemy_field(6, EN_Y)), 1000 - 3);
}

TEST(EnemyWords, SineAndCosineThroughTheirOwnWords) {
    // Kind 72 at angles 90 and 350 (cases of the script table).
    const struct {
        // At 90 the cosine is 0 and the sine 100, so swapped tables would give vx 20 and vy 0
        // instead of 0 and 20. The 350 row adds a negative sine and the wrap of the angle to 0.
        uint16_t angle0, sprite0, sprite;
        int16_t vx, vy, vz;
        uint16_t angle;
    } kCases[] = {{90, 73, 74, 0, 20, 11, 100}, {350, 74, 72, 19, -3, 0, 0}};
    for (const auto &t : kCases) {
        SCOPED_TRACE(t.angle0);
        spread_world();
        st1_trig_on(W_SIN, W_COS);
        active(2, 72, 3, 1, 0, 0, t.sprite0, t.angle0);
        // active() wrote the kind before; here it is put behind the word the update reads, with a
        // kind without rules everywhere else.
        st1_on8(W_KIND, st1_enemy_field(2, EN_KIND), 72, 99);
        st1_guest_call(SEG, UPDATE);
        EXPECT_EQ((int16_t)far16(st1_enemy_field(2, EN_VX)), t.vx);
        EXPECT_EQ((int16_t)far16(st1_enemy_field(2, EN_VY)), t.vy);
        EXPECT_EQ((int16_t)far16(st1_enemy_field(2, EN_VZ)), t.vz);
        EXPECT_EQ(far16(st1_enemy_field(2, EN_ANGLE)), t.angle);
    }
}

// The width through its word, the height through the far data's paragraph.
TEST(EnemyWords, SpriteWidthThroughItsOwnWord) {
    spread_world();
    // At depth 250 the decoy of 60 would come out 31 wide, where the right width of 20 gives 11.
    st1_on16(W_WIDTH, st1_sprite(52), 20, 60);
    for (uint16_t w : {W_KIND, W_DGROUP, W_INPUT, W_SIN, W_COS, W_WIDTH})
        mem_wr16(st1_para(w), (uint16_t)(st1_sprite(52) + 2), 60);
    // The right height goes in last, by way of the far data, while all six words lead to 60. The 9
    // expected below is 16 / 2 + 1.
    put16((uint16_t)(st1_sprite(52) + 2), 16);
    drawable(0, 0, 1700, 900, 250, 3, 52);
    // The kind is the same behind every word, so that this test can fail on the sizes alone.
    st1_on8(W_KIND, st1_enemy_field(0, EN_KIND), 72, 72);
    st1_guest_call(SEG, DRAW, {0});
    EXPECT_EQ(st1_blits(), (std::vector<St1Blit>{{211, 51, 11, 9, st1_sprite(52)}}));
}

}  // namespace words

}  // namespace
