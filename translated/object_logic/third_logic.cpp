// The per-frame shot and bomb logic of the third stage's two programs. The
// 20 player shots count down, move, animate and leave the clip window; a
// shot still inside hits the boss's four part rectangles (each one it
// overlaps, 10 points off, an explosion at a random point of the part) in
// the first program's boss section of play, or the boss in the second
// program's game phase 2, else the first stage object it overlaps (1 point
// off; the shot drawing ends the shot). Then the six bombs count
// down, move by their mode (sweeping bombs travel left), hit the first
// stage object they overlap (2 points off) and a homing missile outside the
// clip window ends.
#include "translated/object_logic/object_logic.h"
#include "translated/framework/recomp_family.h"
#include "translated/shots/shots.h"
#include "translated/stage_objects/stage_objects.h"

namespace {

struct ThirdLogicCopy {
    RecompAt at;
    ThirdBuild build;
    uint16_t far_para, shots, shot_sprites, obj_sprites, clip_seg, clip_left, half_w, box_bottom, phase, boss_flag,
        boss_item, weapon_byte, explode_seg, explode_off, drop_seg, drop_off, crt_seg, rand, aim, direction;
};

// Return offsets, poll points and divisions, from the entry.
enum ThirdRet : uint16_t {
    RET_SHOT_BOSS = 0x0200, RET_SHOT_OBJECT = 0x0230, RET_SHOT_DROP = 0x02A0, POLL_SHOT_OBJECTS = 0x02C0,
    RET_PART_RAND_Y = 0x0330, DIV_PART_Y = 0x0336, RET_PART_RAND_X = 0x0350, DIV_PART_X = 0x0356,
    RET_PART_EXPLODE = 0x0380, POLL_PARTS = 0x03C0, POLL_SHOTS = 0x0400,
    RET_AIM_TARGET = 0x04C0, DIV_HEADING_X = 0x04F0, DIV_HEADING_Y = 0x0508, RET_AIM_HEADING = 0x0520,
    RET_DIRECTION = 0x0570, POLL_TRAIL = 0x0600, DIV_MOVE_X = 0x0680, DIV_MOVE_Y = 0x06A0,
    RET_BOMB_OBJECT = 0x0800, RET_BOMB_DROP = 0x0870, POLL_BOMB_OBJECTS = 0x08A0, POLL_BOMBS = 0x0920,
};

constexpr OlMotionAt kMotionAt = {RET_AIM_TARGET, DIV_HEADING_X, DIV_HEADING_Y, RET_AIM_HEADING,
                                  RET_DIRECTION, POLL_TRAIL, DIV_MOVE_X, DIV_MOVE_Y};

// The boss's four parts: a fixed rectangle each, its hit-point word and the
// moduli of its explosions' x and y.
struct BossPart {
    int16_t xl, xr, yt, yb;
    uint16_t hp, x_mod, y_mod;
};
constexpr BossPart kParts[4] = {
    {257, 310, 5, 54, 0x09E0, 54, 54},
    {260, 310, 57, 133, 0x09E2, 51, 77},
    {230, 310, 137, 167, 0x09E4, 81, 31},
    {208, 310, 167, 197, 0x09E6, 103, 31},
};
constexpr uint16_t BOSS_LAST_PART = 0x09EC;
constexpr uint16_t PART_DAMAGE = 10, SHOT_OBJECT_DAMAGE = 1, BOMB_OBJECT_DAMAGE = 2;
constexpr uint8_t PLAY_PHASE = 2;
constexpr uint16_t EXPLOSION_FRAME = 8;
constexpr int16_t SWEEP_STEP = -10;  // a sweeping bomb travels 10 a frame to the left

struct Ctx {
    CpuContext *c;
    uint8_t *fl;
    const ThirdLogicCopy *k;
    uint16_t far;
    OlBox box;
};

uint16_t shot(const Ctx &x, uint16_t field) { return (uint16_t)(x.k->shots + SHOT_SIZE * x.c->SI + field); }
uint16_t bomb(const Ctx &x, uint16_t field) { return (uint16_t)(WEAPON_TABLE + WEAPON_SIZE * x.c->SI + field); }
uint16_t object(uint16_t j, uint16_t field) { return (uint16_t)(STAGE_OBJECTS + STAGE_OBJECT_SIZE * j + field); }

void explode(const Ctx &x, uint16_t px, uint16_t py, uint16_t ret) {
    ol_call(x.c, x.fl, x.k->at, x.k->explode_seg, x.k->explode_off, ret, {px, py, EXPLOSION_FRAME});
}

// The first live object whose rectangle overlaps the box: the rectangle runs
// from the corner clamped to 0 to the far edges, taken from the clamped
// corner (`clamped_far`) or from the object's own. A bomb's scan may stop a
// timed weapon at the head of every pass (`timed_each_pass`).
int first_object_hit(const Ctx &x, bool clamped_far, bool timed_each_pass, uint16_t poll) {
    CpuContext *c = x.c;
    for (c->DI = 0;;) {
        rt_poll_fl(c, x.fl, recomp_image(x.k->at, poll));
        if (timed_each_pass && mem_rd8(x.far, bomb(x, WEAPON_KIND)) == OL_MODE_TIMED) return -1;
        const uint16_t j = c->DI;
        cmp16(x.fl, mem_rd16(x.far, object(j, OBJ_ENERGY)), 0);
        if (!cc_e(x.fl)) {
            const uint16_t ox = mem_rd16(x.far, object(j, OBJ_X)), oy = mem_rd16(x.far, object(j, OBJ_Y));
            test16(x.fl, ox, ox);
            const uint16_t cx = cc_s(x.fl) ? 0 : ox;
            rt_bp_wr16(c, -6, cx);
            test16(x.fl, oy, oy);
            const uint16_t cy = cc_s(x.fl) ? 0 : oy;
            const uint16_t n = mem_rd8(x.far, object(j, OBJ_FRAME));
            const uint16_t item = (uint16_t)(mem_rd16(x.far, x.k->obj_sprites) + 10 * n);
            const uint16_t iseg = mem_rd16(x.far, (uint16_t)(x.k->obj_sprites + 2));
            const uint16_t w = mem_rd16(iseg, item), h = mem_rd16(iseg, (uint16_t)(item + 2));
            const uint16_t fx = clamped_far ? cx : ox, fy = clamped_far ? cy : oy;
            if (ol_overlap(x.fl, x.box, cx, add16(x.fl, fx, w, 0), cy, add16(x.fl, fy, h, 0))) return j;
        }
        c->DI = inc16(x.fl, c->DI);
        cmp16(x.fl, c->DI, STAGE_OBJECT_COUNT);
        if (!cc_l(x.fl)) return -1;
    }
}

// Hit points off object j (its flash raised after them when `flash_after`,
// as for a shot); one brought to 0 or below is freed and drops the item it
// carries at its corner (THIRD_BUILD_BOSS: a shot's at exactly 0, a bomb's
// at 0 or below, the hit points left as they are).
void damage(const Ctx &x, uint16_t j, uint16_t points, bool flash_after, uint16_t ret) {
    const uint16_t e = sub16(x.fl, mem_rd16(x.far, object(j, OBJ_ENERGY)), points, 0);
    mem_wr16(x.far, object(j, OBJ_ENERGY), e);
    if (flash_after) mem_wr8(x.far, object(j, OBJ_HIT_FLASH), 1);
    cmp16(x.fl, e, 0);
    if (x.k->build == THIRD_BUILD_PARTS) {
        if (!cc_le(x.fl)) return;
        mem_wr16(x.far, object(j, OBJ_ENERGY), 0);
    } else if (flash_after ? !cc_e(x.fl) : !cc_le(x.fl)) {
        return;  // a shot drops at exactly 0, a bomb at 0 or below; the value stays
    }
    ol_call(x.c, x.fl, x.k->at, x.k->drop_seg, x.k->drop_off, ret,
            {mem_rd16(x.far, object(j, OBJ_X)), mem_rd16(x.far, object(j, OBJ_Y)), mem_rd8(x.far, object(j, OBJ_ITEM_KIND))});
}

// ---- shots -------------------------------------------------------------------------

void shot_on_objects(const Ctx &x) {
    rt_bp_wr16(x.c, -2, x.c->SI);
    const int j = first_object_hit(x, true, false, POLL_SHOT_OBJECTS);
    if (j < 0) return;
    mem_wr8(x.far, shot(x, SHOT_SPRITE), SHOT_HIT_MARKER);
    explode(x, mem_rd16(x.far, object((uint16_t)j, OBJ_X)), mem_rd16(x.far, object((uint16_t)j, OBJ_Y)), RET_SHOT_OBJECT);
    mem_wr8(x.c->DS, OL_HIT_FLAG, 1);
    damage(x, (uint16_t)j, SHOT_OBJECT_DAMAGE, true, RET_SHOT_DROP);
}

// Part + the rand remainder of its modulus, through IDIV at the entry + `div`.
uint16_t random_in(const Ctx &x, int16_t from, uint16_t mod, uint16_t ret, uint16_t div) {
    CpuContext *c = x.c;
    ol_call(c, x.fl, x.k->at, x.k->crt_seg, x.k->rand, ret, {});
    cwd(c);
    c->CX = mod;
    idiv16(c, c->CX, recomp_image(x.k->at, div));
    return add16(x.fl, (uint16_t)from, c->DX, 0);
}

// Every part the box overlaps is hit, compared signed throughout.
void shot_on_parts(const Ctx &x) {
    for (int n = 0; n < 4; ++n) {
        rt_poll_fl(x.c, x.fl, recomp_image(x.k->at, POLL_PARTS));
        const BossPart &p = kParts[n];
        cmp16(x.fl, x.box.right(), (uint16_t)p.xr);
        const uint16_t r = cc_ge(x.fl) ? (uint16_t)p.xr : x.box.right();
        cmp16(x.fl, x.box.left(), (uint16_t)p.xl);
        const uint16_t l = cc_le(x.fl) ? (uint16_t)p.xl : x.box.left();
        cmp16(x.fl, r, l);
        if (!cc_g(x.fl)) continue;
        cmp16(x.fl, x.box.bot(), (uint16_t)p.yb);
        const uint16_t b = cc_ge(x.fl) ? (uint16_t)p.yb : x.box.bot();
        cmp16(x.fl, x.box.top(), (uint16_t)p.yt);
        const uint16_t t = cc_le(x.fl) ? (uint16_t)p.yt : x.box.top();
        cmp16(x.fl, b, t);
        if (!cc_g(x.fl)) continue;
        mem_wr16(x.far, shot(x, SHOT_STATE), 0);
        const uint16_t ey = random_in(x, p.yt, p.y_mod, RET_PART_RAND_Y, DIV_PART_Y);
        rt_bp_wr16(x.c, -8, ey);
        const uint16_t ex = random_in(x, p.xl, p.x_mod, RET_PART_RAND_X, DIV_PART_X);
        explode(x, ex, rt_bp16(x.c, -8), RET_PART_EXPLODE);
        mem_wr8(x.far, shot(x, SHOT_SPRITE), SHOT_HIT_MARKER);
        mem_wr8(x.c->DS, OL_HIT_FLAG, 1);
        mem_wr16(x.far, p.hp, sub16(x.fl, mem_rd16(x.far, p.hp), PART_DAMAGE, 0));
        mem_wr8(x.far, BOSS_LAST_PART, (uint8_t)(n + 1));
    }
}

void shot_loop(const Ctx &x) {
    CpuContext *c = x.c;
    c->SI = 0;
    do {
        rt_poll_fl(c, x.fl, recomp_image(x.k->at, POLL_SHOTS));
        if (ol_countdown(x.fl, x.far, shot(x, SHOT_STATE))) {
            ol_half_size(x.fl, x.box, x.far, x.k->shot_sprites, mem_rd8(x.far, shot(x, SHOT_SPRITE)));
            ol_shot_step(x.fl, x.far, shot(x, 0));
            ol_box_at(x.fl, x.box, mem_rd16(x.far, shot(x, SHOT_X)), mem_rd16(x.far, shot(x, SHOT_Y)));
            if (ol_clip_out(x.fl, x.box, rt_seg(x.k->clip_seg), x.k->clip_left)) {
                mem_wr16(x.far, shot(x, SHOT_STATE), 0);
            } else if (x.k->build == THIRD_BUILD_PARTS && mem_rd8(x.far, x.k->phase) == PLAY_PHASE &&
                       mem_rd8(c->DS, x.k->boss_flag) != 0) {
                shot_on_parts(x);
            } else if (x.k->build == THIRD_BUILD_BOSS && mem_rd8(x.far, x.k->phase) == OL_BOSS_PHASE) {
                ol_shot_on_boss(c, x.fl, x.k->at, x.box, x.k->boss_item, shot(x, 0), x.k->explode_seg,
                                x.k->explode_off, RET_SHOT_BOSS);
            } else {
                shot_on_objects(x);
            }
        }
        c->SI = inc16(x.fl, c->SI);
        cmp16(x.fl, c->SI, SHOT_SLOTS);
    } while (cc_l(x.fl));
}

// ---- bombs -------------------------------------------------------------------------

void bomb_on_objects(const Ctx &x) {
    const bool each_pass = x.k->build == THIRD_BUILD_BOSS;
    if (!each_pass && mem_rd8(x.far, bomb(x, WEAPON_KIND)) == OL_MODE_TIMED) return;
    const int j = first_object_hit(x, false, each_pass, POLL_BOMB_OBJECTS);
    if (j < 0) return;
    mem_wr8(x.far, bomb(x, WEAPON_SPRITE), SHOT_HIT_MARKER);
    explode(x, mem_rd16(x.far, object((uint16_t)j, OBJ_X)), mem_rd16(x.far, object((uint16_t)j, OBJ_Y)), RET_BOMB_OBJECT);
    mem_wr8(x.c->DS, OL_HIT_FLAG, 1);
    mem_wr8(x.far, object((uint16_t)j, OBJ_HIT_FLASH), 1);
    mem_wr16(x.far, bomb(x, WEAPON_STATE), 0);
    damage(x, (uint16_t)j, BOMB_OBJECT_DAMAGE, false, RET_BOMB_DROP);
}

void bomb_loop(const Ctx &x) {
    CpuContext *c = x.c;
    const OlBomb b{c, x.fl, x.k->at, x.far, x.k->aim, x.k->direction, &kMotionAt, false};
    c->SI = 0;
    do {
        rt_poll_fl(c, x.fl, recomp_image(x.k->at, POLL_BOMBS));
        if (ol_countdown(x.fl, x.far, bomb(x, WEAPON_STATE))) {
            ol_half_size(x.fl, x.box, x.far, x.k->shot_sprites, mem_rd8(x.far, bomb(x, WEAPON_SPRITE)));
            ol_motion(b, SWEEP_STEP, 0, x.k->weapon_byte);
            ol_box_at(x.fl, x.box, mem_rd16(x.far, bomb(x, WEAPON_X)), mem_rd16(x.far, bomb(x, WEAPON_Y)));
            bomb_on_objects(x);
            ol_end_homing_outside(x.fl, x.box, bomb(x, 0), rt_seg(x.k->clip_seg), x.k->clip_left);
        }
        c->SI = inc16(x.fl, c->SI);
        cmp16(x.fl, c->SI, WEAPON_SLOTS);
    } while (cc_l(x.fl));
}

void third_logic_body(CpuContext *c, const ThirdLogicCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 20, RT_SAVE_SI_DI);
    const uint16_t far = rt_seg(k->far_para);
    const Ctx x{c, fl, k, far, OlBox{far, k->half_w, k->box_bottom}};
    shot_loop(x);
    bomb_loop(x);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(ThirdLogicCopy, third_logic_body, prog, seg, off, __VA_ARGS__)
#include "translated/object_logic/third_logic.inc"
#undef RECOMP_COPY
