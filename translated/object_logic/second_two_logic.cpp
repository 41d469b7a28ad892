// The per-frame shot and bomb logic of the second stage's second program,
// two branches chosen by the game phase. In phase 2 the shots hit every
// boss part they overlap (5 points off, the shot flies on) and, once the
// last part is gone, the boss's core (10 points off, the shot ends); the
// bombs steer toward the boss and end on its core with two explosions. In
// any other phase every shot and bomb hits each stage object it overlaps
// (a shot 1 point, a bomb 3), ending in that frame.
#include "translated/object_logic/object_logic.h"
#include "translated/framework/recomp_family.h"
#include "translated/shots/shots.h"
#include "translated/stage_objects/stage_objects.h"

namespace {

struct SecondTwoLogicCopy {
    RecompAt at;
    uint16_t far_para, shots, shot_sprites, obj_sprites, boss_sprites, parts, clip_seg, clip_left, half_w,
        box_bottom, phase, weapon_byte, explode_seg, explode_off, drop_seg, drop_off, crt_seg, rand, aim, direction;
};

// Return offsets, poll points and divisions, from the entry.
enum SecondTwoRet : uint16_t {
    RET_PART = 0x01C0, POLL_PARTS = 0x0240, RET_CORE_RAND_Y = 0x02C0, DIV_CORE_Y = 0x02C6,
    RET_CORE_RAND_X = 0x02E0, DIV_CORE_X = 0x02E6, RET_CORE = 0x0310, POLL_BOSS_SHOTS = 0x0380,
    RET_SHOT_OBJECT = 0x0440, RET_SHOT_DROP = 0x04B0, POLL_SHOT_OBJECTS = 0x04D0, POLL_SHOTS = 0x0520,
    RET_AIM_TARGET = 0x05C0, DIV_HEADING_X = 0x05F0, DIV_HEADING_Y = 0x0608, RET_AIM_HEADING = 0x0620,
    RET_DIRECTION = 0x0670, POLL_TRAIL = 0x0700, DIV_MOVE_X = 0x0780, DIV_MOVE_Y = 0x07A0,
    RET_BOMB_CORE = 0x0880, RET_BOMB_CORE2 = 0x08A0, POLL_BOSS_BOMBS = 0x08E0,
    RET_BOMB_OBJECT = 0x0980, RET_BOMB_DROP = 0x09F0, POLL_BOMB_OBJECTS = 0x0A20, POLL_BOMBS = 0x0A60,
};

constexpr OlMotionAt kMotionAt = {RET_AIM_TARGET, DIV_HEADING_X, DIV_HEADING_Y, RET_AIM_HEADING,
                                  RET_DIRECTION, POLL_TRAIL, DIV_MOVE_X, DIV_MOVE_Y};

// BossRecord and BossPartRecord fields (far offsets; a part's from its record).
constexpr uint16_t CORE_OPEN = 0x09EB;
enum : uint16_t { PART_HP = 0, PART_MARK = 6, PART_X = 9, PART_Y = 11, PART_SIZE = 19, PART_COUNT = 8 };
constexpr uint16_t CORE_SPRITE = 0, PART_SPRITE = 2;
constexpr int16_t DAMAGE_FROM_Y = -2;       // no damage while the boss y is this or less
constexpr int16_t PART_EXPLOSION_DY = -5;
constexpr uint16_t PART_DAMAGE = 5, CORE_DAMAGE = 10, SHOT_OBJECT_DAMAGE = 1, BOMB_OBJECT_DAMAGE = 3;
constexpr uint16_t CORE_SHORT = 20;         // the core's box ends this far above its sprite's bottom
constexpr uint16_t CORE_Y_MOD = 30, CORE_X_MOD = 61, CORE_X_HALF = 30;
constexpr int16_t BOMB_CORE_DY = 5, BOMB_CORE2_DX = 51, BOMB_CORE2_DY = 20;
constexpr uint8_t CORE_MARK = 201;
constexpr uint16_t EXPLOSION_FRAME = 8;
constexpr int16_t SWEEP_FALL = 12;

struct Ctx {
    CpuContext *c;
    uint8_t *fl;
    const SecondTwoLogicCopy *k;
    uint16_t far;
    OlBox box;
};

uint16_t shot(const Ctx &x, uint16_t field) { return (uint16_t)(x.k->shots + SHOT_SIZE * x.c->SI + field); }
uint16_t bomb(const Ctx &x, uint16_t field) { return (uint16_t)(WEAPON_TABLE + WEAPON_SIZE * x.c->SI + field); }
uint16_t object(uint16_t j, uint16_t field) { return (uint16_t)(STAGE_OBJECTS + STAGE_OBJECT_SIZE * j + field); }
uint16_t part(const Ctx &x, uint16_t p, uint16_t field) { return (uint16_t)(x.k->parts + PART_SIZE * p + field); }

void explode(const Ctx &x, uint16_t px, uint16_t py, uint16_t ret) {
    ol_call(x.c, x.fl, x.k->at, x.k->explode_seg, x.k->explode_off, ret, {px, py, EXPLOSION_FRAME});
}

void hit_flag(const Ctx &x) { mem_wr8(x.c->DS, OL_HIT_FLAG, 1); }

// Width and height of entry n of the boss sprite table.
void boss_size(const Ctx &x, uint16_t n, uint16_t *w, uint16_t *h) {
    const uint16_t item = (uint16_t)(mem_rd16(x.far, x.k->boss_sprites) + 10 * n);
    const uint16_t iseg = mem_rd16(x.far, (uint16_t)(x.k->boss_sprites + 2));
    *w = mem_rd16(iseg, item);
    *h = mem_rd16(iseg, (uint16_t)(item + 2));
}

uint16_t clamp0(uint8_t *fl, uint16_t v) {
    test16(fl, v, v);
    return cc_s(fl) ? 0 : v;
}

// Damage counts while the boss y is above -2.
bool boss_takes_damage(const Ctx &x) {
    cmp16(x.fl, mem_rd16(x.far, OL_BOSS_Y), (uint16_t)DAMAGE_FROM_Y);
    return cc_g(x.fl);
}

// The shot step: the hold countdown, the half size of the picture before
// the step, the flight and the box; false when the shot takes no test
// (free, holding, released, or just freed outside the clip window).
bool shot_step(const Ctx &x) {
    if (!ol_countdown(x.fl, x.far, shot(x, SHOT_STATE))) return false;
    ol_half_size(x.fl, x.box, x.far, x.k->shot_sprites, mem_rd8(x.far, shot(x, SHOT_SPRITE)));
    ol_shot_step(x.fl, x.far, shot(x, 0));
    ol_box_at(x.fl, x.box, mem_rd16(x.far, shot(x, SHOT_X)), mem_rd16(x.far, shot(x, SHOT_Y)));
    if (!ol_clip_out(x.fl, x.box, rt_seg(x.k->clip_seg), x.k->clip_left)) return true;
    mem_wr16(x.far, shot(x, SHOT_STATE), 0);
    return false;
}

// ---- phase 2: the boss --------------------------------------------------------------

// Every part the shot overlaps; the core opens when the last part is gone.
void shot_on_parts(const Ctx &x) {
    CpuContext *c = x.c;
    rt_bp_wr16(c, -2, c->SI);
    for (uint16_t p = 0; p < PART_COUNT; ++p) {
        rt_poll_fl(c, x.fl, recomp_image(x.k->at, POLL_PARTS));
        mem_wr8(x.far, CORE_OPEN, 1);
        cmp16(x.fl, mem_rd16(x.far, part(x, p, PART_HP)), 0);
        if (cc_e(x.fl)) continue;
        mem_wr8(x.far, CORE_OPEN, 0);
        const uint16_t px = mem_rd16(x.far, part(x, p, PART_X));
        const uint16_t cx = clamp0(x.fl, px), cy = clamp0(x.fl, mem_rd16(x.far, part(x, p, PART_Y)));
        uint16_t w, h;
        boss_size(x, PART_SPRITE, &w, &h);
        if (!ol_overlap(x.fl, x.box, px, add16(x.fl, px, w, 0), cy, add16(x.fl, cy, h, 0))) continue;
        explode(x, cx, (uint16_t)(cy + PART_EXPLOSION_DY), RET_PART);
        hit_flag(x);
        mem_wr8(x.far, part(x, p, PART_MARK), 1);
        if (boss_takes_damage(x))
            mem_wr16(x.far, part(x, p, PART_HP), sub16(x.fl, mem_rd16(x.far, part(x, p, PART_HP)), PART_DAMAGE, 0));
    }
}

// rand() % mod through IDIV at the entry + `div`, in DX.
uint16_t rand_mod(const Ctx &x, uint16_t mod, uint16_t ret, uint16_t div) {
    CpuContext *c = x.c;
    ol_call(c, x.fl, x.k->at, x.k->crt_seg, x.k->rand, ret, {});
    cwd(c);
    c->CX = mod;
    idiv16(c, c->CX, recomp_image(x.k->at, div));
    return c->DX;
}

void shot_on_core(const Ctx &x) {
    const uint16_t bx = mem_rd16(x.far, OL_BOSS_X), by = mem_rd16(x.far, OL_BOSS_Y);
    uint16_t w, h;
    boss_size(x, CORE_SPRITE, &w, &h);
    const uint16_t yb = sub16(x.fl, add16(x.fl, by, h, 0), CORE_SHORT, 0);
    if (!ol_overlap(x.fl, x.box, clamp0(x.fl, bx), add16(x.fl, bx, w, 0), clamp0(x.fl, by), yb)) return;
    mem_wr16(x.far, shot(x, SHOT_STATE), 0);
    const uint16_t ey = (uint16_t)(mem_rd16(x.far, OL_BOSS_Y) + rand_mod(x, CORE_Y_MOD, RET_CORE_RAND_Y, DIV_CORE_Y) + 1);
    rt_bp_wr16(x.c, -4, ey);
    const uint16_t ex =
        (uint16_t)(mem_rd16(x.far, OL_BOSS_X) - ((int16_t)rand_mod(x, CORE_X_MOD, RET_CORE_RAND_X, DIV_CORE_X) - CORE_X_HALF));
    explode(x, ex, rt_bp16(x.c, -4), RET_CORE);
    mem_wr8(x.far, shot(x, SHOT_SPRITE), SHOT_HIT_MARKER);
    hit_flag(x);
    if (boss_takes_damage(x)) mem_wr16(x.far, OL_BOSS_HP, sub16(x.fl, mem_rd16(x.far, OL_BOSS_HP), CORE_DAMAGE, 0));
    mem_wr8(x.far, OL_BOSS_MARK, CORE_MARK);
}

void boss_shot_loop(const Ctx &x) {
    CpuContext *c = x.c;
    c->SI = 0;
    do {
        rt_poll_fl(c, x.fl, recomp_image(x.k->at, POLL_BOSS_SHOTS));
        if (shot_step(x)) {
            shot_on_parts(x);
            if (mem_rd8(x.far, CORE_OPEN) != 0) shot_on_core(x);
        }
        c->SI = inc16(x.fl, c->SI);
        cmp16(x.fl, c->SI, SHOT_SLOTS);
    } while (cc_l(x.fl));
}

// A bomb on the core: two explosions, the bomb ends; the core takes nothing.
void bomb_on_core(const Ctx &x) {
    const uint16_t bx = mem_rd16(x.far, OL_BOSS_X), by = mem_rd16(x.far, OL_BOSS_Y);
    const uint16_t cx = clamp0(x.fl, bx), cy = clamp0(x.fl, by);
    cmp16(x.fl, mem_rd16(x.far, OL_BOSS_HP), 0);
    if (cc_e(x.fl)) return;
    uint16_t w, h;
    boss_size(x, CORE_SPRITE, &w, &h);
    if (!ol_overlap(x.fl, x.box, cx, add16(x.fl, bx, w, 0), cy, add16(x.fl, by, h, 0))) return;
    explode(x, mem_rd16(x.far, OL_BOSS_X), (uint16_t)(mem_rd16(x.far, OL_BOSS_Y) + BOMB_CORE_DY), RET_BOMB_CORE);
    explode(x, (uint16_t)(mem_rd16(x.far, OL_BOSS_X) + BOMB_CORE2_DX), (uint16_t)(mem_rd16(x.far, OL_BOSS_Y) + BOMB_CORE2_DY),
            RET_BOMB_CORE2);
    mem_wr8(x.far, bomb(x, WEAPON_SPRITE), SHOT_HIT_MARKER);
    mem_wr16(x.far, bomb(x, WEAPON_STATE), 0);
    hit_flag(x);
}

// ---- other phases: the stage objects ---------------------------------------------

// Every object whose rectangle the box overlaps takes the hit.
void on_objects(const Ctx &x, bool is_shot) {
    CpuContext *c = x.c;
    if (is_shot) rt_bp_wr16(c, -2, c->SI);
    for (c->DI = 0;;) {
        rt_poll_fl(c, x.fl, recomp_image(x.k->at, is_shot ? POLL_SHOT_OBJECTS : POLL_BOMB_OBJECTS));
        const uint16_t j = c->DI;
        cmp16(x.fl, mem_rd16(x.far, object(j, OBJ_ENERGY)), 0);
        if (!cc_e(x.fl)) {
            const uint16_t n = mem_rd8(x.far, object(j, OBJ_FRAME));
            const uint16_t item = (uint16_t)(mem_rd16(x.far, x.k->obj_sprites) + 10 * n);
            const uint16_t iseg = mem_rd16(x.far, (uint16_t)(x.k->obj_sprites + 2));
            const uint16_t ox = mem_rd16(x.far, object(j, OBJ_X)), oy = mem_rd16(x.far, object(j, OBJ_Y));
            if (ol_overlap(x.fl, x.box, ox, add16(x.fl, ox, mem_rd16(iseg, item), 0), oy,
                           add16(x.fl, oy, mem_rd16(iseg, (uint16_t)(item + 2)), 0))) {
                const uint16_t rec_state = is_shot ? shot(x, SHOT_STATE) : bomb(x, WEAPON_STATE);
                const uint16_t rec_sprite = is_shot ? shot(x, SHOT_SPRITE) : bomb(x, WEAPON_SPRITE);
                if (is_shot) mem_wr16(x.far, rec_state, 0);
                explode(x, ox, oy, is_shot ? RET_SHOT_OBJECT : RET_BOMB_OBJECT);
                mem_wr8(x.far, rec_sprite, SHOT_HIT_MARKER);
                if (!is_shot) mem_wr16(x.far, rec_state, 0);
                hit_flag(x);
                const uint16_t e = sub16(x.fl, mem_rd16(x.far, object(j, OBJ_ENERGY)),
                                         is_shot ? SHOT_OBJECT_DAMAGE : BOMB_OBJECT_DAMAGE, 0);
                mem_wr16(x.far, object(j, OBJ_ENERGY), e);
                bool drop;
                if (is_shot) {
                    mem_wr8(x.far, object(j, OBJ_HIT_FLASH), 1);
                    drop = e == 0;  // a shot destroys at exactly 0
                } else {
                    cmp16(x.fl, e, 0);
                    drop = cc_le(x.fl);
                    if (drop) mem_wr16(x.far, object(j, OBJ_ENERGY), 0);
                }
                if (drop)
                    ol_call(c, x.fl, x.k->at, x.k->drop_seg, x.k->drop_off, is_shot ? RET_SHOT_DROP : RET_BOMB_DROP,
                            {mem_rd16(x.far, object(j, OBJ_X)), mem_rd16(x.far, object(j, OBJ_Y)),
                             mem_rd8(x.far, object(j, OBJ_ITEM_KIND))});
            }
        }
        c->DI = inc16(x.fl, c->DI);
        cmp16(x.fl, c->DI, STAGE_OBJECT_COUNT);
        if (!cc_l(x.fl)) return;
    }
}

void object_shot_loop(const Ctx &x) {
    CpuContext *c = x.c;
    c->SI = 0;
    do {
        rt_poll_fl(c, x.fl, recomp_image(x.k->at, POLL_SHOTS));
        if (shot_step(x)) on_objects(x, true);
        c->SI = inc16(x.fl, c->SI);
        cmp16(x.fl, c->SI, SHOT_SLOTS);
    } while (cc_l(x.fl));
}

// ---- the bombs --------------------------------------------------------------------

void bomb_loop(const Ctx &x, bool boss) {
    CpuContext *c = x.c;
    const OlBomb b{c, x.fl, x.k->at, x.far, x.k->aim, x.k->direction, &kMotionAt, boss};
    c->SI = 0;
    do {
        rt_poll_fl(c, x.fl, recomp_image(x.k->at, boss ? POLL_BOSS_BOMBS : POLL_BOMBS));
        if (ol_countdown(x.fl, x.far, bomb(x, WEAPON_STATE))) {
            ol_half_size(x.fl, x.box, x.far, x.k->shot_sprites, mem_rd8(x.far, bomb(x, WEAPON_SPRITE)));
            ol_motion(b, 0, SWEEP_FALL, x.k->weapon_byte);
            ol_box_at(x.fl, x.box, mem_rd16(x.far, bomb(x, WEAPON_X)), mem_rd16(x.far, bomb(x, WEAPON_Y)));
            ol_end_homing_outside(x.fl, x.box, bomb(x, 0), rt_seg(x.k->clip_seg), x.k->clip_left);
            if (boss)
                bomb_on_core(x);
            else if (mem_rd8(x.far, bomb(x, WEAPON_KIND)) != OL_MODE_TIMED)
                on_objects(x, false);
        }
        c->SI = inc16(x.fl, c->SI);
        cmp16(x.fl, c->SI, WEAPON_SLOTS);
    } while (cc_l(x.fl));
}

void second_two_logic_body(CpuContext *c, const SecondTwoLogicCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 20, RT_SAVE_SI_DI);
    const uint16_t far = rt_seg(k->far_para);
    const Ctx x{c, fl, k, far, OlBox{far, k->half_w, k->box_bottom}};
    cmp8(fl, mem_rd8(far, k->phase), OL_BOSS_PHASE);
    const bool boss = cc_e(fl);
    if (boss)
        boss_shot_loop(x);
    else
        object_shot_loop(x);
    bomb_loop(x, boss);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(SecondTwoLogicCopy, second_two_logic_body, prog, seg, off, __VA_ARGS__)
#include "translated/object_logic/second_two_logic.inc"
#undef RECOMP_COPY
