// The second stage's per-frame shot and bomb logic (second program): in
// game phase 2 the shots against the boss's eight parts and its core and
// the bombs against the core; in the other phases shots and bombs against
// every stage object they overlap.
#include "tests/translated/object_logic/logic_world.h"

#include <vector>

namespace {

struct SecondTwoRow {
    const char *prog;
    uint16_t seg, off;
    int isr;
    uint16_t far_para, shots, shot_sprites, obj_sprites, boss_sprites, parts, clip_seg, clip_left, half_w,
        box_bottom, phase, weapon_byte, explode_seg, explode_off, drop_seg, drop_off, crt_seg, rand, aim, direction;
};
#define RECOMP_COPY(prog, seg, off, isr, ...) {#prog, 0x##seg, 0x##off, isr, __VA_ARGS__},
const SecondTwoRow kRows[] = {
#include "tests/translated/object_logic/figures/second_two_logic.inc"
};
#undef RECOMP_COPY

const SecondTwoRow &R = kRows[0];
const LogicPlace kPlace = {R.prog, R.seg, R.off, R.far_para, R.shots, R.shot_sprites, R.obj_sprites,
                           R.clip_seg, R.clip_left, R.explode_seg, R.explode_off, R.drop_seg, R.drop_off, R.crt_seg};
constexpr uint16_t CORE_OPEN = 0x09EB;

uint16_t part(int p, uint16_t f) { return (uint16_t)(R.parts + 19 * p + f); }

// Phase `phase`; the core 40 x 30 at (100, 50) with 50 hit points; parts
// 16 x 16, all gone but those a test places.
void world(uint8_t phase) {
    lw_world(kPlace);
    put8(R.phase, phase);
    put16(R.boss_sprites, LOGIC_BOSS_ITEMS);
    put16((uint16_t)(R.boss_sprites + 2), LOGIC_BANK);
    lw_item(LOGIC_BOSS_ITEMS, 40, 30);
    lw_item(LOGIC_BOSS_ITEMS + 20, 16, 16);
    put16(LW_BOSS_X, 100);
    put16(LW_BOSS_Y, 50);
    put16(LW_BOSS_HP, 50);
    put8(LW_BOSS_MARK, 0);
    for (int p = 0; p < 8; ++p) put16(part(p, 0), 0);
}

void put_part(int p, uint16_t hp, int16_t x, int16_t y) {
    put16(part(p, 0), hp);
    put8(part(p, 6), 0);
    put16(part(p, 9), (uint16_t)x);
    put16(part(p, 11), (uint16_t)y);
}

// ---- phase 2 ----------------------------------------------------------------------------

TEST(SecondTwoLogic, AShotHitsEveryPartItOverlapsAndFliesOn) {
    struct Case {
        const char *what;
        int16_t boss_y;
        std::vector<int> parts;  // parts placed under the shot at (200, 150)
        int16_t px, py;          // their corner
        bool hit;
        uint16_t hp, want_hp;
    };
    const Case cases[] = {
        {"parts 1 and 4", 50, {1, 4}, 194, 144, true, 20, 15},
        {"three points go to -2 and stay", 50, {2}, 194, 144, true, 3, 0xFFFE},
        {"boss y -2: marked, no damage", -2, {2}, 194, 144, true, 20, 20},
        {"boss y -1: damage", -1, {2}, 194, 144, true, 20, 15},
        {"a part at x -10 across 0", 50, {2}, -10, 144, false, 20, 20},
        {"a part at y -10 counts from row 0", 50, {2}, 194, -10, true, 20, 15},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        world(2);
        put16(LW_BOSS_Y, (uint16_t)k.boss_y);
        put_part(7, 9, 0, 190);  // part 7 stays: the core is closed
        for (int p : k.parts) put_part(p, k.hp, k.px, k.py);
        const int16_t sx = k.px == -10 ? 0 : 200, sy = k.py == -10 ? 0 : 150;
        lw_shot_at(0, 1, sx, sy);
        lw_run();
        EXPECT_EQ(w16(lw_shot(0, SHOT_STATE)), 1);  // parts never use a shot up
        ASSERT_EQ(lw_calls_to(g_l_explode), k.hit ? (int)k.parts.size() : 0);
        for (size_t n = 0; n < k.parts.size(); ++n) {
            const int p = k.parts[n];
            EXPECT_EQ(w16(part(p, 0)), k.hit ? k.want_hp : k.hp) << p;
            EXPECT_EQ(w8(part(p, 6)), k.hit ? 1 : 0) << p;
            if (!k.hit) continue;
            const GhCall *e = lw_call_to(g_l_explode, (int)n);
            EXPECT_EQ(gh_arg(*e, 0), (uint16_t)(k.px < 0 ? 0 : k.px));
            EXPECT_EQ(gh_arg(*e, 1), (uint16_t)((k.py < 0 ? 0 : k.py) - 5));
        }
        EXPECT_EQ(mem_rd8(g_lc.DS, 0x0045), k.hit ? 1 : 0);
        EXPECT_EQ(w8(CORE_OPEN), 0);
    }
}

TEST(SecondTwoLogic, TheCoreOpensOnlyWithPartSevenGone) {
    struct Case {
        const char *what;
        bool part7, part0;
        int16_t sy;         // shot centre y over the core (rows 50..80, its box to 60)
        uint16_t boss_hp;
        bool hit;
    };
    const Case cases[] = {
        {"part 7 gone, part 0 alive", false, true, 55, 50, true},
        {"part 7 alive, the others gone", true, false, 55, 50, false},
        {"box top on the short box's bottom", false, false, 64, 50, false},
        {"just inside the short box", false, false, 63, 50, true},
        {"boss hit points at 0 still hit", false, false, 55, 0, true},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        world(2);
        if (k.part7) put_part(7, 9, 0, 190);
        if (k.part0) put_part(0, 9, 0, 190);
        put16(LW_BOSS_HP, k.boss_hp);
        lw_shot_at(0, 1, 120, k.sy);
        lw_run();
        EXPECT_EQ(w8(CORE_OPEN), k.part7 ? 0 : 1);
        EXPECT_EQ(w16(lw_shot(0, SHOT_STATE)), k.hit ? 0 : 1);
        EXPECT_EQ(w16(LW_BOSS_HP), k.hit ? (uint16_t)(k.boss_hp - 10) : k.boss_hp);
        EXPECT_EQ(w8(LW_BOSS_MARK), k.hit ? 201 : 0);
        ASSERT_EQ(lw_calls_to(g_l_explode), k.hit ? 1 : 0);
        if (!k.hit) continue;
        EXPECT_EQ(w8(lw_shot(0, SHOT_SPRITE)), SHOT_HIT_MARKER);
        // y from the first rand, x from the second.
        const GhCall *e = lw_call_to(g_l_explode);
        EXPECT_EQ(gh_arg(*e, 1), (uint16_t)(50 + lw_rand(1) % 30 + 1));
        EXPECT_EQ(gh_arg(*e, 0), (uint16_t)(100 - ((int)(lw_rand(2) % 61) - 30)));
    }
}

// The core's explosion at boss y + first draw mod 30 + 1 and boss x -
// (second draw mod 61 - 30), each draw answered at and around both divisors.
TEST(SecondTwoLogic, TheCoreExplosionDrawsAtAndAroundItsDivisors) {
    lw_each_draw_pair({30, 61}, R.rand, [&](uint16_t vy, uint16_t vx) {
        world(2);
        lw_shot_at(0, 1, 120, 55);
        lw_run();
        EXPECT_EQ(w16(LW_BOSS_HP), 40);
        ASSERT_EQ(lw_calls_to(g_l_explode), 1);
        const GhCall *e = lw_call_to(g_l_explode);
        EXPECT_EQ(gh_arg(*e, 0), (uint16_t)(100 - ((int)(vx % 61) - 30)));
        EXPECT_EQ(gh_arg(*e, 1), (uint16_t)(50 + vy % 30 + 1));
    });
}

TEST(SecondTwoLogic, BombsEndOnTheCoreWithTwoExplosions) {
    struct Case {
        const char *what;
        uint8_t mode;
        uint16_t boss_hp;
        int bombs;
        bool hit;
    };
    const Case cases[] = {
        {"a sweeping bomb", 1, 50, 1, true},
        {"two bombs", 1, 50, 2, true},
        {"a timed weapon", 2, 50, 1, true},
        {"core hit points at 0", 1, 0, 1, false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        world(2);
        put_part(7, 9, 0, 190);  // parts do not matter to bombs
        put16(LW_BOSS_HP, k.boss_hp);
        put8(R.weapon_byte, 1);
        for (int m = 0; m < k.bombs; ++m) lw_bomb_at(m, 30, k.mode, 120, 48, 15, 5);
        lw_run();
        for (int m = 0; m < k.bombs; ++m) EXPECT_EQ(w16(lw_bomb(m, WEAPON_STATE)), k.hit ? 0 : 30) << m;
        ASSERT_EQ(lw_calls_to(g_l_explode), k.hit ? 2 * k.bombs : 0);
        EXPECT_EQ(w16(LW_BOSS_HP), k.boss_hp);
        EXPECT_EQ(w8(R.weapon_byte), 1);
        if (!k.hit) continue;
        EXPECT_EQ(gh_arg(*lw_call_to(g_l_explode, 0), 0), 100);
        EXPECT_EQ(gh_arg(*lw_call_to(g_l_explode, 0), 1), 55);
        EXPECT_EQ(gh_arg(*lw_call_to(g_l_explode, 1), 0), 151);
        EXPECT_EQ(gh_arg(*lw_call_to(g_l_explode, 1), 1), 70);
        EXPECT_EQ(w8(lw_bomb(0, WEAPON_SPRITE)), SHOT_HIT_MARKER);
    }
}

TEST(SecondTwoLogic, InPhaseTwoAMissileSteersTowardTheBoss) {
    world(2);
    put16(LW_BOSS_HP, 0);  // nothing ends the missile
    // Heading down; the boss's corner along direction 15 from the missile.
    put16(LW_BOSS_X, 50 + 115);
    put16(LW_BOSS_Y, 20 + 277);
    lw_bomb_at(0, 10, 0, 50, 20, 0, 3);
    put16(lw_bomb(0, WEAPON_VEL_Y), 300);
    lw_obj_at(3, 5, 50, 5);  // the target word's object is not what it steers to here
    lw_run();
    EXPECT_EQ((int16_t)w16(lw_bomb(0, WEAPON_VEL_X)), -575);
    EXPECT_EQ((int16_t)w16(lw_bomb(0, WEAPON_VEL_Y)), 1385);
}

// ---- other phases --------------------------------------------------------------------------

TEST(SecondTwoLogic, AShotHitsEveryObjectItOverlaps) {
    struct Case {
        const char *what;
        uint16_t hp3, hp7;
        int16_t sx, ox;
        bool hit;
        uint16_t want3, want7;
        int drops;
    };
    const Case cases[] = {
        {"two objects", 5, 5, 60, 56, true, 4, 4, 0},
        {"one destroyed at exactly 0", 1, 5, 60, 56, true, 0, 4, 1},
        {"-1 goes to -2", 0xFFFF, 5, 60, 56, true, 0xFFFE, 4, 0},
        {"touching", 5, 5, 52, 56, false, 5, 5, 0},
        {"overlap across x 0", 5, 5, 0, -8, false, 5, 5, 0},
        {"the same pair 10 further right", 5, 5, 10, 2, true, 4, 4, 0},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        world(1);
        lw_obj_at(3, k.hp3, k.ox, 50, 2);
        lw_obj_at(7, k.hp7, k.ox, 50);
        lw_shot_at(0, 1, k.sx, 58);
        lw_run();
        EXPECT_EQ(w16(lw_obj(3, OBJ_ENERGY)), k.want3);
        EXPECT_EQ(w16(lw_obj(7, OBJ_ENERGY)), k.want7);
        EXPECT_EQ(w8(lw_obj(7, OBJ_HIT_FLASH)), k.hit ? 1 : 0);
        EXPECT_EQ(w16(lw_shot(0, SHOT_STATE)), k.hit ? 0 : 1);
        EXPECT_EQ(lw_calls_to(g_l_explode), k.hit ? 2 : 0);
        EXPECT_EQ(lw_calls_to(g_l_drop), k.drops);
    }
}

TEST(SecondTwoLogic, ABombHitsEveryObjectItOverlaps) {
    struct Case {
        const char *what;
        uint8_t mode;
        uint16_t hp3, hp7;
        int16_t bx, ox;
        bool hit;
        uint16_t want3, want7;
        int drops;
    };
    const Case cases[] = {
        {"three and four", 1, 3, 4, 60, 56, true, 0, 1, 1},
        {"negative hit points", 1, 0xFFFE, 4, 60, 56, true, 0, 1, 1},
        {"a timed weapon never hits", 2, 3, 4, 60, 56, false, 3, 4, 0},
        {"overlap across x 0", 1, 3, 4, 0, -8, false, 3, 4, 0},
        {"moved 10 right", 1, 3, 4, 10, 2, true, 0, 1, 1},
        {"moved 20 left, wholly below 0", 1, 3, 4, -20, -28, true, 0, 1, 1},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        world(1);
        lw_obj_at(3, k.hp3, k.ox, 50, 2);
        lw_obj_at(7, k.hp7, k.ox, 50);
        lw_bomb_at(0, 30, k.mode, k.bx, 46, 15, 5);  // a sweeping bomb falls 12 to y 58 first
        if (k.mode == 2) put16(lw_bomb(0, WEAPON_Y), 58);
        lw_run();
        EXPECT_EQ(w16(lw_obj(3, OBJ_ENERGY)), k.want3);
        EXPECT_EQ(w16(lw_obj(7, OBJ_ENERGY)), k.want7);
        EXPECT_EQ(w16(lw_bomb(0, WEAPON_STATE)), k.hit ? 0 : 30);
        EXPECT_EQ(lw_calls_to(g_l_explode), k.hit ? 2 : 0);
        EXPECT_EQ(lw_calls_to(g_l_drop), k.drops);
    }
}

TEST(SecondTwoLogic, OutsidePhaseTwoTheBossIsNotTested) {
    world(3);
    lw_shot_at(0, 1, 120, 55);
    lw_bomb_at(0, 30, 1, 120, 40, 15, 5);
    lw_run();
    EXPECT_EQ(w16(LW_BOSS_HP), 50);
    EXPECT_EQ(w16(lw_shot(0, SHOT_STATE)), 1);
    EXPECT_EQ(w16(lw_bomb(0, WEAPON_STATE)), 30);
    EXPECT_EQ(lw_calls_to(g_l_explode), 0);
}

}  // namespace

namespace {

// What the explosion spawn sees when it is called: at a part hit the mark,
// the hit flag and the 5 come after it; at a core hit the shot is already
// free and the sprite, the hit flag, the 10 and the boss-hit mark come after.
std::vector<std::vector<int>> g_seen_at_spawn;
void spawn_sees(CpuContext *) {
    g_seen_at_spawn.push_back({w16(part(1, 0)), w8(part(1, 6)), w16(part(4, 0)), w8(part(4, 6)),
                               mem_rd8(g_lc.DS, 0x0045), w16(LW_BOSS_HP), w8(LW_BOSS_MARK),
                               w16(lw_shot(0, SHOT_STATE)), w8(lw_shot(0, SHOT_SPRITE))});
}

TEST(SecondTwoLogic, TheExplosionSeesTheHitStepsBeforeItOnly) {
    g_lw_early_fakes = [] { gh_fake(R.explode_seg, R.explode_off, "explosion seen", GH_RET_FAR, 0, -1, spawn_sees); };
    {
        g_seen_at_spawn.clear();
        world(2);
        put_part(7, 9, 0, 190);
        put_part(1, 20, 194, 144);
        put_part(4, 20, 194, 144);
        lw_shot_at(0, 1, 200, 150);
        lw_run();
        const int moved = w8(lw_shot(0, SHOT_SPRITE));
        EXPECT_EQ(g_seen_at_spawn, (std::vector<std::vector<int>>{{20, 0, 20, 0, 0, 50, 0, 1, moved},
                                                                  {15, 1, 20, 0, 1, 50, 0, 1, moved}}));
    }
    {
        g_seen_at_spawn.clear();
        world(2);
        lw_shot_at(0, 1, 120, 55);
        lw_run();
        EXPECT_EQ(g_seen_at_spawn.size(), 1u);
        if (g_seen_at_spawn.size() == 1u) {
            const std::vector<int> &s = g_seen_at_spawn[0];
            ASSERT_GE(s.size(), 9u);
            EXPECT_EQ(s[4], 0);   // hit flag
            EXPECT_EQ(s[5], 50);  // boss hit points
            EXPECT_EQ(s[6], 0);   // boss-hit mark
            EXPECT_EQ(s[7], 0);   // the shot already free
            EXPECT_NE(s[8], SHOT_HIT_MARKER);
        }
        EXPECT_EQ(w8(lw_shot(0, SHOT_SPRITE)), SHOT_HIT_MARKER);
    }
    g_lw_early_fakes = nullptr;
}

}  // namespace

namespace {

// ---- every argument of the hits' calls, fields of their own, both edges of a clamp ----

using Args = std::vector<uint16_t>;
constexpr uint16_t BOX_LEFT = 0x0A92, BOX_RIGHT = 0x0A9C, BOX_TOP = 0x0A94;

TEST(SecondTwoLogic, TheHitBoxHalvesItsOwnPicturesWidthAndHeight) {
    for (uint8_t phase : {(uint8_t)1, (uint8_t)2}) {
        SCOPED_TRACE(testing::Message() << "phase " << (int)phase);
        lw_check_own_half_sizes([&] { world(phase); }, R.half_w, BOX_LEFT, BOX_RIGHT, BOX_TOP, R.box_bottom);
    }
}

// Every argument of the object hits' calls, each its own value: a shot's
// kill and a bomb's (lw_two_kills); then a shot and a bomb over two objects
// at once, (52, 48) carrying kind 2 and (56, 46) kind 6, each destroyed with
// its explosion and its drop at its own corner.
TEST(SecondTwoLogic, EveryHitCallCarriesItsArguments) {
    world(1);
    lw_two_kills(3);
    lw_run();
    lw_expect_two_kills();
    for (bool bomb : {false, true}) {
        SCOPED_TRACE(bomb ? "a bomb over two objects" : "a shot over two objects");
        world(1);
        lw_obj_at(3, bomb ? 3 : 1, 52, 48, 2);
        lw_obj_at(7, bomb ? 3 : 1, 56, 46, 6);
        if (bomb)
            lw_bomb_at(0, 30, 3, 60, 54, 0);
        else
            lw_shot_at(0, 1, 60, 54);
        lw_run();
        EXPECT_EQ(lw_explosion_args(), (Args{52, 48, 8, 56, 46, 8}));
        ASSERT_EQ(lw_calls_to(g_l_drop), 2);
        EXPECT_EQ(lw_call_args(g_l_drop, 0, 3), (Args{52, 48, 2}));
        EXPECT_EQ(lw_call_args(g_l_drop, 1, 3), (Args{56, 46, 6}));
    }
}

// A missile steers at its target object's corner, in phase 2 at the boss's
// corner instead; whichever it is not steering at stands elsewhere.
TEST(SecondTwoLogic, AMissilesSteeringCallsCarryItsOwnValues) {
    for (uint8_t phase : {(uint8_t)1, (uint8_t)2}) {
        SCOPED_TRACE(testing::Message() << "phase " << (int)phase);
        lw_check_steering(
            [&] {
                world(phase);
                const int16_t at[2][2] = {{183, 41}, {10, 180}};
                const bool boss = phase == 2;
                lw_obj_at(7, 0, at[boss][0], at[boss][1]);
                put16(LW_BOSS_X, (uint16_t)at[!boss][0]);
                put16(LW_BOSS_Y, (uint16_t)at[!boss][1]);
            },
            R.aim, R.direction, 33, -29);
    }
}

TEST(SecondTwoLogic, EachTrailPointKeepsItsOwnXAndY) {
    for (uint8_t phase : {(uint8_t)1, (uint8_t)2}) {
        SCOPED_TRACE(testing::Message() << "phase " << (int)phase);
        lw_check_climbing_trail([&] { world(phase); });
    }
}

// Each edge of the object picture (LW_OBJECT_EDGES): a shot's hit takes 1,
// a bomb's 3.
TEST(SecondTwoLogic, EachPictureHitsByItsOwnWidthAndHeight) { lw_check_object_edges([] { world(1); }, 1, 3); }

// A part's rectangle: the part picture (boss picture 2, 24 wide and 10
// high) from the part's own x, which is never raised, and from its y raised
// to 0; the far edges follow from those, so a part at x -10 ends at x 14 and
// one at y -10 at row 10. Each hit explodes at the raised corner, 5 rows up.
TEST(SecondTwoLogic, APartsRectangleIsItsPictureFromItsXAndItsRaisedY) {
    struct Case {
        const char *what;
        int16_t px, py, x, y;  // part 3's corner, the 8 x 8 shot's centre
        bool hit;
    };
    const Case cases[] = {
        {"one pixel inside the left edge", 150, 100, 147, 104, true},
        {"touching the left edge", 150, 100, 146, 104, false},
        {"one pixel inside the right edge", 150, 100, 177, 104, true},
        {"touching the right edge", 150, 100, 178, 104, false},
        {"one row inside the top edge", 150, 100, 160, 97, true},
        {"touching the top edge", 150, 100, 160, 96, false},
        {"one row inside the bottom edge", 150, 100, 160, 113, true},
        {"touching the bottom edge", 150, 100, 160, 114, false},
        {"x -10: a box from 0 to 8", -10, 100, 4, 104, true},
        {"x -10: touching its far edge 14", -10, 100, 18, 104, false},
        {"x -10: a box across 0", -10, 100, 0, 104, false},
        {"y -10: a box from row -4 to 4", 150, -10, 160, 0, true},
        {"y -10: a box from row 6 to 14", 150, -10, 160, 10, true},
        {"y -10: touching its far edge at row 10", 150, -10, 160, 14, false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        world(2);
        lw_item(LOGIC_BOSS_ITEMS + 20, 24, 10);
        put_part(7, 9, 0, 190);  // the core stays closed
        put_part(3, 20, k.px, k.py);
        lw_shot_at(0, 1, k.x, k.y);
        lw_run();
        EXPECT_EQ(w16(part(3, 0)), k.hit ? 15 : 20);
        EXPECT_EQ(w8(part(3, 6)), k.hit ? 1 : 0);
        const uint16_t cx = (uint16_t)(k.px < 0 ? 0 : k.px), cy = (uint16_t)(k.py < 0 ? 0 : k.py);
        EXPECT_EQ(lw_explosion_args(), k.hit ? (Args{cx, (uint16_t)(cy - 5), 8}) : Args{});
    }
}

// The core's box (its picture 40 x 30): the left and top edges the boss x
// and y raised to 0, the right edge boss x + 40 and the bottom, for shots,
// boss y + 30 - 20, for bombs boss y + 30, from the unraised values. A
// shot's hit explodes at boss y + first draw mod 30 + 1 and boss x -
// (second draw mod 61 - 30), a bomb's at (boss x, boss y + 5) and (boss x +
// 51, boss y + 20), all unraised.
TEST(SecondTwoLogic, TheCoresBoxRaisesItsLeftAndTopEdgesOnly) {
    struct Case {
        const char *what;
        int16_t bx, by, x, y;  // the boss's corner, the 8 x 8 shot's or bomb's centre
        bool shot_hits, bomb_hits;
    };
    const Case cases[] = {
        {"left edge bx touched", 100, 50, 96, 55, false, false},
        {"entered", 100, 50, 97, 55, true, true},
        {"top edge by touched", 100, 50, 120, 46, false, false},
        {"entered", 100, 50, 120, 47, true, true},
        {"left edge raised to 0", -10, 50, 0, 55, true, true},
        {"right edge -10 + 40 touched", -10, 50, 34, 55, false, false},
        {"entered", -10, 50, 33, 55, true, true},
        {"top edge raised to 0", 100, -5, 120, 0, true, true},
        {"a shot's bottom edge -5 + 10 touched", 100, -5, 120, 9, false, true},
        {"entered", 100, -5, 120, 8, true, true},
        {"a bomb's bottom edge -5 + 30 touched", 100, -5, 120, 29, false, false},
        {"entered", 100, -5, 120, 28, false, true},
    };
    for (bool bomb : {false, true}) {
        for (const Case &k : cases) {
            SCOPED_TRACE(std::string(bomb ? "bomb, " : "shot, ") + k.what);
            world(2);
            put16(LW_BOSS_X, (uint16_t)k.bx);
            put16(LW_BOSS_Y, (uint16_t)k.by);
            const bool hit = bomb ? k.bomb_hits : k.shot_hits;
            Args explosions;
            if (bomb) {
                lw_bomb_at(0, 30, 3, k.x, k.y, 0);  // kind 3: boxed, not moved
                explosions = Args{(uint16_t)k.bx, (uint16_t)(k.by + 5), 8, (uint16_t)(k.bx + 51), (uint16_t)(k.by + 20), 8};
            } else {
                lw_shot_at(0, 1, k.x, k.y);
                explosions = Args{(uint16_t)(k.bx - ((int)(lw_rand(2) % 61) - 30)), (uint16_t)(k.by + lw_rand(1) % 30 + 1), 8};
            }
            lw_run();
            EXPECT_EQ(bomb ? w16(lw_bomb(0, WEAPON_STATE)) : w16(lw_shot(0, SHOT_STATE)), hit ? 0 : bomb ? 30 : 1);
            EXPECT_EQ(w16(LW_BOSS_HP), hit && !bomb && k.by > -2 ? 40 : 50);
            EXPECT_EQ(lw_explosion_args(), hit ? explosions : Args{});
        }
    }
}

TEST(SecondTwoLogic, ShotsAndMissilesLeaveTheWindowByEachOfItsEdges) {
    for (uint8_t phase : {(uint8_t)1, (uint8_t)2}) {
        SCOPED_TRACE(testing::Message() << "phase " << (int)phase);
        lw_check_window_edges([&] { world(phase); });
    }
}

}  // namespace
