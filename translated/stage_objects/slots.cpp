// The small slot routines of the stage object file: the free-slot search,
// the item drop that frees a slot and releases its power-up item, the hit
// routine and the shoot-down routine.
#include "translated/framework/recomp_family.h"
#include "translated/stage_objects/stage_objects.h"

namespace {

// ---- free-slot search -----------------------------------------------------------

struct ObjectSearchCopy {
    RecompAt at;
    uint16_t far_para, table_word, result_word, free_slot;
};

constexpr uint16_t SEARCH_POLL = 0x2C;

// Slots 1 to 39 in order: the first whose energy is 0 or less is the answer;
// slot 0 is never given out. 00FFh when none is free.
void object_search_body(CpuContext *c, const ObjectSearchCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_SI);
    c->SI = 1;
    do {
        rt_poll_fl(c, fl, recomp_image(k->at, SEARCH_POLL));
        object_offset(c, fl);
        c->ES = mem_rd16(c->DS, k->table_word);
        cmp16(fl, mem_rd16(c->ES, object_field(c, OBJ_ENERGY)), 0);
        if (cc_le(fl)) {
            c->ES = mem_rd16(c->DS, k->result_word);
            mem_wr16(c->ES, k->free_slot, c->SI);
            rt_leave_far(c, fl, RT_SAVE_SI, RT_KEEP_SP);
            return;
        }
        c->SI = inc16(fl, c->SI);
        cmp16(fl, c->SI, STAGE_OBJECT_COUNT);
    } while (cc_l(fl));
    c->ES = mem_rd16(c->DS, k->result_word);
    mem_wr16(c->ES, k->free_slot, SLOT_NONE);
    rt_leave_far(c, fl, RT_SAVE_SI, RT_KEEP_SP);
}

// ---- item drop ----------------------------------------------------------------------

struct ObjectRemoveCopy {
    RecompAt at;
    uint16_t table_word, far_para, drop_seg, drop_off;
};

constexpr uint16_t REMOVE_RET_DROP = 0x46;

// Energy 0, then the carried item (if any) at the object's position. The
// record keeps its item kind, so a second call drops the item again.
void object_remove_body(CpuContext *c, const ObjectRemoveCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_SI);
    c->SI = rt_bp16(c, 6);
    object_offset(c, fl);
    c->ES = mem_rd16(c->DS, k->table_word);
    mem_wr16(c->ES, object_field(c, OBJ_ENERGY), 0);
    object_offset(c, fl);
    c->ES = rt_seg(k->far_para);
    c->AX = mem_rd8(c->ES, object_field(c, OBJ_ITEM_KIND));
    test16(fl, c->AX, c->AX);
    if (!cc_e(fl)) {
        push16(c, c->AX);
        push16(c, mem_rd16(c->ES, object_field(c, OBJ_Y)));
        push16(c, mem_rd16(c->ES, object_field(c, OBJ_X)));
        rt_call_far_fl(c, fl, nullptr, k->drop_seg, k->drop_off, recomp_cs(k->at), recomp_off(k->at, REMOVE_RET_DROP));
        rt_add_sp(c, fl, 6);
    }
    rt_leave_far(c, fl, RT_SAVE_SI, RT_KEEP_SP);
}

// ---- hit -------------------------------------------------------------------------------

struct ObjectHitCopy {
    RecompAt at;
    uint16_t energy_word, far_para;
};

constexpr uint16_t HIT_RET_DOWN = 0x52;

// One point off the energy (wrapping); a hit that leaves energy raises the
// flash, the last one hands the slot to the shoot-down routine, which leaves
// a slot of energy 0 alone.
void object_hit_body(CpuContext *c, const ObjectHitCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_SI);
    c->SI = rt_bp16(c, 6);
    object_offset(c, fl);
    c->ES = mem_rd16(c->DS, k->energy_word);
    const uint16_t e = dec16(fl, mem_rd16(c->ES, object_field(c, OBJ_ENERGY)));
    mem_wr16(c->ES, object_field(c, OBJ_ENERGY), e);
    if (!cc_e(fl)) {
        object_offset(c, fl);
        c->ES = rt_seg(k->far_para);
        mem_wr8(c->ES, object_field(c, OBJ_HIT_FLASH), 1);
    } else {
        push16(c, c->SI);
        rt_call_far_fl(c, fl, nullptr, k->at.seg, recomp_off(k->at, OBJ_DOWN_FROM_HIT), recomp_cs(k->at),
                       recomp_off(k->at, HIT_RET_DOWN));
        rt_add_sp(c, fl, 2);
    }
    rt_leave_far(c, fl, RT_SAVE_SI, RT_KEEP_SP);
}

// ---- shoot-down ---------------------------------------------------------------------

struct ObjectDownCopy {
    RecompAt at;
    uint16_t energy_word, far_para;
    DownAward award;
    uint16_t award_var, award_word, crt_seg, rand;
};

constexpr uint16_t DOWN_RET_RAND = 0x2B, DOWN_DIV = 0x32;
constexpr uint16_t DOWN_AWARD_MOD = 401, DOWN_AWARD_BASE = 100, DOWN_AWARD_FIXED = 50;

// A live object (energy neither 0 nor 1200, negative ones included) is paid
// for, loses its flash and starts to fall.
void object_down_body(CpuContext *c, const ObjectDownCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_SI);
    c->SI = rt_bp16(c, 6);
    object_offset(c, fl);
    c->ES = mem_rd16(c->DS, k->energy_word);
    cmp16(fl, mem_rd16(c->ES, object_field(c, OBJ_ENERGY)), OBJ_FALLING);
    if (cc_e(fl)) goto done;
    object_offset(c, fl);
    c->ES = mem_rd16(c->DS, k->energy_word);
    cmp16(fl, mem_rd16(c->ES, object_field(c, OBJ_ENERGY)), 0);
    if (cc_e(fl)) goto done;
    switch (k->award) {
    case DOWN_AWARD_RAND: {
        rt_call_far_fl(c, fl, nullptr, k->crt_seg, k->rand, recomp_cs(k->at), recomp_off(k->at, DOWN_RET_RAND));
        cwd(c);
        c->CX = DOWN_AWARD_MOD;
        idiv16(c, c->CX, recomp_image(k->at, DOWN_DIV));
        c->AX = add16(fl, c->DX, DOWN_AWARD_BASE, 0);
        cwd(c);
        object_add_long(c, fl, k->award_word, k->award_var);
        break;
    }
    case DOWN_AWARD_50:
        c->AX = DOWN_AWARD_FIXED;
        c->DX = 0;
        object_add_long(c, fl, k->award_word, k->award_var);
        break;
    case DOWN_AWARD_50_WORD:
        c->ES = mem_rd16(c->DS, k->award_word);
        mem_wr16(c->ES, k->award_var, add16(fl, mem_rd16(c->ES, k->award_var), DOWN_AWARD_FIXED, 0));
        break;
    }
    object_offset(c, fl);
    c->ES = rt_seg(k->far_para);
    mem_wr8(c->ES, object_field(c, OBJ_HIT_FLASH), 0);
    object_offset(c, fl);
    c->ES = mem_rd16(c->DS, k->energy_word);
    mem_wr16(c->ES, object_field(c, OBJ_ENERGY), OBJ_FALLING);
done:
    rt_leave_far(c, fl, RT_SAVE_SI, RT_KEEP_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(ObjectSearchCopy, object_search_body, prog, seg, off, __VA_ARGS__)
#include "translated/stage_objects/object_search.inc"
#undef RECOMP_COPY

#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(ObjectRemoveCopy, object_remove_body, prog, seg, off, __VA_ARGS__)
#include "translated/stage_objects/object_remove.inc"
#undef RECOMP_COPY

#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(ObjectHitCopy, object_hit_body, prog, seg, off, __VA_ARGS__)
#include "translated/stage_objects/object_hit.inc"
#undef RECOMP_COPY

#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(ObjectDownCopy, object_down_body, prog, seg, off, __VA_ARGS__)
#include "translated/stage_objects/object_down.inc"
#undef RECOMP_COPY
