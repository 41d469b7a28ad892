// The guest world of the object-logic tests: one program's shot, bomb and
// object records in its far data, test sprites in a bank segment of their
// own, the clip window, recording fakes at the explosion spawn and the item
// drop, and the real rand and abs shims behind the program's bindings (or a
// scripted rand that answers chosen values).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "machine/crt_mem.h"
#include "runtime/program_tables.h"
#include "tests/support/guest_harness.h"
#include "tests/translated/shots/shot_calls.h"
#include "translated/shots/shots.h"
#include "translated/stage_objects/stage_objects.h"

// Its own namespace: other test worlds name their far-data helpers alike.
namespace logic_test {

// Where one program keeps what the tests set up.
struct LogicPlace {
    const char *prog;
    uint16_t seg, off;                                    // the routine
    uint16_t far_para, shots, shot_sprites, obj_sprites;  // far data
    uint16_t clip_seg, clip_left;
    uint16_t explode_seg, explode_off, drop_seg, drop_off, crt_seg;
};

constexpr uint16_t LOGIC_BANK = 0x6000;  // absolute: every BankItem of the tests
constexpr uint16_t LOGIC_SHOT_ITEMS = 0x0000, LOGIC_OBJ_ITEMS = 0x0400, LOGIC_BOSS_ITEMS = 0x0800;

inline CpuContext g_lc;
inline const LogicPlace *g_lp;
inline int g_l_explode, g_l_drop;
// Fakes a test registers ahead of the world's own (run by lw_world after the
// reset; first registration wins), or null.
inline void (*g_lw_early_fakes)() = nullptr;
// Called by the explosion fake ('E') and the item-drop fake ('D') when the
// routine calls them, so a test can read what they would see then; null
// for none. lw_world leaves it as the test set it.
inline void (*g_lw_seen)(char who) = nullptr;
inline void lw_explode_seen(CpuContext *) {
    if (g_lw_seen) g_lw_seen('E');
}
inline void lw_drop_seen(CpuContext *) {
    if (g_lw_seen) g_lw_seen('D');
}

// A scripted rand: lw_answer_rand arms it for the next lw_world, which
// registers it at the program's rand (ahead of the real one) to answer the
// given values in order, 0 past the last; g_lw_rand_next counts its calls.
constexpr int LW_RAND_ANSWERS = 16;
inline uint16_t g_lw_rands[LW_RAND_ANSWERS], g_lw_rand_off;
inline int g_lw_rand_count, g_lw_rand_next, g_lw_rand_fake = -1;
inline bool g_lw_rand_armed;
inline void lw_answer_rand(uint16_t rand_off, std::initializer_list<uint16_t> answers) {
    g_lw_rand_off = rand_off;
    g_lw_rand_count = 0;
    for (uint16_t a : answers)
        if (g_lw_rand_count < LW_RAND_ANSWERS) g_lw_rands[g_lw_rand_count++] = a;
    g_lw_rand_armed = true;
}
inline void lw_next_rand(CpuContext *) {
    g_gh_fakes[g_lw_rand_fake].ax = g_lw_rand_next < g_lw_rand_count ? g_lw_rands[g_lw_rand_next] : 0;
    ++g_lw_rand_next;
}

// rand answers at and around every divisor a routine reduces by: 0, d - 1,
// d and d + 1 for each, and the top of rand's range, in rising order.
inline std::vector<uint16_t> lw_near(std::initializer_list<uint16_t> divisors) {
    std::vector<uint16_t> v = {0, 32767};
    for (uint16_t d : divisors) v.insert(v.end(), {(uint16_t)(d - 1), d, (uint16_t)(d + 1)});
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
    return v;
}

// Runs `body`(first answer, second answer) with rand answering each pair of
// lw_near(divisors) values, the n-th and the n-th from the end, so both draws
// meet every value; rand is the program's at `rand_off`. The body builds the
// world and runs the routine, which must draw exactly twice.
template <class Body>
void lw_each_draw_pair(std::initializer_list<uint16_t> divisors, uint16_t rand_off, Body body) {
    const std::vector<uint16_t> near = lw_near(divisors);
    for (size_t n = 0; n < near.size(); ++n) {
        const uint16_t first = near[n], second = near[near.size() - 1 - n];
        SCOPED_TRACE(testing::Message() << "first draw " << first << ", second draw " << second);
        lw_answer_rand(rand_off, {first, second});
        body(first, second);
        EXPECT_EQ(g_lw_rand_next, 2);
    }
}

inline uint16_t lw_far() { return rt_seg(g_lp->far_para); }
inline uint16_t lw_shot(int i, uint16_t f) { return (uint16_t)(g_lp->shots + SHOT_SIZE * i + f); }
inline uint16_t lw_bomb(int m, uint16_t f) { return (uint16_t)(WEAPON_TABLE + WEAPON_SIZE * m + f); }
inline uint16_t lw_obj(int j, uint16_t f) { return (uint16_t)(STAGE_OBJECTS + STAGE_OBJECT_SIZE * j + f); }
inline uint16_t w16(uint16_t off) { return mem_rd16(lw_far(), off); }
inline uint8_t w8(uint16_t off) { return mem_rd8(lw_far(), off); }
inline void put16(uint16_t off, uint16_t v) { mem_wr16(lw_far(), off, v); }
inline void put8(uint16_t off, uint8_t v) { mem_wr8(lw_far(), off, v); }

inline void lw_item(uint16_t off, uint16_t w, uint16_t h) {
    mem_wr16(LOGIC_BANK, off, w);
    mem_wr16(LOGIC_BANK, (uint16_t)(off + 2), h);
}

// A fresh machine for `p`: every shot, bomb and object free; shot sprites
// 8 x 8, object sprites 16 x 16; the clip window the screen.
inline void lw_world(const LogicPlace &p) {
    g_lp = &p;
    gh_reset(&g_lc);
    crt_rand_reset();
    if (g_lw_early_fakes) g_lw_early_fakes();
    g_lw_rand_fake = -1;
    g_lw_rand_next = 0;
    if (g_lw_rand_armed) g_lw_rand_fake = gh_fake(p.crt_seg, g_lw_rand_off, "rand", GH_RET_FAR, 0, -1, lw_next_rand);
    g_lw_rand_armed = false;
    g_l_explode = gh_fake(p.explode_seg, p.explode_off, "explosion", GH_RET_FAR, 0, -1, lw_explode_seen);
    g_l_drop = gh_fake(p.drop_seg, p.drop_off, "item drop", GH_RET_FAR, 0, -1, lw_drop_seen);
    for (const ShimRef *s = do2_module_find(p.prog)->shims; s->name; ++s)
        if (std::string(s->name) == "abs" || std::string(s->name) == "rand") gh_fake_shim(p.crt_seg, s->offset, s->name);
    gh_register(p.prog);
    g_lc.DS = g_lc.SS = g_lc.ES = rt_seg(do2_module_find(p.prog)->dgroup);
    for (int i = 0; i < SHOT_SLOTS; ++i) put16(lw_shot(i, SHOT_STATE), 0);
    for (int m = 0; m < WEAPON_SLOTS; ++m) put16(lw_bomb(m, WEAPON_STATE), 0);
    for (int j = 0; j < STAGE_OBJECT_COUNT; ++j) put16(lw_obj(j, OBJ_ENERGY), 0);
    const uint16_t tables[2][2] = {{p.shot_sprites, LOGIC_SHOT_ITEMS}, {p.obj_sprites, LOGIC_OBJ_ITEMS}};
    for (auto &t : tables) {
        put16(t[0], t[1]);
        put16((uint16_t)(t[0] + 2), LOGIC_BANK);
    }
    for (int n = 0; n < 32; ++n) {
        lw_item((uint16_t)(LOGIC_SHOT_ITEMS + 10 * n), 8, 8);
        lw_item((uint16_t)(LOGIC_OBJ_ITEMS + 10 * n), 16, 16);
    }
    const uint16_t clip = rt_seg(p.clip_seg);
    const int16_t window[4] = {0, 319, 0, 199};
    for (int n = 0; n < 4; ++n) mem_wr16(clip, (uint16_t)(p.clip_left + 2 * n), (uint16_t)window[n]);
    mem_wr8(g_lc.DS, 0x0045, 0);
}

// The boss 40 x 20 at (100, 100) with 50 hit points and no mark; its
// picture's far pointer at far offset `boss_item`.
constexpr uint16_t LW_BOSS_HP = 0x09E0, LW_BOSS_MARK = 0x09EE, LW_BOSS_X = 0x09F1, LW_BOSS_Y = 0x09F3;
inline void lw_boss(uint16_t boss_item) {
    put16(boss_item, LOGIC_BOSS_ITEMS);
    put16((uint16_t)(boss_item + 2), LOGIC_BANK);
    lw_item(LOGIC_BOSS_ITEMS, 40, 20);
    put16(LW_BOSS_X, 100);
    put16(LW_BOSS_Y, 100);
    put16(LW_BOSS_HP, 50);
    put8(LW_BOSS_MARK, 0);
}

inline void lw_shot_at(int i, uint16_t state, int16_t x, int16_t y, int16_t sx = 0, int16_t sy = 0, uint8_t frame = 0) {
    put16(lw_shot(i, SHOT_STATE), state);
    put8(lw_shot(i, SHOT_SPRITE), frame);
    put16(lw_shot(i, SHOT_X), (uint16_t)x);
    put16(lw_shot(i, SHOT_Y), (uint16_t)y);
    put16(lw_shot(i, SHOT_STEP_X), (uint16_t)sx);
    put16(lw_shot(i, SHOT_STEP_Y), (uint16_t)sy);
}

// `flash` 1: the object already hit this frame (the byte after its picture).
inline void lw_obj_at(int j, uint16_t hp, int16_t x, int16_t y, uint8_t kind = 0, uint8_t flash = 0) {
    put16(lw_obj(j, OBJ_ENERGY), hp);
    put8(lw_obj(j, OBJ_FRAME), 1);
    put8(lw_obj(j, OBJ_ITEM_KIND), kind);
    put8(lw_obj(j, OBJ_HIT_FLASH), flash);
    put16(lw_obj(j, OBJ_X), (uint16_t)x);
    put16(lw_obj(j, OBJ_Y), (uint16_t)y);
}

inline void lw_bomb_at(int m, uint16_t state, uint8_t mode, int16_t x, int16_t y, uint8_t sprite = 0, uint16_t word2 = 0) {
    put16(lw_bomb(m, WEAPON_STATE), state);
    put8(lw_bomb(m, WEAPON_KIND), mode);
    put8(lw_bomb(m, WEAPON_SPRITE), sprite);
    put16(lw_bomb(m, WEAPON_TARGET), word2);
    put8(lw_bomb(m, WEAPON_TRAIL_COUNT), 0);
    put16(lw_bomb(m, WEAPON_X), (uint16_t)x);
    put16(lw_bomb(m, WEAPON_Y), (uint16_t)y);
    put16(lw_bomb(m, WEAPON_FINE_X), (uint16_t)(x * 100));
    put16(lw_bomb(m, WEAPON_FINE_Y), (uint16_t)(y * 100));
    put16(lw_bomb(m, WEAPON_VEL_X), 0);
    put16(lw_bomb(m, WEAPON_VEL_Y), 0);
}

inline void lw_run() { shot_call(&g_lc, g_lp->seg, g_lp->off); }

inline int lw_calls_to(int fake) {
    int n = 0;
    for (int i = 0; i < g_gh_call_count; ++i) n += g_gh_calls[i].fake == fake;
    return n;
}
inline const GhCall *lw_call_to(int fake, int nth = 0) {
    for (int i = 0; i < g_gh_call_count; ++i)
        if (g_gh_calls[i].fake == fake && nth-- == 0) return &g_gh_calls[i];
    return nullptr;
}

// The first `count` word arguments of the nth call to `fake`, the first
// argument (the lowest address above the return address) first; empty when
// there was no such call.
inline std::vector<uint16_t> lw_call_args(int fake, int nth, int count) {
    const GhCall *k = lw_call_to(fake, nth);
    if (!k || count > 8) return {};
    return std::vector<uint16_t>(k->stack + 2, k->stack + 2 + count);
}

// A recording fake that answers its calls in AX with the given values in
// turn, the last one again past the end; register it ahead of the world's
// own (from g_lw_early_fakes). One such fake at a time.
constexpr int LW_SCRIPT_ANSWERS = 8;
inline uint16_t g_lw_script[LW_SCRIPT_ANSWERS];
inline int g_lw_script_count, g_lw_script_calls, g_lw_script_fake = -1;
inline void lw_script_next(CpuContext *) {
    const int n = g_lw_script_calls < g_lw_script_count ? g_lw_script_calls : g_lw_script_count - 1;
    g_gh_fakes[g_lw_script_fake].ax = n >= 0 ? g_lw_script[n] : 0;
    ++g_lw_script_calls;
}
inline int lw_scripted_fake(uint16_t rel_seg, uint16_t off, const char *name, const std::vector<uint16_t> &answers) {
    g_lw_script_count = g_lw_script_calls = 0;
    for (uint16_t a : answers)
        if (g_lw_script_count < LW_SCRIPT_ANSWERS) g_lw_script[g_lw_script_count++] = a;
    g_lw_script_fake = gh_fake(rel_seg, off, name, GH_RET_FAR, 0, -1, lw_script_next);
    return g_lw_script_fake;
}

// The fixed generator's n-th result (from 1).
inline uint16_t lw_rand(int n) {
    uint32_t st = 1;
    for (int i = 0; i < n; ++i) st = st * 214013u + 2531011u;
    return (uint16_t)((st >> 16) & 0x7FFF);
}

// The generator state whose next result is r (the multiplier is odd, so the
// step can be undone).
inline uint32_t lw_state_before(uint16_t r) {
    uint32_t inv = 214013u;  // inverse of 214013 modulo 2^32 by Newton's iteration
    for (int i = 0; i < 5; ++i) inv *= 2u - 214013u * inv;
    return (((uint32_t)r << 16) - 2531011u) * inv;
}

// ---- fixtures whose every field has its own value -----------------------------

// Two kills: shot 0 brings object 3 at (70, 40), carrying kind 5, from 1
// to 0; bomb 1 (kind 3: boxed and tested where it stands) brings object 6
// at (210, 130), carrying kind 86h, from `bomb_hp` to 0 or below.
inline void lw_two_kills(uint16_t bomb_hp) {
    lw_obj_at(3, 1, 70, 40, 5);
    lw_shot_at(0, 1, 78, 48);
    lw_obj_at(6, bomb_hp, 210, 130, 0x86);
    lw_bomb_at(1, 30, 3, 218, 138, 0, 0);
}

// Their calls: each explosion at its object's corner with first frame 8,
// each drop there with the object's kind (86h zero-extended); the shot's
// first.
inline void lw_expect_two_kills() {
    using Args = std::vector<uint16_t>;
    ASSERT_EQ(lw_calls_to(g_l_explode), 2);
    ASSERT_EQ(lw_calls_to(g_l_drop), 2);
    EXPECT_EQ(lw_call_args(g_l_explode, 0, 3), (Args{70, 40, 8}));
    EXPECT_EQ(lw_call_args(g_l_drop, 0, 3), (Args{70, 40, 5}));
    EXPECT_EQ(lw_call_args(g_l_explode, 1, 3), (Args{210, 130, 8}));
    EXPECT_EQ(lw_call_args(g_l_drop, 1, 3), (Args{210, 130, 0x86}));
}

// A steering missile: bomb 2 at (150, 70) flying (-1234, 567) after object
// 7 (the test places what it steers at). With an aim answering the target
// direction, then the heading: the turn each pair gives.
struct LwTurn {
    uint16_t target, heading, turned;
};
constexpr LwTurn LW_TURNS[] = {{9, 4, 5}, {2, 4, 3}, {4, 4, 4}};
inline void lw_steering_missile() {
    lw_bomb_at(2, 10, 0, 150, 70, 0, 7);
    put16(lw_bomb(2, WEAPON_VEL_X), (uint16_t)-1234);
    put16(lw_bomb(2, WEAPON_VEL_Y), 567);
}

// Its calls toward a point (dx, dy) from it: aim(dx, dy), aim(vx / 100,
// vy / 100), then the turned heading with far pointers to the record's +23h
// and +25h (the direction fake writes nothing); then five times the
// velocity those words held.
inline void lw_expect_steering(int aim, int direction, int16_t dx, int16_t dy, uint16_t turned) {
    using Args = std::vector<uint16_t>;
    ASSERT_EQ(lw_calls_to(aim), 2);
    EXPECT_EQ(lw_call_args(aim, 0, 2), (Args{(uint16_t)dx, (uint16_t)dy}));
    EXPECT_EQ(lw_call_args(aim, 1, 2), (Args{(uint16_t)-12, 5}));
    EXPECT_EQ(lw_call_args(direction, 0, 5),
              (Args{turned, lw_bomb(2, WEAPON_VEL_X), lw_far(), lw_bomb(2, WEAPON_VEL_Y), lw_far()}));
    EXPECT_EQ((int16_t)w16(lw_bomb(2, WEAPON_VEL_X)), -6170);
    EXPECT_EQ((int16_t)w16(lw_bomb(2, WEAPON_VEL_Y)), 2835);
}

// A missile without a target climbing as it flies right: bomb 0 from
// (20, 100) at (1200, -300), 12 right and 3 up a frame. After seven frames
// each trail point holds where it was that many frames before, its own x
// and its own y.
inline void lw_climbing_missile() {
    lw_bomb_at(0, 10, 0, 20, 100, 0, TARGET_NONE);
    put16(lw_bomb(0, WEAPON_VEL_X), 1200);
    put16(lw_bomb(0, WEAPON_VEL_Y), (uint16_t)-300);
}
inline void lw_expect_climbing_trail() {
    EXPECT_EQ(w8(lw_bomb(0, WEAPON_TRAIL_COUNT)), 5);
    for (int p = 0; p <= 5; ++p) {
        EXPECT_EQ(w16(lw_bomb(0, (uint16_t)(WEAPON_X + 2 * p))), 20 + 12 * (7 - p)) << p;
        EXPECT_EQ(w16(lw_bomb(0, (uint16_t)(WEAPON_Y + 2 * p))), 100 - 3 * (7 - p)) << p;
    }
}

// Pictures wider than high: shot picture 2 is 10 x 6 (half sizes 5 and 3),
// bomb picture 3 12 x 6 (6 and 3), object picture 1 24 x 14.
inline void lw_wide_pictures() {
    lw_item(LOGIC_SHOT_ITEMS + 10 * 2, 10, 6);
    lw_item(LOGIC_SHOT_ITEMS + 10 * 3, 12, 6);
    lw_item(LOGIC_OBJ_ITEMS + 10 * 1, 24, 14);
}

// In slot 0 a shot (state 1, picture 2, no step) or a bomb (state 30, kind
// 4, picture 3) centred at (x, y).
inline void lw_probe_at(bool bomb, int16_t x, int16_t y) {
    if (bomb)
        lw_bomb_at(0, 30, 4, x, y, 3, 0);
    else
        lw_shot_at(0, 1, x, y, 0, 0, 2);
}

// The probe freed (state 0) or still in flight (1 for the shot, 30 for the
// bomb).
inline void lw_expect_probe_freed(bool bomb, bool freed) {
    if (bomb) {
        EXPECT_EQ(w16(lw_bomb(0, WEAPON_STATE)), freed ? 0 : 30);
    } else {
        EXPECT_EQ(w16(lw_shot(0, SHOT_STATE)), freed ? 0 : 1);
    }
}

// A shot or bomb at each edge of object picture 1 from (100, 60), with the
// wide pictures: touching misses, one pixel over hits. At the far edges,
// which the picture's size places, the object is already flashing (hit
// earlier in the frame): its flash byte, the one after its picture, is 1.
struct LwEdge {
    const char *what;
    bool bomb;
    int16_t x, y;
    bool hit;
    uint8_t flash = 0;
};
constexpr int16_t LW_EDGE_X = 100, LW_EDGE_Y = 60;
constexpr LwEdge LW_OBJECT_EDGES[] = {
    {"shot's right edge on the object's left", false, 95, 67, false},
    {"shot's right edge one over the object's left", false, 96, 67, true},
    {"shot's left edge one inside the object's right", false, 128, 67, true, 1},
    {"shot's left edge on the object's right", false, 129, 67, false, 1},
    {"shot's bottom on the object's top", false, 112, 57, false},
    {"shot's bottom one over the object's top", false, 112, 58, true},
    {"shot's top one inside the object's bottom", false, 112, 76, true, 1},
    {"shot's top on the object's bottom", false, 112, 77, false, 1},
    {"bomb's right edge on the object's left", true, 94, 67, false},
    {"bomb's right edge one over the object's left", true, 95, 67, true},
    {"bomb's left edge one inside the object's right", true, 129, 67, true, 1},
    {"bomb's left edge on the object's right", true, 130, 67, false, 1},
    {"bomb's bottom on the object's top", true, 112, 57, false},
    {"bomb's bottom one over the object's top", true, 112, 58, true},
    {"bomb's top one inside the object's bottom", true, 112, 76, true, 1},
    {"bomb's top on the object's bottom", true, 112, 77, false, 1},
};

// A shot or bomb against an object whose corner (ox, oy) lies left of
// column 0 or above row 0 (picture 1, 24 x 14, of the wide pictures): a shot
// tests it from its corner raised to 0 on that axis, both edges (0 to 24
// across, 0 to 14 down, for an object at -8); a bomb raises only its near
// edge and takes the far one from the stored corner (to 16 across, 6 down).
// Each case hits only where the clamp is made, or shows where the far edge
// lies.
struct LwCornerEdge {
    const char *what;
    bool bomb;
    int16_t ox, oy, x, y;  // the object's corner; the shot's or bomb's centre
    bool hit;
    uint8_t flash = 0;  // the object's flash byte
};
constexpr LwCornerEdge LW_CORNER_CLAMPS[] = {
    {"shot: x -8, a box from column -4, its near edge raised to 0", false, -8, 60, 1, 67, true},
    {"shot: x -8, its far edge from 0", false, -8, 60, 23, 67, true},
    {"shot: x -8, its far edge 24 from 0", false, -8, 60, 28, 67, true},
    {"shot: x -8, on that far edge", false, -8, 60, 29, 67, false},
    {"shot: y -8, a box from row -4 to 2, its near edge raised to 0", false, 100, -8, 112, -1, true},
    {"shot: y -8, its near edge raised to 0", false, 100, -8, 112, 1, true},
    {"shot: y -8, its far edge from 0", false, 100, -8, 112, 10, true},
    {"shot: y -8, its far edge 14 from 0", false, 100, -8, 112, 16, true},
    {"shot: y -8, on that far edge", false, 100, -8, 112, 17, false},
    {"bomb: x -8, a box from column -6, its near edge raised to 0", true, -8, 60, 0, 67, true},
    {"bomb: x -8, its far edge 16 from the stored corner", true, -8, 60, 21, 67, true},
    {"bomb: x -8, on that far edge", true, -8, 60, 22, 67, false},
    {"bomb: y -8, a box from row -4 to 2, its near edge raised to 0", true, 100, -8, 112, -1, true},
    {"bomb: y -8, its near edge raised to 0", true, 100, -8, 112, 0, true},
    {"bomb: y -8, its far edge 6 from the stored corner", true, 100, -8, 112, 8, true},
    {"bomb: y -8, on that far edge", true, 100, -8, 112, 9, false},
};

// Every argument the explosion spawn got, call after call.
inline std::vector<uint16_t> lw_explosion_args() {
    std::vector<uint16_t> v;
    for (int n = 0; n < lw_calls_to(g_l_explode); ++n)
        for (uint16_t a : lw_call_args(g_l_explode, n, 3)) v.push_back(a);
    return v;
}

// ---- checks that several programs' tests share ------------------------------------
// Each takes `world`, a callable that builds the program's world afresh
// (lw_world and what that program's tests add to it), and runs the routine.

// The clip window of the world's program: left, right, top, bottom.
inline void lw_window(int16_t left, int16_t right, int16_t top, int16_t bottom) {
    const int16_t window[4] = {left, right, top, bottom};
    for (int n = 0; n < 4; ++n) mem_wr16(rt_seg(g_lp->clip_seg), (uint16_t)(g_lp->clip_left + 2 * n), (uint16_t)window[n]);
}

// The hit box a routine left in its far data, as signed values: the half
// width at `half_w` and the half height after it, then the edges left,
// right, top and bottom at their far offsets.
inline std::vector<int> lw_box(uint16_t half_w, uint16_t left, uint16_t right, uint16_t top, uint16_t bottom) {
    return {(int16_t)w16(half_w), (int16_t)w16((uint16_t)(half_w + 2)), (int16_t)w16(left),
            (int16_t)w16(right),  (int16_t)w16(top),                    (int16_t)w16(bottom)};
}

// The hit box a shot and a bomb leave in far data (offsets as lw_box), with
// the pictures wider than high: half the width and half the height of their
// own pictures (a shot's before its step) around their centres. The shot is
// the last record, since a program may take every record's half size, free
// ones too; it moves by (3, 5) to (53, 125).
template <class World>
void lw_check_own_half_sizes(World world, uint16_t half_w, uint16_t left, uint16_t right, uint16_t top,
                             uint16_t bottom) {
    world();
    lw_wide_pictures();
    lw_shot_at(19, 5, 50, 120, 3, 5, 2);
    lw_run();
    EXPECT_EQ(lw_box(half_w, left, right, top, bottom), (std::vector<int>{5, 3, 48, 58, 122, 128})) << "the shot's";
    world();
    lw_wide_pictures();
    lw_bomb_at(2, 30, 4, 200, 40, 3);  // kind 4: boxed, not moved; its picture 3
    lw_run();
    EXPECT_EQ(lw_box(half_w, left, right, top, bottom), (std::vector<int>{6, 3, 194, 206, 37, 43})) << "the bomb's";
}

// Each of LW_OBJECT_EDGES against object 4 (5 hit points, kind 2) with the
// pictures wider than high, for a program whose shots and bombs end on
// their hits: a hit takes `shot_takes` or `bomb_takes` hit points, explodes
// at the object's corner and frees the shot or bomb.
template <class World>
void lw_check_object_edges(World world, uint16_t shot_takes, uint16_t bomb_takes) {
    for (const LwEdge &e : LW_OBJECT_EDGES) {
        SCOPED_TRACE(e.what);
        world();
        lw_wide_pictures();
        lw_obj_at(4, 5, LW_EDGE_X, LW_EDGE_Y, 2, e.flash);
        lw_probe_at(e.bomb, e.x, e.y);
        lw_run();
        EXPECT_EQ(w16(lw_obj(4, OBJ_ENERGY)), e.hit ? 5 - (e.bomb ? bomb_takes : shot_takes) : 5);
        EXPECT_EQ(lw_explosion_args(), e.hit ? (std::vector<uint16_t>{LW_EDGE_X, LW_EDGE_Y, 8}) : std::vector<uint16_t>{});
        lw_expect_probe_freed(e.bomb, e.hit);
    }
}

// A clip window with four edges of its own, x 8..311 and y 16..191: a shot
// (state 7) or a homing missile without a target (state 10) whose 8 x 8 box
// touches an edge from inside stays; one pixel further out it ends.
template <class World>
void lw_check_window_edges(World world) {
    const struct {
        int16_t x, y;
        bool kept;
    } cases[] = {{4, 100, true},  {3, 100, false},  {315, 100, true}, {316, 100, false},
                 {100, 12, true}, {100, 11, false}, {100, 195, true}, {100, 196, false}};
    for (bool bomb : {false, true}) {
        for (const auto &k : cases) {
            SCOPED_TRACE(testing::Message() << (bomb ? "missile at " : "shot at ") << k.x << ", " << k.y);
            world();
            lw_window(8, 311, 16, 191);
            if (bomb)
                lw_bomb_at(0, 10, 0, k.x, k.y, 0, TARGET_NONE);
            else
                lw_shot_at(0, 7, k.x, k.y);
            lw_run();
            EXPECT_EQ(bomb ? w16(lw_bomb(0, WEAPON_STATE)) : w16(lw_shot(0, SHOT_STATE)), k.kept ? (bomb ? 10 : 7) : 0);
        }
    }
}

// The boss of lw_boss about its centre: half its 40 x 20 picture (20 and 10)
// to each side, the right edge 91 further on, the left and top edges raised
// to 0 when they fall below it. With the pictures wider than high, a shot
// or bomb (lw_probe_at) touching an edge misses, one pixel over hits; with
// the centre at x 5 (or y 5) a box from -4 on that axis hits only where the
// clamp is made (a shot's from row -4 to row 2), and the far edges stay
// where the stored centre puts them. `world` puts the program in the phase
// in which the boss is hit; a hit takes 10 and calls the explosion spawn
// with `explosions`(bomb, boss x, boss y), the arguments of every call in
// a row. Bomb cases run only when `bombs_hit`.
template <class World, class Explosions>
void lw_check_boss_edges(World world, bool bombs_hit, Explosions explosions) {
    const struct {
        const char *what;
        bool bomb;
        int16_t bx, by, x, y;  // the boss's centre, the shot's or bomb's
        bool hit;
    } cases[] = {
        {"shot's right edge on the boss's left, bx - 20", false, 140, 90, 115, 90, false},
        {"one over", false, 140, 90, 116, 90, true},
        {"shot's left edge on its reach, bx + 20 + 91", false, 140, 90, 256, 90, false},
        {"one inside", false, 140, 90, 255, 90, true},
        {"shot's bottom on the boss's top, by - 10", false, 140, 90, 140, 77, false},
        {"one over", false, 140, 90, 140, 78, true},
        {"shot's top on its bottom, by + 10", false, 140, 90, 140, 103, false},
        {"one inside", false, 140, 90, 140, 102, true},
        {"shot: left edge raised, a box from column -4 to 6", false, 5, 90, 1, 90, true},
        {"shot: its reach from the stored centre, on it", false, 5, 90, 121, 90, false},
        {"one inside", false, 5, 90, 120, 90, true},
        {"shot: top edge raised, a box from row -4 to 2", false, 140, 5, 140, -1, true},
        {"shot: its bottom from the stored centre, on it", false, 140, 5, 140, 18, false},
        {"one inside", false, 140, 5, 140, 17, true},
        {"bomb's right edge on the boss's left", true, 140, 90, 114, 90, false},
        {"one over", true, 140, 90, 115, 90, true},
        {"bomb's left edge on its reach", true, 140, 90, 257, 90, false},
        {"one inside", true, 140, 90, 256, 90, true},
        {"bomb's bottom on the boss's top", true, 140, 90, 140, 77, false},
        {"one over", true, 140, 90, 140, 78, true},
        {"bomb's top on its bottom", true, 140, 90, 140, 103, false},
        {"one inside", true, 140, 90, 140, 102, true},
        {"bomb: left edge raised, a box from column -6 to 6", true, 5, 90, 0, 90, true},
        {"bomb: top edge raised, a box from row -4 to 2", true, 140, 5, 140, -1, true},
    };
    for (const auto &k : cases) {
        if (k.bomb && !bombs_hit) continue;
        SCOPED_TRACE(k.what);
        world();
        lw_wide_pictures();
        put16(LW_BOSS_X, (uint16_t)k.bx);
        put16(LW_BOSS_Y, (uint16_t)k.by);
        lw_probe_at(k.bomb, k.x, k.y);
        lw_run();
        EXPECT_EQ(w16(LW_BOSS_HP), k.hit ? 40 : 50);
        lw_expect_probe_freed(k.bomb, k.hit);
        EXPECT_EQ(lw_explosion_args(), k.hit ? explosions(k.bomb, k.bx, k.by) : std::vector<uint16_t>{});
    }
}

// Recording fakes ahead of a program's aim routine, answering `answers` in
// turn (lw_scripted_fake), and its direction-to-velocity routine, storing
// nothing; both at their offsets in the routine's segment, for the next
// lw_world only (after a test's own early fakes, which still run).
inline std::vector<uint16_t> g_lw_aim_answers;
inline uint16_t g_lw_aim_off, g_lw_direction_off;
inline int g_lw_aim = -1, g_lw_direction = -1;
inline void (*g_lw_steer_chained)() = nullptr;
inline void lw_steering_fakes() {
    g_lw_early_fakes = g_lw_steer_chained;
    if (g_lw_steer_chained) g_lw_steer_chained();
    g_lw_aim = lw_scripted_fake(g_lp->seg, g_lw_aim_off, "aim", g_lw_aim_answers);
    g_lw_direction = gh_fake(g_lp->seg, g_lw_direction_off, "direction", GH_RET_FAR, 0);
}
inline void lw_fake_steering(uint16_t aim, uint16_t direction, const std::vector<uint16_t> &answers) {
    g_lw_aim_off = aim;
    g_lw_direction_off = direction;
    g_lw_aim_answers = answers;
    g_lw_steer_chained = g_lw_early_fakes;
    g_lw_early_fakes = lw_steering_fakes;
}

// The steering's calls for each of LW_TURNS (lw_steering_missile,
// lw_expect_steering): `world` builds the world and places what the
// missile steers at, (dx, dy) from it; the program's aim and direction
// routines are faked at `aim` and `direction`.
template <class World>
void lw_check_steering(World world, uint16_t aim, uint16_t direction, int16_t dx, int16_t dy) {
    for (const LwTurn &k : LW_TURNS) {
        SCOPED_TRACE(testing::Message() << "target " << k.target << ", heading " << k.heading);
        lw_fake_steering(aim, direction, {k.target, k.heading});
        world();
        lw_steering_missile();
        lw_run();
        lw_expect_steering(g_lw_aim, g_lw_direction, dx, dy, k.turned);
    }
}

// Seven frames of lw_climbing_missile: each trail point its own x and y.
template <class World>
void lw_check_climbing_trail(World world) {
    world();
    lw_climbing_missile();
    for (int f = 1; f <= 7; ++f) lw_run();
    lw_expect_climbing_trail();
}

}  // namespace logic_test

using namespace logic_test;
