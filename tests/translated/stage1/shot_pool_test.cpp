// The first stage's shot pool: the clear, the random live-enemy pick and
// the spawn of straight and homing shots.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/translated/stage1/st1_world.h"

namespace {

// Runs the translated shot-pool routines on an emulated CPU context and compares the far-data
// bytes they leave behind. The clear and pick tests register the world and call their routine
// directly, the pick drawing on a faked rand whose calls are counted. The spawn tests share a
// path: spawn_world builds the pool and a scripted pick, spawn makes the call, and the checks then
// read slot fields, the sound request and call counts. Shot slots are pre-filled with a marker
// byte where a test must tell written bytes from untouched ones.
constexpr uint16_t DECOY = 0x6000;  // a paragraph the state word can name instead of St1FarData

CpuContext g_c;

// Covers the whole pool, state bytes included, so a caller that needs particular states must set
// them after this call.
void fill_pool(uint8_t v) {
    for (uint16_t i = 0; i < ST1_SHOT_COUNT * ST1_SHOT_SIZE; ++i) mem_wr8(st1_fs(), (uint16_t)(ST1_SHOTS + i), v);
}

TEST(St1ShotClear, StateThroughItsWordAndFrame15) {
    gh_reset(&g_c);
    st1_register(&g_c, {});
    // The state word now names a different paragraph from the rest of the shot data, so a clear
    // that ignores the word would zero the wrong bytes.
    mem_wr16(g_c.DS, 0x0DAA, rt_seg(DECOY));
    fill_pool(0xAB);
    for (uint16_t i = 0; i < ST1_SHOT_COUNT; ++i) mem_wr8(rt_seg(DECOY), st1_shot(i, ST1_SHOT_STATE), 1);
    st1_call(&g_c, 0x0163, 0x005E);
    for (uint16_t i = 0; i < ST1_SHOT_COUNT; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(mem_rd8(rt_seg(DECOY), st1_shot(i, ST1_SHOT_STATE)), 0);
        EXPECT_EQ(st1_rd8(st1_shot(i, ST1_SHOT_FRAME)), 15);
        // The state byte is among those compared here: it must still be 0xAB in the far data,
        // because the clear belongs to the paragraph the word names.
        for (uint16_t b = 0; b < ST1_SHOT_SIZE; ++b)
            if (b != ST1_SHOT_FRAME) {
                EXPECT_EQ(st1_rd8(st1_shot(i, b)), 0xAB) << "byte " << b;
            }
    }
}

TEST(St1ShotPick, MinusOneAfterSevenMisses) {
    gh_reset(&g_c);
    st1_register(&g_c, {});
    for (uint16_t i = 0; i < 7; ++i) mem_wr8(st1_fs(), st1_enemy(i, ST1_ENEMY_STATE), 0);  // none alive
    EXPECT_EQ(gh_far_call_c(&g_c, 0x0163, 0x0008, {}), 0xFFFF);
    EXPECT_EQ(st1_count(g_st1_shims.rand), 7);
}

// The pick draws rand() % 7: at and around the divisor and at the top of
// rand, the slot the draw names is the one taken when only it is alive.
TEST(St1ShotPick, DrawsAtTheDivisor) {
    // The draws wrap at 7: 6 names slot 6, 7 slot 0, 8 slot 1, 32766 slot 6 and 32767 slot 0. One
    // rand call is expected because the first draw already hits.
    for (uint16_t v : {0, 6, 7, 8, 32766, 32767}) {
        g_st1_rand_script = {v};
        gh_reset(&g_c);
        st1_register(&g_c, {});
        mem_wr8(st1_fs(), st1_enemy(v % 7, ST1_ENEMY_STATE), 1);
        EXPECT_EQ(gh_far_call_c(&g_c, 0x0163, 0x0008, {}), v % 7) << v;
        EXPECT_EQ(st1_count(g_st1_shims.rand), 1) << v;
    }
}

TEST(St1ShotPick, FirstDrawOfALiveEnemy) {
    const std::vector<uint16_t> r = st1_rand_values(7);
    // Alive: the slot of the third draw only, unless an earlier draw hits it.
    const uint16_t slot = r[2] % 7;
    // Remainders 4, 2, 5 leave slot 5 alive and need three draws; remainders 4, 2, 4 leave slot 4
    // alive, so the first draw already hits and one call is expected.
    int expect_calls = 3;
    for (int i = 0; i < 2; ++i)
        if (r[i] % 7 == slot) {
            expect_calls = i + 1;
            break;
        }
    gh_reset(&g_c);
    st1_register(&g_c, {});
    mem_wr8(st1_fs(), st1_enemy(slot, ST1_ENEMY_STATE), 1);
    mem_wr8(st1_fs(), st1_enemy(slot, 0), 0);  // the byte before the state is not the state
    EXPECT_EQ(gh_far_call_c(&g_c, 0x0163, 0x0008, {}), slot);
    EXPECT_EQ(st1_count(g_st1_shims.rand), expect_calls);
}

// ---- spawn ------------------------------------------------------------------

// Every spawn case runs twice: with the DGROUP words on the far data's
// paragraph (the flag's on DGROUP's), and with each on a paragraph of its own
// and decoys of the shot states, the craft's position and the sound request
// behind the others.
bool g_spread;
// The state bytes lie a slot apart, so each slot needs an entry of its own under the same word.
// Only the sound request carries the final true, since its home is DGROUP.
std::vector<St1Var> spawn_vars() {
    std::vector<St1Var> v = {{0x0DAC, ST1_CRAFT_X, 12}, {0x0DAE, ST1_SOUND_SHOT, 1, true}};
    for (uint16_t i = 0; i < ST1_SHOT_COUNT; ++i) v.push_back({0x0DAA, st1_shot(i, ST1_SHOT_STATE), 1});
    return v;
}
// Spreading must come before the call and gathering after it: the checks read the results at
// st1_fs() and g_c.DS in both modes.
void spawn(uint16_t type) {
    if (g_spread) st1_spread_vars(&g_c, spawn_vars());
    st1_call(&g_c, 0x0163, 0x00A3, {type});
    if (g_spread) st1_gather_vars(&g_c, spawn_vars());
}

class St1ShotSpawn : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override { g_spread = GetParam(); }
};
std::string words_name(const ::testing::TestParamInfo<bool> &i) { return i.param ? "ParagraphPerWord" : "OneParagraph"; }

int g_pick;
uint16_t g_pick_results[2];
int g_pick_n;
// The low bit of the counter alternates the two scripted results and keeps the index inside the
// array: calls 0, 1, 2 return results 0, 1, 0.
void pick_next(CpuContext *) { g_gh_fakes[g_pick].ax = g_pick_results[g_pick_n++ & 1]; }

struct SpawnWorld {
    int32_t craft_x = 1450, craft_y = 950;
};

// Leaves slots 2 and 3 free among occupied ones, so a test can see both which slot is taken and
// whether the search went on. The states are set after the fill, which would otherwise overwrite
// them. The arguments are what the first and second pick return.
void spawn_world(uint16_t first, uint16_t second, const SpawnWorld &w = {}) {
    gh_reset(&g_c);
    g_pick_results[0] = first;
    g_pick_results[1] = second;
    g_pick_n = 0;
    g_pick = gh_fake(0x0163, 0x0008, "pick", GH_RET_FAR, 0, -1, pick_next);
    st1_register(&g_c, {0x0DAA, 0x0DAC}, {0x0DAE});
    fill_pool(0xC5);
    for (uint16_t i = 0; i < ST1_SHOT_COUNT; ++i) mem_wr8(st1_fs(), st1_shot(i, ST1_SHOT_STATE), 1);
    mem_wr8(st1_fs(), st1_shot(2, ST1_SHOT_STATE), 0);
    mem_wr8(st1_fs(), st1_shot(3, ST1_SHOT_STATE), 0);
    st1_wr32(ST1_CRAFT_X, w.craft_x);
    st1_wr32(ST1_CRAFT_Y, w.craft_y);
    mem_wr8(g_c.DS, ST1_SOUND_SHOT, 0);
}

// The offsets dx and dy are relative to the craft, and divs is the expected count of both the long
// division and the long multiplication calls.
struct SpawnCase {
    uint16_t type;
    uint8_t state, kind, frame, countdown;
    int32_t dx, dy;
    int16_t step_scale;
    bool target_written, fired;
    int picks, divs;
};

const SpawnCase kSpawn[] = {
    {1, 1, 15, 15, 3, 0, 0, -51, false, true, 0, 1},
    {2, 1, 24, 24, 3, 20, 10, 14, true, false, 2, 0},
    {3, 1, 24, 24, 3, -20, 10, 14, true, false, 2, 0},
};

TEST_P(St1ShotSpawn, FieldsByType) {
    for (const SpawnCase &t : kSpawn) {
        SCOPED_TRACE(t.type);
        // Different results show which pick counts: the target must be 6, the second one, while
        // the first only decides whether a homing shot starts.
        spawn_world(4, 6);
        spawn(t.type);
        const uint16_t s = 2;
        EXPECT_EQ(st1_rd8(st1_shot(s, ST1_SHOT_STATE)), t.state);
        EXPECT_EQ(st1_rd8(st1_shot(s, ST1_SHOT_KIND)), t.kind);
        EXPECT_EQ(st1_rd8(st1_shot(s, ST1_SHOT_FRAME)), t.frame);
        EXPECT_EQ(st1_rd8(st1_shot(s, ST1_SHOT_COUNTDOWN)), t.countdown);
        EXPECT_EQ(st1_rd32(st1_shot(s, ST1_SHOT_X)), 1450 + t.dx);
        EXPECT_EQ(st1_rd32(st1_shot(s, ST1_SHOT_Y)), 950 + t.dy);
        EXPECT_EQ(st1_rd32(st1_shot(s, ST1_SHOT_SCALE)), 500);
        EXPECT_EQ(st1_rd16(st1_shot(s, ST1_SHOT_STEP_X)), 0);
        EXPECT_EQ(st1_rd16(st1_shot(s, ST1_SHOT_STEP_Y)), 0);
        EXPECT_EQ((int16_t)st1_rd16(st1_shot(s, ST1_SHOT_STEP_SCALE)), t.step_scale);
        EXPECT_EQ(st1_rd16(st1_shot(s, ST1_SHOT_AGE)), 0);
        // An unwritten target still holds two marker bytes, read as the word 0xC5C5.
        EXPECT_EQ(st1_rd16(st1_shot(s, ST1_SHOT_TARGET)), t.target_written ? 6 : 0xC5C5);
        EXPECT_EQ(mem_rd8(g_c.DS, ST1_SOUND_SHOT), t.fired ? 1 : 0);
        EXPECT_EQ(st1_count(g_pick), t.picks);
        EXPECT_EQ(st1_count(g_st1_shims.ldiv), t.divs);
        EXPECT_EQ(st1_count(g_st1_shims.lmul), t.divs);
        // The trail arrays and the reserved bytes keep the slot's old bytes; slot 3 stays free.
        for (uint16_t b : {0x14, 0x15, 0x1C, 0x30, 0x44, 0x57}) EXPECT_EQ(st1_rd8(st1_shot(s, b)), 0xC5) << b;
        EXPECT_EQ(st1_rd8(st1_shot(3, ST1_SHOT_STATE)), 0);
        EXPECT_EQ(st1_rd16(st1_shot(3, ST1_SHOT_AGE)), 0xC5C5);
    }
}

// Small coordinates force 32-bit arithmetic: 10 - 20 borrows from the high word, and -5 + 10
// carries into it. Adding to the low word of -5 alone would give 0xFFFF0005 instead of 5.
TEST_P(St1ShotSpawn, HomingBesideTheCraftCarriesIntoTheHighWord) {
    spawn_world(1, 1, SpawnWorld{10, -5});
    spawn(3);
    EXPECT_EQ(st1_rd32(st1_shot(2, ST1_SHOT_X)), -10);
    EXPECT_EQ(st1_rd32(st1_shot(2, ST1_SHOT_Y)), 5);
}

// A failed second pick does not cancel the shot: it goes live with 0xFFFF as its target.
TEST_P(St1ShotSpawn, SecondPickMayLeaveNoTarget) {
    spawn_world(5, 0xFFFF);
    spawn(2);
    EXPECT_EQ(st1_rd8(st1_shot(2, ST1_SHOT_STATE)), 1);
    EXPECT_EQ(st1_rd16(st1_shot(2, ST1_SHOT_TARGET)), 0xFFFF);
}

// A failed first pick ends the spawn after the age is cleared and 0xFFFF is stored as target, but
// before kind or state is written. Slot 3 keeps its marker age, so the search does not move on to
// the next free slot.
TEST_P(St1ShotSpawn, NoLiveEnemyLeavesTheSlotFree) {
    spawn_world(0xFFFF, 3);
    spawn(2);
    EXPECT_EQ(st1_count(g_pick), 1);
    EXPECT_EQ(st1_rd8(st1_shot(2, ST1_SHOT_STATE)), 0);
    EXPECT_EQ(st1_rd16(st1_shot(2, ST1_SHOT_AGE)), 0);
    EXPECT_EQ(st1_rd16(st1_shot(2, ST1_SHOT_TARGET)), 0xFFFF);
    EXPECT_EQ(st1_rd8(st1_shot(2, ST1_SHOT_KIND)), 0xC5);
    EXPECT_EQ(st1_rd16(st1_shot(3, ST1_SHOT_AGE)), 0xC5C5);
}

// With no matching type nothing claims a slot, so the search passes through both free slots and
// clears each age, where types 1 to 3 stop at slot 2.
TEST_P(St1ShotSpawn, OtherTypesOnlyClearTheAgeOfFreeSlots) {
    for (uint16_t type : {0, 4}) {
        SCOPED_TRACE(type);
        spawn_world(1, 1);
        spawn(type);
        for (uint16_t i = 0; i < ST1_SHOT_COUNT; ++i)
            for (uint16_t b = 0; b < ST1_SHOT_SIZE; ++b) {
                const bool free_slot = i == 2 || i == 3;
                uint8_t want = b == ST1_SHOT_STATE ? (free_slot ? 0 : 1) : 0xC5;
                // The age is a word, so both of its bytes turn from the marker to zero.
                if (free_slot && (b == ST1_SHOT_AGE || b == ST1_SHOT_AGE + 1)) want = 0;
                ASSERT_EQ(st1_rd8(st1_shot(i, b)), want) << "slot " << i << " byte " << b;
            }
        EXPECT_EQ(st1_count(g_pick), 0);
    }
}

TEST_P(St1ShotSpawn, FullPoolChangesNothing) {
    spawn_world(1, 1);
    mem_wr8(st1_fs(), st1_shot(2, ST1_SHOT_STATE), 1);
    mem_wr8(st1_fs(), st1_shot(3, ST1_SHOT_STATE), 1);
    std::vector<uint8_t> before;
    for (uint16_t i = 0; i < ST1_SHOT_COUNT * ST1_SHOT_SIZE; ++i) before.push_back(st1_rd8((uint16_t)(ST1_SHOTS + i)));
    // Type 1 needs no pick and would raise the sound request if it found a slot, so the zero
    // checked below shows that a full pool also stays silent.
    spawn(1);
    for (uint16_t i = 0; i < ST1_SHOT_COUNT * ST1_SHOT_SIZE; ++i)
        ASSERT_EQ(st1_rd8((uint16_t)(ST1_SHOTS + i)), before[i]) << i;
    EXPECT_EQ(mem_rd8(g_c.DS, ST1_SOUND_SHOT), 0);
}

INSTANTIATE_TEST_SUITE_P(Words, St1ShotSpawn, ::testing::Bool(), words_name);

}  // namespace
