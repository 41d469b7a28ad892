// The two aimed-fire entries: from a point the caller names, in the
// caller's direction, and from a stage object, aimed at the craft. While
// aim_target names one of the craft's weapon objects (1..6, the row plus
// one), both aim at that object instead.
#include "translated/bullets/bullets.h"
#include "translated/framework/recomp_family.h"

namespace {

// Far offsets of the weapon rows' position and of the stage objects' fields.
constexpr uint16_t OBJECT_ACCEL = 7, OBJECT_X = 11, OBJECT_Y = 13;

struct FirePointCopy {
    RecompAt at;
    uint16_t target_word, far_para, aim_target, aim, spawn;
};

struct FireObjectCopy {
    RecompAt at;
    uint16_t target_word, far_para, aim_target, craft_x, aim, spawn;
};

// Reads aim_target; when it names a weapon object (row aim_target - 1),
// its position goes to *tx, *ty and the result is true.
bool weapon_target(CpuContext *c, uint8_t *fl, uint16_t target_word, uint16_t aim_target, uint16_t far_para,
                   uint16_t *tx, uint16_t *ty) {
    c->ES = mem_rd16(c->DS, target_word);
    c->AX = mem_rd8(c->ES, aim_target);
    cmp8(fl, (uint8_t)c->AX, 0);
    if (cc_e(fl)) return false;
    c->AX = dec16(fl, c->AX);
    imul16(c, fl, WEAPON_SIZE);
    c->BX = add16(fl, c->AX, WEAPON_TABLE, 0);
    c->ES = rt_seg(far_para);
    *tx = mem_rd16(c->ES, (uint16_t)(c->BX + WEAPON_X));
    *ty = mem_rd16(c->ES, (uint16_t)(c->BX + WEAPON_Y));
    return true;
}

// Calls the aim routine with (target x - x, target y - y); the direction in AX.
void aim_call(CpuContext *c, uint8_t *fl, RecompAt at, uint16_t aim, uint16_t tx, uint16_t ty, uint16_t x,
              uint16_t y, uint16_t ret) {
    push16(c, sub16(fl, ty, y, 0));
    push16(c, sub16(fl, tx, x, 0));
    rt_call_far_fl(c, fl, nullptr, at.seg, aim, recomp_cs(at), recomp_off(at, ret));
    rt_add_sp(c, fl, 4);
}

// Calls the spawn with (direction, 1, motion, kind, x, y, speed).
void spawn_call(CpuContext *c, uint8_t *fl, RecompAt at, uint16_t spawn, uint16_t direction, uint16_t motion,
                uint16_t kind, uint16_t x, uint16_t y, uint16_t speed, uint16_t ret) {
    push16(c, speed);
    push16(c, y);
    push16(c, x);
    push16(c, kind);
    push16(c, motion);
    push16(c, 1);
    push16(c, direction);
    rt_call_far_fl(c, fl, nullptr, at.seg, spawn, recomp_cs(at), recomp_off(at, ret));
    rt_add_sp(c, fl, 14);
}

void fire_point_body(CpuContext *c, const FirePointCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 2, RT_SAVE_SI_DI);
    rt_bp_wr16(c, -2, rt_bp16(c, 6));
    uint16_t tx, ty;
    if (weapon_target(c, fl, k->target_word, k->aim_target, k->far_para, &tx, &ty)) {
        aim_call(c, fl, k->at, k->aim, tx, ty, rt_bp16(c, 10), rt_bp16(c, 12), 0x70);
        rt_bp_wr16(c, -2, c->AX);
    }
    spawn_call(c, fl, k->at, k->spawn, rt_bp16(c, -2), 1, rt_bp8(c, 8), rt_bp16(c, 10), rt_bp16(c, 12),
               rt_bp16(c, 14), 0x91);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

void fire_object_body(CpuContext *c, const FireObjectCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 6, RT_SAVE_SI_DI);
    c->AX = rt_bp16(c, 6);
    imul16(c, fl, STAGE_OBJECT_SIZE);
    c->BX = add16(fl, c->AX, STAGE_OBJECTS, 0);
    c->ES = rt_seg(k->far_para);
    c->SI = c->BX;
    rt_bp_wr16(c, -2, mem_rd16(c->ES, (uint16_t)(c->SI + OBJECT_X)));
    rt_bp_wr16(c, -4, mem_rd16(c->ES, (uint16_t)(c->SI + OBJECT_Y)));
    uint16_t tx, ty;
    if (weapon_target(c, fl, k->target_word, k->aim_target, k->far_para, &tx, &ty)) {
        aim_call(c, fl, k->at, k->aim, tx, ty, rt_bp16(c, -2), rt_bp16(c, -4), 0x91);
    } else {
        tx = mem_rd16(c->ES, k->craft_x);
        ty = mem_rd16(c->ES, (uint16_t)(k->craft_x + 2));
        aim_call(c, fl, k->at, k->aim, tx, ty, rt_bp16(c, -2), rt_bp16(c, -4), 0xB5);
    }
    rt_bp_wr16(c, -6, c->AX);
    c->ES = rt_seg(k->far_para);
    const uint16_t motion = mem_rd8(c->ES, (uint16_t)(c->SI + OBJECT_ACCEL));
    spawn_call(c, fl, k->at, k->spawn, rt_bp16(c, -6), motion, rt_bp8(c, 8), rt_bp16(c, -2), rt_bp16(c, -4), 2, 0xEC);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(FirePointCopy, fire_point_body, prog, seg, off, __VA_ARGS__)
#include "translated/bullets/fire_point.inc"
#undef RECOMP_COPY

#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(FireObjectCopy, fire_object_body, prog, seg, off, __VA_ARGS__)
#include "translated/bullets/fire_object.inc"
#undef RECOMP_COPY
