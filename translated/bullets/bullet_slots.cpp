// The enemy-bullet table's slot services: the free-slot search, which
// reports the highest free entry and the number of free entries, and the
// removal, which frees one entry and parks its x outside the play field.
#include "translated/bullets/bullets.h"
#include "translated/framework/recomp_family.h"

namespace {

struct BulletSearchCopy {
    RecompAt at;
    uint16_t table_word;
    BulletSearchBuild build;
};

// Locals of the two builds: the free count byte, the last free index byte
// and, in the byte build, the loop index; both assemble the result at BP-8.
struct SearchFrame {
    int16_t count, last, index;
};

void bullet_search_body(CpuContext *c, const BulletSearchCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 8, RT_SAVE_SI_DI);
    const bool si_build = k->build == BULLET_SEARCH_SI;
    const SearchFrame f = si_build ? SearchFrame{-4, -6, 0} : SearchFrame{-2, -4, -6};
    const uint32_t poll = recomp_image(k->at, si_build ? 0x3A : 0x49);
    rt_bp_wr8(c, f.count, 0);
    uint16_t i = 0;
    if (si_build) c->SI = 0; else rt_bp_wr8(c, f.index, 0);
    for (;;) {
        rt_poll_fl(c, fl, poll);
        c->AX = i;
        imul16(c, fl, BULLET_SIZE);
        c->BX = c->AX;
        c->ES = mem_rd16(c->DS, k->table_word);
        cmp16(fl, mem_rd16(c->ES, (uint16_t)(c->BX + BULLET_TABLE)), 0);
        if (cc_e(fl)) {
            rt_bp_wr8(c, f.count, inc8(fl, rt_bp8(c, f.count)));
            rt_bp_wr8(c, f.last, (uint8_t)i);
        }
        if (si_build) {
            c->SI = inc16(fl, c->SI);
            i = c->SI;
            cmp16(fl, c->SI, BULLET_SLOTS);
            if (!cc_l(fl)) break;
        } else {
            rt_bp_wr8(c, f.index, inc8(fl, rt_bp8(c, f.index)));
            i = rt_bp8(c, f.index);
            cmp8(fl, (uint8_t)i, BULLET_SLOTS);
            if (!cc_b(fl)) break;
        }
    }
    cmp8(fl, rt_bp8(c, f.count), 0);
    if (cc_e(fl)) {
        rt_bp_wr16(c, -8, SLOT_NONE);
    } else {
        rt_bp_wr8(c, -7, rt_bp8(c, f.count));
        rt_bp_wr8(c, -8, rt_bp8(c, f.last));
    }
    c->AX = rt_bp16(c, -8);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

struct BulletRemoveCopy {
    RecompAt at;
    uint16_t state_word, far_para;
};

void bullet_remove_body(CpuContext *c, const BulletRemoveCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    c->SI = rt_bp16(c, 6);
    bullet_offset(c, fl);
    c->ES = mem_rd16(c->DS, k->state_word);
    mem_wr16(c->ES, (uint16_t)(c->BX + BULLET_TABLE + BULLET_STATE), 0);
    c->AX = c->SI;
    imul16(c, fl, BULLET_SIZE);
    c->CX = rt_seg(k->far_para);
    c->BX = add16(fl, c->AX, BULLET_TABLE, 0);
    c->ES = c->CX;
    mem_wr16(c->ES, (uint16_t)(c->BX + BULLET_X), BULLET_PARKED_X);
    rt_bp_wr16(c, 6, c->SI);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(BulletSearchCopy, bullet_search_body, prog, seg, off, __VA_ARGS__)
#include "translated/bullets/bullet_search.inc"
#undef RECOMP_COPY

#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(BulletRemoveCopy, bullet_remove_body, prog, seg, off, __VA_ARGS__)
#include "translated/bullets/bullet_remove.inc"
#undef RECOMP_COPY
