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

// The boss 40 x 20 at (100, 100) with 50 energy (its rectangle 80..211 x
// 90..110), game phase 1.
void world(uint8_t phase = 1) {
    static LogicPlace place;
    place = {R.prog, R.seg, R.off, R.far_para, R.shots, R.shot_sprites, R.obj_sprites,
             R.clip_seg, R.clip_left, R.explode_seg, R.explode_off, R.drop_seg, R.drop_off, R.crt_seg};
    lw_world(place);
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
// there; its picture stays. With no energy bombs pass.
TEST(SixthLogic, ABombOnTheBossEndsTheFrame) {
    for (uint16_t hp : {50, 5, 0}) {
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
