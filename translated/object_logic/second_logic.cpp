// The per-frame shot and bomb logic of the second stage's first program and
// of the sixth stage's first (which pays no points and leaves a bomb's
// picture on its hits).
// The 20 player shots move, animate and, while active, are boxed and tested
// against the boss (game phase 2) or the first stage object they overlap; a
// hit ends the shot, explodes, raises the hit flag and takes hit points off
// (an object brought to exactly 0 pays 100 to 500 points and drops its
// item). Then the six bombs count down, move by their mode (homing missiles
// steer toward their target, sweeping bombs fall and grow, timed weapons
// age), and hit the boss (which ends the routine for the frame) or one
// stage object (3 points off).
#include <initializer_list>

#include "translated/object_logic/object_logic.h"
#include "translated/framework/recomp_family.h"
#include "translated/shots/shots.h"
#include "translated/stage_objects/stage_objects.h"

namespace {

struct SecondLogicCopy {
    RecompAt at;
    uint16_t far_para, shots, shot_sprites, obj_sprites, boss_item, clip_seg, clip_left, half_w, box_bottom, phase, score,
        weapon_byte, explode_seg, explode_off, drop_seg, drop_off, crt_seg, rand, aim, direction;
    SecondBuild build;
    uint16_t box_left, box_top, box_right, boss;
};

// Return offsets, poll points and divisions, from the entry.
enum SecondRet : uint16_t {
    RET_SHOT_BOSS = 0x01A0, RET_SHOT_OBJECT = 0x02F0, RET_SHOT_RAND = 0x0340, RET_SHOT_DROP = 0x0390,
    DIV_SHOT_RAND = 0x0346, POLL_SHOT_OBJECTS = 0x03B0, POLL_SHOTS = 0x0420,
    RET_AIM_TARGET = 0x04C0, DIV_HEADING_X = 0x04F0, DIV_HEADING_Y = 0x0508, RET_AIM_HEADING = 0x0520,
    RET_DIRECTION = 0x0570, POLL_TRAIL = 0x0600, DIV_MOVE_X = 0x0680, DIV_MOVE_Y = 0x06A0,
    RET_BOMB_BOSS = 0x07A0, RET_BOMB_BOSS2 = 0x07C0, RET_BOMB_OBJECT = 0x0880, RET_BOMB_DROP = 0x08F0,
    POLL_BOMB_OBJECTS = 0x0920, POLL_BOMBS = 0x0960,
};

// BossRecord fields (far offsets).
constexpr int16_t BOSS_SECOND_DX = 111, BOSS_SECOND_DY = -15;  // a bomb's second explosion
constexpr uint16_t EXPLOSION_FRAME = 8;
constexpr uint16_t BOSS_SHOT_DAMAGE = 10, BOMB_OBJECT_DAMAGE = 3;
constexpr uint16_t AWARD_MOD = 401, AWARD_BASE = 100;

struct Ctx {
    CpuContext *c;
    uint8_t *fl;
    const SecondLogicCopy *k;
    uint16_t far;
    OlBox box;
};

uint16_t shot(const Ctx &x, uint16_t field) { return (uint16_t)(x.k->shots + SHOT_SIZE * x.c->SI + field); }
uint16_t bomb(const Ctx &x, uint16_t field) { return (uint16_t)(WEAPON_TABLE + WEAPON_SIZE * x.c->SI + field); }
uint16_t object(uint16_t j, uint16_t field) { return (uint16_t)(STAGE_OBJECTS + STAGE_OBJECT_SIZE * j + field); }

void call(const Ctx &x, uint16_t seg, uint16_t off, uint16_t ret, std::initializer_list<uint16_t> args) {
    ol_call(x.c, x.fl, x.k->at, seg, off, ret, args);
}

void explode(const Ctx &x, uint16_t px, uint16_t py, uint16_t ret) {
    call(x, x.k->explode_seg, x.k->explode_off, ret, {px, py, EXPLOSION_FRAME});
}

// The item object j carries, dropped at its top-left corner.
void drop_item(const Ctx &x, uint16_t j, uint16_t ret) {
    call(x, x.k->drop_seg, x.k->drop_off, ret,
         {mem_rd16(x.far, object(j, OBJ_X)), mem_rd16(x.far, object(j, OBJ_Y)), mem_rd8(x.far, object(j, OBJ_ITEM_KIND))});
}

void hit_flag(const Ctx &x) { mem_wr8(x.c->DS, OL_HIT_FLAG, 1); }

// An object's rectangle: its picture from its top-left corner.
OlRect object_rect(const Ctx &x, uint16_t j) {
    const uint16_t n = mem_rd8(x.far, object(j, OBJ_FRAME));
    const uint16_t item = (uint16_t)(mem_rd16(x.far, x.k->obj_sprites) + 10 * n);
    const uint16_t iseg = mem_rd16(x.far, (uint16_t)(x.k->obj_sprites + 2));
    const uint16_t ox = mem_rd16(x.far, object(j, OBJ_X)), oy = mem_rd16(x.far, object(j, OBJ_Y));
    return {ox, add16(x.fl, ox, mem_rd16(iseg, item), 0), oy, add16(x.fl, oy, mem_rd16(iseg, (uint16_t)(item + 2)), 0)};
}

bool overlaps(const Ctx &x, const OlRect &r) { return ol_overlap(x.fl, x.box, r.xl, r.xr, r.yt, r.yb); }

// ---- the shot loop ----------------------------------------------------------------------

void shot_on_boss(const Ctx &x) {
    ol_shot_on_boss(x.c, x.fl, x.k->at, x.box, x.k->boss_item, shot(x, 0), x.k->explode_seg, x.k->explode_off,
                    RET_SHOT_BOSS, x.k->boss);
}

// The first object the shot overlaps takes the hit; one brought to exactly
// 0 pays its points and drops its item.
void shot_on_objects(const Ctx &x) {
    CpuContext *c = x.c;
    for (c->DI = 0;; ) {
        rt_poll_fl(c, x.fl, recomp_image(x.k->at, POLL_SHOT_OBJECTS));
        const uint16_t j = c->DI;
        cmp16(x.fl, mem_rd16(x.far, object(j, OBJ_ENERGY)), 0);
        if (!cc_e(x.fl)) {
            if (ol_clip_out(x.fl, x.box, rt_seg(x.k->clip_seg), x.k->clip_left)) {
                mem_wr16(x.far, shot(x, SHOT_STATE), 0);
            } else if (overlaps(x, object_rect(x, j))) {
                mem_wr16(x.far, shot(x, SHOT_STATE), 0);
                const uint16_t ox = mem_rd16(x.far, object(j, OBJ_X)), oy = mem_rd16(x.far, object(j, OBJ_Y));
                explode(x, ox, oy, RET_SHOT_OBJECT);
                mem_wr8(x.far, shot(x, SHOT_SPRITE), SHOT_HIT_MARKER);
                hit_flag(x);
                const uint16_t e = dec16(x.fl, mem_rd16(x.far, object(j, OBJ_ENERGY)));
                mem_wr16(x.far, object(j, OBJ_ENERGY), e);
                mem_wr8(x.far, object(j, OBJ_HIT_FLASH), 1);
                if (e != 0) return;
                if (x.k->build == SECOND_BUILD_PLAIN) {
                    drop_item(x, j, RET_SHOT_DROP);
                    return;
                }
                call(x, x.k->crt_seg, x.k->rand, RET_SHOT_RAND, {});
                cwd(c);
                c->CX = AWARD_MOD;
                idiv16(c, c->CX, recomp_image(x.k->at, DIV_SHOT_RAND));
                c->AX = add16(x.fl, c->DX, AWARD_BASE, 0);
                cwd(c);
                c->ES = x.far;
                mem_wr16(x.far, x.k->score, add16(x.fl, mem_rd16(x.far, x.k->score), c->AX, 0));
                mem_wr16(x.far, (uint16_t)(x.k->score + 2),
                         add16(x.fl, mem_rd16(x.far, (uint16_t)(x.k->score + 2)), c->DX, x.fl[FG_CF]));
                drop_item(x, j, RET_SHOT_DROP);
                return;
            }
        }
        c->DI = inc16(x.fl, c->DI);
        cmp16(x.fl, c->DI, STAGE_OBJECT_COUNT);
        if (!cc_l(x.fl)) return;
    }
}

void shot_loop(const Ctx &x) {
    CpuContext *c = x.c;
    c->SI = 0;
    do {
        rt_poll_fl(c, x.fl, recomp_image(x.k->at, POLL_SHOTS));
        ol_half_size(x.fl, x.box, x.far, x.k->shot_sprites, mem_rd8(x.far, shot(x, SHOT_SPRITE)));
        ol_shot_step(x.fl, x.far, shot(x, 0));
        if (ol_countdown(x.fl, x.far, shot(x, SHOT_STATE))) {
            ol_box_at(x.fl, x.box, mem_rd16(x.far, shot(x, SHOT_X)), mem_rd16(x.far, shot(x, SHOT_Y)));
            cmp8(x.fl, mem_rd8(x.far, x.k->phase), OL_BOSS_PHASE);
            if (cc_e(x.fl))
                shot_on_boss(x);
            else
                shot_on_objects(x);
            if (ol_clip_out(x.fl, x.box, rt_seg(x.k->clip_seg), x.k->clip_left))
                mem_wr16(x.far, shot(x, SHOT_STATE), 0);
        }
        c->SI = inc16(x.fl, c->SI);
        cmp16(x.fl, c->SI, SHOT_SLOTS);
    } while (cc_l(x.fl));
}

// ---- the bomb loop ----------------------------------------------------------------------

constexpr OlMotionAt kMotionAt = {RET_AIM_TARGET, DIV_HEADING_X, DIV_HEADING_Y, RET_AIM_HEADING,
                                  RET_DIRECTION, POLL_TRAIL, DIV_MOVE_X, DIV_MOVE_Y};
constexpr int16_t SWEEP_FALL = 12;  // a sweeping bomb falls 12 a frame

// A bomb's hit shows the hit marker in SECOND_BUILD_AWARD.
void bomb_marker(const Ctx &x) {
    if (x.k->build == SECOND_BUILD_AWARD) mem_wr8(x.far, bomb(x, WEAPON_SPRITE), SHOT_HIT_MARKER);
}

// True when the bomb hit the boss: the routine ends for the frame.
bool bomb_on_boss(const Ctx &x) {
    const uint16_t hp = (uint16_t)(OL_BOSS_HP + x.k->boss);
    const OlRect r = ol_boss_rect(x.fl, x.far, x.k->boss_item, x.k->boss);
    cmp16(x.fl, mem_rd16(x.far, hp), 0);
    if (cc_e(x.fl)) return false;
    if (!overlaps(x, r)) return false;
    const uint16_t bx = mem_rd16(x.far, (uint16_t)(OL_BOSS_X + x.k->boss));
    const uint16_t by = mem_rd16(x.far, (uint16_t)(OL_BOSS_Y + x.k->boss));
    explode(x, bx, by, RET_BOMB_BOSS);
    explode(x, (uint16_t)(bx + BOSS_SECOND_DX), (uint16_t)(by + BOSS_SECOND_DY), RET_BOMB_BOSS2);
    bomb_marker(x);
    mem_wr16(x.far, bomb(x, WEAPON_STATE), 0);
    mem_wr8(x.far, (uint16_t)(OL_BOSS_MARK + x.k->boss), 1);
    hit_flag(x);
    mem_wr16(x.far, hp, sub16(x.fl, mem_rd16(x.far, hp), BOSS_SHOT_DAMAGE, 0));
    return true;
}

void bomb_on_objects(const Ctx &x) {
    CpuContext *c = x.c;
    for (c->DI = 0;;) {
        rt_poll_fl(c, x.fl, recomp_image(x.k->at, POLL_BOMB_OBJECTS));
        if (mem_rd8(x.far, bomb(x, WEAPON_KIND)) == OL_MODE_TIMED) return;
        const uint16_t j = c->DI;
        cmp16(x.fl, mem_rd16(x.far, object(j, OBJ_ENERGY)), 0);
        if (!cc_e(x.fl) && overlaps(x, object_rect(x, j))) {
            explode(x, mem_rd16(x.far, object(j, OBJ_X)), mem_rd16(x.far, object(j, OBJ_Y)), RET_BOMB_OBJECT);
            bomb_marker(x);
            mem_wr16(x.far, bomb(x, WEAPON_STATE), 0);
            hit_flag(x);
            const uint16_t e = sub16(x.fl, mem_rd16(x.far, object(j, OBJ_ENERGY)), BOMB_OBJECT_DAMAGE, 0);
            mem_wr16(x.far, object(j, OBJ_ENERGY), e);
            cmp16(x.fl, e, 0);
            if (cc_le(x.fl)) {
                mem_wr16(x.far, object(j, OBJ_ENERGY), 0);
                drop_item(x, j, RET_BOMB_DROP);
            }
            return;
        }
        c->DI = inc16(x.fl, c->DI);
        cmp16(x.fl, c->DI, STAGE_OBJECT_COUNT);
        if (!cc_l(x.fl)) return;
    }
}

// False when a bomb hit the boss and the routine ends.
bool bomb_loop(const Ctx &x) {
    CpuContext *c = x.c;
    c->SI = 0;
    do {
        rt_poll_fl(c, x.fl, recomp_image(x.k->at, POLL_BOMBS));
        if (ol_countdown(x.fl, x.far, bomb(x, WEAPON_STATE))) {
            ol_half_size(x.fl, x.box, x.far, x.k->shot_sprites, mem_rd8(x.far, bomb(x, WEAPON_SPRITE)));
            const OlBomb b{x.c, x.fl, x.k->at, x.far, x.k->aim, x.k->direction, &kMotionAt, false};
            ol_motion(b, 0, SWEEP_FALL, x.k->weapon_byte);
            ol_box_at(x.fl, x.box, mem_rd16(x.far, bomb(x, WEAPON_X)), mem_rd16(x.far, bomb(x, WEAPON_Y)));
            ol_end_homing_outside(x.fl, x.box, bomb(x, 0), rt_seg(x.k->clip_seg), x.k->clip_left);
            cmp8(x.fl, mem_rd8(x.far, x.k->phase), OL_BOSS_PHASE);
            if (cc_e(x.fl)) {
                if (bomb_on_boss(x)) return false;
            } else {
                bomb_on_objects(x);
            }
        }
        c->SI = inc16(x.fl, c->SI);
        cmp16(x.fl, c->SI, WEAPON_SLOTS);
    } while (cc_l(x.fl));
    return true;
}

void second_logic_body(CpuContext *c, const SecondLogicCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 20, RT_SAVE_SI_DI);
    const uint16_t far = rt_seg(k->far_para);
    const Ctx x{c, fl, k, far, OlBox{far, k->half_w, k->box_bottom, k->box_left, k->box_top, k->box_right}};
    c->ES = far;
    shot_loop(x);
    bomb_loop(x);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(SecondLogicCopy, second_logic_body, prog, seg, off, __VA_ARGS__)
#include "translated/object_logic/second_logic.inc"
#undef RECOMP_COPY
