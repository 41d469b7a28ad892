// The sixth stage's third program's per-frame shot and bomb logic: the
// second program's routine fighting in phase 2 or 14 while the boss has
// energy, with its fixed box (once the boss is ready) or the boss picture
// at its corner, its missiles steering at a fixed point.
#include "tests/translated/object_logic/logic_world.h"
#include "translated/object_logic/object_logic.h"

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

const SixthRow &ready() {
    for (const SixthRow &r : kRows)
        if (r.build == SIXTH_BUILD_READY) return r;
    return kRows[0];
}
const SixthRow &R = ready();
constexpr uint16_t SHOTS = 0x0AA8, OBJ_SPRITES = 0x0962;
constexpr uint16_t BOSS_HP = 0x09E6, BOSS_MARK = 0x09F4, BOSS_X = 0x09F7, BOSS_Y = 0x09F9;

bool g_zero_rand;
std::vector<uint16_t> g_aim_answers;  // what a fake aim answers in turn; none: the program's own steering
int g_aim_fake = -1, g_direction_fake = -1;
void early_fakes() {
    if (g_zero_rand) gh_fake(R.crt_seg, R.rand, "rand 0", GH_RET_FAR, 0);
    g_aim_fake = g_direction_fake = -1;
    if (!g_aim_answers.empty()) {
        g_aim_fake = lw_scripted_fake(R.seg, R.aim, "aim", g_aim_answers);
        g_direction_fake = gh_fake(R.seg, R.direction, "direction", GH_RET_FAR, 0);
    }
}

// Boss picture 0 is 40 x 40, picture 3 30 x 30; the boss at (100, 100) with
// 3000 energy and ready.
void world(uint8_t phase, uint16_t energy = 3000, bool zero_rand = false) {
    static LogicPlace place;
    place = {R.prog, R.seg, R.off, R.far_para, SHOTS, R.shot_sprites, OBJ_SPRITES,
             R.clip_seg, R.clip_left, R.explode_seg, R.explode_off, R.drop_seg, R.drop_off, R.crt_seg};
    g_zero_rand = zero_rand;
    g_lw_early_fakes = early_fakes;
    lw_world(place);
    g_lw_early_fakes = nullptr;
    put8(R.phase, phase);
    put16(R.boss_sprites, LOGIC_BOSS_ITEMS);
    put16((uint16_t)(R.boss_sprites + 2), LOGIC_BANK);
    lw_item(LOGIC_BOSS_ITEMS, 40, 40);
    lw_item(LOGIC_BOSS_ITEMS + 30, 30, 30);
    put16(BOSS_HP, energy);
    put8(BOSS_MARK, 0);
    put16(BOSS_X, 100);
    put16(BOSS_Y, 100);
    put8(R.boss_ready, 1);
    put8(R.decoy, 0);
}

// Each program's shots and missiles leave the play field by the clip window
// of its own drawing library, the one its sprite drawers clip to: st62's at
// 0008h of the library's segment 0BEEh, st63's at 0012h of 0BD6h.
TEST(SixthThreeLogic, ThePlayFieldIsTheDrawingLibrarysClipWindow) {
    const struct {
        const char *prog;
        uint16_t seg, left;
    } want[] = {{"st62", 0x0BEE, 0x0008}, {"st63", 0x0BD6, 0x0012}};
    for (const auto &w : want) {
        const SixthRow *row = nullptr;
        for (const SixthRow &r : kRows)
            if (std::string(r.prog) == w.prog) row = &r;
        ASSERT_NE(row, nullptr) << w.prog;
        EXPECT_EQ(row->clip_seg, w.seg) << w.prog;
        EXPECT_EQ(row->clip_left, w.left) << w.prog;
    }
}

// The branch: a bomb of no kind over both the boss body and an object shows
// which target it was tested against.
TEST(SixthThreeLogic, TheBossBranchNeedsAFightingPhaseAndEnergy) {
    struct Case {
        uint8_t phase;
        uint16_t energy;
        bool boss;
    };
    const Case cases[] = {{2, 1, true},    {2, 0, false},   {2, 0xFFFB, false}, {14, 3000, true},
                          {3, 100, false}, {4, 100, false}, {12, 100, false}};
    for (const Case &k : cases) {
        SCOPED_TRACE(std::to_string(k.phase) + " " + std::to_string(k.energy));
        world(k.phase, k.energy);
        lw_obj_at(0, 5, 116, 116);
        lw_bomb_at(0, 30, 3, 120, 120, 3, 0);
        lw_run();
        EXPECT_EQ(w16(lw_obj(0, OBJ_ENERGY)), k.boss ? 5 : 2);
        EXPECT_EQ(w16(lw_bomb(0, WEAPON_STATE)), 0);
        EXPECT_EQ(w16(BOSS_HP), k.energy);  // a bomb never takes energy
        EXPECT_EQ(lw_calls_to(g_l_explode), k.boss ? 2 : 1);
    }
}

// Phase 2: boss picture 0 at (136, 62), counted once the boss is ready.
TEST(SixthThreeLogic, InPhaseTwoShotsHitTheFixedBoxOnceTheBossIsReady) {
    struct Case {
        const char *what;
        int16_t sx;  // shot centre x (box 4 to each side) at row 80
        bool ready, hit;
    };
    const Case cases[] = {{"right edge 137", 133, true, true},
                          {"right edge 136", 132, true, false},
                          {"not ready", 150, false, false}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        world(2, 3000, true);
        put8(R.boss_ready, k.ready ? 1 : 0);
        lw_shot_at(0, 1, k.sx, 80);
        lw_run();
        EXPECT_EQ(w16(lw_shot(0, SHOT_STATE)), k.hit ? 0 : 1);
        EXPECT_EQ(w16(BOSS_HP), k.hit ? 2990 : 3000);
        EXPECT_EQ(w8(BOSS_MARK), k.hit ? 201 : 0);
        ASSERT_EQ(lw_calls_to(g_l_explode), k.hit ? 1 : 0);
        if (k.hit) {
            EXPECT_EQ(lw_call_to(g_l_explode)->stack[2], 106);
            EXPECT_EQ(lw_call_to(g_l_explode)->stack[3], 63);
            EXPECT_EQ(lw_call_to(g_l_explode)->stack[4], 8);
        }
    }
}

TEST(SixthThreeLogic, TheFixedBoxExplodesAtRandomYFirst) {
    world(2);
    lw_shot_at(0, 1, 150, 80);
    lw_run();
    const GhCall *e = lw_call_to(g_l_explode);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->stack[2], 106 + lw_rand(2) % 61);
    EXPECT_EQ(e->stack[3], 63 + lw_rand(1) % 30);
}

// Phase 14: boss picture 3 at the boss's corner raised to 0; the explosion
// from the stored corner; energy only from row -1 down; mark 1.
TEST(SixthThreeLogic, InPhaseFourteenShotsHitTheBossPictureAtItsCorner) {
    struct Case {
        const char *what;
        int16_t bx, by, sx, sy;
        bool hit;
        uint16_t want_hp;
    };
    const Case cases[] = {
        {"corner raised to 0", -20, 10, 20, 20, true, 2990},
        {"its far edge from the raised corner", -20, 10, 33, 20, true, 2990},
        {"touching it", -20, 10, 34, 20, false, 3000},
        {"boss at row -2 takes nothing", 50, -2, 60, 10, true, 3000},
        {"boss at row -1", 50, -1, 60, 10, true, 2990},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        world(14, 3000, true);
        put16(BOSS_X, (uint16_t)k.bx);
        put16(BOSS_Y, (uint16_t)k.by);
        lw_shot_at(0, 1, k.sx, k.sy);
        lw_run();
        EXPECT_EQ(w16(lw_shot(0, SHOT_STATE)), k.hit ? 0 : 1);
        EXPECT_EQ(w16(BOSS_HP), k.want_hp);
        EXPECT_EQ(w8(BOSS_MARK), k.hit ? 1 : 0);
        EXPECT_EQ(mem_rd8(g_lc.DS, OL_HIT_FLAG), k.hit ? 1 : 0);
        ASSERT_EQ(lw_calls_to(g_l_explode), k.hit ? 1 : 0);
        if (k.hit) {
            EXPECT_EQ((int16_t)lw_call_to(g_l_explode)->stack[2], k.bx);
            EXPECT_EQ((int16_t)lw_call_to(g_l_explode)->stack[3], (int16_t)(k.by + 1));
        }
    }
}

// Both explosions, each draw answered at and around every divisor: in phase 2
// at 106 + second draw mod 61, 63 + first draw mod 30; in phase 14 at the
// stored boss x + second draw mod 31, boss y + 1 + first draw mod 30.
TEST(SixthThreeLogic, ExplosionsDrawAtAndAroundTheirDivisors) {
    const struct {
        uint8_t phase;
        int16_t sx, sy;
        int x0, xm, y0, ym;
    } kPhases[] = {{2, 150, 80, 106, 61, 63, 30}, {14, 60, 50, 50, 31, 41, 30}};
    for (const auto &k : kPhases) {
        SCOPED_TRACE(testing::Message() << "phase " << (int)k.phase);
        lw_each_draw_pair({30, 31, 61}, R.rand, [&](uint16_t vy, uint16_t vx) {
            world(k.phase);
            put16(BOSS_X, 50);
            put16(BOSS_Y, 40);
            lw_shot_at(0, 1, k.sx, k.sy);
            lw_run();
            EXPECT_EQ(w16(BOSS_HP), 2990);
            ASSERT_EQ(lw_calls_to(g_l_explode), 1);
            const GhCall *e = lw_call_to(g_l_explode);
            EXPECT_EQ(e->stack[2], k.x0 + vx % k.xm);
            EXPECT_EQ(e->stack[3], k.y0 + vy % k.ym);
            EXPECT_EQ(e->stack[4], 8);
        });
    }
}

// Outside the fight a shot hits every object it overlaps; outside the
// window it hits none.
TEST(SixthThreeLogic, OutsideTheFightAShotHitsEveryObjectItOverlaps) {
    world(3);
    lw_obj_at(3, 1, 60, 60, 2);
    lw_obj_at(5, 4, 62, 60);
    lw_obj_at(9, 4, -20, 150);
    lw_shot_at(0, 1, 64, 64);
    lw_shot_at(1, 1, -10, 154);  // box -14..-6: outside; would meet object 9 if tested
    lw_run();
    EXPECT_EQ(w16(lw_obj(3, OBJ_ENERGY)), 0);
    EXPECT_EQ(w16(lw_obj(5, OBJ_ENERGY)), 3);
    EXPECT_EQ(w16(lw_obj(9, OBJ_ENERGY)), 4);
    EXPECT_EQ(w8(lw_obj(5, OBJ_HIT_FLASH)), 1);
    EXPECT_EQ(w16(lw_shot(0, SHOT_STATE)), 0);
    EXPECT_EQ(w16(lw_shot(1, SHOT_STATE)), 0);
    EXPECT_EQ(lw_calls_to(g_l_explode), 2);
    EXPECT_EQ(lw_calls_to(g_l_drop), 1);
}

// In the fight a missile steers at the fixed point (136, 62): from (236, 62)
// heading 0 it wants direction 4 and turns to 1.
TEST(SixthThreeLogic, InTheFightMissilesSteerAtTheFixedPoint) {
    world(14);
    put16(BOSS_X, 0);
    put16(BOSS_Y, 150);  // the corner elsewhere
    lw_bomb_at(0, 10, 0, 236, 62, 0, 7);
    put16(lw_bomb(0, WEAPON_VEL_Y), 300);
    lw_run();
    EXPECT_EQ((int16_t)w16(lw_bomb(0, WEAPON_VEL_X)), -575);
    EXPECT_EQ((int16_t)w16(lw_bomb(0, WEAPON_VEL_Y)), 1385);
}

TEST(SixthThreeLogic, ADecoyClearsThisProgramsSlotByte) {
    world(3);
    put8(R.decoy, 2);
    put8(R.decoy + 1, 0x5A);  // the slot is a byte
    lw_bomb_at(1, 30, 2, 100, 100, 19, 100);
    lw_run();
    EXPECT_EQ(w16(lw_bomb(1, WEAPON_STATE)), 0);
    EXPECT_EQ(w8(R.decoy), 0);
    EXPECT_EQ(w8(R.decoy + 1), 0x5A);
}

}  // namespace

namespace {

using Args = std::vector<uint16_t>;

// Every argument of the hit calls, each its own value. Phase 14, rand
// answering 0: a shot on boss picture 3 at (50, 40) explodes at (50, 41); a
// bomb touching the body there explodes at (50, 45) and (101, 60), every
// first frame 8. Phase 3: a shot's kill and a bomb's (lw_two_kills).
TEST(SixthThreeLogic, EveryHitCallCarriesItsArguments) {
    world(14, 3000, true);
    put16(BOSS_X, 50);
    put16(BOSS_Y, 40);
    lw_shot_at(0, 1, 60, 50);
    lw_bomb_at(2, 30, 3, 60, 60, 0, 0);
    lw_run();
    ASSERT_EQ(lw_calls_to(g_l_explode), 3);
    EXPECT_EQ(lw_call_args(g_l_explode, 0, 3), (Args{50, 41, 8}));
    EXPECT_EQ(lw_call_args(g_l_explode, 1, 3), (Args{50, 45, 8}));
    EXPECT_EQ(lw_call_args(g_l_explode, 2, 3), (Args{101, 60, 8}));

    world(3);
    lw_two_kills(3);
    lw_run();
    lw_expect_two_kills();
}

// The steering's calls (lw_expect_steering) toward object 7's corner, or
// in the fight toward the fixed point (136, 62) (object 7 and the boss lie
// elsewhere then).
TEST(SixthThreeLogic, AMissilesSteeringCallsCarryItsOwnValues) {
    for (uint8_t phase : {3, 14}) {
        for (const LwTurn &k : LW_TURNS) {
            SCOPED_TRACE(testing::Message() << "phase " << (int)phase << " target " << k.target << " heading "
                                            << k.heading);
            g_aim_answers = {k.target, k.heading};
            world(phase);
            g_aim_answers.clear();
            put16(BOSS_X, 0);
            put16(BOSS_Y, 150);
            lw_obj_at(7, 0, phase == 3 ? 183 : 5, phase == 3 ? 41 : 190);
            lw_steering_missile();
            lw_run();
            if (phase == 3)
                lw_expect_steering(g_aim_fake, g_direction_fake, 33, -29, k.turned);
            else
                lw_expect_steering(g_aim_fake, g_direction_fake, 136 - 150, 62 - 70, k.turned);
        }
    }
}

// What a shot or bomb is tested against in an edge case: the phase-2 box,
// boss picture 3 at the boss's corner (phase 14), the body a bomb touches
// (phase 14) or object 4 (phase 3).
enum Target { FIXED, MOVING, BODY, OBJECT };
struct EdgeCase {
    const char *what;
    Target t;
    bool bomb;
    int16_t tx, ty, x, y;  // the boss's or object's corner; the shot's or bomb's centre
    bool hit;
    uint8_t flash = 0;  // an object's flash byte
};

// The pictures' widths and heights apart (lw_wide_pictures), boss picture
// 0 48 x 40, picture 3 36 x 26; one shot or bomb (lw_probe_at); rand
// answers 0.
void edge_run(const EdgeCase &k) {
    SCOPED_TRACE(k.what);
    world(k.t == FIXED ? 2 : k.t == OBJECT ? 3 : 14, 3000, true);
    lw_wide_pictures();
    lw_item(LOGIC_BOSS_ITEMS, 48, 40);
    lw_item(LOGIC_BOSS_ITEMS + 30, 36, 26);
    const uint16_t tx = (uint16_t)k.tx, ty = (uint16_t)k.ty;
    if (k.t == OBJECT) {
        lw_obj_at(4, 5, k.tx, k.ty, 2, k.flash);
    } else {
        put16(BOSS_X, tx);
        put16(BOSS_Y, ty);
    }
    lw_probe_at(k.bomb, k.x, k.y);
    lw_run();
    Args want;  // the explosions of a hit
    if (k.hit && k.t == OBJECT) want = {tx, ty, 8};
    if (k.hit && k.t == FIXED) want = {106, 63, 8};
    if (k.hit && k.t == MOVING) want = {tx, (uint16_t)(ty + 1), 8};
    if (k.hit && k.t == BODY) want = {tx, (uint16_t)(ty + 5), 8, (uint16_t)(tx + 51), (uint16_t)(ty + 20), 8};
    EXPECT_EQ(lw_explosion_args(), want);
    if (k.t == OBJECT) {
        EXPECT_EQ(w16(lw_obj(4, OBJ_ENERGY)), k.hit ? (k.bomb ? 2 : 4) : 5);
    } else {
        EXPECT_EQ(w16(BOSS_HP), k.hit && !k.bomb && k.ty > -2 ? 2990 : 3000);
    }
    lw_expect_probe_freed(k.bomb, k.hit);
}

// Each edge of each picture: touching misses, one pixel over hits.
TEST(SixthThreeLogic, EachPictureHitsByItsOwnWidthAndHeight) {
    const EdgeCase cases[] = {
        {"shot's right edge on the box's left", FIXED, false, 0, 0, 131, 80, false},
        {"shot's right edge one over the box's left", FIXED, false, 0, 0, 132, 80, true},
        {"shot's left edge one inside the box's right", FIXED, false, 0, 0, 188, 80, true},
        {"shot's left edge on the box's right", FIXED, false, 0, 0, 189, 80, false},
        {"shot's bottom on the box's top", FIXED, false, 0, 0, 150, 59, false},
        {"shot's bottom one over the box's top", FIXED, false, 0, 0, 150, 60, true},
        {"shot's top one inside the box's bottom", FIXED, false, 0, 0, 150, 104, true},
        {"shot's top on the box's bottom", FIXED, false, 0, 0, 150, 105, false},
        {"shot's right edge on picture 3's left", MOVING, false, 50, 40, 45, 50, false},
        {"shot's right edge one over picture 3's left", MOVING, false, 50, 40, 46, 50, true},
        {"shot's left edge one inside picture 3's right", MOVING, false, 50, 40, 90, 50, true},
        {"shot's left edge on picture 3's right", MOVING, false, 50, 40, 91, 50, false},
        {"shot's bottom on picture 3's top", MOVING, false, 50, 40, 60, 37, false},
        {"shot's bottom one over picture 3's top", MOVING, false, 50, 40, 60, 38, true},
        {"shot's top one inside picture 3's bottom", MOVING, false, 50, 40, 60, 68, true},
        {"shot's top on picture 3's bottom", MOVING, false, 50, 40, 60, 69, false},
        {"bomb's right edge on the body's left", BODY, true, 50, 40, 44, 60, false},
        {"bomb's right edge one over the body's left", BODY, true, 50, 40, 45, 60, true},
        {"bomb's left edge one inside the body's right", BODY, true, 50, 40, 103, 60, true},
        {"bomb's left edge on the body's right", BODY, true, 50, 40, 104, 60, false},
        {"bomb's bottom on the body's top", BODY, true, 50, 40, 60, 37, false},
        {"bomb's bottom one over the body's top", BODY, true, 50, 40, 60, 38, true},
        {"bomb's top one inside the body's bottom", BODY, true, 50, 40, 60, 82, true},
        {"bomb's top on the body's bottom", BODY, true, 50, 40, 60, 83, false},
    };
    for (const LwEdge &e : LW_OBJECT_EDGES) edge_run({e.what, OBJECT, e.bomb, LW_EDGE_X, LW_EDGE_Y, e.x, e.y, e.hit, e.flash});
    for (const EdgeCase &k : cases) edge_run(k);
}

// A boss left of column 0 or above row 0: a shot tests picture 3 from the
// corner raised to 0 on each axis, both edges (its explosion from the stored
// corner); a bomb tests the body from the raised corner to the far edges of
// the stored one. Each case hits only where the clamp is made, or shows
// where the far edge lies.
TEST(SixthThreeLogic, ABossLeftOrAboveTheScreenIsRaisedToZeroOnEachAxis) {
    const EdgeCase cases[] = {
        {"shot: x -20, its near edge raised to 0", MOVING, false, -20, 40, 1, 50, true},
        {"shot: x -20, its far edge from 0", MOVING, false, -20, 40, 33, 50, true},
        {"shot: x -20, beyond that far edge", MOVING, false, -20, 40, 41, 50, false},
        {"shot: y -10, its near edge raised to 0", MOVING, false, 50, -10, 60, 1, true},
        {"shot: y -10, its far edge from 0", MOVING, false, 50, -10, 60, 25, true},
        {"shot: y -10, beyond that far edge", MOVING, false, 50, -10, 60, 29, false},
        {"bomb: x -10, its near edge raised to 0", BODY, true, -10, 40, 0, 60, true},
        {"bomb: x -10, inside its far edge from -10", BODY, true, -10, 40, 43, 60, true},
        {"bomb: x -10, on its far edge from -10", BODY, true, -10, 40, 44, 60, false},
        {"bomb: y -10, its near edge raised to 0", BODY, true, 50, -10, 60, 0, true},
        {"bomb: y -10, inside its far edge from -10", BODY, true, 50, -10, 60, 32, true},
        {"bomb: y -10, on its far edge from -10", BODY, true, 50, -10, 60, 33, false},
    };
    for (const EdgeCase &k : cases) edge_run(k);
}

}  // namespace
