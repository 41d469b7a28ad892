// The third stage's per-frame shot and bomb logic (first program): shots
// against the stage objects and, in the boss section of play, against the
// boss's four part rectangles; bombs against the stage objects; the real
// aim and direction-to-velocity routines steering the homing missiles.
#include "tests/translated/object_logic/logic_world.h"
#include "translated/object_logic/object_logic.h"

#include <algorithm>
#include <vector>

namespace {

struct ThirdRow {
    const char *prog;
    uint16_t seg, off;
    int isr;
    ThirdBuild build;
    uint16_t far_para, shots, shot_sprites, obj_sprites, clip_seg, clip_left, half_w, box_bottom, phase, boss_flag,
        boss_item, weapon_byte, explode_seg, explode_off, drop_seg, drop_off, crt_seg, rand, aim, direction;
};
#define RECOMP_COPY(prog, seg, off, isr, ...) {#prog, 0x##seg, 0x##off, isr, __VA_ARGS__},
const ThirdRow kRows[] = {
#include "tests/translated/object_logic/figures/third_logic.inc"
};
#undef RECOMP_COPY

const ThirdRow *g_r = &kRows[0];
LogicPlace g_place;
constexpr uint16_t PART_HP[4] = {0x09E0, 0x09E2, 0x09E4, 0x09E6};
constexpr uint16_t LAST_PART = 0x09EC;
constexpr uint16_t BOSS_HP = LW_BOSS_HP, BOSS_MARK = LW_BOSS_MARK, BOSS_X = LW_BOSS_X;

const ThirdRow &row(ThirdBuild b) {
    for (const ThirdRow &r : kRows)
        if (r.build == b) return r;
    return kRows[0];
}

// The world of one program: game phase 1 unless told (the boss section,
// in the first program, means phase 2 with its flag set); the first
// program's parts at 600; the second program's boss 40 x 20 at (100, 100).
void world(const ThirdRow &r, bool boss_section = false) {
    g_r = &r;
    g_place = {r.prog, r.seg, r.off, r.far_para, r.shots, r.shot_sprites, r.obj_sprites,
               r.clip_seg, r.clip_left, r.explode_seg, r.explode_off, r.drop_seg, r.drop_off, r.crt_seg};
    lw_world(g_place);
    put8(r.phase, boss_section ? 2 : 1);
    if (r.build == THIRD_BUILD_PARTS) {
        mem_wr8(g_lc.DS, r.boss_flag, boss_section ? 1 : 0);
        for (uint16_t w : PART_HP) put16(w, 600);
        put8(LAST_PART, 0);
    } else {
        lw_boss(r.boss_item);
    }
}

// ---- shots --------------------------------------------------------------------------

TEST(ThirdLogic, HeldShotsNeitherMoveNorHit) {
    for (const ThirdRow &r : kRows) {
        SCOPED_TRACE(r.prog);
        world(r);
        lw_obj_at(4, 3, 40, 40);
        lw_shot_at(0, 1201, 48, 48, 5, 0, 2);
        lw_shot_at(1, 1200, 48, 48, 5, 0, 2);
        lw_run();
        EXPECT_EQ(w16(lw_shot(0, SHOT_STATE)), 1200);
        EXPECT_EQ(w16(lw_shot(1, SHOT_STATE)), 0);
        lw_run();
        EXPECT_EQ(w16(lw_shot(0, SHOT_STATE)), 0);
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(w16(lw_shot(i, SHOT_X)), 48);
            EXPECT_EQ(w8(lw_shot(i, SHOT_SPRITE)), 2);
        }
        EXPECT_EQ(w16(lw_obj(4, OBJ_ENERGY)), 3);
    }
}

// The box takes the half size of the picture before the step: sprite 3 is
// 20 x 20 here, so a shot showing 3 reaches 10 to each side and then shows 0.
TEST(ThirdLogic, AShotLeavesTheWindowByTheBoxOfItsLastPicture) {
    for (const ThirdRow &r : kRows) {
        SCOPED_TRACE(r.prog);
        struct Case {
            int16_t x;
            bool kept;
        };
        const Case cases[] = {{-10, true}, {-11, false}};
        for (const Case &k : cases) {
            SCOPED_TRACE(k.x);
            world(r);
            lw_item(LOGIC_SHOT_ITEMS + 30, 20, 20);
            lw_shot_at(0, 0xFFF0, (int16_t)(k.x - 1), 50, 1, 0, 3);  // negative: active
            lw_obj_at(2, 3, -16, 42);  // overlapped by the freed shot's box, which hits nothing
            lw_run();
            EXPECT_EQ(w16(lw_shot(0, SHOT_STATE)), k.kept ? 0xFFF0 : 0);
            EXPECT_EQ(w8(lw_shot(0, SHOT_SPRITE)), 0);
            EXPECT_EQ(w16(lw_obj(2, OBJ_ENERGY)), 3);
        }
    }
}

TEST(ThirdLogic, AShotHitsTheFirstObjectOverItsClampedRectangle) {
    struct Case {
        const char *what;
        uint16_t hp;
        int16_t sx, ox;  // shot centre x (box 4 to each side), object x
        bool hit;
        uint16_t want_parts, want_boss;   // hit points after, by program
        bool drop_parts, drop_boss;
    };
    const Case cases[] = {
        {"one hit point", 1, 60, 60, true, 0, 0, true, true},
        {"two survive with one", 2, 60, 60, true, 1, 1, false, false},
        {"negative hit points", 0xFFFF, 60, 60, true, 0, 0xFFFE, true, false},
        {"x -8 is tested over 0 to 16", 3, 12, -8, true, 2, 2, false, false},
        {"touching", 3, 56, 60, false, 3, 3, false, false},
    };
    for (const ThirdRow &r : kRows) {
        const bool parts = r.build == THIRD_BUILD_PARTS;
        for (const Case &k : cases) {
            SCOPED_TRACE(std::string(r.prog) + ": " + k.what);
            world(r);
            lw_shot_at(5, 1, k.sx, 58);
            lw_obj_at(7, 9, k.ox, 50);
            lw_obj_at(3, k.hp, k.ox, 50, 4);
            lw_run();
            EXPECT_EQ(w16(lw_obj(3, OBJ_ENERGY)), parts ? k.want_parts : k.want_boss);
            EXPECT_EQ(w16(lw_obj(7, OBJ_ENERGY)), 9);  // only the lower slot is hit
            EXPECT_EQ(w8(lw_obj(3, OBJ_HIT_FLASH)), k.hit ? 1 : 0);
            EXPECT_EQ(mem_rd8(g_lc.DS, 0x0045), k.hit ? 1 : 0);
            // The shot keeps its state; its picture marks the hit for the drawing.
            EXPECT_EQ(w16(lw_shot(5, SHOT_STATE)), 1);
            EXPECT_EQ(w8(lw_shot(5, SHOT_SPRITE)), k.hit ? SHOT_HIT_MARKER : 1);
            ASSERT_EQ(lw_calls_to(g_l_explode), k.hit ? 1 : 0);
            if (k.hit) {
                EXPECT_EQ(gh_arg(*lw_call_to(g_l_explode), 0), (uint16_t)k.ox);  // its own corner
                EXPECT_EQ(gh_arg(*lw_call_to(g_l_explode), 2), 8);
            }
            const bool dropped = parts ? k.drop_parts : k.drop_boss;
            ASSERT_EQ(lw_calls_to(g_l_drop), dropped ? 1 : 0);
            if (dropped) {
                EXPECT_EQ(gh_arg(*lw_call_to(g_l_drop), 0), (uint16_t)k.ox);
                EXPECT_EQ(gh_arg(*lw_call_to(g_l_drop), 2), 4);
            }
        }
    }
}

TEST(ThirdLogic, InTheBossSectionShotsHitEveryPartTheyOverlap) {
    struct Case {
        const char *what;
        int16_t x, y;             // the shot's centre; its box is 4 to each side
        std::vector<int> parts;   // parts hit, 1..4
    };
    const Case cases[] = {
        {"part 1 from the right", 312, 14, {1}},
        {"a box whose left edge is 310", 314, 14, {}},
        {"parts 3 and 4 meet at y 167", 280, 165, {3, 4}},
        {"left of 208", 200, 180, {}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        world(row(THIRD_BUILD_PARTS), true);
        const int16_t window[4] = {0, 400, 0, 199};
        for (int n = 0; n < 4; ++n) mem_wr16(rt_seg(g_r->clip_seg), (uint16_t)(g_r->clip_left + 2 * n), (uint16_t)window[n]);
        lw_shot_at(0, 1, k.x, k.y);
        lw_obj_at(1, 3, (int16_t)(k.x - 8), (int16_t)(k.y - 8));  // under the shot, never tested
        lw_run();
        EXPECT_EQ(w16(lw_obj(1, OBJ_ENERGY)), 3);
        for (int n = 1; n <= 4; ++n) {
            const bool hit = std::find(k.parts.begin(), k.parts.end(), n) != k.parts.end();
            EXPECT_EQ(w16(PART_HP[n - 1]), hit ? 590 : 600) << n;
        }
        EXPECT_EQ(w8(LAST_PART), k.parts.empty() ? 0 : k.parts.back());
        EXPECT_EQ(w16(lw_shot(0, SHOT_STATE)), k.parts.empty() ? 1 : 0);
        ASSERT_EQ(lw_calls_to(g_l_explode), (int)k.parts.size());
        // Each explosion at the part's corner plus two rand remainders, y first.
        const int16_t xl[4] = {257, 260, 230, 208}, yt[4] = {5, 57, 137, 167};
        const uint16_t xm[4] = {54, 51, 81, 103}, ym[4] = {54, 77, 31, 31};
        for (size_t h = 0; h < k.parts.size(); ++h) {
            const int p = k.parts[h] - 1;
            const GhCall *e = lw_call_to(g_l_explode, (int)h);
            EXPECT_EQ(gh_arg(*e, 1), (uint16_t)(yt[p] + lw_rand(2 * (int)h + 1) % ym[p]));
            EXPECT_EQ(gh_arg(*e, 0), (uint16_t)(xl[p] + lw_rand(2 * (int)h + 2) % xm[p]));
        }
    }
}

// Each part alone: its explosion at x from + second draw mod its x modulus,
// y from + first draw mod its y modulus, each draw answered at and around
// every modulus.
TEST(ThirdLogic, PartExplosionsDrawAtAndAroundTheirDivisors) {
    const struct {
        int16_t sx, sy;  // a shot inside this part only
        int xl, xm, yt, ym;
    } kParts[] = {
        {280, 30, 257, 54, 5, 54}, {280, 95, 260, 51, 57, 77}, {280, 150, 230, 81, 137, 31}, {280, 185, 208, 103, 167, 31},
    };
    for (int p = 0; p < 4; ++p) {
        SCOPED_TRACE(testing::Message() << "part " << p + 1);
        const ThirdRow &r = row(THIRD_BUILD_PARTS);
        lw_each_draw_pair({54, 51, 77, 81, 31, 103}, r.rand, [&](uint16_t vy, uint16_t vx) {
            world(r, true);
            lw_shot_at(0, 1, kParts[p].sx, kParts[p].sy);
            lw_run();
            EXPECT_EQ(w16(PART_HP[p]), 590);
            ASSERT_EQ(lw_calls_to(g_l_explode), 1);
            const GhCall *e = lw_call_to(g_l_explode);
            EXPECT_EQ(gh_arg(*e, 0), kParts[p].xl + vx % kParts[p].xm);
            EXPECT_EQ(gh_arg(*e, 1), kParts[p].yt + vy % kParts[p].ym);
            EXPECT_EQ(gh_arg(*e, 2), 8);
        });
    }
}

TEST(ThirdLogic, OutsideTheBossSectionThePartsCannotBeHit) {
    world(row(THIRD_BUILD_PARTS), false);
    lw_shot_at(0, 1, 280, 100);
    lw_run();
    for (uint16_t w : PART_HP) EXPECT_EQ(w16(w), 600);
    put8(g_r->phase, 3);
    mem_wr8(g_lc.DS, g_r->boss_flag, 1);  // the flag alone is not enough
    lw_run();
    for (uint16_t w : PART_HP) EXPECT_EQ(w16(w), 600);
}

// ---- bombs ----------------------------------------------------------------------------

TEST(ThirdLogic, ASweepingBombTravelsLeftGrowsAndEndsAtSixteen) {
    for (const ThirdRow &r : kRows) {
        SCOPED_TRACE(r.prog);
        world(r);
        lw_bomb_at(0, 30, 1, 300, 100, 15, 0);
        lw_obj_at(9, 5, 130, 92);  // reached in the last frame only
        for (int age = 1; age <= 16; ++age) {
            lw_run();
            EXPECT_EQ(w16(lw_bomb(0, WEAPON_X)), 300 - 10 * age) << age;
            const uint8_t want = age < 4 ? 15 : age < 8 ? 16 : age < 12 ? 17 : 18;
            if (age < 16) {
                EXPECT_EQ(w8(lw_bomb(0, WEAPON_SPRITE)), want) << age;
            }
        }
        EXPECT_EQ(w16(lw_bomb(0, WEAPON_STATE)), 0);
        EXPECT_EQ(w16(lw_obj(9, OBJ_ENERGY)), 3);  // still tested in its last frame
    }
}

TEST(ThirdLogic, ATimedWeaponAgesOutAndNeverHits) {
    for (const ThirdRow &r : kRows) {
        SCOPED_TRACE(r.prog);
        world(r);
        put8(g_r->weapon_byte, 2);
        put8(g_r->weapon_byte + 1, 0x5A);  // the weapon byte is a byte
        lw_bomb_at(1, 30, 2, 100, 100, 20, 99);
        lw_obj_at(0, 3, 96, 96);
        lw_run();
        EXPECT_EQ(w16(lw_bomb(1, WEAPON_STATE)), 30);
        lw_run();
        EXPECT_EQ(w16(lw_bomb(1, WEAPON_STATE)), 0);
        EXPECT_EQ(w8(g_r->weapon_byte), 0);
        EXPECT_EQ(w8(g_r->weapon_byte + 1), 0x5A);
        EXPECT_EQ(w16(lw_obj(0, OBJ_ENERGY)), 3);
    }
}

TEST(ThirdLogic, AHomingMissileTurnsOneStepAFrameTheLongWay) {
    for (const ThirdRow &r : kRows) {
        SCOPED_TRACE(r.prog);
        world(r);
        lw_bomb_at(0, 10, 0, 160, 20, 0, 7);
        put16(lw_bomb(0, WEAPON_VEL_Y), 300);  // heading 0, down
        lw_obj_at(7, 0, 160 + 115, 20 + 277);  // a freed target, along direction 15
        lw_run();
        EXPECT_EQ((int16_t)w16(lw_bomb(0, WEAPON_VEL_X)), -575);
        EXPECT_EQ((int16_t)w16(lw_bomb(0, WEAPON_VEL_Y)), 1385);
        EXPECT_EQ(w8(lw_bomb(0, WEAPON_TRAIL_COUNT)), 1);
        EXPECT_EQ(w16(lw_bomb(0, (uint16_t)(WEAPON_X + 2))), 160);
        EXPECT_EQ(w16(lw_bomb(0, (uint16_t)(WEAPON_Y + 2))), 20);
    }
}

TEST(ThirdLogic, AMissileOutsideTheWindowIsTestedThenFreed) {
    for (const ThirdRow &r : kRows) {
        SCOPED_TRACE(r.prog);
        world(r);
        lw_bomb_at(0, 10, 0, -5, 50, 0, TARGET_NONE);  // box -9..-1: outside
        lw_obj_at(2, 3, 100, 46);                      // overlaps in x through the unsigned far edge
        lw_run();
        EXPECT_EQ(w16(lw_bomb(0, WEAPON_STATE)), 0);
        EXPECT_EQ(w16(lw_obj(2, OBJ_ENERGY)), 1);
        EXPECT_EQ(lw_calls_to(g_l_explode), 1);
        // On the window's edge it stays.
        lw_bomb_at(0, 10, 0, -4, 150, 0, TARGET_NONE);
        lw_run();
        EXPECT_EQ(w16(lw_bomb(0, WEAPON_STATE)), 10);
    }
}

TEST(ThirdLogic, ABombTakesTwoFromTheFirstObjectItOverlaps) {
    struct Case {
        const char *what;
        uint16_t hp;
        int16_t bx, ox;  // bomb centre x (box 4 to each side), object x; both at y 100
        bool hit;
        uint16_t want_parts, want_boss;
    };
    const Case cases[] = {
        {"two hit points", 2, 100, 96, true, 0, 0},
        {"three survive with one", 3, 100, 96, true, 1, 1},
        {"one hit point", 1, 100, 96, true, 0, 0xFFFF},
        {"negative hit points", 0xFFFE, 100, 96, true, 0, 0xFFFC},
        {"x -8 overlaps a box from -4 to 4", 3, 0, -8, true, 1, 1},
        {"x -8 is tested over 0 to 8 only", 3, 12, -8, false, 3, 3},
        {"x -40 against a box from 10 to 20", 3, 14, -40, true, 1, 1},
        {"touching", 3, 92, 96, false, 3, 3},
    };
    for (const ThirdRow &r : kRows) {
        const bool parts = r.build == THIRD_BUILD_PARTS;
        for (const Case &k : cases) {
            SCOPED_TRACE(std::string(r.prog) + ": " + k.what);
            world(r);
            lw_item(LOGIC_SHOT_ITEMS + 10 * 3, k.bx == 14 ? 10 : 8, 8);
            lw_obj_at(6, k.hp, k.ox, 96, 1);
            lw_obj_at(8, 9, k.ox, 96);
            lw_bomb_at(0, 30, 3, k.bx, 100, 3, 0);  // mode 3: boxed and tested, not moved
            lw_run();
            const uint16_t want = parts ? k.want_parts : k.want_boss;
            EXPECT_EQ(w16(lw_obj(6, OBJ_ENERGY)), want);
            EXPECT_EQ(w16(lw_obj(8, OBJ_ENERGY)), 9);
            EXPECT_EQ(w8(lw_obj(6, OBJ_HIT_FLASH)), k.hit ? 1 : 0);
            EXPECT_EQ(w16(lw_bomb(0, WEAPON_STATE)), k.hit ? 0 : 30);
            EXPECT_EQ(w8(lw_bomb(0, WEAPON_SPRITE)), k.hit ? SHOT_HIT_MARKER : 3);
            EXPECT_EQ(lw_calls_to(g_l_drop), k.hit && (int16_t)want <= 0 ? 1 : 0);
        }
    }
}

// The second program stops a timed weapon's scan at the head of its first
// pass, the first before the scan.
TEST(ThirdLogic, ATimedWeaponsScanStopsWhereItsProgramTestsIt) {
    for (const ThirdRow &r : kRows) {
        SCOPED_TRACE(r.prog);
        world(r);
        lw_bomb_at(0, 30, 2, 100, 100, 3, 0);
        shot_poll_every_point();
        lw_run();
        int scans = 0;
        for (uint32_t a : shot_polls()) scans += a == (uint32_t)(r.seg * 16 + r.off + 0x08A0);
        EXPECT_EQ(scans, r.build == THIRD_BUILD_BOSS ? 1 : 0);
    }
}

// ---- the second program's boss ---------------------------------------------------

TEST(ThirdLogic, InPhaseTwoTheSecondProgramsShotsHitOnlyTheBoss) {
    struct Case {
        const char *what;
        int16_t bx, sx, sy;
        uint16_t hp;
        int shots;
        bool hit;
    };
    // Boss 40 x 20 at (bx, 100): half sizes 20 and 10; the right edge reaches bx + 20 + 91.
    const Case cases[] = {
        {"on the boss", 100, 100, 100, 50, 1, true},
        {"box begins at bx + w/2 + 90", 100, 214, 100, 50, 1, true},
        {"box begins at bx + w/2 + 91", 100, 215, 100, 50, 1, false},
        {"hit points below 0 still hit", 100, 100, 100, 0xFFF6, 1, true},
        {"left edge raised to 0", 10, -2, 100, 50, 1, true},
        {"two shots take twenty", 100, 100, 100, 50, 2, true},
    };
    const ThirdRow &r = row(THIRD_BUILD_BOSS);
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        world(r, true);
        put16(BOSS_X, (uint16_t)k.bx);
        put16(BOSS_HP, k.hp);
        for (int n = 0; n < k.shots; ++n) lw_shot_at(n, 1, k.sx, k.sy);
        lw_obj_at(0, 3, (int16_t)(k.sx - 4), (int16_t)(k.sy - 4));  // under the shot: passed through
        lw_run();
        EXPECT_EQ(w16(lw_obj(0, OBJ_ENERGY)), 3);
        EXPECT_EQ(w16(BOSS_HP), k.hit ? (uint16_t)(k.hp - 10 * k.shots) : k.hp);
        EXPECT_EQ(w8(BOSS_MARK), k.hit ? 201 : 0);
        EXPECT_EQ(w16(lw_shot(0, SHOT_STATE)), k.hit ? 0 : 1);
        ASSERT_EQ(lw_calls_to(g_l_explode), k.hit ? k.shots : 0);
        if (!k.hit) continue;
        EXPECT_EQ(gh_arg(*lw_call_to(g_l_explode), 0), (uint16_t)k.bx);
        EXPECT_EQ(gh_arg(*lw_call_to(g_l_explode), 1), 100);
        EXPECT_EQ(w8(lw_shot(0, SHOT_SPRITE)), SHOT_HIT_MARKER);
    }
    // Outside phase 2 the boss is never hit.
    world(r, false);
    lw_shot_at(0, 1, 100, 100);
    lw_run();
    EXPECT_EQ(w16(BOSS_HP), 50);
}

}  // namespace

namespace {

// What the explosion sees when called: shot 0's state and sprite, the hit
// flag, parts 3 and 4's hit points and the last-part byte.
std::vector<std::vector<int>> g_seen;
void seen_now(char) {
    g_seen.push_back({w16(lw_shot(0, SHOT_STATE)), w8(lw_shot(0, SHOT_SPRITE)), mem_rd8(g_lc.DS, 0x0045),
                      w16(PART_HP[2]), w16(PART_HP[3]), w8(LAST_PART)});
}

// A shot on parts 3 and 4 at once: each hit frees the shot before its
// explosion; the sprite, the flag, the part's 10 and the last-part byte come
// after it, so part 4's explosion finds part 3's hit done.
TEST(ThirdLogic, TheExplosionSeesEachPartHitsEarlierStepsOnly) {
    g_seen.clear();
    world(row(THIRD_BUILD_PARTS), true);
    const int16_t window[4] = {0, 400, 0, 199};
    for (int n = 0; n < 4; ++n) mem_wr16(rt_seg(g_r->clip_seg), (uint16_t)(g_r->clip_left + 2 * n), (uint16_t)window[n]);
    lw_shot_at(0, 1, 280, 165);
    g_lw_seen = seen_now;
    lw_run();
    g_lw_seen = nullptr;
    EXPECT_EQ(g_seen, (std::vector<std::vector<int>>{{0, 1, 0, 600, 600, 0},
                                                     {0, SHOT_HIT_MARKER, 1, 590, 600, 3}}));
}

}  // namespace

namespace {

// ---- every argument of the hits' calls, fields of their own, both edges of a clamp ----

using Args = std::vector<uint16_t>;
constexpr uint16_t BOX_LEFT = 0x0A92, BOX_RIGHT = 0x0A9C, BOX_TOP = 0x0A94;

TEST(ThirdLogic, TheHitBoxHalvesItsOwnPicturesWidthAndHeight) {
    for (const ThirdRow &r : kRows) {
        SCOPED_TRACE(r.prog);
        lw_check_own_half_sizes([&] { world(r); }, r.half_w, BOX_LEFT, BOX_RIGHT, BOX_TOP, r.box_bottom);
    }
}

// Every argument of the object hits' calls, each its own value: a shot's
// kill and a bomb's (lw_two_kills).
TEST(ThirdLogic, EveryHitCallCarriesItsArguments) {
    for (const ThirdRow &r : kRows) {
        SCOPED_TRACE(r.prog);
        world(r);
        lw_two_kills(2);
        lw_run();
        lw_expect_two_kills();
    }
}

// A missile steers at its target object's corner.
TEST(ThirdLogic, AMissilesSteeringCallsCarryItsOwnValues) {
    for (const ThirdRow &r : kRows) {
        SCOPED_TRACE(r.prog);
        lw_check_steering(
            [&] {
                world(r);
                lw_obj_at(7, 0, 183, 41);
            },
            r.aim, r.direction, 33, -29);
    }
}

TEST(ThirdLogic, EachTrailPointKeepsItsOwnXAndY) {
    for (const ThirdRow &r : kRows) {
        SCOPED_TRACE(r.prog);
        lw_check_climbing_trail([&] { world(r); });
    }
}

// One shot or bomb (lw_probe_at) against object 4, carrying kind 2, the
// pictures wider than high (lw_wide_pictures): a shot's hit takes its one hit
// point and leaves the shot to the drawing (its picture the hit marker), a
// bomb's takes its two and frees the bomb; each explodes and drops at the
// object's stored corner.
using EdgeCase = LwCornerEdge;
void edge_run(const ThirdRow &r, const EdgeCase &k) {
    SCOPED_TRACE(std::string(r.prog) + ": " + k.what);
    world(r);
    lw_wide_pictures();
    const uint16_t hp = k.bomb ? 2 : 1;
    lw_obj_at(4, hp, k.ox, k.oy, 2, k.flash);
    lw_probe_at(k.bomb, k.x, k.y);
    lw_run();
    EXPECT_EQ(w16(lw_obj(4, OBJ_ENERGY)), k.hit ? 0 : hp);
    const uint16_t ox = (uint16_t)k.ox, oy = (uint16_t)k.oy;
    EXPECT_EQ(lw_explosion_args(), k.hit ? (Args{ox, oy, 8}) : Args{});
    ASSERT_EQ(lw_calls_to(g_l_drop), k.hit ? 1 : 0);
    if (k.hit) {
        EXPECT_EQ(lw_call_args(g_l_drop, 0, 3), (Args{ox, oy, 2}));
    }
    if (k.bomb) {
        lw_expect_probe_freed(true, k.hit);
    } else {
        EXPECT_EQ(w16(lw_shot(0, SHOT_STATE)), 1);
        EXPECT_EQ(w8(lw_shot(0, SHOT_SPRITE)), k.hit ? SHOT_HIT_MARKER : 3);
    }
}

// Each edge of each picture: touching misses, one pixel over hits.
TEST(ThirdLogic, EachPictureHitsByItsOwnWidthAndHeight) {
    for (const ThirdRow &r : kRows)
        for (const LwEdge &e : LW_OBJECT_EDGES) edge_run(r, {e.what, e.bomb, LW_EDGE_X, LW_EDGE_Y, e.x, e.y, e.hit, e.flash});
}

// An object left of column 0 or above row 0 (LW_CORNER_CLAMPS): each case
// hits only where the clamp is made, or shows where the far edge lies.
// The explosion and the drop stand at the stored corner.
TEST(ThirdLogic, ACornerLeftOrAboveTheScreenIsRaisedToZeroOnEachAxis) {
    for (const ThirdRow &r : kRows)
        for (const EdgeCase &k : LW_CORNER_CLAMPS) edge_run(r, k);
}

// The second program's boss in game phase 2: its edges and its left and top
// edges raised to 0, for shots (its bombs never hit it); a hit explodes at
// its centre.
TEST(ThirdLogic, TheSecondProgramsBossRectangleHasItsOwnEdgesAndStopsAtZero) {
    lw_check_boss_edges([] { world(row(THIRD_BUILD_BOSS), true); }, false,
                        [](bool, int bx, int by) { return Args{(uint16_t)bx, (uint16_t)by, 8}; });
}

// Each edge of each of the first program's four boss parts, from their
// table (x from, x to, y from, y to): an 8 x 8 shot box touching it from
// outside leaves the part's hit points; one pixel further in it takes 10.
TEST(ThirdLogic, EachEdgeOfEachBossPart) {
    const struct {
        int xl, xr, yt, yb;
    } kRects[4] = {{257, 310, 5, 54}, {260, 310, 57, 133}, {230, 310, 137, 167}, {208, 310, 167, 197}};
    const char *edges[4] = {"left", "right", "top", "bottom"};
    for (int p = 0; p < 4; ++p) {
        const auto &q = kRects[p];
        const int mx = (q.xl + q.xr) / 2, my = (q.yt + q.yb) / 2;
        // Centres touching each edge from outside; one pixel in for `in` = 1.
        for (int e = 0; e < 4; ++e) {
            for (int in = 0; in < 2; ++in) {
                SCOPED_TRACE(testing::Message() << "part " << p + 1 << ", " << edges[e] << (in ? ", entered" : ", touched"));
                const int x = e == 0 ? q.xl - 4 + in : e == 1 ? q.xr + 4 - in : mx;
                const int y = e == 2 ? q.yt - 4 + in : e == 3 ? q.yb + 4 - in : my;
                world(row(THIRD_BUILD_PARTS), true);
                lw_window(0, 400, 0, 199);
                lw_shot_at(0, 1, (int16_t)x, (int16_t)y);
                lw_run();
                EXPECT_EQ(w16(PART_HP[p]), in ? 590 : 600);
            }
        }
    }
}

TEST(ThirdLogic, ShotsAndMissilesLeaveTheWindowByEachOfItsEdges) {
    for (const ThirdRow &r : kRows) {
        SCOPED_TRACE(r.prog);
        lw_check_window_edges([&] { world(r); });
    }
}

}  // namespace
