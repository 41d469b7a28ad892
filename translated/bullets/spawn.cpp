// The enemy-bullet spawn: the highest free entry of the table takes a bullet
// with its state, picture, motion byte and position, and the vector of its
// direction times its speed as velocity. A full table drops the bullet.
#include "translated/bullets/bullets.h"
#include "translated/framework/recomp_family.h"

namespace {

struct SpawnCopy {
    RecompAt at;
    uint16_t state_word, far_para, search;
};

// Arguments and frame words.
enum : int {
    ARG_DIRECTION = 6,
    ARG_STATE = 8,
    ARG_MOTION = 10,
    ARG_KIND = 12,
    ARG_X = 14,
    ARG_Y = 16,
    ARG_SPEED = 18,
    LOCAL_VX = -4,
    LOCAL_VY = -6,
    LOCAL_WORK = -8,
};

// BX <- 19 x slot; ES <- the far data segment.
void record(CpuContext *c, uint8_t *fl, const SpawnCopy *k) {
    bullet_offset(c, fl);
    c->ES = rt_seg(k->far_para);
}

// The record's word at `field` <- the low word of frame word `from` times
// argument `by`, passed through the work word.
void product(CpuContext *c, uint8_t *fl, const SpawnCopy *k, int from, int by, uint16_t field) {
    c->AX = rt_bp16(c, from);
    imul16(c, fl, rt_bp16(c, by));
    rt_bp_wr16(c, LOCAL_WORK, c->AX);
    record(c, fl, k);
    mem_wr16(c->ES, (uint16_t)(c->BX + BULLET_TABLE + field), rt_bp16(c, LOCAL_WORK));
}

void spawn_body(CpuContext *c, const SpawnCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 8, RT_SAVE_SI_DI);
    rt_call_far_fl(c, fl, nullptr, k->at.seg, k->search, recomp_cs(k->at), recomp_off(k->at, 0x11));
    cmp16(fl, c->AX, SLOT_NONE);
    if (cc_e(fl)) {
        rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
        return;
    }
    c->SI = and16(fl, c->AX, 0x00FF);
    record(c, fl, k);
    mem_wr8(c->ES, (uint16_t)(c->BX + BULLET_TABLE + BULLET_SPRITE), rt_bp8(c, ARG_KIND));
    bullet_offset(c, fl);
    c->ES = mem_rd16(c->DS, k->state_word);
    mem_wr16(c->ES, (uint16_t)(c->BX + BULLET_TABLE + BULLET_STATE), rt_bp16(c, ARG_STATE));
    rt_bp_wr16(c, LOCAL_WORK, (uint16_t)rt_bp8(c, ARG_MOTION));
    record(c, fl, k);
    mem_wr8(c->ES, (uint16_t)(c->BX + BULLET_TABLE + BULLET_ACCEL), rt_bp8(c, LOCAL_WORK));
    // A direction the routine has no vector for stores nothing; the bullet
    // then keeps this zero velocity rather than stale stack words.
    rt_bp_wr16(c, LOCAL_VX, 0);
    rt_bp_wr16(c, LOCAL_VY, 0);
    push16(c, c->SS);
    push16(c, (uint16_t)(c->BP + LOCAL_VY));
    push16(c, c->SS);
    push16(c, (uint16_t)(c->BP + LOCAL_VX));
    push16(c, rt_bp16(c, ARG_DIRECTION));
    rt_call_far_fl(c, fl, nullptr, k->at.seg, recomp_off(k->at, 0x146), recomp_cs(k->at), recomp_off(k->at, 0x7F));
    rt_add_sp(c, fl, 10);
    product(c, fl, k, LOCAL_VX, ARG_SPEED, BULLET_VEL_X);
    product(c, fl, k, LOCAL_VY, ARG_SPEED, BULLET_VEL_Y);
    record(c, fl, k);
    mem_wr16(c->ES, (uint16_t)(c->BX + BULLET_TABLE + BULLET_X), rt_bp16(c, ARG_X));
    record(c, fl, k);
    mem_wr16(c->ES, (uint16_t)(c->BX + BULLET_TABLE + BULLET_Y), rt_bp16(c, ARG_Y));
    rt_bp_wr16(c, LOCAL_WORK, imul16_2(fl, rt_bp16(c, ARG_X), 100));
    record(c, fl, k);
    mem_wr16(c->ES, (uint16_t)(c->BX + BULLET_TABLE + BULLET_FINE_X), rt_bp16(c, LOCAL_WORK));
    rt_bp_wr16(c, LOCAL_WORK, imul16_2(fl, rt_bp16(c, ARG_Y), 100));
    record(c, fl, k);
    mem_wr16(c->ES, (uint16_t)(c->BX + BULLET_TABLE + BULLET_FINE_Y), rt_bp16(c, LOCAL_WORK));
    record(c, fl, k);
    mem_wr16(c->ES, (uint16_t)(c->BX + BULLET_TABLE + BULLET_SPARE), 0);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(SpawnCopy, spawn_body, prog, seg, off, __VA_ARGS__)
#include "translated/bullets/spawn.inc"
#undef RECOMP_COPY
