// The fourth stage's per-frame shot and bomb logic, both programs: shots
// against the stage objects and, in game phase 2, against the boss (its body
// picture, or the fixed box with a random explosion); bombs against the
// stage objects; the real aim and direction-to-velocity routines steering
// the homing missiles.
#include "tests/translated/object_logic/logic_world.h"
#include "translated/object_logic/object_logic.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

struct FourthRow {
    const char *prog;
    uint16_t seg, off;
    int isr;
    FourthBuild build;
    uint16_t far_para, box_bottom, clip_seg, clip_left, explode_seg, explode_off, drop_seg, drop_off, crt_seg, rand,
        aim, direction, tail;
};
#define RECOMP_COPY(prog, seg, off, isr, ...) {#prog, 0x##seg, 0x##off, isr, __VA_ARGS__},
const FourthRow kRows[] = {
#include "tests/translated/object_logic/figures/fourth_logic.inc"
};
#undef RECOMP_COPY

constexpr uint16_t SHOTS = 0x0AA2, SHOT_SPRITES = 0x0DB4, OBJ_SPRITES = 0x095C, BOSS_SPRITES = 0x1130;
constexpr uint16_t PHASE = 0x0DB2, SCORE = 0x097A, DECOY_SLOT = 0x0D5F;
constexpr uint16_t HIT_FLAG = 0x0045;

const FourthRow *g_r = &kRows[0];
LogicPlace g_place;
int g_rand_zero, g_aim_fake, g_direction_fake;
bool g_fake_steering, g_zero_rand, g_watch_calls;
std::vector<uint16_t> g_aim_answers;  // with fake steering: what the aim answers in turn (none: 0)

// What the explosion spawn (E) and the item drop (D) see when called (with
// g_watch_calls): shot 0's state and sprite, the hit flag, the boss's hit
// points and mark, the score's low word, and object 3's energy and flash.
struct Seen {
    char who;
    std::vector<int> v;
    bool operator==(const Seen &o) const { return who == o.who && v == o.v; }
};
std::vector<Seen> g_seen;
void seen_now(char who);
void explode_sees(CpuContext *) { seen_now('E'); }
void drop_sees(CpuContext *) { seen_now('D'); }

void early_fakes() {
    g_rand_zero = g_aim_fake = g_direction_fake = -1;
    if (g_watch_calls) {
        gh_fake(g_r->explode_seg, g_r->explode_off, "explosion seen", GH_RET_FAR, 0, -1, explode_sees);
        gh_fake(g_r->drop_seg, g_r->drop_off, "item drop seen", GH_RET_FAR, 0, -1, drop_sees);
    }
    if (g_zero_rand) g_rand_zero = gh_fake(g_r->crt_seg, g_r->rand, "rand 0", GH_RET_FAR, 0);
    if (g_fake_steering) {
        g_aim_fake = g_aim_answers.empty() ? gh_fake(g_r->seg, g_r->aim, "aim", GH_RET_FAR, 0)
                                           : lw_scripted_fake(g_r->seg, g_r->aim, "aim", g_aim_answers);
        g_direction_fake = gh_fake(g_r->seg, g_r->direction, "direction", GH_RET_FAR, 0);
    }
}

// The world of one program: game phase 1 unless told; the boss 40 x 20 at
// (100, 100) with 50 hit points.
void world(const FourthRow &r, uint8_t phase = 1, bool zero_rand = false, bool fake_steering = false) {
    g_r = &r;
    g_zero_rand = zero_rand;
    g_fake_steering = fake_steering;
    g_place = {r.prog, r.seg, r.off, r.far_para, SHOTS, SHOT_SPRITES, OBJ_SPRITES,
               r.clip_seg, r.clip_left, r.explode_seg, r.explode_off, r.drop_seg, r.drop_off, r.crt_seg};
    g_lw_early_fakes = early_fakes;
    lw_world(g_place);
    g_lw_early_fakes = nullptr;
    put8(PHASE, phase);
    lw_boss(BOSS_SPRITES);
    put8(DECOY_SLOT, 0);
    mem_wr32(rt_seg(r.far_para), SCORE, 0);
}

const FourthRow &row(FourthBuild b) {
    for (const FourthRow &r : kRows)
        if (r.build == b) return r;
    return kRows[0];
}

uint8_t hit_flag() { return mem_rd8(g_lc.DS, HIT_FLAG); }

// ---- where each copy returns and polls -------------------------------------------------

// The figures of each copy (st42, st4): return offsets in the routine's
// segment, poll and division addresses in the image.
struct Figure {
    const char *name;
    uint16_t st42, st4;
};
const Figure kFigures[] = {
    {"DIV_HEADING_X", 0x5B15, 0x5ABD},
    {"DIV_HEADING_Y", 0x5AFB, 0x5AA3},
    {"DIV_MOVE_X", 0x5D1F, 0x5CC7},
    {"DIV_MOVE_Y", 0x5D51, 0x5CF9},
    {"DIV_RAND_X", 0x5615, 0x0000},
    {"DIV_RAND_Y", 0x5606, 0x0000},
    {"POLL_BLAST", 0x5E5E, 0x5E06},
    {"POLL_BOMBS", 0x62E7, 0x628F},
    {"POLL_BOMB_NO_OBJECT", 0x5F4E, 0x5EF6},
    {"POLL_BOMB_OBJECT", 0x624E, 0x61F6},
    {"POLL_DECOY", 0x5E66, 0x5E0E},
    {"POLL_HOMING", 0x5E56, 0x5DFE},
    {"POLL_SHOTS", 0x5933, 0x58DB},
    {"POLL_SHOT_OBJECTS", 0x5922, 0x58CA},
    {"POLL_TRAIL", 0x5CA7, 0x5C4F},
    {"RET_AIM_HEADING", 0x13ED, 0x1465},
    {"RET_AIM_TARGET", 0x13AE, 0x1426},
    {"RET_BOMB_DROP", 0x1B18, 0x1B90},
    {"RET_BOMB_EXPLODE", 0x1A7B, 0x1AF3},
    {"RET_BOSS_EXPLODE", 0x0EF1, 0x0F69},
    {"RET_DIRECTION", 0x1439, 0x14B1},
    {"RET_RAND_X", 0x0EE1, 0x0000},
    {"RET_RAND_Y", 0x0ED2, 0x0000},
    {"RET_SHOT_DROP", 0x11E4, 0x125C},
    {"RET_SHOT_EXPLODE", 0x115A, 0x11D2},
};

uint16_t figure(const char *name) {
    for (const Figure &f : kFigures)
        if (!strcmp(f.name, name)) return std::string(g_r->prog) == "st42" ? f.st42 : f.st4;
    ADD_FAILURE() << name;
    return 0;
}

uint16_t ret_of(int fake, int nth = 0) {
    const GhCall *k = lw_call_to(fake, nth);
    if (!k) {
        ADD_FAILURE() << "no call " << nth;
        return 0;
    }
    EXPECT_EQ(k->stack[1], rt_seg(g_r->seg));
    return k->stack[0];
}

TEST(FourthLogic, EachCopyReturnsAndPollsWhereItsCodeDoes) {
    for (const FourthRow &r : kRows) {
        SCOPED_TRACE(r.prog);
        world(r, 1, false, true);
        lw_shot_at(0, 1, 60, 60);
        lw_obj_at(0, 1, 56, 56, 3);                       // hit by the shot, drops its item
        lw_bomb_at(0, 10, 0, 200, 150, 0, 5);             // a homing missile after object 5
        lw_obj_at(5, 9, 250, 20);
        lw_bomb_at(1, 30, 1, 280, 180, 15, 0);            // a blast that hits nothing
        lw_bomb_at(2, 30, 2, 20, 20, 20, 0);              // a decoy
        lw_bomb_at(3, 30, 3, 150, 100, 0, 0);             // no step; hits object 10
        lw_obj_at(10, 2, 146, 96);
        shot_poll_every_point();
        lw_run();
        std::set<uint32_t> polls;
        for (uint32_t a : shot_polls()) polls.insert(a);
        const char *poll_names[] = {"POLL_SHOTS", "POLL_SHOT_OBJECTS", "POLL_BOMBS", "POLL_HOMING", "POLL_BLAST",
                                    "POLL_DECOY", "POLL_TRAIL", "POLL_BOMB_OBJECT", "POLL_BOMB_NO_OBJECT"};
        std::set<uint32_t> want;
        for (const char *n : poll_names) want.insert(figure(n));
        EXPECT_EQ(polls, want);
        EXPECT_EQ(ret_of(g_l_explode, 0), figure("RET_SHOT_EXPLODE"));
        EXPECT_EQ(ret_of(g_l_drop, 0), figure("RET_SHOT_DROP"));
        EXPECT_EQ(ret_of(g_aim_fake, 0), figure("RET_AIM_TARGET"));
        EXPECT_EQ(ret_of(g_aim_fake, 1), figure("RET_AIM_HEADING"));
        EXPECT_EQ(ret_of(g_direction_fake, 0), figure("RET_DIRECTION"));
        EXPECT_EQ(ret_of(g_l_explode, 1), figure("RET_BOMB_EXPLODE"));
        EXPECT_EQ(ret_of(g_l_drop, 1), figure("RET_BOMB_DROP"));

        world(r, 2, true);
        lw_shot_at(0, 1, 250, 100);  // inside both programs' boss (st4's moved there)
        put16(LW_BOSS_X, 230);
        put16(LW_BOSS_Y, 80);
        lw_run();
        EXPECT_EQ(ret_of(g_l_explode, 0), figure("RET_BOSS_EXPLODE"));
        if (r.build == FOURTH_BUILD_BOSS_BOX) {
            EXPECT_EQ(ret_of(g_rand_zero, 0), figure("RET_RAND_Y"));
            EXPECT_EQ(ret_of(g_rand_zero, 1), figure("RET_RAND_X"));
        }
    }
}

// The divisions cannot fail; their addresses stand in the figures as the
// body derives them (entry + delta, + tail past the boss test).
TEST(FourthLogic, TheDivisionsOfEachCopyLieAtItsOwnAddresses) {
    const struct {
        const char *name;
        uint16_t delta;
        bool tail;
    } divs[] = {{"DIV_RAND_Y", 0x0334, false}, {"DIV_RAND_X", 0x0343, false}, {"DIV_HEADING_Y", 0x0829, true},
                {"DIV_HEADING_X", 0x0843, true}, {"DIV_MOVE_X", 0x0A4D, true}, {"DIV_MOVE_Y", 0x0A7F, true}};
    for (const FourthRow &r : kRows) {
        g_r = &r;
        for (const auto &d : divs) {
            if (!d.tail && r.build != FOURTH_BUILD_BOSS_BOX) continue;
            SCOPED_TRACE(std::string(r.prog) + " " + d.name);
            EXPECT_EQ((uint32_t)(r.seg * 16 + r.off + d.delta + (d.tail ? r.tail : 0)), figure(d.name));
        }
    }
}

// ---- shots --------------------------------------------------------------------------

TEST(FourthLogic, HeldShotsNeitherMoveNorHitAndNegativeOnesFly) {
    for (const FourthRow &r : kRows) {
        SCOPED_TRACE(r.prog);
        world(r);
        lw_obj_at(4, 3, 40, 40);
        lw_shot_at(0, 1201, 48, 48, 5, 0, 2);
        lw_shot_at(1, 1200, 48, 48, 5, 0, 2);
        lw_shot_at(2, 0x8000, 100, 150, 3, -2, 3);
        lw_run();
        EXPECT_EQ(w16(lw_shot(0, SHOT_STATE)), 1200);
        EXPECT_EQ(w16(lw_shot(1, SHOT_STATE)), 0);
        EXPECT_EQ(w16(lw_shot(2, SHOT_STATE)), 0x8000);
        EXPECT_EQ(w16(lw_shot(2, SHOT_X)), 103);
        EXPECT_EQ(w16(lw_shot(2, SHOT_Y)), 148);
        EXPECT_EQ(w8(lw_shot(2, SHOT_SPRITE)), 0);
        lw_run();
        EXPECT_EQ(w16(lw_shot(0, SHOT_STATE)), 0);
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(w16(lw_shot(i, SHOT_X)), 48);
            EXPECT_EQ(w8(lw_shot(i, SHOT_SPRITE)), 2);
        }
        EXPECT_EQ(w16(lw_obj(4, OBJ_ENERGY)), 3);
        EXPECT_EQ(lw_calls_to(g_l_explode), 0);
    }
}

// The box is the picture before the step (item 21 after an impact): 20 x 20
// here, 10 to each side; touching the window keeps the shot, leaving it
// frees it before any hit test (the object there would be overlapped).
TEST(FourthLogic, AShotLeavesTheWindowByTheBoxOfItsLastPicture) {
    struct Case {
        int16_t x, y;
        bool kept;
    };
    const Case cases[] = {{-10, 50, true}, {-11, 50, false}, {329, 50, true}, {330, 50, false},
                          {100, -10, true}, {100, -11, false}, {100, 209, true}, {100, 210, false}};
    for (const FourthRow &r : kRows) {
        for (const Case &k : cases) {
            SCOPED_TRACE(std::string(r.prog) + " " + std::to_string(k.x) + "," + std::to_string(k.y));
            world(r);
            lw_item(LOGIC_SHOT_ITEMS + 10 * SHOT_HIT_MARKER, 20, 20);
            lw_shot_at(0, 5, (int16_t)(k.x - 1), k.y, 1, 0, SHOT_HIT_MARKER);
            lw_obj_at(2, 3, (int16_t)(k.x - 8), (int16_t)(k.y - 8));
            lw_run();
            EXPECT_EQ(w16(lw_shot(0, SHOT_STATE)), k.kept ? 5 : 0);
            if (!k.kept) {
                EXPECT_EQ(w16(lw_obj(2, OBJ_ENERGY)), 3);  // overlapped, never tested
            }
        }
    }
}

TEST(FourthLogic, AShotHitsTheFirstObjectOverItsClampedRectangle) {
    struct Case {
        const char *what;
        uint16_t hp;
        int16_t sx, ox;  // shot centre x (box 4 to each side), object x; both rows 60
        bool hit;
        uint16_t want;
        bool drop;
        uint8_t flash = 0;  // the object's flash byte before the frame
    };
    const Case cases[] = {
        {"one hit point drops", 1, 60, 60, true, 0, true},
        {"two survive with one", 2, 60, 60, true, 1, false},
        {"negative hit points go on down", 0xFFFF, 60, 60, true, 0xFFFE, false},
        {"x -8 is tested over 0 to 16", 3, 12, -8, true, 2, false},
        {"touching", 3, 56, 60, false, 3, false},
        {"flashing, in by one at its right", 3, 79, 60, true, 2, false, 1},
        {"flashing, touching its right", 3, 80, 60, false, 3, false, 1},
    };
    for (const FourthRow &r : kRows) {
        for (const Case &k : cases) {
            SCOPED_TRACE(std::string(r.prog) + ": " + k.what);
            world(r);
            lw_obj_at(3, k.hp, k.ox, 60, 7, k.flash);
            lw_obj_at(5, 9, k.ox, 60);  // overlapped too: a shot hits one object
            lw_shot_at(0, 1, k.sx, 64, 0, 0, 1);
            lw_run();
            EXPECT_EQ(w16(lw_obj(3, OBJ_ENERGY)), k.want);
            EXPECT_EQ(w16(lw_obj(5, OBJ_ENERGY)), 9);
            EXPECT_EQ(w8(lw_obj(3, OBJ_HIT_FLASH)), k.hit || k.flash ? 1 : 0);
            EXPECT_EQ(w16(lw_shot(0, SHOT_STATE)), 1);  // the shot drawing ends it
            EXPECT_EQ(w8(lw_shot(0, SHOT_SPRITE)), k.hit ? SHOT_HIT_MARKER : 2);
            EXPECT_EQ(hit_flag(), k.hit ? 1 : 0);
            ASSERT_EQ(lw_calls_to(g_l_explode), k.hit ? 1 : 0);
            if (k.hit) {
                const GhCall *e = lw_call_to(g_l_explode);
                EXPECT_EQ((int16_t)e->stack[2], k.ox);  // the object's own corner
                EXPECT_EQ(e->stack[3], 60);
                EXPECT_EQ(e->stack[4], 8);
            }
            ASSERT_EQ(lw_calls_to(g_l_drop), k.drop ? 1 : 0);
            if (k.drop) {
                const GhCall *d = lw_call_to(g_l_drop);
                EXPECT_EQ((int16_t)d->stack[2], k.ox);
                EXPECT_EQ(d->stack[3], 60);
                EXPECT_EQ(d->stack[4], 7);
            }
        }
    }
}

// An object brought to 0 is left in its slot; a later shot of the same
// frame passes it.
TEST(FourthLogic, AnObjectAtZeroIsPassedByTheNextShot) {
    for (const FourthRow &r : kRows) {
        SCOPED_TRACE(r.prog);
        world(r);
        lw_obj_at(0, 1, 60, 60);
        lw_shot_at(0, 1, 64, 64);
        lw_shot_at(1, 1, 66, 66);
        lw_run();
        EXPECT_EQ(w16(lw_obj(0, OBJ_ENERGY)), 0);
        EXPECT_EQ(w8(lw_shot(1, SHOT_SPRITE)), 1);
        EXPECT_EQ(lw_calls_to(g_l_explode), 1);
    }
}

TEST(FourthLogic, InPhaseTwoShotsPassThroughTheObjects) {
    for (const FourthRow &r : kRows) {
        SCOPED_TRACE(r.prog);
        world(r, 2);
        lw_obj_at(0, 3, 20, 20);
        lw_shot_at(0, 1, 24, 24);
        lw_run();
        EXPECT_EQ(w16(lw_obj(0, OBJ_ENERGY)), 3);
        EXPECT_EQ(w16(lw_shot(0, SHOT_STATE)), 1);
        EXPECT_EQ(lw_calls_to(g_l_explode), 0);
    }
}

// The second program's boss box: x 205..310, y 41..137, signed, each axis's
// edges exclusive. The shot's box is 4 to each side of its centre.
TEST(FourthLogic, TheFixedBossBoxHasItsOwnEdges) {
    struct Case {
        const char *what;
        int16_t sx, sy;
        bool hit;
    };
    const Case cases[] = {
        {"box left 309", 313, 80, true},  {"box left 310", 314, 80, false},
        {"box right 206", 202, 80, true}, {"box right 205", 201, 80, false},
        {"box top 136", 250, 140, true},  {"box top 137", 250, 141, false},
        {"box bottom 42", 250, 38, true}, {"box bottom 41", 250, 37, false},
    };
    const FourthRow &r = row(FOURTH_BUILD_BOSS_BOX);
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        world(r, 2);
        lw_shot_at(0, 1, k.sx, k.sy);
        lw_run();
        EXPECT_EQ(w16(lw_shot(0, SHOT_STATE)), k.hit ? 0 : 1);
        EXPECT_EQ(w16(LW_BOSS_HP), k.hit ? 40 : 50);
        EXPECT_EQ(w8(LW_BOSS_MARK), k.hit ? 1 : 0);
        EXPECT_EQ(w8(lw_shot(0, SHOT_SPRITE)), k.hit ? SHOT_HIT_MARKER : 1);
        EXPECT_EQ(hit_flag(), k.hit ? 1 : 0);
        EXPECT_EQ(lw_calls_to(g_l_explode), k.hit ? 1 : 0);
    }
}

// The explosion: y from the first random number, x from the second.
TEST(FourthLogic, TheFixedBoxExplodesAtARandomPoint) {
    const FourthRow &r = row(FOURTH_BUILD_BOSS_BOX);
    world(r, 2, true);
    lw_shot_at(0, 1, 250, 80);
    lw_run();
    const GhCall *e = lw_call_to(g_l_explode);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->stack[2], 205);
    EXPECT_EQ(e->stack[3], 41);
    EXPECT_EQ(e->stack[4], 8);

    world(r, 2);
    lw_shot_at(0, 1, 250, 80);
    lw_run();
    e = lw_call_to(g_l_explode);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->stack[2], 205 + lw_rand(2) % 106);
    EXPECT_EQ(e->stack[3], 41 + lw_rand(1) % 28);
    EXPECT_EQ(w16(SCORE), 0);  // this program pays nothing
}

// The box's explosion at 205 + second draw mod 106, 41 + first draw mod 28,
// each draw answered at and around both divisors.
TEST(FourthLogic, TheBoxExplosionDrawsAtAndAroundItsDivisors) {
    const FourthRow &r = row(FOURTH_BUILD_BOSS_BOX);
    lw_each_draw_pair({28, 106}, r.rand, [&](uint16_t vy, uint16_t vx) {
        world(r, 2);
        lw_shot_at(0, 1, 250, 80);
        lw_run();
        const GhCall *e = lw_call_to(g_l_explode);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->stack[2], 205 + vx % 106);
        EXPECT_EQ(e->stack[3], 41 + vy % 28);
        EXPECT_EQ(e->stack[4], 8);
    });
}

// The first program's boss: its 40 x 20 picture from its corner (raised to
// 0), tested like an object; 300 points a hit, the carry into the high word.
TEST(FourthLogic, TheBossBodyPaysThreeHundredAHit) {
    struct Case {
        const char *what;
        int16_t bx, by, sx, sy;
        bool hit;
    };
    const Case cases[] = {
        {"inside", 100, 100, 120, 110, true},
        {"touching its right edge", 100, 100, 144, 110, false},
        {"touching its top", 100, 100, 120, 96, false},
        {"boss above the screen", 100, -10, 120, 5, true},
        {"boss above the screen, its far edge from 0", 100, -10, 120, 23, true},
        {"boss above the screen, below its far edge from 0", 100, -10, 120, 24, false},
        {"boss above the screen, its near edge raised to 0", 100, -10, 120, 2, true},
        {"inside, its corner's x and y apart", 230, 80, 250, 90, true},
        {"boss left of the screen", -10, 100, 5, 110, true},
        {"boss left of the screen, its far edge from 0", -10, 100, 43, 110, true},
        {"boss left of the screen, beyond its far edge from 0", -10, 100, 44, 110, false},
        {"boss left of the screen, its near edge raised to 0", -10, 100, 2, 110, true},
    };
    const FourthRow &r = row(FOURTH_BUILD_BOSS_BODY);
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        world(r, 2);
        put16(LW_BOSS_X, (uint16_t)k.bx);
        put16(LW_BOSS_Y, (uint16_t)k.by);
        put16(SCORE, 65300);
        put16(SCORE + 2, 7);
        lw_shot_at(0, 1, k.sx, k.sy);
        lw_run();
        EXPECT_EQ(w16(lw_shot(0, SHOT_STATE)), k.hit ? 0 : 1);
        EXPECT_EQ(w16(LW_BOSS_HP), k.hit ? 40 : 50);
        EXPECT_EQ(w8(LW_BOSS_MARK), k.hit ? 201 : 0);
        EXPECT_EQ(w16(SCORE), k.hit ? 64 : 65300);
        EXPECT_EQ(w16(SCORE + 2), k.hit ? 8 : 7);
        ASSERT_EQ(lw_calls_to(g_l_explode), k.hit ? 1 : 0);
        if (k.hit) {
            // The unclamped corner, first frame 8.
            EXPECT_EQ(lw_call_args(g_l_explode, 0, 3), (std::vector<uint16_t>{(uint16_t)k.bx, (uint16_t)k.by, 8}));
        }
    }
}

// ---- bombs --------------------------------------------------------------------------

TEST(FourthLogic, HeldBombsWaitAndAreFreedUntouched) {
    for (const FourthRow &r : kRows) {
        SCOPED_TRACE(r.prog);
        world(r);
        lw_obj_at(0, 3, 96, 96);
        lw_bomb_at(0, 1201, 1, 100, 100, 15, 0);
        lw_bomb_at(1, 1200, 1, 100, 100, 15, 0);
        lw_run();
        EXPECT_EQ(w16(lw_bomb(0, WEAPON_STATE)), 1200);
        EXPECT_EQ(w16(lw_bomb(1, WEAPON_STATE)), 0);
        lw_run();
        EXPECT_EQ(w16(lw_bomb(0, WEAPON_STATE)), 0);
        for (int m = 0; m < 2; ++m) {
            EXPECT_EQ(w16(lw_bomb(m, WEAPON_X)), 100);
            EXPECT_EQ(w16(lw_bomb(m, WEAPON_TARGET)), 0);
        }
        EXPECT_EQ(w16(lw_obj(0, OBJ_ENERGY)), 3);
    }
}

TEST(FourthLogic, ABlastTravelsLeftGrowsAndEndsInItsSixteenthFrame) {
    for (const FourthRow &r : kRows) {
        SCOPED_TRACE(r.prog);
        world(r);
        lw_bomb_at(0, 30, 1, 300, 100, 15, 0);
        lw_obj_at(9, 5, 130, 92);  // reached in the last frame only
        for (int age = 1; age <= 16; ++age) {
            lw_run();
            EXPECT_EQ(w16(lw_bomb(0, WEAPON_X)), 300 - 10 * age) << age;
            if (age < 16) {
                EXPECT_EQ(w8(lw_bomb(0, WEAPON_SPRITE)), age < 4 ? 15 : age < 8 ? 16 : age < 12 ? 17 : 18) << age;
                EXPECT_EQ(w16(lw_bomb(0, WEAPON_STATE)), 30) << age;
            }
        }
        EXPECT_EQ(w16(lw_bomb(0, WEAPON_STATE)), 0);
        EXPECT_EQ(w16(lw_obj(9, OBJ_ENERGY)), 3);  // still tested in its last frame
    }
}

TEST(FourthLogic, ADecoyAgesOutClearingItsSlotAndNeverHits) {
    for (const FourthRow &r : kRows) {
        SCOPED_TRACE(r.prog);
        world(r);
        put8(DECOY_SLOT, 2);
        put8(DECOY_SLOT + 1, 0x5A);  // the slot is a byte
        lw_bomb_at(1, 30, 2, 100, 100, 20, 99);
        lw_obj_at(0, 3, 96, 96);
        lw_run();
        EXPECT_EQ(w16(lw_bomb(1, WEAPON_STATE)), 30);
        EXPECT_EQ(w8(DECOY_SLOT), 2);
        lw_run();
        EXPECT_EQ(w16(lw_bomb(1, WEAPON_TARGET)), 101);
        EXPECT_EQ(w16(lw_bomb(1, WEAPON_STATE)), 0);
        EXPECT_EQ(w8(DECOY_SLOT), 0);
        EXPECT_EQ(w8(DECOY_SLOT + 1), 0x5A);
        EXPECT_EQ(w16(lw_obj(0, OBJ_ENERGY)), 3);
        EXPECT_EQ(lw_calls_to(g_l_explode), 0);
    }
}

// Headings 0..15 turn as plain numbers: 15 toward 1 goes through 14; on
// course the speed is set to 1500 all the same.
TEST(FourthLogic, AHomingMissileTurnsOneStepAFrameTheLongWay) {
    struct Case {
        const char *what;
        int16_t vx, vy, dx, dy;  // velocity; the target corner from the missile
        int16_t want_vx, want_vy;
    };
    const Case cases[] = {
        {"heading 15, target at 1", 1150, 2770, -46, 111, 1060, 1060},
        {"heading 3, target at 3", -2770, 1150, -277, 115, -1385, 575},
        {"heading 0, target at 15", 0, 300, 115, 277, -575, 1385},
    };
    for (const FourthRow &r : kRows) {
        for (const Case &k : cases) {
            SCOPED_TRACE(std::string(r.prog) + ": " + k.what);
            world(r);
            lw_bomb_at(0, 10, 0, 160, 20, 0, 7);
            put16(lw_bomb(0, WEAPON_VEL_X), (uint16_t)k.vx);
            put16(lw_bomb(0, WEAPON_VEL_Y), (uint16_t)k.vy);
            lw_obj_at(7, 0, (int16_t)(160 + k.dx), (int16_t)(20 + k.dy));  // a freed target still steers
            lw_run();
            EXPECT_EQ((int16_t)w16(lw_bomb(0, WEAPON_VEL_X)), k.want_vx);
            EXPECT_EQ((int16_t)w16(lw_bomb(0, WEAPON_VEL_Y)), k.want_vy);
            EXPECT_EQ((int16_t)w16(lw_bomb(0, WEAPON_X)), (int16_t)((16000 + k.want_vx) / 100));
            EXPECT_EQ((int16_t)w16(lw_bomb(0, WEAPON_Y)), (int16_t)((2000 + k.want_vy) / 100));
        }
    }
}

// Without a target the missile keeps its velocity; its trail grows to five
// points, each moving one place back a frame.
TEST(FourthLogic, TheTrailStopsAtFivePoints) {
    for (const FourthRow &r : kRows) {
        SCOPED_TRACE(r.prog);
        world(r);
        lw_bomb_at(0, 10, 0, 20, 100, 0, TARGET_NONE);
        put16(lw_bomb(0, WEAPON_VEL_X), 1200);
        for (int f = 1; f <= 7; ++f) lw_run();
        EXPECT_EQ(w8(lw_bomb(0, WEAPON_TRAIL_COUNT)), 5);
        EXPECT_EQ(w16(lw_bomb(0, WEAPON_VEL_X)), 1200);
        for (int p = 0; p <= 5; ++p) {
            EXPECT_EQ(w16(lw_bomb(0, (uint16_t)(WEAPON_X + 2 * p))), 20 + 12 * (7 - p)) << p;
            EXPECT_EQ(w16(lw_bomb(0, (uint16_t)(WEAPON_Y + 2 * p))), 100) << p;
        }
    }
}

// x times 100 wraps to a far negative x: the box left of column 0 overlaps
// every object at x 0 or more in x (unsigned far edges), so it hits the one
// at its height before the window test frees it anyway.
TEST(FourthLogic, AMissileWrappingPastTheRightEdgeHitsAndIsFreed) {
    for (const FourthRow &r : kRows) {
        SCOPED_TRACE(r.prog);
        world(r);
        lw_bomb_at(0, 10, 0, 327, 100, 0, TARGET_NONE);
        put16(lw_bomb(0, WEAPON_FINE_X), 32700);
        put16(lw_bomb(0, WEAPON_VEL_X), 200);
        lw_obj_at(4, 5, 250, 96);
        lw_run();
        EXPECT_EQ((int16_t)w16(lw_bomb(0, WEAPON_X)), -32636 / 100);
        EXPECT_EQ(w16(lw_obj(4, OBJ_ENERGY)), 3);
        EXPECT_EQ(w16(lw_bomb(0, WEAPON_STATE)), 0);
        // Without an object in its rows it is freed by the window test alone.
        lw_bomb_at(0, 10, 0, 327, 150, 0, TARGET_NONE);
        put16(lw_bomb(0, WEAPON_FINE_X), 32700);
        put16(lw_bomb(0, WEAPON_VEL_X), 200);
        lw_run();
        EXPECT_EQ(w16(lw_bomb(0, WEAPON_STATE)), 0);
        EXPECT_EQ(w16(lw_obj(4, OBJ_ENERGY)), 3);
        // One touching the window's left edge stays.
        lw_bomb_at(0, 10, 0, -4, 150, 0, TARGET_NONE);
        lw_run();
        EXPECT_EQ(w16(lw_bomb(0, WEAPON_STATE)), 10);
    }
}

TEST(FourthLogic, ABombTakesTwoFromTheFirstObjectItOverlaps) {
    struct Case {
        const char *what;
        uint16_t hp;
        int16_t bx, ox;  // bomb centre x (box 4 to each side), object x; both at y 100
        bool hit;
        uint16_t want;
    };
    const Case cases[] = {
        {"two hit points", 2, 100, 96, true, 0},
        {"three survive with one", 3, 100, 96, true, 1},
        {"one hit point stays at -1", 1, 100, 96, true, 0xFFFF},
        {"1200", 1200, 100, 96, true, 1198},
        {"x -8 overlaps a box from -4 to 4", 3, 0, -8, true, 1},
        {"x -8 is tested over 0 to 8 only", 3, 12, -8, false, 3},
        {"x -40 against a box from 10 to 20", 3, 14, -40, true, 1},
        {"touching", 3, 92, 96, false, 3},
    };
    for (const FourthRow &r : kRows) {
        for (const Case &k : cases) {
            SCOPED_TRACE(std::string(r.prog) + ": " + k.what);
            world(r);
            lw_item(LOGIC_SHOT_ITEMS + 10 * 3, k.bx == 14 ? 10 : 8, 8);
            lw_obj_at(6, k.hp, k.ox, 96, 1);
            lw_obj_at(8, 9, k.ox, 96);
            lw_bomb_at(0, 30, 3, k.bx, 100, 3, 0);  // kind 3: boxed and tested, neither moved nor window-tested
            lw_run();
            EXPECT_EQ(w16(lw_obj(6, OBJ_ENERGY)), k.want);
            EXPECT_EQ(w16(lw_obj(8, OBJ_ENERGY)), 9);
            EXPECT_EQ(w8(lw_obj(6, OBJ_HIT_FLASH)), k.hit ? 1 : 0);
            EXPECT_EQ(w16(lw_bomb(0, WEAPON_STATE)), k.hit ? 0 : 30);
            EXPECT_EQ(w8(lw_bomb(0, WEAPON_SPRITE)), 3);
            EXPECT_EQ(w16(lw_bomb(0, WEAPON_X)), (uint16_t)k.bx);
            EXPECT_EQ(hit_flag(), k.hit ? 1 : 0);
            EXPECT_EQ(lw_calls_to(g_l_explode), k.hit ? 1 : 0);
            EXPECT_EQ(lw_calls_to(g_l_drop), k.hit && (int16_t)k.want <= 0 ? 1 : 0);
        }
    }
}

// A bomb outside the window of a kind above 2 is kept.
TEST(FourthLogic, ABombOfAnotherKindIsNeverWindowTested) {
    for (const FourthRow &r : kRows) {
        SCOPED_TRACE(r.prog);
        world(r);
        lw_bomb_at(0, 30, 5, -100, -100, 3, 0);
        lw_run();
        EXPECT_EQ(w16(lw_bomb(0, WEAPON_STATE)), 30);
        EXPECT_EQ(w16(lw_bomb(0, WEAPON_TARGET)), 0);
    }
}

}  // namespace

namespace {

void seen_now(char who) {
    g_seen.push_back({who,
                      {w16(lw_shot(0, SHOT_STATE)), w8(lw_shot(0, SHOT_SPRITE)), hit_flag(), w16(LW_BOSS_HP),
                       w8(LW_BOSS_MARK), w16(SCORE), w16(lw_obj(3, OBJ_ENERGY)), w8(lw_obj(3, OBJ_HIT_FLASH))}});
}

// The order of a hit as the callees see it. A boss hit frees the shot
// first (and the body pays its 300 before the explosion); the sprite, the
// hit flag, the 10 and the mark come after the explosion. An object hit
// marks the shot's sprite before the explosion, and the flag, the hit point
// and the flash come after it and before the item drop.
TEST(FourthLogic, CalleesSeeTheHitStepsBeforeThemOnly) {
    using Rows = std::vector<Seen>;
    g_watch_calls = true;
    {
        g_seen.clear();
        world(row(FOURTH_BUILD_BOSS_BOX), 2);
        put8(lw_obj(3, OBJ_HIT_FLASH), 0);  // the watched object, not in this hit
        lw_shot_at(0, 1, 250, 80);
        lw_run();
        EXPECT_EQ(g_seen, (Rows{{'E', {0, 1, 0, 50, 0, 0, 0, 0}}}));
    }
    {
        g_seen.clear();
        world(row(FOURTH_BUILD_BOSS_BODY), 2);
        put8(lw_obj(3, OBJ_HIT_FLASH), 0);
        put16(SCORE, 1000);
        lw_shot_at(0, 1, 120, 110);
        lw_run();
        EXPECT_EQ(g_seen, (Rows{{'E', {0, 1, 0, 50, 0, 1300, 0, 0}}}));
    }
    for (const FourthRow &r : kRows) {
        SCOPED_TRACE(r.prog);
        g_seen.clear();
        world(r);
        lw_obj_at(3, 1, 60, 60, 7);
        lw_shot_at(0, 1, 60, 64, 0, 0, 1);
        lw_run();
        EXPECT_EQ(g_seen, (Rows{{'E', {1, SHOT_HIT_MARKER, 0, 50, 0, 0, 1, 0}},
                                {'D', {1, SHOT_HIT_MARKER, 1, 50, 0, 0, 0, 1}}}));
    }
    g_watch_calls = false;
}

}  // namespace

namespace {

// What the explosion (E) and the item drop (D) see at a bomb's hit: bomb 0's
// state, the hit flag, object 6's hit points and flash.
std::vector<Seen> g_bomb_seen;
void bomb_seen_now(char who) {
    g_bomb_seen.push_back({who,
                           {w16(lw_bomb(0, WEAPON_STATE)), hit_flag(), w16(lw_obj(6, OBJ_ENERGY)),
                            w8(lw_obj(6, OBJ_HIT_FLASH))}});
}

// A bomb's kill in both copies: the explosion comes first; the flag, the
// flash, the bomb's end and its 2 come after it and before the item drop.
TEST(FourthLogic, ABombsHitIsSeenInOrder) {
    for (const FourthRow &r : kRows) {
        SCOPED_TRACE(r.prog);
        g_bomb_seen.clear();
        world(r);
        lw_obj_at(6, 2, 96, 96, 1);
        lw_bomb_at(0, 30, 3, 100, 100, 3, 0);
        g_lw_seen = bomb_seen_now;
        lw_run();
        g_lw_seen = nullptr;
        EXPECT_EQ(g_bomb_seen, (std::vector<Seen>{{'E', {30, 0, 2, 0}}, {'D', {0, 1, 0, 1}}}));
    }
}

}  // namespace

namespace {

// Every argument of the hit calls, each its own value (lw_two_kills): a
// shot's kill and a bomb's, each object with its own corner and kind.
TEST(FourthLogic, EveryHitCallCarriesItsArguments) {
    for (const FourthRow &r : kRows) {
        SCOPED_TRACE(r.prog);
        world(r);
        lw_two_kills(2);
        lw_run();
        lw_expect_two_kills();
    }
}

// The steering's calls, with the aim answering the target direction first
// and the heading second (lw_expect_steering), toward object 7's corner;
// the flight by five times the velocity.
TEST(FourthLogic, AMissilesSteeringCallsCarryItsOwnValues) {
    for (const FourthRow &r : kRows) {
        for (const LwTurn &k : LW_TURNS) {
            SCOPED_TRACE(std::string(r.prog) + " target " + std::to_string(k.target) + " heading " +
                         std::to_string(k.heading));
            g_aim_answers = {k.target, k.heading};
            world(r, 1, false, true);
            g_aim_answers.clear();
            lw_steering_missile();
            lw_obj_at(7, 0, 183, 41);
            lw_run();
            lw_expect_steering(g_aim_fake, g_direction_fake, 33, -29, k.turned);
            EXPECT_EQ(w16(lw_bomb(2, WEAPON_X)), (15000 - 6170) / 100);
            EXPECT_EQ(w16(lw_bomb(2, WEAPON_Y)), (7000 + 2835) / 100);
        }
    }
}

// Each trail point keeps its own x and y (lw_climbing_missile).
TEST(FourthLogic, EachTrailPointKeepsItsOwnXAndY) {
    for (const FourthRow &r : kRows) {
        SCOPED_TRACE(r.prog);
        world(r);
        lw_climbing_missile();
        for (int f = 1; f <= 7; ++f) lw_run();
        lw_expect_climbing_trail();
    }
}

using EdgeCase = LwCornerEdge;

// One shot or bomb (lw_probe_at) against object 4 with 5 hit points, the
// pictures wider than high (lw_wide_pictures); the hit takes 1 or 2 and
// explodes at the object's stored corner.
void edge_run(const FourthRow &r, const EdgeCase &k) {
    SCOPED_TRACE(std::string(r.prog) + ": " + k.what);
    world(r);
    lw_wide_pictures();
    lw_obj_at(4, 5, k.ox, k.oy, 2, k.flash);
    lw_probe_at(k.bomb, k.x, k.y);
    lw_run();
    EXPECT_EQ(w16(lw_obj(4, OBJ_ENERGY)), k.hit ? (k.bomb ? 3 : 4) : 5);
    EXPECT_EQ(lw_explosion_args(), k.hit ? (std::vector<uint16_t>{(uint16_t)k.ox, (uint16_t)k.oy, 8})
                                         : std::vector<uint16_t>{});
}

// Each edge of each picture: touching misses, one pixel over hits.
TEST(FourthLogic, EachPictureHitsByItsOwnWidthAndHeight) {
    for (const FourthRow &r : kRows)
        for (const LwEdge &e : LW_OBJECT_EDGES) edge_run(r, {e.what, e.bomb, LW_EDGE_X, LW_EDGE_Y, e.x, e.y, e.hit, e.flash});
}

// An object left of column 0 or above row 0 (LW_CORNER_CLAMPS): each case
// hits only where the clamp is made, or shows where the far edge lies.
TEST(FourthLogic, ACornerLeftOrAboveTheScreenIsRaisedToZeroOnEachAxis) {
    for (const FourthRow &r : kRows)
        for (const EdgeCase &k : LW_CORNER_CLAMPS) edge_run(r, k);
}

}  // namespace
