// The per-frame shot and bomb logic of the sixth stage's second and third
// programs, told here for the second (the third's differences follow). In
// game phase 2 (the boss fight) the 20 shots hit the boss body (its lowest
// 20 rows left out; the shot ends, explodes at a random point near the
// boss's top) and each of its eight parts they overlap (the shot flies on),
// taking energy only once the boss is down to row -1; the six bombs steer at
// the boss and touch its body with two fixed explosions, taking nothing. In
// every other phase the shots and bombs hit every live stage object they
// overlap: a shot ends and takes 1, dropping the object's item at exactly
// 0; a bomb ends and takes 3, an object at 0 or below being cleared with its
// item dropped. The third program fights in phase 2 or 14 while the boss
// has energy: its shots hit a fixed box once the boss is ready (phase 2) or
// the boss picture at its corner (phase 14), its missiles steer at a fixed
// point, and a shot outside the window tests no object.
#include "translated/object_logic/object_logic.h"
#include "translated/framework/recomp_family.h"
#include "translated/shots/shots.h"
#include "translated/stage_objects/stage_objects.h"

namespace {

struct SixthTwoLogicCopy {
    RecompAt at;
    uint16_t far_para, clip_seg, clip_left, explode_seg, explode_off, drop_seg, drop_off, crt_seg, rand, aim, direction;
    SixthBuild build;
    uint16_t shot_sprites, boss_sprites, phase, decoy, boss_ready;
};

// Return offsets, poll points and divisions, from the entry; the phase-2
// loops' own are marked 2.
enum SixthTwoRet : uint16_t {
    RET2_RAND_Y = 0x03C4,
    DIV2_RAND_Y = 0x03C8,
    RET2_RAND_X = 0x03DC,
    DIV2_RAND_X = 0x03E0,
    RET2_BODY_EXPLODE = 0x03F5,
    RET2_PART_EXPLODE = 0x05EB,
    POLL2_PARTS = 0x0634,
    POLL2_SHOTS = 0x0645,
    RET2_AIM_TARGET = 0x07B8,
    DIV2_HEADING_Y = 0x07D5,
    DIV2_HEADING_X = 0x07EF,
    RET2_AIM_HEADING = 0x07F7,
    RET2_DIRECTION = 0x0843,
    POLL2_TRAIL = 0x0981,
    DIV2_MOVE_X = 0x09F9,
    DIV2_MOVE_Y = 0x0A2B,
    POLL2_HOMING = 0x0B2D,
    POLL2_BLAST = 0x0B35,
    POLL2_DECOY = 0x0B3D,
    RET2_BOMB_EXPLODE = 0x0DB0,
    RET2_BOMB_EXPLODE2 = 0x0DD4,
    POLL2_BOMBS = 0x0E0F,
    RET_SHOT_EXPLODE = 0x12ED,
    RET_SHOT_DROP = 0x138B,
    POLL_SHOT_OBJECTS = 0x1396,
    POLL_SHOTS = 0x1411,
    RET_AIM_TARGET = 0x15BC,
    DIV_HEADING_Y = 0x15D9,
    DIV_HEADING_X = 0x15F3,
    RET_AIM_HEADING = 0x15FB,
    RET_DIRECTION = 0x1647,
    POLL_TRAIL = 0x1785,
    DIV_MOVE_X = 0x17FD,
    DIV_MOVE_Y = 0x182F,
    POLL_HOMING = 0x1934,
    POLL_BLAST = 0x193C,
    POLL_DECOY = 0x1944,
    POLL_BOMB_NO_OBJECT = 0x1AB3,
    RET_BOMB_EXPLODE = 0x1CEF,
    RET_BOMB_DROP = 0x1D9D,
    POLL_BOMB_OBJECT = 0x1DA0,
    POLL_BOMBS = 0x1DB1,
};

// Far data.
constexpr uint16_t SHOTS = 0x0AA8, OBJ_SPRITES = 0x0962;
constexpr uint16_t HALF_W = 0x06E4, BOX_LEFT = 0x0A98, BOX_TOP = 0x0A9A, BOX_RIGHT = 0x0AA0, BOX_BOTTOM = 0x0C24;
constexpr uint16_t BOSS_HP = 0x09E6, BOSS_MARK = 0x09F4, BOSS_X = 0x09F7, BOSS_Y = 0x09F9;
// The boss's parts: 19 bytes each, energy first (0: no part).
constexpr uint16_t PARTS = 0x1428, PART_SIZE = 19, PART_COUNT = 8, PART_MARK = 6, PART_X = 9, PART_Y = 11;
constexpr uint16_t PART_ITEM = 2;  // the boss picture that sizes a part

constexpr uint16_t EXPLOSION_FRAME = 8;
constexpr uint16_t BODY_DAMAGE = 10, PART_DAMAGE = 5, SHOT_OBJECT_DAMAGE = 1, BOMB_OBJECT_DAMAGE = 3;
constexpr uint16_t BODY_SHORT = 20;      // rows of the body below the shots' reach
constexpr int16_t HURT_FROM_Y = -2;      // the boss takes energy only below this row
constexpr uint16_t BODY_BLAST_H = 30, BODY_BLAST_W = 61, BODY_BLAST_HALF = 30;
constexpr uint16_t PART_BLAST_UP = 5;
constexpr uint16_t TOUCH_Y1 = 5, TOUCH_X2 = 51, TOUCH_Y2 = 20;  // a bomb's two explosions on the body
constexpr uint8_t BOSS_MARK_HIT = 201;
constexpr int16_t BLAST_STEP = 12;  // a blast travels 12 rows a frame down
// SIXTH_BUILD_READY: the second fighting phase, the fixed box of phase 2 and
// where its explosions go, the picture of phase 14, the missiles' point.
constexpr uint8_t SECOND_FIGHT_PHASE = 14;
constexpr uint16_t READY_BOX_X = 136, READY_BOX_Y = 62;
constexpr uint16_t READY_BLAST_X = 106, READY_BLAST_W = 61, READY_BLAST_Y = 63, READY_BLAST_H = 30;
constexpr uint16_t MOVING_ITEM = 3, MOVING_BLAST_W = 31, MOVING_BLAST_H = 30;
constexpr uint8_t BOSS_MARK_MOVING = 1;

struct Ctx {
    CpuContext *c;
    uint8_t *fl;
    const SixthTwoLogicCopy *k;
    uint16_t far;
    OlBox box;
};

void poll(const Ctx &x, uint16_t d) { rt_poll_fl(x.c, x.fl, recomp_image(x.k->at, d)); }
uint16_t shot(uint16_t i, uint16_t field) { return (uint16_t)(SHOTS + SHOT_SIZE * i + field); }
uint16_t bomb(const Ctx &x, uint16_t field) { return (uint16_t)(WEAPON_TABLE + WEAPON_SIZE * x.c->SI + field); }
uint16_t object(uint16_t j, uint16_t field) { return (uint16_t)(STAGE_OBJECTS + STAGE_OBJECT_SIZE * j + field); }
uint16_t part(uint16_t j, uint16_t field) { return (uint16_t)(PARTS + PART_SIZE * j + field); }
uint16_t rd(const Ctx &x, uint16_t off) { return mem_rd16(x.far, off); }
void wr(const Ctx &x, uint16_t off, uint16_t v) { mem_wr16(x.far, off, v); }

void explode(const Ctx &x, uint16_t px, uint16_t py, uint16_t ret) {
    ol_call(x.c, x.fl, x.k->at, x.k->explode_seg, x.k->explode_off, ret, {px, py, EXPLOSION_FRAME});
}

void drop_item(const Ctx &x, uint16_t j, uint16_t ret) {
    ol_call(x.c, x.fl, x.k->at, x.k->drop_seg, x.k->drop_off, ret,
            {rd(x, object(j, OBJ_X)), rd(x, object(j, OBJ_Y)), mem_rd8(x.far, object(j, OBJ_ITEM_KIND))});
}

void hit_flag(const Ctx &x) { mem_wr8(x.c->DS, OL_HIT_FLAG, 1); }

// Width and height of item n of the BankItem table behind far:table.
void item_size(const Ctx &x, uint16_t table, uint16_t n, uint16_t *w, uint16_t *h) {
    const uint16_t item = (uint16_t)(rd(x, table) + 10 * n), iseg = rd(x, (uint16_t)(table + 2));
    *w = mem_rd16(iseg, item);
    *h = mem_rd16(iseg, (uint16_t)(item + 2));
}

// A corner raised to 0, the x kept in [BP-10] and the y in DI.
void clamp_corner(const Ctx &x, uint16_t px, uint16_t py) {
    test16(x.fl, px, px);
    rt_bp_wr16(x.c, -10, cc_s(x.fl) ? 0 : px);
    test16(x.fl, py, py);
    x.c->DI = cc_s(x.fl) ? 0 : py;
}

bool overlaps(const Ctx &x, uint16_t xl, uint16_t xr, uint16_t yt, uint16_t yb) {
    return ol_overlap(x.fl, x.box, xl, xr, yt, yb);
}

bool clip_out(const Ctx &x) { return ol_clip_out(x.fl, x.box, rt_seg(x.k->clip_seg), x.k->clip_left); }

// The boss takes energy only once it has come down to row -1.
bool boss_hurt(const Ctx &x) {
    cmp16(x.fl, rd(x, BOSS_Y), (uint16_t)HURT_FROM_Y);
    return cc_g(x.fl);
}

// A live shot's step: countdown, half sizes, move, animation and box; true
// when the shot flies on to its tests.
bool shot_step(const Ctx &x, uint16_t i) {
    if (!ol_countdown(x.fl, x.far, shot(i, SHOT_STATE))) return false;
    ol_half_size(x.fl, x.box, x.far, x.k->shot_sprites, mem_rd8(x.far, shot(i, SHOT_SPRITE)));
    ol_shot_step(x.fl, x.far, shot(i, 0));
    ol_box_at(x.fl, x.box, rd(x, shot(i, SHOT_X)), rd(x, shot(i, SHOT_Y)));
    return true;
}

// ---- phase 2: the boss ---------------------------------------------------------------

// rand's remainder of `mod`, through IDIV at `div`.
uint16_t rand_mod(const Ctx &x, uint16_t mod, uint16_t ret, uint16_t div) {
    CpuContext *c = x.c;
    rt_call_far_fl(c, x.fl, nullptr, x.k->crt_seg, x.k->rand, recomp_cs(x.k->at), recomp_off(x.k->at, ret));
    cwd(c);
    c->CX = mod;
    idiv16(c, c->CX, recomp_image(x.k->at, div));
    return c->DX;
}

// The body, less its lowest 20 rows: the shot ends with an explosion at a
// random point about the boss's top-left corner (y drawn first).
void shot_on_body(const Ctx &x, uint16_t i) {
    CpuContext *c = x.c;
    const uint16_t bx = rd(x, BOSS_X), by = rd(x, BOSS_Y);
    clamp_corner(x, bx, by);
    uint16_t w, h;
    item_size(x, x.k->boss_sprites, 0, &w, &h);
    const uint16_t far_y = sub16(x.fl, add16(x.fl, by, h, 0), BODY_SHORT, 0);
    if (!overlaps(x, rt_bp16(c, -10), add16(x.fl, bx, w, 0), c->DI, far_y)) return;
    wr(x, shot(i, SHOT_STATE), 0);
    push16(c, EXPLOSION_FRAME);
    const uint16_t ey = add16(x.fl, add16(x.fl, rand_mod(x, BODY_BLAST_H, RET2_RAND_Y, DIV2_RAND_Y), 1, 0), rd(x, BOSS_Y), 0);
    push16(c, ey);
    const uint16_t dx = sub16(x.fl, rand_mod(x, BODY_BLAST_W, RET2_RAND_X, DIV2_RAND_X), BODY_BLAST_HALF, 0);
    push16(c, sub16(x.fl, rd(x, BOSS_X), dx, 0));
    rt_call_far_fl(c, x.fl, nullptr, x.k->explode_seg, x.k->explode_off, recomp_cs(x.k->at),
                   recomp_off(x.k->at, RET2_BODY_EXPLODE));
    rt_add_sp(c, x.fl, 6);
    hit_flag(x);
    if (boss_hurt(x)) wr(x, BOSS_HP, sub16(x.fl, rd(x, BOSS_HP), BODY_DAMAGE, 0));
    mem_wr8(x.far, BOSS_MARK, BOSS_MARK_HIT);
}

// Every live part the shot overlaps (its columns from the stored x, its rows
// from the y raised to 0) explodes 5 rows above its clamped corner; the shot
// flies on.
void shot_on_parts(const Ctx &x) {
    CpuContext *c = x.c;
    rt_bp_wr16(c, -2, c->SI);
    for (c->SI = 0;;) {
        poll(x, POLL2_PARTS);
        const uint16_t j = c->SI;
        cmp16(x.fl, rd(x, part(j, 0)), 0);
        if (!cc_e(x.fl)) {
            const uint16_t px = rd(x, part(j, PART_X));
            clamp_corner(x, px, rd(x, part(j, PART_Y)));
            uint16_t w, h;
            item_size(x, x.k->boss_sprites, PART_ITEM, &w, &h);
            rt_bp_wr16(c, -14, x.box.right());
            if (overlaps(x, px, add16(x.fl, px, w, 0), c->DI, add16(x.fl, c->DI, h, 0))) {
                explode(x, rt_bp16(c, -10), sub16(x.fl, c->DI, PART_BLAST_UP, 0), RET2_PART_EXPLODE);
                hit_flag(x);
                mem_wr8(x.far, part(j, PART_MARK), 1);
                if (boss_hurt(x)) wr(x, part(j, 0), sub16(x.fl, rd(x, part(j, 0)), PART_DAMAGE, 0));
            }
        }
        c->SI = inc16(x.fl, c->SI);
        cmp16(x.fl, c->SI, PART_COUNT);
        if (!cc_l(x.fl)) break;
    }
    rt_bp_wr16(c, -4, c->SI);
    c->SI = rt_bp16(c, -2);
}

// SIXTH_BUILD_READY: in phase 2, once the boss is ready, the fixed box of
// boss picture 0; in the other fighting phase picture 3 at the boss's corner
// raised to 0. The shot ends and explodes at a random point (y drawn first).
void shot_on_ready_boss(const Ctx &x, uint16_t i) {
    CpuContext *c = x.c;
    const bool fixed = mem_rd8(x.far, x.k->phase) == OL_BOSS_PHASE;
    uint16_t w, h, tx, ty;
    if (fixed) {
        if (mem_rd8(x.far, x.k->boss_ready) == 0) return;
        item_size(x, x.k->boss_sprites, 0, &w, &h);
        tx = READY_BOX_X;
        ty = READY_BOX_Y;
    } else {
        clamp_corner(x, rd(x, BOSS_X), rd(x, BOSS_Y));
        item_size(x, x.k->boss_sprites, MOVING_ITEM, &w, &h);
        tx = rt_bp16(c, -10);
        ty = c->DI;
    }
    if (!overlaps(x, tx, add16(x.fl, tx, w, 0), ty, add16(x.fl, ty, h, 0))) return;
    wr(x, shot(i, SHOT_STATE), 0);
    push16(c, EXPLOSION_FRAME);
    if (fixed) {
        push16(c, add16(x.fl, READY_BLAST_Y, rand_mod(x, READY_BLAST_H, RET2_RAND_Y, DIV2_RAND_Y), 0));
        push16(c, add16(x.fl, READY_BLAST_X, rand_mod(x, READY_BLAST_W, RET2_RAND_X, DIV2_RAND_X), 0));
    } else {
        const uint16_t dy = rand_mod(x, MOVING_BLAST_H, RET2_RAND_Y, DIV2_RAND_Y);
        push16(c, add16(x.fl, add16(x.fl, rd(x, BOSS_Y), 1, 0), dy, 0));
        const uint16_t dx = rand_mod(x, MOVING_BLAST_W, RET2_RAND_X, DIV2_RAND_X);
        push16(c, add16(x.fl, rd(x, BOSS_X), dx, 0));
    }
    rt_call_far_fl(c, x.fl, nullptr, x.k->explode_seg, x.k->explode_off, recomp_cs(x.k->at),
                   recomp_off(x.k->at, RET2_BODY_EXPLODE));
    rt_add_sp(c, x.fl, 6);
    hit_flag(x);
    if (boss_hurt(x)) wr(x, BOSS_HP, sub16(x.fl, rd(x, BOSS_HP), BODY_DAMAGE, 0));
    mem_wr8(x.far, BOSS_MARK, fixed ? BOSS_MARK_HIT : BOSS_MARK_MOVING);
}

void boss_shot_loop(const Ctx &x) {
    CpuContext *c = x.c;
    c->SI = 0;
    do {
        poll(x, POLL2_SHOTS);
        const uint16_t i = c->SI;
        if (shot_step(x, i)) {
            if (clip_out(x)) {
                wr(x, shot(i, SHOT_STATE), 0);
            } else if (x.k->build == SIXTH_BUILD_READY) {
                shot_on_ready_boss(x, i);
            } else {
                shot_on_body(x, i);
                shot_on_parts(x);
            }
        }
        c->SI = inc16(x.fl, c->SI);
        cmp16(x.fl, c->SI, SHOT_SLOTS);
    } while (cc_l(x.fl));
}

// The whole body (corner raised to 0), while the boss has energy: two fixed
// explosions, the bomb ends; nothing is taken. The second spawn reuses the
// first's frame word.
void bomb_on_body(const Ctx &x) {
    CpuContext *c = x.c;
    const uint16_t bx = rd(x, BOSS_X), by = rd(x, BOSS_Y);
    clamp_corner(x, bx, by);
    cmp16(x.fl, rd(x, BOSS_HP), 0);
    if (cc_e(x.fl)) return;
    uint16_t w, h;
    item_size(x, x.k->boss_sprites, 0, &w, &h);
    if (!overlaps(x, rt_bp16(c, -10), add16(x.fl, bx, w, 0), c->DI, add16(x.fl, by, h, 0))) return;
    push16(c, EXPLOSION_FRAME);
    push16(c, add16(x.fl, rd(x, BOSS_Y), TOUCH_Y1, 0));
    push16(c, rd(x, BOSS_X));
    rt_call_far_fl(c, x.fl, nullptr, x.k->explode_seg, x.k->explode_off, recomp_cs(x.k->at),
                   recomp_off(x.k->at, RET2_BOMB_EXPLODE));
    rt_add_sp(c, x.fl, 4);
    mem_wr16(c->SS, c->SP, EXPLOSION_FRAME);
    push16(c, add16(x.fl, rd(x, BOSS_Y), TOUCH_Y2, 0));
    push16(c, add16(x.fl, rd(x, BOSS_X), TOUCH_X2, 0));
    rt_call_far_fl(c, x.fl, nullptr, x.k->explode_seg, x.k->explode_off, recomp_cs(x.k->at),
                   recomp_off(x.k->at, RET2_BOMB_EXPLODE2));
    rt_add_sp(c, x.fl, 6);
    wr(x, bomb(x, WEAPON_STATE), 0);
    hit_flag(x);
}

// ---- other phases: the stage objects -----------------------------------------------

// Every live object the shot overlaps while inside the window: the shot
// ends, the object takes 1 and drops its item at exactly 0.
void shot_on_objects(const Ctx &x, uint16_t i) {
    CpuContext *c = x.c;
    rt_bp_wr16(c, -12, c->DI);
    for (c->DI = 0;;) {
        poll(x, POLL_SHOT_OBJECTS);
        const uint16_t j = c->DI;
        cmp16(x.fl, rd(x, object(j, OBJ_ENERGY)), 0);
        if (!cc_e(x.fl)) {
            if (x.k->build == SIXTH_BUILD_PARTS && clip_out(x)) {
                wr(x, shot(i, SHOT_STATE), 0);
            } else {
                uint16_t w, h;
                item_size(x, OBJ_SPRITES, mem_rd8(x.far, object(j, OBJ_FRAME)), &w, &h);
                const uint16_t ox = rd(x, object(j, OBJ_X)), oy = rd(x, object(j, OBJ_Y));
                if (overlaps(x, ox, add16(x.fl, ox, w, 0), oy, add16(x.fl, oy, h, 0))) {
                    wr(x, shot(i, SHOT_STATE), 0);
                    explode(x, rd(x, object(j, OBJ_X)), rd(x, object(j, OBJ_Y)), RET_SHOT_EXPLODE);
                    hit_flag(x);
                    wr(x, object(j, OBJ_ENERGY), sub16(x.fl, rd(x, object(j, OBJ_ENERGY)), SHOT_OBJECT_DAMAGE, 0));
                    mem_wr8(x.far, object(j, OBJ_HIT_FLASH), 1);
                    cmp16(x.fl, rd(x, object(j, OBJ_ENERGY)), 0);
                    if (cc_e(x.fl)) drop_item(x, j, RET_SHOT_DROP);
                }
            }
        }
        c->DI = inc16(x.fl, c->DI);
        cmp16(x.fl, c->DI, STAGE_OBJECT_COUNT);
        if (!cc_l(x.fl)) break;
    }
    rt_bp_wr16(c, -4, c->DI);
    c->DI = rt_bp16(c, -12);
}

void object_shot_loop(const Ctx &x) {
    CpuContext *c = x.c;
    c->SI = 0;
    do {
        poll(x, POLL_SHOTS);
        const uint16_t i = c->SI;
        if (!shot_step(x, i)) {
        } else if (x.k->build == SIXTH_BUILD_READY) {
            if (clip_out(x))
                wr(x, shot(i, SHOT_STATE), 0);
            else
                shot_on_objects(x, i);
        } else {
            shot_on_objects(x, i);
            if (clip_out(x)) wr(x, shot(i, SHOT_STATE), 0);
        }
        c->SI = inc16(x.fl, c->SI);
        cmp16(x.fl, c->SI, SHOT_SLOTS);
    } while (cc_l(x.fl));
}

// Every live object the bomb overlaps: the bomb ends, the object takes 3
// and is cleared at 0 or below with its item dropped. A decoy, found at the
// head of every pass, hits nothing.
void bomb_on_objects(const Ctx &x) {
    CpuContext *c = x.c;
    rt_bp_wr16(c, -12, c->DI);
    const uint16_t kind_at = bomb(x, WEAPON_KIND), state_at = bomb(x, WEAPON_STATE);
    for (c->DI = 0;;) {
        if (mem_rd8(x.far, kind_at) == OL_MODE_TIMED) break;
        const uint16_t j = c->DI;
        cmp16(x.fl, rd(x, object(j, OBJ_ENERGY)), 0);
        if (cc_e(x.fl)) {
            poll(x, POLL_BOMB_NO_OBJECT);
        } else {
            uint16_t w, h;
            item_size(x, OBJ_SPRITES, mem_rd8(x.far, object(j, OBJ_FRAME)), &w, &h);
            const uint16_t ox = rd(x, object(j, OBJ_X)), oy = rd(x, object(j, OBJ_Y));
            if (overlaps(x, ox, add16(x.fl, ox, w, 0), oy, add16(x.fl, oy, h, 0))) {
                explode(x, rd(x, object(j, OBJ_X)), rd(x, object(j, OBJ_Y)), RET_BOMB_EXPLODE);
                wr(x, state_at, 0);
                hit_flag(x);
                wr(x, object(j, OBJ_ENERGY), sub16(x.fl, rd(x, object(j, OBJ_ENERGY)), BOMB_OBJECT_DAMAGE, 0));
                cmp16(x.fl, rd(x, object(j, OBJ_ENERGY)), 0);
                if (cc_le(x.fl)) {
                    wr(x, object(j, OBJ_ENERGY), 0);
                    drop_item(x, j, RET_BOMB_DROP);
                }
            }
            poll(x, POLL_BOMB_OBJECT);
        }
        c->DI = inc16(x.fl, c->DI);
        cmp16(x.fl, c->DI, STAGE_OBJECT_COUNT);
        if (!cc_l(x.fl)) break;
    }
    rt_bp_wr16(c, -4, c->DI);
    c->DI = rt_bp16(c, -12);
}

// ---- the bomb loops ------------------------------------------------------------------

// Where one of the two bomb loops returns, polls and divides.
struct BombAt {
    OlMotionAt motion;
    uint16_t poll_bombs, poll_homing, poll_blast, poll_decoy;
};
constexpr BombAt kBossBombs = {{RET2_AIM_TARGET, DIV2_HEADING_X, DIV2_HEADING_Y, RET2_AIM_HEADING, RET2_DIRECTION,
                                POLL2_TRAIL, DIV2_MOVE_X, DIV2_MOVE_Y},
                               POLL2_BOMBS, POLL2_HOMING, POLL2_BLAST, POLL2_DECOY};
constexpr BombAt kObjectBombs = {{RET_AIM_TARGET, DIV_HEADING_X, DIV_HEADING_Y, RET_AIM_HEADING, RET_DIRECTION,
                                  POLL_TRAIL, DIV_MOVE_X, DIV_MOVE_Y},
                                 POLL_BOMBS, POLL_HOMING, POLL_BLAST, POLL_DECOY};

// The six bombs: countdown, half sizes, kind step, box, a homing missile
// outside the window ended, then the targets (whatever the state became).
void bomb_loop(const Ctx &x, bool boss) {
    CpuContext *c = x.c;
    const BombAt &a = boss ? kBossBombs : kObjectBombs;
    OlBomb b{c, x.fl, x.k->at, x.far, x.k->aim, x.k->direction, &a.motion, boss};
    b.target_local = -6;
    b.heading_local = 0;
    b.boss_x = BOSS_X;
    b.boss_y = BOSS_Y;
    if (boss && x.k->build == SIXTH_BUILD_READY) {
        b.to_point = true;
        b.point_x = READY_BOX_X;
        b.point_y = READY_BOX_Y;
    }
    c->SI = 0;
    do {
        poll(x, a.poll_bombs);
        if (ol_countdown(x.fl, x.far, bomb(x, WEAPON_STATE))) {
            ol_half_size(x.fl, x.box, x.far, x.k->shot_sprites, mem_rd8(x.far, bomb(x, WEAPON_SPRITE)));
            rt_bp_wr16(c, -12, c->DI);
            c->DI = rt_bp16(c, -8);
            switch (mem_rd8(x.far, bomb(x, WEAPON_KIND))) {
            case OL_MODE_HOMING: poll(x, a.poll_homing); ol_homing(b); break;
            case OL_MODE_SWEEP: poll(x, a.poll_blast); ol_sweep(b, 0, BLAST_STEP); break;
            case OL_MODE_TIMED: poll(x, a.poll_decoy); ol_timed(b, x.k->decoy); break;
            default: break;
            }
            rt_bp_wr16(c, -8, c->DI);
            c->DI = rt_bp16(c, -12);
            ol_box_at(x.fl, x.box, rd(x, bomb(x, WEAPON_X)), rd(x, bomb(x, WEAPON_Y)));
            ol_end_homing_outside(x.fl, x.box, bomb(x, 0), rt_seg(x.k->clip_seg), x.k->clip_left);
            if (boss)
                bomb_on_body(x);
            else
                bomb_on_objects(x);
        }
        c->SI = inc16(x.fl, c->SI);
        cmp16(x.fl, c->SI, WEAPON_SLOTS);
    } while (cc_l(x.fl));
}

void sixth_two_logic_body(CpuContext *c, const SixthTwoLogicCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 20, RT_SAVE_SI_DI);
    const uint16_t far = rt_seg(k->far_para);
    OlBox box{far, HALF_W, BOX_BOTTOM};
    box.left_at = BOX_LEFT;
    box.top_at = BOX_TOP;
    box.right_at = BOX_RIGHT;
    const Ctx x{c, fl, k, far, box};
    const uint8_t phase = mem_rd8(far, k->phase);
    bool boss = phase == OL_BOSS_PHASE;
    if (k->build == SIXTH_BUILD_READY) {
        cmp16(fl, mem_rd16(far, BOSS_HP), 0);
        boss = (boss || phase == SECOND_FIGHT_PHASE) && cc_g(fl);
    }
    if (boss) {
        boss_shot_loop(x);
    } else {
        object_shot_loop(x);
    }
    bomb_loop(x, boss);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) \
    RECOMP_THUNK(SixthTwoLogicCopy, sixth_two_logic_body, prog, seg, off, __VA_ARGS__)
#include "translated/object_logic/sixth_two_logic.inc"
#undef RECOMP_COPY
