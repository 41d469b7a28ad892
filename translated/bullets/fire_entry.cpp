// The two aimed-fire entries: from a point the caller names, in the
// caller's direction, and from a stage object, aimed at the craft. While
// aim_target names one of the craft's weapon objects (1..6, the row plus
// one), both aim at that object instead.
#include "translated/bullets/bullets.h"
#include "translated/recomp_family.h"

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

// BX <- the record of weapon row aim_target - 1 (AL holds aim_target); ES the far data segment.
void weapon_row(CpuContext *c, uint8_t *fl, uint16_t far_para) {
    c->AX = c->AX & 0xFF;
    c->AX = dec16(fl, c->AX);
    imul16(c, fl, WEAPON_SIZE);
    c->BX = add16(fl, c->AX, WEAPON_TABLE, 0);
    c->ES = rt_seg(far_para);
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
    c->ES = mem_rd16(c->DS, k->target_word);
    c->AX = mem_rd8(c->ES, k->aim_target);
    cmp8(fl, (uint8_t)c->AX, 0);
    if (!cc_e(fl)) {
        weapon_row(c, fl, k->far_para);
        const uint16_t tx = mem_rd16(c->ES, (uint16_t)(c->BX + WEAPON_X));
        const uint16_t ty = mem_rd16(c->ES, (uint16_t)(c->BX + WEAPON_Y));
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
    c->ES = mem_rd16(c->DS, k->target_word);
    c->AX = mem_rd8(c->ES, k->aim_target);
    cmp8(fl, (uint8_t)c->AX, 0);
    if (!cc_e(fl)) {
        weapon_row(c, fl, k->far_para);
        const uint16_t tx = mem_rd16(c->ES, (uint16_t)(c->BX + WEAPON_X));
        const uint16_t ty = mem_rd16(c->ES, (uint16_t)(c->BX + WEAPON_Y));
        aim_call(c, fl, k->at, k->aim, tx, ty, rt_bp16(c, -2), rt_bp16(c, -4), 0x91);
    } else {
        const uint16_t tx = mem_rd16(c->ES, k->craft_x);
        const uint16_t ty = mem_rd16(c->ES, (uint16_t)(k->craft_x + 2));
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
