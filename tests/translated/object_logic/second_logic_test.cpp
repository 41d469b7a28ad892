// The second stage's per-frame shot and bomb logic (first program): shot
// and bomb records against stage objects and the boss, with the real aim
// and direction-to-velocity routines steering the homing missiles, the
// fixed generator behind rand, and recording fakes at the explosion spawn
// and the item drop.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/translated/object_logic/logic_world.h"
#include "translated/object_logic/object_logic.h"

namespace {

struct SecondRow {
    const char *prog;
    uint16_t seg, off;
    int isr;
    uint16_t far_para, shots, shot_sprites, obj_sprites, boss_item, clip_seg, clip_left, half_w, box_bottom, phase, score,
        weapon_byte, explode_seg, explode_off, drop_seg, drop_off, crt_seg, rand, aim, direction;
    SecondBuild build;
    uint16_t box_left, box_top, box_right, boss;
};
#define RECOMP_COPY(prog, seg, off, isr, ...) {#prog, 0x##seg, 0x##off, isr, __VA_ARGS__},
const SecondRow kRows[] = {
#include "tests/translated/object_logic/figures/second_logic.inc"
};
#undef RECOMP_COPY

constexpr uint16_t BOSS_HP = LW_BOSS_HP, BOSS_MARK = LW_BOSS_MARK, BOSS_X = LW_BOSS_X, BOSS_Y = LW_BOSS_Y;

const SecondRow &R = kRows[0];
const LogicPlace kPlace = {R.prog, R.seg, R.off, R.far_para, R.shots, R.shot_sprites, R.obj_sprites,
                           R.clip_seg, R.clip_left, R.explode_seg, R.explode_off, R.drop_seg, R.drop_off, R.crt_seg};
CpuContext &g_c = g_lc;

// The common world, the boss 40 x 20 at (100, 100) with 50 hit points, game phase 1.
void world() {
    lw_world(kPlace);
    lw_boss(R.boss_item);
    put8(R.phase, 1);
    put16(R.score, 0);
    put16((uint16_t)(R.score + 2), 0);
}

uint16_t shot(int i, uint16_t f) { return lw_shot(i, f); }
uint16_t bomb(int m, uint16_t f) { return lw_bomb(m, f); }
uint16_t obj(int j, uint16_t f) { return lw_obj(j, f); }
void put_shot(int i, uint16_t state, int16_t x, int16_t y, int16_t sx = 0, int16_t sy = 0, uint8_t frame = 0) {
    lw_shot_at(i, state, x, y, sx, sy, frame);
}
void put_obj(int j, uint16_t hp, int16_t x, int16_t y, uint8_t kind = 0) { lw_obj_at(j, hp, x, y, kind); }
void put_bomb(int m, uint16_t state, uint8_t mode, int16_t x, int16_t y, uint8_t sprite = 0, uint16_t word2 = 0) {
    lw_bomb_at(m, state, mode, x, y, sprite, word2);
}
void run() { lw_run(); }
int calls_to(int fake) { return lw_calls_to(fake); }
const GhCall *call_to(int fake, int nth = 0) { return lw_call_to(fake, nth); }

// The fixed generator's n-th award (from 1): rand mod 401 + 100.
uint32_t award(int n) { return lw_rand(n) % 401 + 100; }

// ---- shots ------------------------------------------------------------------------

TEST(SecondLogic, ShotStatesHoldCountAndFree) {
    struct Case {
        uint16_t state;
        std::vector<uint16_t> states;  // after each frame
        bool hits;                     // in the frame after the last
    };
    const Case cases[] = {
        {0, {0, 0}, false},
        {1201, {1200, 0}, false},
        {1200, {0}, false},
        {0xFFFB, {}, true},
        {5, {}, true},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE("state " + std::to_string(k.state));
        world();
        put_shot(3, k.state, 50, 50, 1, 0, 3);
        put_obj(9, 5, 40, 40);
        for (size_t n = 0; n < k.states.size(); ++n) {
            run();
            EXPECT_EQ(w16(shot(3, SHOT_STATE)), k.states[n]);
            EXPECT_EQ(w16(obj(9, OBJ_ENERGY)), 5);
        }
        // A free or holding shot still moves and cycles its frame.
        EXPECT_EQ(w16(shot(3, SHOT_X)), 50 + k.states.size());
        if (!k.states.empty()) {
            EXPECT_EQ(w8(shot(3, SHOT_SPRITE)), (3 + k.states.size()) & 3);
        }
        if (!k.hits) continue;
        run();
        EXPECT_EQ(w16(obj(9, OBJ_ENERGY)), 4);
        EXPECT_EQ(w16(shot(3, SHOT_STATE)), 0);
        EXPECT_EQ(w8(shot(3, SHOT_SPRITE)), SHOT_HIT_MARKER);
    }
}

TEST(SecondLogic, AShotLeavesTheClipWindowByItsWholeBox) {
    struct Case {
        int16_t x, y;
        bool kept;
    };
    // Box 4 to each side of the centre; the window is 0..319 x 0..199.
    const Case cases[] = {{-4, 50, true}, {-5, 50, false}, {323, 50, true}, {324, 50, false},
                          {50, -4, true}, {50, -5, false}, {50, 203, true}, {50, 204, false}};
    for (const Case &k : cases) {
        SCOPED_TRACE(std::to_string(k.x) + ", " + std::to_string(k.y));
        world();
        put_shot(0, 7, k.x, k.y);
        run();
        EXPECT_EQ(w16(shot(0, SHOT_STATE)), k.kept ? 7 : 0);
    }
}

TEST(SecondLogic, AShotHitsTheFirstObjectItOverlaps) {
    struct Case {
        const char *what;
        uint16_t hp;
        int16_t sx, ox;  // shot centre x, object x (both on rows 50..)
        bool hit;
    };
    const Case cases[] = {
        {"overlapping", 3, 60, 60, true},
        {"touching: box right on the object's x", 3, 56, 60, false},
        {"one pixel over", 3, 57, 60, true},
        {"negative hit points", 0xFFFF, 60, 60, true},
        {"overlap across x 0", 3, 0, -8, false},
        {"the same pair 10 further right", 3, 10, 2, true},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        world();
        put_shot(2, 1, k.sx, 58);
        put_obj(4, k.hp, k.ox, 50, 3);
        put_obj(11, 7, k.ox, 50);  // under the same shot: never reached
        run();
        EXPECT_EQ(w16(obj(4, OBJ_ENERGY)), k.hit ? (uint16_t)(k.hp - 1) : k.hp);
        EXPECT_EQ(w8(obj(4, OBJ_HIT_FLASH)), k.hit ? 1 : 0);
        EXPECT_EQ(w16(obj(11, OBJ_ENERGY)), 7);
        EXPECT_EQ(mem_rd8(g_c.DS, 0x0045), k.hit ? 1 : 0);
        ASSERT_EQ(calls_to(g_l_explode), k.hit ? 1 : 0);
        if (!k.hit) continue;
        EXPECT_EQ(gh_arg(*call_to(g_l_explode), 0), (uint16_t)k.ox);
        EXPECT_EQ(gh_arg(*call_to(g_l_explode), 1), 50);
        EXPECT_EQ(gh_arg(*call_to(g_l_explode), 2), 8);
        EXPECT_EQ(w16(shot(2, SHOT_STATE)), 0);
        EXPECT_EQ(w8(shot(2, SHOT_SPRITE)), SHOT_HIT_MARKER);
        EXPECT_EQ(calls_to(g_l_drop), 0);
    }
}

TEST(SecondLogic, AnObjectBroughtToZeroPaysAndDropsItsItem) {
    world();
    put_obj(6, 3, 100, 80, 5);
    put16(R.score, 0xFFF0);
    uint32_t paid = 0;
    for (int n = 1; n <= 3; ++n) {
        put_shot(0, 1, 108, 88);
        g_gh_call_count = 0;
        run();
        EXPECT_EQ(w16(obj(6, OBJ_ENERGY)), 3 - n);
        EXPECT_EQ(w8(obj(6, OBJ_HIT_FLASH)), 1);
        put8(obj(6, OBJ_HIT_FLASH), 0);
        if (n == 3) paid = award(1);
        EXPECT_EQ(calls_to(g_l_drop), n == 3 ? 1 : 0);
    }
    EXPECT_EQ(w16(R.score) | (uint32_t)w16((uint16_t)(R.score + 2)) << 16, 0xFFF0u + paid);
    const GhCall *d = call_to(g_l_drop);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(gh_arg(*d, 0), 100);
    EXPECT_EQ(gh_arg(*d, 1), 80);
    EXPECT_EQ(gh_arg(*d, 2), 5);
    // The destroyed slot counts as free: the next shot passes.
    put_shot(0, 1, 108, 88);
    run();
    EXPECT_EQ(w16(shot(0, SHOT_STATE)), 1);
}

// The award r % 401 + 100 with rand answered at 0, below, at and above 401,
// at twice it and at the top of rand.
TEST(SecondLogic, TheAwardDrawAtTheDivisor) {
    for (uint16_t r : {0, 400, 401, 402, 802, 32767}) {
        SCOPED_TRACE(r);
        world();
        put_obj(6, 1, 100, 80, 5);
        put16(R.score, 0);
        put_shot(0, 1, 108, 88);
        g_rand_state = lw_state_before(r);
        run();
        EXPECT_EQ(calls_to(g_l_drop), 1);
        EXPECT_EQ(w16(R.score) | (uint32_t)w16((uint16_t)(R.score + 2)) << 16, r % 401 + 100u);
    }
}

TEST(SecondLogic, InPhaseTwoShotsHitOnlyTheBossAndItsReach) {
    struct Case {
        const char *what;
        int16_t bx, sx, sy;
        uint16_t hp;
        bool hit;
    };
    // Boss 40 x 20 at (bx, 100): half sizes 20 and 10; the right edge reaches bx + 20 + 91.
    const Case cases[] = {
        {"on the boss", 100, 100, 100, 50, true},
        {"box begins at bx + w/2 + 90", 100, 214, 100, 50, true},
        {"box begins at bx + w/2 + 91", 100, 215, 100, 50, false},
        {"hit points below 0 still hit", 100, 100, 100, 0xFFF6, true},
        {"left edge raised to 0", 10, -2, 100, 50, true},
        {"below the boss", 100, 100, 115, 50, false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        world();
        put8(R.phase, 2);
        put16(BOSS_X, (uint16_t)k.bx);
        put16(BOSS_HP, k.hp);
        put_shot(1, 1, k.sx, k.sy);
        put_obj(0, 3, (int16_t)(k.sx - 4), (int16_t)(k.sy - 4));  // under the shot: passed through
        run();
        EXPECT_EQ(w16(obj(0, OBJ_ENERGY)), 3);
        EXPECT_EQ(w16(BOSS_HP), k.hit ? (uint16_t)(k.hp - 10) : k.hp);
        EXPECT_EQ(w8(BOSS_MARK), k.hit ? 201 : 0);
        ASSERT_EQ(calls_to(g_l_explode), k.hit ? 1 : 0);
        if (!k.hit) continue;
        EXPECT_EQ(gh_arg(*call_to(g_l_explode), 0), (uint16_t)k.bx);
        EXPECT_EQ(gh_arg(*call_to(g_l_explode), 1), 100);
        EXPECT_EQ(w8(shot(1, SHOT_SPRITE)), SHOT_HIT_MARKER);
    }
}

// ---- bombs -----------------------------------------------------------------------

TEST(SecondLogic, HeldBombsNeitherMoveNorHit) {
    world();
    put_obj(2, 3, 100, 100);
    put_bomb(0, 1201, 1, 108, 108, 15);
    put_bomb(1, 1200, 1, 108, 108, 15);
    run();
    EXPECT_EQ(w16(bomb(0, WEAPON_STATE)), 1200);
    EXPECT_EQ(w16(bomb(1, WEAPON_STATE)), 0);
    run();
    EXPECT_EQ(w16(bomb(0, WEAPON_STATE)), 0);
    EXPECT_EQ(w16(bomb(0, WEAPON_Y)), 108);
    EXPECT_EQ(w16(bomb(1, WEAPON_Y)), 108);
    EXPECT_EQ(w16(obj(2, OBJ_ENERGY)), 3);
}

TEST(SecondLogic, ASweepingBombGrowsEveryFourthFrameAndEndsAtSixteen) {
    world();
    put_bomb(0, 30, 1, 100, 10, 15, 0);
    for (int age = 1; age <= 16; ++age) {
        run();
        EXPECT_EQ(w16(bomb(0, WEAPON_Y)), 10 + 12 * age) << age;
        const uint8_t want = age < 4 ? 15 : age < 8 ? 16 : age < 12 ? 17 : 18;
        EXPECT_EQ(w8(bomb(0, WEAPON_SPRITE)), want) << age;
        EXPECT_EQ(w16(bomb(0, WEAPON_STATE)), age < 16 ? 30 : 0) << age;
    }
}

TEST(SecondLogic, ATimedWeaponEndsAtAge101AndClearsTheWeaponByte) {
    world();
    put8(R.weapon_byte, 1);
    put8(R.weapon_byte + 1, 0x5A);  // the weapon byte is a byte
    put_bomb(0, 30, 2, 100, 100, 20, 99);
    put_obj(5, 3, 96, 96);  // overlapped without effect
    run();
    EXPECT_EQ(w16(bomb(0, WEAPON_STATE)), 30);
    EXPECT_EQ(w8(R.weapon_byte), 1);
    run();
    EXPECT_EQ(w16(bomb(0, WEAPON_STATE)), 0);
    EXPECT_EQ(w8(R.weapon_byte), 0);
    EXPECT_EQ(w8(R.weapon_byte + 1), 0x5A);
    EXPECT_EQ(w16(obj(5, OBJ_ENERGY)), 3);
    EXPECT_EQ(calls_to(g_l_explode), 0);
}

TEST(SecondLogic, AHomingMissileTurnsTheLongWayAndLeavesATrail) {
    world();
    // Heading down (direction 0), the target along direction 15.
    put_bomb(0, 10, 0, 100, 50, 0, 7);
    put16(bomb(0, WEAPON_VEL_Y), 300);
    put_obj(7, 0, 100 + 115, 50 + 277);  // a freed slot is followed all the same
    run();
    // Direction 1 at five times its speed: (-115, 277) x 5.
    EXPECT_EQ((int16_t)w16(bomb(0, WEAPON_VEL_X)), -575);
    EXPECT_EQ((int16_t)w16(bomb(0, WEAPON_VEL_Y)), 1385);
    EXPECT_EQ(w8(bomb(0, WEAPON_TRAIL_COUNT)), 1);
    EXPECT_EQ(w16(bomb(0, (uint16_t)(WEAPON_X + 2))), 100);
    EXPECT_EQ(w16(bomb(0, (uint16_t)(WEAPON_Y + 2))), 50);
    EXPECT_EQ((int16_t)w16(bomb(0, WEAPON_X)), (100 * 100 - 575) / 100);
    EXPECT_EQ((int16_t)w16(bomb(0, WEAPON_Y)), (50 * 100 + 1385) / 100);
    EXPECT_EQ(w16(bomb(0, WEAPON_STATE)), 10);
}

TEST(SecondLogic, AMissileOnCourseKeepsItsHeadingAndItsTrailStopsAtFive) {
    for (uint8_t trail : {(uint8_t)4, (uint8_t)5}) {
        SCOPED_TRACE("trail " + std::to_string(trail));
        world();
        put_bomb(0, 10, 0, 100, 50, 0, 7);
        put16(bomb(0, WEAPON_VEL_Y), 300);
        put8(bomb(0, WEAPON_TRAIL_COUNT), trail);
        for (int n = 1; n < 6; ++n) {
            put16(bomb(0, (uint16_t)(WEAPON_X + 2 * n)), (uint16_t)(10 * n));
            put16(bomb(0, (uint16_t)(WEAPON_Y + 2 * n)), (uint16_t)(20 * n));
        }
        put_obj(7, 3, 100, 150);  // straight down: direction 0
        run();
        EXPECT_EQ(w16(bomb(0, WEAPON_VEL_X)), 0);
        EXPECT_EQ(w16(bomb(0, WEAPON_VEL_Y)), 1500);
        EXPECT_EQ(w8(bomb(0, WEAPON_TRAIL_COUNT)), 5);
        // Every point one place back, the launch position first.
        EXPECT_EQ(w16(bomb(0, (uint16_t)(WEAPON_X + 2))), 100);
        EXPECT_EQ(w16(bomb(0, (uint16_t)(WEAPON_Y + 2))), 50);
        for (int n = 2; n < 6; ++n) {
            EXPECT_EQ(w16(bomb(0, (uint16_t)(WEAPON_X + 2 * n))), 10 * (n - 1)) << n;
            EXPECT_EQ(w16(bomb(0, (uint16_t)(WEAPON_Y + 2 * n))), 20 * (n - 1)) << n;
        }
    }
}

TEST(SecondLogic, AMissileWithoutATargetKeepsItsVelocityAndLeavesTheWindow) {
    world();
    put_bomb(0, 10, 0, 316, 50, 0, TARGET_NONE);
    put16(bomb(0, WEAPON_VEL_X), 800);
    run();
    EXPECT_EQ(w16(bomb(0, WEAPON_VEL_X)), 800);
    EXPECT_EQ(w16(bomb(0, WEAPON_X)), 324);  // box 320..328 against the window's 319
    EXPECT_EQ(w16(bomb(0, WEAPON_STATE)), 0);
}

TEST(SecondLogic, ABombHitOnTheBossEndsTheFrame) {
    struct Case {
        uint16_t hp, want_hp;
        bool hit;
    };
    // Only an energy of exactly 0 lets bombs pass: one below zero is hit again.
    const Case cases[] = {{10, 0, true}, {0, 0, false}, {5, 0xFFFB, true}, {0xFFFB, 0xFFF1, true}};
    for (const Case &k : cases) {
        SCOPED_TRACE("boss hit points " + std::to_string(k.hp));
        world();
        put8(R.phase, 2);
        put16(BOSS_HP, k.hp);
        put_bomb(0, 30, 2, 100, 100, 20, 0);   // a timed weapon hits the boss too
        put_bomb(1, 30, 1, 100, 100, 15, 0);   // after it: untouched on a hit
        put_bomb(2, 1205, 1, 100, 100, 15, 0);
        put8(R.weapon_byte, 1);
        run();
        EXPECT_EQ(w16(BOSS_HP), k.hit ? k.want_hp : k.hp);
        EXPECT_EQ(w16(bomb(0, WEAPON_STATE)), k.hit ? 0 : 30);
        EXPECT_EQ(w8(R.weapon_byte), 1);  // only the timed weapon's expiry clears it
        if (k.hit) {
            EXPECT_EQ(w8(bomb(0, WEAPON_SPRITE)), SHOT_HIT_MARKER);
            EXPECT_EQ(w8(BOSS_MARK), 1);
            ASSERT_EQ(calls_to(g_l_explode), 2);
            EXPECT_EQ(gh_arg(*call_to(g_l_explode, 1), 0), 211);
            EXPECT_EQ(gh_arg(*call_to(g_l_explode, 1), 1), 85);
            EXPECT_EQ(w16(bomb(1, WEAPON_Y)), 100);
            EXPECT_EQ(w16(bomb(2, WEAPON_STATE)), 1205);
        } else {
            EXPECT_EQ(w16(bomb(1, WEAPON_Y)), 112);
            EXPECT_EQ(w16(bomb(2, WEAPON_STATE)), 1204);
        }
    }
}

TEST(SecondLogic, ABombTakesThreeFromTheFirstObjectItOverlaps) {
    struct Case {
        uint16_t hp, want;
        bool dropped;
    };
    const Case cases[] = {{3, 0, true}, {4, 1, false}, {0xFFFF, 0, true}};
    for (const Case &k : cases) {
        SCOPED_TRACE("hit points " + std::to_string(k.hp));
        world();
        put_obj(3, k.hp, 100, 100, 2);
        put_obj(8, 9, 100, 100);
        put_bomb(0, 30, 1, 108, 96, 15, 0);  // falls 12 to y 108 first
        run();
        EXPECT_EQ(w16(obj(3, OBJ_ENERGY)), k.want);
        EXPECT_EQ(w16(obj(8, OBJ_ENERGY)), 9);
        EXPECT_EQ(w16(bomb(0, WEAPON_STATE)), 0);
        EXPECT_EQ(w8(bomb(0, WEAPON_SPRITE)), SHOT_HIT_MARKER);
        EXPECT_EQ(mem_rd8(g_c.DS, 0x0045), 1);
        EXPECT_EQ(calls_to(g_l_drop), k.dropped ? 1 : 0);
        EXPECT_EQ(w16(R.score), 0);  // bombs pay nothing themselves
    }
}

}  // namespace

namespace {

// What the explosion (E) and the item drop (D) see when called: shot 2's
// state and sprite, the hit flag, object 6's hit points and flash, the
// score's low word.
struct Seen {
    char who;
    std::vector<int> v;
    bool operator==(const Seen &o) const { return who == o.who && v == o.v; }
};
std::vector<Seen> g_seen;
void seen_now(char who) {
    g_seen.push_back({who,
                      {w16(shot(2, SHOT_STATE)), w8(shot(2, SHOT_SPRITE)), mem_rd8(g_c.DS, 0x0045),
                       w16(obj(6, OBJ_ENERGY)), w8(obj(6, OBJ_HIT_FLASH)), w16(R.score)}});
}

// A shot's last hit on an object: the shot is freed before the explosion;
// the sprite, the flag, the hit point and the flash come after it; the
// award is paid before the item drop.
TEST(SecondLogic, CalleesSeeTheHitStepsBeforeThemOnly) {
    g_seen.clear();
    world();
    put_obj(6, 1, 100, 80, 5);
    put_shot(2, 1, 108, 88);
    const int sprite = 1;  // the animation step's (0 + 1) & 3
    g_lw_seen = seen_now;
    run();
    g_lw_seen = nullptr;
    EXPECT_EQ(g_seen, (std::vector<Seen>{{'E', {0, sprite, 0, 1, 0, 0}},
                                         {'D', {0, SHOT_HIT_MARKER, 1, 0, 1, (int)award(1)}}}));
}

}  // namespace

namespace {

// A bomb's kill: the explosion first; the bomb's marker and end, the flag
// and the 3 after it (the hit points set to 0), all before the item drop.
std::vector<Seen> g_bomb_seen;
void bomb_seen_now(char who) {
    g_bomb_seen.push_back({who,
                           {w16(bomb(0, WEAPON_STATE)), w8(bomb(0, WEAPON_SPRITE)), mem_rd8(g_c.DS, 0x0045),
                            w16(obj(3, OBJ_ENERGY))}});
}

TEST(SecondLogic, ABombsHitIsSeenInOrder) {
    g_bomb_seen.clear();
    world();
    put_obj(3, 2, 100, 100, 2);
    put_bomb(0, 30, 1, 108, 96, 15, 0);
    g_lw_seen = bomb_seen_now;
    run();
    g_lw_seen = nullptr;
    ASSERT_EQ(g_bomb_seen.size(), 2u);
    EXPECT_EQ(g_bomb_seen[0].who, 'E');
    ASSERT_GE(g_bomb_seen[0].v.size(), 4u);
    EXPECT_EQ(g_bomb_seen[0].v[0], 30);
    EXPECT_NE(g_bomb_seen[0].v[1], SHOT_HIT_MARKER);
    EXPECT_EQ(g_bomb_seen[0].v[2], 0);
    EXPECT_EQ(g_bomb_seen[0].v[3], 2);
    EXPECT_EQ(g_bomb_seen[1], (Seen{'D', {0, SHOT_HIT_MARKER, 1, 0}}));
}

}  // namespace

namespace {

// ---- every argument of the hits' calls, fields of their own, both edges of a clamp ----

using Args = std::vector<uint16_t>;

TEST(SecondLogic, TheHitBoxHalvesItsOwnPicturesWidthAndHeight) {
    lw_check_own_half_sizes(world, R.half_w, R.box_left, R.box_right, R.box_top, R.box_bottom);
}

// Every argument of the hit calls, each its own value. Phase 2, the boss
// centred at (120, 80): a shot explodes at its centre, a bomb there and at
// (231, 65), every first frame 8, and the bomb's hit ends the frame. Phase
// 1: a shot's kill, paid and dropped, and a bomb's (lw_two_kills).
TEST(SecondLogic, EveryHitCallCarriesItsArguments) {
    world();
    put8(R.phase, 2);
    put16(BOSS_X, 120);
    put16(BOSS_Y, 80);
    put_shot(0, 1, 120, 80);
    put_bomb(1, 30, 3, 150, 82, 0);
    run();
    EXPECT_EQ(lw_explosion_args(), (Args{120, 80, 8, 120, 80, 8, 231, 65, 8}));

    world();
    lw_two_kills(3);
    run();
    lw_expect_two_kills();
}

// In either phase a missile steers at its target object, here object 7's
// corner (the boss out of the way).
TEST(SecondLogic, AMissilesSteeringCallsCarryItsOwnValues) {
    for (uint8_t phase : {(uint8_t)1, (uint8_t)2}) {
        SCOPED_TRACE(testing::Message() << "phase " << (int)phase);
        lw_check_steering(
            [&] {
                world();
                put8(R.phase, phase);
                put16(BOSS_Y, 190);
                put_obj(7, 0, 183, 41);
            },
            R.aim, R.direction, 33, -29);
    }
}

TEST(SecondLogic, EachTrailPointKeepsItsOwnXAndY) { lw_check_climbing_trail(world); }

// Each edge of the object picture (LW_OBJECT_EDGES): a shot's hit takes 1,
// a bomb's 3.
TEST(SecondLogic, EachPictureHitsByItsOwnWidthAndHeight) { lw_check_object_edges(world, 1, 3); }

// The boss's edges and its left and top edges raised to 0, for shots and
// bombs; a bomb's second explosion lies 111 right and 15 up.
TEST(SecondLogic, TheBossRectangleHasItsOwnEdgesAndStopsAtZero) {
    lw_check_boss_edges(
        [] {
            world();
            put8(R.phase, 2);
        },
        true,
        [](bool bomb, int bx, int by) {
            return bomb ? Args{(uint16_t)bx, (uint16_t)by, 8, (uint16_t)(bx + 111), (uint16_t)(by - 15), 8}
                        : Args{(uint16_t)bx, (uint16_t)by, 8};
        });
}

TEST(SecondLogic, ShotsAndMissilesLeaveTheWindowByEachOfItsEdges) { lw_check_window_edges(world); }

}  // namespace
