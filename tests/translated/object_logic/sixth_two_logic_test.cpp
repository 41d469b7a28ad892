// The sixth stage's second program's per-frame shot and bomb logic: in game
// phase 2 shots against the boss body (20 rows short) and its eight parts,
// bombs against the whole body; in every other phase both against every
// stage object they overlap.
#include "tests/translated/object_logic/logic_world.h"
#include "translated/object_logic/object_logic.h"

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

struct SixthRow {
    const char *prog;
    uint16_t seg, off;
    int isr;
    uint16_t far_para, clip_seg, clip_left, explode_seg, explode_off, drop_seg, drop_off, crt_seg, rand, aim, direction;
    SixthBuild build;
    uint16_t shot_sprites, boss_sprites, phase, decoy, boss_ready;
};
#define RECOMP_COPY(prog, seg, off, isr, ...) {#prog, 0x##seg, 0x##off, isr, __VA_ARGS__},
const SixthRow kRows[] = {
#include "tests/translated/object_logic/figures/sixth_two_logic.inc"
};
#undef RECOMP_COPY
const SixthRow &R = kRows[0];

constexpr uint16_t SHOTS = 0x0AA8, SHOT_SPRITES = 0x103A, OBJ_SPRITES = 0x0962, BOSS_SPRITES = 0x1424;
constexpr uint16_t PHASE = 0x1038, DECOY_SLOT = 0x0D65;
constexpr uint16_t BOSS_HP = 0x09E6, BOSS_MARK = 0x09F4, BOSS_X = 0x09F7, BOSS_Y = 0x09F9;
constexpr uint16_t PARTS = 0x1428;
constexpr uint16_t part(int j, uint16_t f) { return (uint16_t)(PARTS + 19 * j + f); }

LogicPlace g_place;
bool g_zero_rand, g_fake_steering, g_watch_spawn;
int g_rand_zero, g_aim_fake, g_direction_fake;
std::vector<uint16_t> g_aim_answers;  // with fake steering: what the aim answers in turn (none: 0)

// What the explosion spawn sees when it is called (with g_watch_spawn):
// part 0's energy and mark, the hit flag, the boss's energy and mark, and
// shot 0's state.
std::vector<std::vector<int>> g_seen_at_spawn;
void spawn_sees(CpuContext *);

void early_fakes() {
    g_rand_zero = g_aim_fake = g_direction_fake = -1;
    if (g_watch_spawn) gh_fake(R.explode_seg, R.explode_off, "explosion seen", GH_RET_FAR, 0, -1, spawn_sees);
    if (g_zero_rand) g_rand_zero = gh_fake(R.crt_seg, R.rand, "rand 0", GH_RET_FAR, 0);
    if (g_fake_steering) {
        g_aim_fake = g_aim_answers.empty() ? gh_fake(R.seg, R.aim, "aim", GH_RET_FAR, 0)
                                           : lw_scripted_fake(R.seg, R.aim, "aim", g_aim_answers);
        g_direction_fake = gh_fake(R.seg, R.direction, "direction", GH_RET_FAR, 0);
    }
}

// The boss body 40 x 40 at (100, 100) with 3000 energy; its parts 16 x 16,
// none live unless placed.
void world(uint8_t phase, bool zero_rand = false, bool fake_steering = false) {
    g_zero_rand = zero_rand;
    g_fake_steering = fake_steering;
    g_place = {R.prog, R.seg, R.off, R.far_para, SHOTS, SHOT_SPRITES, OBJ_SPRITES,
               R.clip_seg, R.clip_left, R.explode_seg, R.explode_off, R.drop_seg, R.drop_off, R.crt_seg};
    g_lw_early_fakes = early_fakes;
    lw_world(g_place);
    g_lw_early_fakes = nullptr;
    put8(PHASE, phase);
    put16(BOSS_SPRITES, LOGIC_BOSS_ITEMS);
    put16(BOSS_SPRITES + 2, LOGIC_BANK);
    lw_item(LOGIC_BOSS_ITEMS, 40, 40);
    lw_item(LOGIC_BOSS_ITEMS + 20, 16, 16);
    put16(BOSS_HP, 3000);
    put8(BOSS_MARK, 0);
    put16(BOSS_X, 100);
    put16(BOSS_Y, 100);
    for (int j = 0; j < 8; ++j) {
        put16(part(j, 0), 0);
        put8(part(j, 6), 0);
    }
    put8(DECOY_SLOT, 0);
}

void part_at(int j, uint16_t energy, int16_t x, int16_t y) {
    put16(part(j, 0), energy);
    put16(part(j, 9), (uint16_t)x);
    put16(part(j, 11), (uint16_t)y);
}

uint8_t hit_flag() { return mem_rd8(g_lc.DS, OL_HIT_FLAG); }

// ---- where the routine returns and polls ------------------------------------------------

struct Figure {
    const char *name;
    uint16_t value;
};
const Figure kFigures[] = {
    {"DIV2_HEADING_X", 0x4681},
    {"DIV2_HEADING_Y", 0x4667},
    {"DIV2_MOVE_X", 0x488B},
    {"DIV2_MOVE_Y", 0x48BD},
    {"DIV2_RAND_X", 0x4272},
    {"DIV2_RAND_Y", 0x425A},
    {"DIV_HEADING_X", 0x5485},
    {"DIV_HEADING_Y", 0x546B},
    {"DIV_MOVE_X", 0x568F},
    {"DIV_MOVE_Y", 0x56C1},
    {"POLL2_BLAST", 0x49C7},
    {"POLL2_BOMBS", 0x4CA1},
    {"POLL2_DECOY", 0x49CF},
    {"POLL2_HOMING", 0x49BF},
    {"POLL2_PARTS", 0x44C6},
    {"POLL2_SHOTS", 0x44D7},
    {"POLL2_TRAIL", 0x4813},
    {"POLL_BLAST", 0x57CE},
    {"POLL_BOMBS", 0x5C43},
    {"POLL_BOMB_NO_OBJECT", 0x5945},
    {"POLL_BOMB_OBJECT", 0x5C32},
    {"POLL_DECOY", 0x57D6},
    {"POLL_HOMING", 0x57C6},
    {"POLL_SHOTS", 0x52A3},
    {"POLL_SHOT_OBJECTS", 0x5228},
    {"POLL_TRAIL", 0x5617},
    {"RET2_AIM_HEADING", 0x12C9},
    {"RET2_AIM_TARGET", 0x128A},
    {"RET2_BODY_EXPLODE", 0x0EC7},
    {"RET2_BOMB_EXPLODE", 0x1882},
    {"RET2_BOMB_EXPLODE2", 0x18A6},
    {"RET2_DIRECTION", 0x1315},
    {"RET2_PART_EXPLODE", 0x10BD},
    {"RET2_RAND_X", 0x0EAE},
    {"RET2_RAND_Y", 0x0E96},
    {"RET_AIM_HEADING", 0x20CD},
    {"RET_AIM_TARGET", 0x208E},
    {"RET_BOMB_DROP", 0x286F},
    {"RET_BOMB_EXPLODE", 0x27C1},
    {"RET_DIRECTION", 0x2119},
    {"RET_SHOT_DROP", 0x1E5D},
    {"RET_SHOT_EXPLODE", 0x1DBF},
};

uint16_t figure(const char *name) {
    for (const Figure &f : kFigures)
        if (!strcmp(f.name, name)) return f.value;
    ADD_FAILURE() << name;
    return 0;
}

uint16_t ret_of(int fake, int nth = 0) {
    const GhCall *k = lw_call_to(fake, nth);
    if (!k) {
        ADD_FAILURE() << "no call " << nth;
        return 0;
    }
    EXPECT_EQ(k->stack[1], rt_seg(R.seg));
    return k->stack[0];
}

std::set<uint32_t> polls_of(std::initializer_list<const char *> names) {
    std::set<uint32_t> s;
    for (const char *n : names) s.insert(figure(n));
    return s;
}

std::set<uint32_t> polls_taken() {
    std::set<uint32_t> s;
    for (uint32_t a : shot_polls()) s.insert(a);
    return s;
}

TEST(SixthTwoLogic, ItReturnsAndPollsWhereItsCodeDoesInEachPhase) {
    world(2, true, true);
    lw_shot_at(0, 1, 120, 110);   // the body
    part_at(3, 300, 116, 106);    // and a part
    lw_bomb_at(0, 10, 0, 200, 150, 0, 5);  // steering at the boss
    lw_bomb_at(1, 30, 1, 280, 20, 15, 0);
    lw_bomb_at(2, 30, 2, 20, 20, 20, 0);
    lw_bomb_at(3, 30, 3, 120, 130, 0, 0);  // touches the body
    shot_poll_every_point();
    lw_run();
    EXPECT_EQ(polls_taken(), polls_of({"POLL2_SHOTS", "POLL2_PARTS", "POLL2_BOMBS", "POLL2_HOMING", "POLL2_BLAST",
                                       "POLL2_DECOY", "POLL2_TRAIL"}));
    EXPECT_EQ(ret_of(g_rand_zero, 0), figure("RET2_RAND_Y"));
    EXPECT_EQ(ret_of(g_rand_zero, 1), figure("RET2_RAND_X"));
    EXPECT_EQ(ret_of(g_l_explode, 0), figure("RET2_BODY_EXPLODE"));
    EXPECT_EQ(ret_of(g_l_explode, 1), figure("RET2_PART_EXPLODE"));
    EXPECT_EQ(ret_of(g_aim_fake, 0), figure("RET2_AIM_TARGET"));
    EXPECT_EQ(ret_of(g_aim_fake, 1), figure("RET2_AIM_HEADING"));
    EXPECT_EQ(ret_of(g_direction_fake, 0), figure("RET2_DIRECTION"));
    EXPECT_EQ(ret_of(g_l_explode, 2), figure("RET2_BOMB_EXPLODE"));
    EXPECT_EQ(ret_of(g_l_explode, 3), figure("RET2_BOMB_EXPLODE2"));

    world(1, false, true);
    lw_shot_at(0, 1, 60, 60);
    lw_obj_at(0, 1, 56, 56, 3);
    lw_bomb_at(0, 10, 0, 200, 150, 0, 5);
    lw_obj_at(5, 9, 250, 20);
    lw_bomb_at(1, 30, 1, 280, 20, 15, 0);
    lw_bomb_at(2, 30, 2, 20, 20, 20, 0);
    lw_bomb_at(3, 30, 3, 150, 100, 0, 0);
    lw_obj_at(10, 3, 146, 96);
    shot_poll_every_point();
    lw_run();
    EXPECT_EQ(polls_taken(), polls_of({"POLL_SHOTS", "POLL_SHOT_OBJECTS", "POLL_BOMBS", "POLL_HOMING", "POLL_BLAST",
                                       "POLL_DECOY", "POLL_TRAIL", "POLL_BOMB_OBJECT", "POLL_BOMB_NO_OBJECT"}));
    EXPECT_EQ(ret_of(g_l_explode, 0), figure("RET_SHOT_EXPLODE"));
    EXPECT_EQ(ret_of(g_l_drop, 0), figure("RET_SHOT_DROP"));
    EXPECT_EQ(ret_of(g_aim_fake, 0), figure("RET_AIM_TARGET"));
    EXPECT_EQ(ret_of(g_aim_fake, 1), figure("RET_AIM_HEADING"));
    EXPECT_EQ(ret_of(g_direction_fake, 0), figure("RET_DIRECTION"));
    EXPECT_EQ(ret_of(g_l_explode, 1), figure("RET_BOMB_EXPLODE"));
    EXPECT_EQ(ret_of(g_l_drop, 1), figure("RET_BOMB_DROP"));
}

TEST(SixthTwoLogic, TheDivisionsLieAtTheirOwnAddresses) {
    const struct {
        const char *name;
        uint16_t delta;
    } divs[] = {{"DIV2_RAND_Y", 0x03C8}, {"DIV2_RAND_X", 0x03E0}, {"DIV2_HEADING_Y", 0x07D5}, {"DIV2_HEADING_X", 0x07EF},
                {"DIV2_MOVE_X", 0x09F9}, {"DIV2_MOVE_Y", 0x0A2B}, {"DIV_HEADING_Y", 0x15D9}, {"DIV_HEADING_X", 0x15F3},
                {"DIV_MOVE_X", 0x17FD}, {"DIV_MOVE_Y", 0x182F}};
    for (const auto &d : divs) EXPECT_EQ((uint32_t)(R.seg * 16 + R.off + d.delta), figure(d.name)) << d.name;
}

// ---- the phase dispatch --------------------------------------------------------------

TEST(SixthTwoLogic, OnlyPhaseTwoTestsTheBoss) {
    for (uint8_t phase : {0, 1, 2, 3, 4, 12, 13, 255}) {
        SCOPED_TRACE(phase);
        world(phase);
        lw_obj_at(0, 5, 116, 106);  // under the body
        lw_shot_at(0, 1, 120, 110);
        lw_run();
        EXPECT_EQ(w16(BOSS_HP), phase == 2 ? 2990 : 3000);
        EXPECT_EQ(w16(lw_obj(0, OBJ_ENERGY)), phase == 2 ? 5 : 4);
        EXPECT_EQ(w16(lw_shot(0, SHOT_STATE)), 0);
    }
}

// ---- phase 2 -------------------------------------------------------------------------

// The body box runs from the corner raised to 0 to the unraised corner +
// width, + height less 20 rows; the boss takes energy from row -1 down.
TEST(SixthTwoLogic, AShotHitsTheBodyShortOfItsLowestRows) {
    struct Case {
        const char *what;
        int16_t by, sy;  // boss y; shot centre y (box 4 up and down)
        bool hit;
        uint16_t want_hp;
    };
    const Case cases[] = {
        {"top row of the box at 119", 100, 123, true, 2990},
        {"top row of the box at 120", 100, 124, false, 3000},
        {"touching the body's top", 100, 96, false, 3000},
        {"boss at row -2 is hit but not hurt", -2, 10, true, 3000},
        {"boss at row -1 is hurt", -1, 10, true, 2990},
        {"boss above the screen: the box from row 0", -10, 3, true, 3000},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        world(2);
        put16(BOSS_Y, (uint16_t)k.by);
        lw_shot_at(0, 1, 120, k.sy);
        lw_run();
        EXPECT_EQ(w16(lw_shot(0, SHOT_STATE)), k.hit ? 0 : 1);
        EXPECT_EQ(w16(BOSS_HP), k.want_hp);
        EXPECT_EQ(w8(BOSS_MARK), k.hit ? 201 : 0);
        EXPECT_EQ(hit_flag(), k.hit ? 1 : 0);
        EXPECT_EQ(lw_calls_to(g_l_explode), k.hit ? 1 : 0);
    }
}

// y from the first random number (1 to 30 below the corner), x from the
// second (30 to each side of the corner).
TEST(SixthTwoLogic, TheBodyExplodesAtARandomPointNearItsCorner) {
    world(2, true);
    lw_shot_at(0, 1, 120, 110);
    lw_run();
    const GhCall *e = lw_call_to(g_l_explode);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->stack[2], 130);
    EXPECT_EQ(e->stack[3], 101);
    EXPECT_EQ(e->stack[4], 8);

    world(2);
    lw_shot_at(0, 1, 120, 110);
    lw_run();
    e = lw_call_to(g_l_explode);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->stack[2], (uint16_t)(100 - ((int)(lw_rand(2) % 61) - 30)));
    EXPECT_EQ(e->stack[3], 101 + lw_rand(1) % 30);
}

// The body's explosion at boss y + first draw mod 30 + 1 and boss x -
// (second draw mod 61 - 30), each draw answered at and around both divisors.
TEST(SixthTwoLogic, TheBodyExplosionDrawsAtAndAroundItsDivisors) {
    lw_each_draw_pair({30, 61}, R.rand, [&](uint16_t vy, uint16_t vx) {
        world(2);
        lw_shot_at(0, 1, 120, 110);
        lw_run();
        const GhCall *e = lw_call_to(g_l_explode);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->stack[2], (uint16_t)(100 - ((int)(vx % 61) - 30)));
        EXPECT_EQ(e->stack[3], 101 + vy % 30);
        EXPECT_EQ(e->stack[4], 8);
    });
}

// Every live part the shot overlaps is hit, the shot flying on; the part's
// explosion 5 rows above its corner raised to 0.
TEST(SixthTwoLogic, AShotHitsEveryPartItOverlapsAndFliesOn) {
    world(2);
    put16(BOSS_X, 250);  // the body out of the way
    part_at(0, 300, 20, 40);
    part_at(2, 0xFFF0, 24, 44);   // below 0: still tested
    part_at(4, 0, 20, 40);        // no part
    part_at(6, 300, -8, -3);      // above the screen: explodes at (0, -5)
    part_at(7, 300, 60, 40);      // not reached
    lw_shot_at(0, 1, 28, 48);     // box 24..32 x 44..52
    lw_shot_at(1, 1, 4, 4);       // box 0..8 x 0..8
    lw_run();
    EXPECT_EQ(w16(part(0, 0)), 295);
    EXPECT_EQ(w16(part(2, 0)), 0xFFEB);
    EXPECT_EQ(w16(part(4, 0)), 0);
    EXPECT_EQ(w16(part(6, 0)), 295);
    EXPECT_EQ(w16(part(7, 0)), 300);
    for (int j : {0, 2, 6}) EXPECT_EQ(w8(part(j, 6)), 1) << j;
    EXPECT_EQ(w8(part(7, 6)), 0);
    EXPECT_EQ(w16(lw_shot(0, SHOT_STATE)), 1);
    EXPECT_EQ(w16(lw_shot(1, SHOT_STATE)), 1);
    ASSERT_EQ(lw_calls_to(g_l_explode), 3);
    EXPECT_EQ(lw_call_to(g_l_explode, 0)->stack[2], 20);
    EXPECT_EQ(lw_call_to(g_l_explode, 0)->stack[3], 35);
    EXPECT_EQ(lw_call_to(g_l_explode, 2)->stack[2], 0);
    EXPECT_EQ((int16_t)lw_call_to(g_l_explode, 2)->stack[3], -5);
    EXPECT_EQ(w16(BOSS_HP), 3000);
}

TEST(SixthTwoLogic, PartsTakeNothingWhileTheBossIsAboveRowMinusOne) {
    world(2);
    put16(BOSS_X, 250);
    put16(BOSS_Y, 0xFFFE);
    part_at(1, 300, 20, 40);
    lw_shot_at(0, 1, 28, 48);
    lw_run();
    EXPECT_EQ(w16(part(1, 0)), 300);
    EXPECT_EQ(w8(part(1, 6)), 1);
    EXPECT_EQ(hit_flag(), 1);
}

// A bomb touching the body (its full height) ends with two fixed
// explosions; the boss keeps its energy; without energy it is not touched.
TEST(SixthTwoLogic, ABombTouchesTheWholeBodyAndTakesNothing) {
    struct Case {
        const char *what;
        int16_t y;
        uint16_t hp;
        bool touch;
    };
    const Case cases[] = {
        {"the body's lowest rows", 136, 3000, true},
        {"touching its bottom", 144, 3000, false},
        {"no energy", 120, 0, false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        world(2);
        put16(BOSS_HP, k.hp);
        put8(DECOY_SLOT, 3);
        lw_bomb_at(2, 30, 2, 120, k.y, 0, 0);  // a decoy: it touches the body too
        lw_run();
        EXPECT_EQ(w16(lw_bomb(2, WEAPON_STATE)), k.touch ? 0 : 30);
        EXPECT_EQ(w16(BOSS_HP), k.hp);
        EXPECT_EQ(w8(DECOY_SLOT), 3);
        EXPECT_EQ(hit_flag(), k.touch ? 1 : 0);
        ASSERT_EQ(lw_calls_to(g_l_explode), k.touch ? 2 : 0);
        if (k.touch) {
            const GhCall *a = lw_call_to(g_l_explode, 0), *b = lw_call_to(g_l_explode, 1);
            EXPECT_EQ(a->stack[2], 100);
            EXPECT_EQ(a->stack[3], 105);
            EXPECT_EQ(a->stack[4], 8);
            EXPECT_EQ(b->stack[2], 151);
            EXPECT_EQ(b->stack[3], 120);
            EXPECT_EQ(b->stack[4], 8);
        }
    }
}

// In phase 2 a missile steers at the boss's corner and a blast falls.
TEST(SixthTwoLogic, InPhaseTwoMissilesSteerAtTheBossAndBlastsFall) {
    world(2);
    put16(BOSS_X, (uint16_t)(160 + 115));
    put16(BOSS_Y, 20 + 277);  // along direction 15 from the missile
    lw_bomb_at(0, 10, 0, 160, 20, 0, 7);
    put16(lw_bomb(0, WEAPON_VEL_Y), 300);  // heading 0
    lw_bomb_at(1, 30, 1, 40, 10, 15, 0);
    lw_run();
    EXPECT_EQ((int16_t)w16(lw_bomb(0, WEAPON_VEL_X)), -575);
    EXPECT_EQ((int16_t)w16(lw_bomb(0, WEAPON_VEL_Y)), 1385);
    EXPECT_EQ(w16(lw_bomb(1, WEAPON_Y)), 22);
    EXPECT_EQ(w16(lw_bomb(1, WEAPON_X)), 40);
}

// ---- other phases --------------------------------------------------------------------

TEST(SixthTwoLogic, AShotHitsEveryObjectItOverlapsInsideTheWindow) {
    struct Case {
        const char *what;
        uint16_t hp;
        int16_t sx, ox;  // shot centre x (box 4 to each side), object x; rows 60
        bool hit;
        uint16_t want;
    };
    const Case cases[] = {
        {"one hit point drops", 1, 60, 60, true, 0},
        {"negative goes on down", 0xFFFF, 60, 60, true, 0xFFFE},
        {"touching", 3, 56, 60, false, 3},
        {"x -30 reaching -14 counts far right", 3, 4, -30, true, 2},
        {"x -10 reaching 6 against a box -4..4", 3, 0, -10, false, 3},
        {"outside the window", 3, -6, -8, false, 3},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        world(1);
        lw_obj_at(3, k.hp, k.ox, 60, 7);
        lw_obj_at(5, 9, k.ox, 60);  // overlapped too: both are hit
        lw_shot_at(0, 1, k.sx, 64);
        lw_run();
        EXPECT_EQ(w16(lw_obj(3, OBJ_ENERGY)), k.want);
        EXPECT_EQ(w16(lw_obj(5, OBJ_ENERGY)), k.hit ? 8 : 9);
        EXPECT_EQ(w8(lw_obj(3, OBJ_HIT_FLASH)), k.hit ? 1 : 0);
        EXPECT_EQ(w16(lw_shot(0, SHOT_STATE)), k.hit || k.sx < 0 ? 0 : 1);
        EXPECT_EQ(lw_calls_to(g_l_explode), k.hit ? 2 : 0);
        EXPECT_EQ(lw_calls_to(g_l_drop), k.hit && k.want == 0 ? 1 : 0);
        EXPECT_EQ(hit_flag(), k.hit ? 1 : 0);
    }
}

TEST(SixthTwoLogic, HeldShotsAndBombsWait) {
    world(1);
    lw_obj_at(0, 3, 40, 40);
    lw_shot_at(0, 1201, 48, 48, 5, 0, 2);
    lw_bomb_at(0, 1201, 1, 48, 48, 15, 0);
    lw_bomb_at(1, 1200, 1, 48, 48, 15, 0);
    lw_run();
    EXPECT_EQ(w16(lw_shot(0, SHOT_STATE)), 1200);
    EXPECT_EQ(w16(lw_bomb(0, WEAPON_STATE)), 1200);
    EXPECT_EQ(w16(lw_bomb(1, WEAPON_STATE)), 0);
    lw_run();
    EXPECT_EQ(w16(lw_shot(0, SHOT_STATE)), 0);
    EXPECT_EQ(w16(lw_bomb(0, WEAPON_STATE)), 0);
    EXPECT_EQ(w16(lw_shot(0, SHOT_X)), 48);
    EXPECT_EQ(w16(lw_bomb(0, WEAPON_Y)), 48);
    EXPECT_EQ(w16(lw_obj(0, OBJ_ENERGY)), 3);
}

TEST(SixthTwoLogic, ABombTakesThreeFromEveryObjectItOverlaps) {
    struct Case {
        const char *what;
        uint16_t hp, want;
        bool drop;
    };
    const Case cases[] = {
        {"three", 3, 0, true}, {"one is cleared", 1, 0, true}, {"four keeps one", 4, 1, false},
        {"1200", 1200, 1197, false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        world(1);
        lw_obj_at(6, k.hp, 96, 96, 2);
        lw_obj_at(8, 9, 98, 96);
        lw_bomb_at(0, 30, 3, 100, 100, 3, 0);  // kind 3: boxed and tested only
        lw_run();
        EXPECT_EQ(w16(lw_obj(6, OBJ_ENERGY)), k.want);
        EXPECT_EQ(w16(lw_obj(8, OBJ_ENERGY)), 6);
        EXPECT_EQ(w16(lw_bomb(0, WEAPON_STATE)), 0);
        EXPECT_EQ(lw_calls_to(g_l_explode), 2);
        EXPECT_EQ(lw_calls_to(g_l_drop), k.drop ? 1 : 0);
    }
}

// Both straddling row 0: the larger near edge is negative, the smaller far
// edge not, and the unsigned test finds no overlap.
TEST(SixthTwoLogic, BoxesStraddlingRowZeroDoNotMeet) {
    world(1);
    lw_obj_at(0, 5, 96, -8);
    lw_bomb_at(0, 30, 3, 100, 0, 3, 0);  // box -4..4
    lw_obj_at(1, 5, 196, -30);           // wholly above row 0: reaches down to any box
    lw_bomb_at(1, 30, 3, 200, 50, 3, 0);
    lw_run();
    EXPECT_EQ(w16(lw_obj(0, OBJ_ENERGY)), 5);
    EXPECT_EQ(w16(lw_obj(1, OBJ_ENERGY)), 2);
}

TEST(SixthTwoLogic, ABlastFallsTwelveRowsAFrameAndEndsInItsSixteenth) {
    world(1);
    lw_bomb_at(0, 30, 1, 100, 0, 15, 0);
    for (int age = 1; age <= 16; ++age) {
        lw_run();
        EXPECT_EQ(w16(lw_bomb(0, WEAPON_Y)), 12 * age) << age;
        if (age < 16) {
            EXPECT_EQ(w16(lw_bomb(0, WEAPON_STATE)), 30) << age;
        }
    }
    EXPECT_EQ(w16(lw_bomb(0, WEAPON_STATE)), 0);
}

// The slot is a byte: the craft's sprite table pointer begins right after it.
TEST(SixthTwoLogic, ADecoyNeverHitsAndClearsItsSlotAt101) {
    world(1);
    put8(DECOY_SLOT, 1);
    put8(DECOY_SLOT + 1, 0x5A);
    lw_bomb_at(0, 30, 2, 100, 100, 19, 100);
    lw_obj_at(0, 3, 96, 96);
    lw_run();
    EXPECT_EQ(w16(lw_bomb(0, WEAPON_STATE)), 0);
    EXPECT_EQ(w8(DECOY_SLOT), 0);
    EXPECT_EQ(w8(DECOY_SLOT + 1), 0x5A);
    EXPECT_EQ(w16(lw_obj(0, OBJ_ENERGY)), 3);
}

TEST(SixthTwoLogic, AMissileLeavingTheWindowStillHitsThatFrame) {
    world(1);
    lw_bomb_at(0, 10, 0, -5, 50, 0, TARGET_NONE);  // box -9..-1
    lw_obj_at(2, 3, 100, 46);                      // met through the box's negative far edge
    lw_run();
    EXPECT_EQ(w16(lw_bomb(0, WEAPON_STATE)), 0);
    EXPECT_EQ(w16(lw_obj(2, OBJ_ENERGY)), 0);
    lw_bomb_at(0, 10, 0, -4, 150, 0, TARGET_NONE);  // on the edge: stays
    lw_run();
    EXPECT_EQ(w16(lw_bomb(0, WEAPON_STATE)), 10);
}

}  // namespace

namespace {

void spawn_sees(CpuContext *) {
    g_seen_at_spawn.push_back({w16(part(0, 0)), w8(part(0, 6)), hit_flag(), w16(BOSS_HP), w8(BOSS_MARK),
                               w16(lw_shot(0, SHOT_STATE))});
}

// A body hit frees the shot before its explosion, and raises the hit flag,
// takes the 10 and sets the mark after it; a part hit's flag, mark and 5
// all come after its explosion.
TEST(SixthTwoLogic, TheExplosionSeesTheHitStepsBeforeItOnly) {
    using Rows = std::vector<std::vector<int>>;
    g_watch_spawn = true;
    g_seen_at_spawn.clear();
    world(2);
    lw_shot_at(0, 1, 120, 110);
    lw_run();
    EXPECT_EQ(g_seen_at_spawn, (Rows{{0, 0, 0, 3000, 0, 0}}));
    EXPECT_EQ(w16(BOSS_HP), 2990);
    g_seen_at_spawn.clear();
    world(2);
    put16(BOSS_X, 250);
    part_at(0, 300, 20, 40);
    lw_shot_at(0, 1, 28, 48);
    lw_run();
    EXPECT_EQ(g_seen_at_spawn, (Rows{{300, 0, 0, 3000, 0, 1}}));
    EXPECT_EQ(w16(part(0, 0)), 295);
    g_watch_spawn = false;
}

}  // namespace

namespace {

using Args = std::vector<uint16_t>;

// Every argument of the hit calls, each its own value. Phase 2, rand
// answering 0: a shot on the body at (100, 60) explodes at (130, 61), one
// on part 3 at (20, 150) 5 rows above its corner, and a bomb touching the
// body explodes at (100, 65) and (151, 80), every first frame 8. Phase 1:
// a shot's kill and a bomb's (lw_two_kills).
TEST(SixthTwoLogic, EveryHitCallCarriesItsArguments) {
    world(2, true);
    put16(BOSS_Y, 60);
    lw_shot_at(0, 1, 120, 70);
    part_at(3, 300, 20, 150);
    lw_shot_at(1, 1, 28, 158);
    lw_bomb_at(2, 30, 3, 110, 75, 0, 0);
    lw_run();
    ASSERT_EQ(lw_calls_to(g_l_explode), 4);
    EXPECT_EQ(lw_call_args(g_l_explode, 0, 3), (Args{130, 61, 8}));
    EXPECT_EQ(lw_call_args(g_l_explode, 1, 3), (Args{20, 145, 8}));
    EXPECT_EQ(lw_call_args(g_l_explode, 2, 3), (Args{100, 65, 8}));
    EXPECT_EQ(lw_call_args(g_l_explode, 3, 3), (Args{151, 80, 8}));

    world(1);
    lw_two_kills(3);
    lw_run();
    lw_expect_two_kills();
}

// The steering's calls in both bomb loops (lw_expect_steering), toward
// object 7's corner, or in phase 2 the boss's (object 7 lies elsewhere then).
TEST(SixthTwoLogic, AMissilesSteeringCallsCarryItsOwnValues) {
    for (uint8_t phase : {1, 2}) {
        for (const LwTurn &k : LW_TURNS) {
            SCOPED_TRACE(testing::Message() << "phase " << (int)phase << " target " << k.target << " heading "
                                            << k.heading);
            g_aim_answers = {k.target, k.heading};
            world(phase, false, true);
            g_aim_answers.clear();
            if (phase == 2) {
                put16(BOSS_X, 183);
                put16(BOSS_Y, 41);
                lw_obj_at(7, 0, 5, 190);
            } else {
                lw_obj_at(7, 0, 183, 41);
            }
            lw_steering_missile();
            lw_run();
            lw_expect_steering(g_aim_fake, g_direction_fake, 33, -29, k.turned);
        }
    }
}

// Each trail point keeps its own x and y in both bomb loops
// (lw_climbing_missile).
TEST(SixthTwoLogic, EachTrailPointKeepsItsOwnXAndY) {
    for (uint8_t phase : {1, 2}) {
        SCOPED_TRACE(testing::Message() << "phase " << (int)phase);
        world(phase);
        put16(BOSS_Y, 180);  // the body out of the way
        lw_climbing_missile();
        for (int f = 1; f <= 7; ++f) lw_run();
        lw_expect_climbing_trail();
    }
}

// What a shot or bomb is tested against in an edge case.
enum Target { OBJECT, BODY, PART };
struct EdgeCase {
    const char *what;
    Target t;
    bool bomb;
    int16_t tx, ty, x, y;  // the target's corner; the shot's or bomb's centre
    bool hit;
    uint8_t flash = 0;  // an object's flash byte
};

// The pictures' widths and heights apart (lw_wide_pictures), the body's
// 48 x 40 (the shots' reach 20 rows short of it), a part's 20 x 12. One
// shot or bomb (lw_probe_at) against object 4 (phase 1), the body or part
// 0 (phase 2, rand answering 0).
void edge_run(const EdgeCase &k) {
    SCOPED_TRACE(k.what);
    world(k.t == OBJECT ? 1 : 2, true);
    lw_wide_pictures();
    lw_item(LOGIC_BOSS_ITEMS, 48, 40);
    lw_item(LOGIC_BOSS_ITEMS + 20, 20, 12);
    const uint16_t tx = (uint16_t)k.tx, ty = (uint16_t)k.ty;
    if (k.t == OBJECT) lw_obj_at(4, 5, k.tx, k.ty, 2, k.flash);
    if (k.t == BODY) {
        put16(BOSS_X, tx);
        put16(BOSS_Y, ty);
    }
    if (k.t == PART) {
        put16(BOSS_X, 250);  // the body out of the way
        part_at(0, 300, k.tx, k.ty);
    }
    lw_probe_at(k.bomb, k.x, k.y);
    lw_run();
    const uint16_t px = k.tx < 0 ? 0 : tx, py = k.ty < 0 ? 0 : ty;
    Args want;  // the explosions of a hit
    if (k.hit && k.t == OBJECT) want = {tx, ty, 8};
    if (k.hit && k.t == BODY && !k.bomb) want = {(uint16_t)(tx + 30), (uint16_t)(ty + 1), 8};
    if (k.hit && k.t == BODY && k.bomb) want = {tx, (uint16_t)(ty + 5), 8, (uint16_t)(tx + 51), (uint16_t)(ty + 20), 8};
    if (k.hit && k.t == PART) want = {px, (uint16_t)(py - 5), 8};
    EXPECT_EQ(lw_explosion_args(), want);
    if (k.t == OBJECT) {
        EXPECT_EQ(w16(lw_obj(4, OBJ_ENERGY)), k.hit ? (k.bomb ? 2 : 4) : 5);
    }
    if (k.t == BODY && !k.bomb) {
        EXPECT_EQ(w16(BOSS_HP), k.hit && k.ty > -2 ? 2990 : 3000);
    }
    if (k.t == PART) {
        EXPECT_EQ(w16(part(0, 0)), k.hit ? 295 : 300);
    }
    lw_expect_probe_freed(k.bomb, k.hit && k.t != PART);  // a part hit leaves the shot flying
}

// Each edge of each picture: touching misses, one pixel over hits.
TEST(SixthTwoLogic, EachPictureHitsByItsOwnWidthAndHeight) {
    const EdgeCase cases[] = {
        {"shot's right edge on the body's left", BODY, false, 100, 60, 95, 70, false},
        {"shot's right edge one over the body's left", BODY, false, 100, 60, 96, 70, true},
        {"shot's left edge one inside the body's right", BODY, false, 100, 60, 152, 70, true},
        {"shot's left edge on the body's right", BODY, false, 100, 60, 153, 70, false},
        {"shot's bottom on the body's top", BODY, false, 100, 60, 120, 57, false},
        {"shot's bottom one over the body's top", BODY, false, 100, 60, 120, 58, true},
        {"shot's top one inside the reach, 20 rows short", BODY, false, 100, 60, 120, 82, true},
        {"shot's top on the reach", BODY, false, 100, 60, 120, 83, false},
        {"shot's right edge on the part's left", PART, false, 30, 150, 25, 156, false},
        {"shot's right edge one over the part's left", PART, false, 30, 150, 26, 156, true},
        {"shot's left edge one inside the part's right", PART, false, 30, 150, 54, 156, true},
        {"shot's left edge on the part's right", PART, false, 30, 150, 55, 156, false},
        {"shot's bottom on the part's top", PART, false, 30, 150, 40, 147, false},
        {"shot's bottom one over the part's top", PART, false, 30, 150, 40, 148, true},
        {"shot's top one inside the part's bottom", PART, false, 30, 150, 40, 164, true},
        {"shot's top on the part's bottom", PART, false, 30, 150, 40, 165, false},
        {"bomb's right edge on the body's left", BODY, true, 100, 60, 94, 80, false},
        {"bomb's right edge one over the body's left", BODY, true, 100, 60, 95, 80, true},
        {"bomb's left edge one inside the body's right", BODY, true, 100, 60, 153, 80, true},
        {"bomb's left edge on the body's right", BODY, true, 100, 60, 154, 80, false},
        {"bomb's bottom on the body's top", BODY, true, 100, 60, 120, 57, false},
        {"bomb's bottom one over the body's top", BODY, true, 100, 60, 120, 58, true},
        {"bomb's top one inside the body's full height", BODY, true, 100, 60, 120, 102, true},
        {"bomb's top on the body's bottom", BODY, true, 100, 60, 120, 103, false},
    };
    for (const LwEdge &e : LW_OBJECT_EDGES) edge_run({e.what, OBJECT, e.bomb, LW_EDGE_X, LW_EDGE_Y, e.x, e.y, e.hit, e.flash});
    for (const EdgeCase &k : cases) edge_run(k);
}

// A corner left of column 0 or above row 0: the body is tested from its
// corner raised to 0 on each axis, its far edges from the stored corner
// (the shots' 20 rows short); a part's columns come from its stored x, its
// rows from the y raised to 0, and its explosion from both raised. Each
// case hits only where the clamp is made, or shows where the far edge lies.
TEST(SixthTwoLogic, ACornerLeftOrAboveTheScreenIsRaisedToZeroOnEachAxis) {
    const EdgeCase cases[] = {
        {"shot: body x -10, its near edge raised to 0", BODY, false, -10, 60, 1, 70, true},
        {"shot: body x -10, inside its far edge from -10", BODY, false, -10, 60, 42, 70, true},
        {"shot: body x -10, on its far edge from -10", BODY, false, -10, 60, 43, 70, false},
        {"shot: body y -10, its near edge raised to 0", BODY, false, 100, -10, 120, 1, true},
        {"shot: body y -10, inside its reach from -10", BODY, false, 100, -10, 120, 12, true},
        {"shot: body y -10, on its reach from -10", BODY, false, 100, -10, 120, 13, false},
        {"shot: part x -10, a box across its stored x misses", PART, false, -10, 150, 1, 156, false},
        {"shot: part x -10, inside its far edge from -10", PART, false, -10, 150, 7, 156, true},
        {"shot: part x -10, on its far edge from -10", PART, false, -10, 150, 15, 156, false},
        {"shot: part y -10, its near edge raised to 0", PART, false, 30, -10, 40, 1, true},
        {"shot: part y -10, inside its far edge from 0", PART, false, 30, -10, 40, 8, true},
        {"shot: part y -10, on its far edge from 0", PART, false, 30, -10, 40, 15, false},
        {"bomb: body x -10, its near edge raised to 0", BODY, true, -10, 60, 0, 80, true},
        {"bomb: body x -10, inside its far edge from -10", BODY, true, -10, 60, 43, 80, true},
        {"bomb: body x -10, on its far edge from -10", BODY, true, -10, 60, 44, 80, false},
        {"bomb: body y -10, its near edge raised to 0", BODY, true, 100, -10, 120, 0, true},
        {"bomb: body y -10, inside its far edge from -10", BODY, true, 100, -10, 120, 32, true},
        {"bomb: body y -10, on its far edge from -10", BODY, true, 100, -10, 120, 33, false},
    };
    for (const EdgeCase &k : cases) edge_run(k);
}

}  // namespace
