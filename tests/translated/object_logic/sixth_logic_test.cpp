// The sixth stage's first program's per-frame shot and bomb logic: the
// second stage's routine with its own data, no points for a kill, a bomb's
// picture left alone on its hits, and its BossRecord six bytes further on.
#include "tests/translated/object_logic/logic_world.h"
#include "translated/object_logic/object_logic.h"

#include <string>
#include <vector>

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

const SecondRow &plain() {
    for (const SecondRow &r : kRows)
        if (r.build == SECOND_BUILD_PLAIN) return r;
    return kRows[0];
}
const SecondRow &R = plain();
constexpr uint16_t BOSS_HP = 0x09E6, BOSS_MARK = 0x09F4, BOSS_X = 0x09F7, BOSS_Y = 0x09F9;

std::vector<uint16_t> g_aim_answers;  // what a fake aim answers in turn; none: the program's own steering
int g_aim_fake = -1, g_direction_fake = -1;
void early_fakes() {
    g_aim_fake = g_direction_fake = -1;
    if (!g_aim_answers.empty()) {
        g_aim_fake = lw_scripted_fake(R.seg, R.aim, "aim", g_aim_answers);
        g_direction_fake = gh_fake(R.seg, R.direction, "direction", GH_RET_FAR, 0);
    }
}

// The boss 40 x 20 at (100, 100) with 50 energy (its rectangle 80..211 x
// 90..110), game phase 1.
void world(uint8_t phase = 1) {
    static LogicPlace place;
    place = {R.prog, R.seg, R.off, R.far_para, R.shots, R.shot_sprites, R.obj_sprites,
             R.clip_seg, R.clip_left, R.explode_seg, R.explode_off, R.drop_seg, R.drop_off, R.crt_seg};
    g_lw_early_fakes = early_fakes;
    lw_world(place);
    g_lw_early_fakes = nullptr;
    put16(R.boss_item, LOGIC_BOSS_ITEMS);
    put16((uint16_t)(R.boss_item + 2), LOGIC_BANK);
    lw_item(LOGIC_BOSS_ITEMS, 40, 20);
    put16(BOSS_X, 100);
    put16(BOSS_Y, 100);
    put16(BOSS_HP, 50);
    put8(BOSS_MARK, 0);
    put8(R.phase, phase);
}

uint8_t hit_flag() { return mem_rd8(g_lc.DS, OL_HIT_FLAG); }

TEST(SixthLogic, TheRowsDerivedFieldsAgree) {
    EXPECT_STREQ(R.prog, "st6");
    EXPECT_EQ(R.boss, BOSS_HP - 0x09E0);
    EXPECT_EQ(R.box_right - R.box_left, 8);
}

TEST(SixthLogic, AShotsKillDropsTheItemAndPaysNothing) {
    world();
    lw_obj_at(3, 1, 60, 60, 4);
    lw_obj_at(5, 1, 60, 60);  // overlapped too: a shot hits one object
    lw_shot_at(0, 1, 64, 64);
    lw_run();
    EXPECT_EQ(w16(lw_obj(3, OBJ_ENERGY)), 0);
    EXPECT_EQ(w16(lw_obj(5, OBJ_ENERGY)), 1);
    EXPECT_EQ(w8(lw_obj(3, OBJ_HIT_FLASH)), 1);
    EXPECT_EQ(w16(lw_shot(0, SHOT_STATE)), 0);
    EXPECT_EQ(w8(lw_shot(0, SHOT_SPRITE)), SHOT_HIT_MARKER);
    EXPECT_EQ(hit_flag(), 1);
    ASSERT_EQ(lw_calls_to(g_l_drop), 1);
    EXPECT_EQ(lw_call_to(g_l_drop)->stack[4], 4);
    EXPECT_EQ(g_gh_call_count, 2);  // the explosion and the drop; no rand
    EXPECT_EQ(lw_calls_to(g_l_explode), 1);
}

// The boss rectangle: half the picture to each side, the right edge 91
// further, with this program's BossRecord.
TEST(SixthLogic, InPhaseTwoAShotHitsTheBossRectangle) {
    struct Case {
        const char *what;
        int16_t sx;  // shot centre x, box 4 to each side, at the boss's rows
        bool hit;
    };
    const Case cases[] = {{"inside", 100, true}, {"at its far reach", 214, true}, {"touching the reach", 215, false},
                          {"touching its left", 76, false}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        world(2);
        lw_obj_at(0, 3, k.sx - 4, 96);  // passed through in phase 2
        lw_shot_at(0, 1, k.sx, 100);
        lw_run();
        EXPECT_EQ(w16(lw_shot(0, SHOT_STATE)), k.hit ? 0 : 1);
        EXPECT_EQ(w16(BOSS_HP), k.hit ? 40 : 50);
        EXPECT_EQ(w8(BOSS_MARK), k.hit ? 201 : 0);
        EXPECT_EQ(w16(lw_obj(0, OBJ_ENERGY)), 3);
        ASSERT_EQ(lw_calls_to(g_l_explode), k.hit ? 1 : 0);
        if (k.hit) {
            EXPECT_EQ(lw_call_to(g_l_explode)->stack[2], 100);
            EXPECT_EQ(lw_call_to(g_l_explode)->stack[3], 100);
        }
    }
}

// A bomb on the boss: two explosions, 10 off, mark 1, and the frame ends
// there; its picture stays. With no energy bombs pass; below zero they
// still hit.
TEST(SixthLogic, ABombOnTheBossEndsTheFrame) {
    for (uint16_t hp : {50, 5, 0, 0xFFFB}) {
        SCOPED_TRACE(hp);
        world(2);
        put16(BOSS_HP, hp);
        lw_bomb_at(1, 30, 3, 120, 100, 3, 0);
        lw_bomb_at(4, 1201, 3, 120, 100, 3, 0);
        lw_run();
        const bool hit = hp != 0;
        EXPECT_EQ(w16(lw_bomb(1, WEAPON_STATE)), hit ? 0 : 30);
        EXPECT_EQ(w8(lw_bomb(1, WEAPON_SPRITE)), 3);
        EXPECT_EQ(w16(lw_bomb(4, WEAPON_STATE)), hit ? 1201 : 1200);  // not even counted down
        EXPECT_EQ(w16(BOSS_HP), (uint16_t)(hit ? hp - 10 : 0));
        EXPECT_EQ(w8(BOSS_MARK), hit ? 1 : 0);
        EXPECT_EQ(hit_flag(), hit ? 1 : 0);
        ASSERT_EQ(lw_calls_to(g_l_explode), hit ? 2 : 0);
        if (hit) {
            EXPECT_EQ(lw_call_to(g_l_explode, 0)->stack[2], 100);
            EXPECT_EQ(lw_call_to(g_l_explode, 0)->stack[3], 100);
            EXPECT_EQ(lw_call_to(g_l_explode, 1)->stack[2], 211);
            EXPECT_EQ(lw_call_to(g_l_explode, 1)->stack[3], 85);
        }
    }
}

TEST(SixthLogic, ABombTakesThreeAndLeavesItsPicture) {
    struct Case {
        uint16_t hp, want;
        bool drop;
    };
    const Case cases[] = {{2, 0, true}, {5, 2, false}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.hp);
        world();
        lw_obj_at(6, k.hp, 96, 96, 1);
        lw_bomb_at(0, 30, 3, 100, 100, 3, 0);
        lw_run();
        EXPECT_EQ(w16(lw_obj(6, OBJ_ENERGY)), k.want);
        EXPECT_EQ(w8(lw_obj(6, OBJ_HIT_FLASH)), 0);
        EXPECT_EQ(w16(lw_bomb(0, WEAPON_STATE)), 0);
        EXPECT_EQ(w8(lw_bomb(0, WEAPON_SPRITE)), 3);
        EXPECT_EQ(lw_calls_to(g_l_drop), k.drop ? 1 : 0);
    }
}

// The dropping bomb falls 12 rows a frame; a missile steers with the real
// aim and direction routines of this program.
TEST(SixthLogic, BombsFallAndSteerWithThisProgramsRoutines) {
    world();
    lw_bomb_at(0, 30, 1, 40, 10, 15, 0);
    lw_bomb_at(1, 10, 0, 160, 20, 0, 7);
    put16(lw_bomb(1, WEAPON_VEL_Y), 300);
    lw_obj_at(7, 0, 160 + 115, 20 + 277);
    lw_run();
    EXPECT_EQ(w16(lw_bomb(0, WEAPON_Y)), 22);
    EXPECT_EQ((int16_t)w16(lw_bomb(1, WEAPON_VEL_X)), -575);
    EXPECT_EQ((int16_t)w16(lw_bomb(1, WEAPON_VEL_Y)), 1385);
}

}  // namespace

namespace {

// What the explosion (E) and the item drop (D) see when called: shot 0's
// state and sprite, the hit flag, object 3's energy and flash.
struct Seen {
    char who;
    std::vector<int> v;
    bool operator==(const Seen &o) const { return who == o.who && v == o.v; }
};
std::vector<Seen> g_seen;
void seen_now(char who) {
    g_seen.push_back({who,
                      {w16(lw_shot(0, SHOT_STATE)), w8(lw_shot(0, SHOT_SPRITE)), hit_flag(), w16(lw_obj(3, OBJ_ENERGY)),
                       w8(lw_obj(3, OBJ_HIT_FLASH))}});
}

// A shot's kill: the shot is freed before the explosion; the sprite, the
// sound, the hit point and the flash come after it and before the drop.
TEST(SixthLogic, CalleesSeeTheHitStepsBeforeThemOnly) {
    g_seen.clear();
    world();
    lw_obj_at(3, 1, 60, 60, 4);
    lw_shot_at(0, 1, 64, 64);
    g_lw_seen = seen_now;
    lw_run();
    g_lw_seen = nullptr;
    EXPECT_EQ(g_seen, (std::vector<Seen>{{'E', {0, 1, 0, 1, 0}}, {'D', {0, SHOT_HIT_MARKER, 1, 0, 1}}}));
}

}  // namespace

namespace {

using Args = std::vector<uint16_t>;

// Every argument of the hit calls, each its own value. Phase 2, the boss
// centred at (100, 60): a shot explodes at its centre, a bomb there and at
// (211, 45), every first frame 8. Phase 1: a shot's kill and a bomb's
// (lw_two_kills).
TEST(SixthLogic, EveryHitCallCarriesItsArguments) {
    world(2);
    put16(BOSS_Y, 60);
    lw_shot_at(0, 1, 120, 60);
    lw_bomb_at(1, 30, 3, 150, 62, 0, 0);
    lw_run();
    ASSERT_EQ(lw_calls_to(g_l_explode), 3);
    EXPECT_EQ(lw_call_args(g_l_explode, 0, 3), (Args{100, 60, 8}));
    EXPECT_EQ(lw_call_args(g_l_explode, 1, 3), (Args{100, 60, 8}));
    EXPECT_EQ(lw_call_args(g_l_explode, 2, 3), (Args{211, 45, 8}));

    world();
    lw_two_kills(3);
    lw_run();
    lw_expect_two_kills();
}

// The steering's calls in either phase (lw_expect_steering): the target is
// always the stage object, here object 7's corner.
TEST(SixthLogic, AMissilesSteeringCallsCarryItsOwnValues) {
    for (uint8_t phase : {1, 2}) {
        for (const LwTurn &k : LW_TURNS) {
            SCOPED_TRACE(testing::Message() << "phase " << (int)phase << " target " << k.target << " heading "
                                            << k.heading);
            g_aim_answers = {k.target, k.heading};
            world(phase);
            g_aim_answers.clear();
            put16(BOSS_Y, 190);  // the boss out of the way
            lw_obj_at(7, 0, 183, 41);
            lw_steering_missile();
            lw_run();
            lw_expect_steering(g_aim_fake, g_direction_fake, 33, -29, k.turned);
        }
    }
}

struct EdgeCase {
    const char *what;
    bool boss, bomb;
    int16_t tx, ty, x, y;  // the boss's centre (phase 2) or object 4's corner (phase 1); the shot's or bomb's centre
    bool hit;
    uint8_t flash = 0;  // object 4's flash byte
};

// The pictures' widths and heights apart (lw_wide_pictures), the boss's 40
// x 20 (half its picture to each side, the right edge 91 further, the near
// edges raised to 0); one shot or bomb (lw_probe_at). A shot hit takes 1
// from the object or 10 from the boss, a bomb's 3 or 10; the explosions at
// the stored corner or centre (a bomb's second at + 111, - 15).
void edge_run(const EdgeCase &k) {
    SCOPED_TRACE(k.what);
    world(k.boss ? 2 : 1);
    lw_wide_pictures();
    const uint16_t tx = (uint16_t)k.tx, ty = (uint16_t)k.ty;
    if (k.boss) {
        put16(BOSS_X, tx);
        put16(BOSS_Y, ty);
    } else {
        lw_obj_at(4, 5, k.tx, k.ty, 2, k.flash);
    }
    lw_probe_at(k.bomb, k.x, k.y);
    lw_run();
    Args want;
    if (k.hit) want = {tx, ty, 8};
    if (k.hit && k.boss && k.bomb) want.insert(want.end(), {(uint16_t)(tx + 111), (uint16_t)(ty - 15), 8});
    EXPECT_EQ(lw_explosion_args(), want);
    if (k.boss) {
        EXPECT_EQ(w16(BOSS_HP), k.hit ? 40 : 50);
    } else {
        EXPECT_EQ(w16(lw_obj(4, OBJ_ENERGY)), k.hit ? (k.bomb ? 2 : 4) : 5);
    }
    lw_expect_probe_freed(k.bomb, k.hit);
}

// Each edge of each picture: touching misses, one pixel over hits. The
// boss centred at (100, 120): its rectangle 80..211 x 110..130.
TEST(SixthLogic, EachPictureHitsByItsOwnWidthAndHeight) {
    const EdgeCase cases[] = {
        {"shot's right edge on the boss's left", true, false, 100, 120, 75, 120, false},
        {"shot's right edge one over the boss's left", true, false, 100, 120, 76, 120, true},
        {"shot's left edge one inside the boss's reach", true, false, 100, 120, 215, 120, true},
        {"shot's left edge on the boss's reach", true, false, 100, 120, 216, 120, false},
        {"shot's bottom on the boss's top", true, false, 100, 120, 120, 107, false},
        {"shot's bottom one over the boss's top", true, false, 100, 120, 120, 108, true},
        {"shot's top one inside the boss's bottom", true, false, 100, 120, 120, 132, true},
        {"shot's top on the boss's bottom", true, false, 100, 120, 120, 133, false},
        {"bomb's right edge on the boss's left", true, true, 100, 120, 74, 120, false},
        {"bomb's right edge one over the boss's left", true, true, 100, 120, 75, 120, true},
        {"bomb's left edge one inside the boss's reach", true, true, 100, 120, 216, 120, true},
        {"bomb's left edge on the boss's reach", true, true, 100, 120, 217, 120, false},
        {"bomb's bottom on the boss's top", true, true, 100, 120, 120, 107, false},
        {"bomb's bottom one over the boss's top", true, true, 100, 120, 120, 108, true},
        {"bomb's top one inside the boss's bottom", true, true, 100, 120, 120, 132, true},
        {"bomb's top on the boss's bottom", true, true, 100, 120, 120, 133, false},
    };
    for (const LwEdge &e : LW_OBJECT_EDGES) edge_run({e.what, false, e.bomb, LW_EDGE_X, LW_EDGE_Y, e.x, e.y, e.hit, e.flash});
    for (const EdgeCase &k : cases) edge_run(k);
}

// The boss's left and top edges are raised to 0: centred at x 5 its
// rectangle runs from column 0 (not -15) to 116, centred at y 5 from row 0
// (not -5) to 15. Each near-edge case hits only where the clamp is made.
TEST(SixthLogic, TheBossRectanglesLeftAndTopEdgesStopAtZero) {
    const EdgeCase cases[] = {
        {"shot: a box from column -4 to 6", true, false, 5, 120, 1, 120, true},
        {"shot: inside the reach from the stored centre", true, false, 5, 120, 120, 120, true},
        {"shot: on the reach from the stored centre", true, false, 5, 120, 121, 120, false},
        {"shot: a box from row -4 to 2", true, false, 100, 5, 120, -1, true},
        {"shot: inside the bottom from the stored centre", true, false, 100, 5, 120, 17, true},
        {"shot: on the bottom from the stored centre", true, false, 100, 5, 120, 18, false},
        {"bomb: a box from column -6 to 6", true, true, 5, 120, 0, 120, true},
        {"bomb: a box from row -3 to 3", true, true, 100, 5, 120, 0, true},
    };
    for (const EdgeCase &k : cases) edge_run(k);
}

}  // namespace
