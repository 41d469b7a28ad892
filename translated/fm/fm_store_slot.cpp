// The FM driver's operator slot parameter store.
//
// store_slot(slot, const int far *params, wave): row bytes 0-12 = the low
// bytes of the 13 words (the source offset advances in its argument word,
// wrapping in its segment), byte 13 = wave AND 3 (masked in its argument word).
// The row pointer is a far pointer DS:row in the frame; each pass polls at
// the entry + 48h. Then one refresh of the slot.
#define FM_THUNK_store(prog, seg, off, ...) RECOMP_THUNK(FmCopy, fm_store_slot_body, prog, seg, off, __VA_ARGS__)
#include "translated/fm/fm_driver.h"

namespace {

enum : uint16_t { STORE_POLL = 0x48, STORE_RET = 0x60 };
enum : int { ROW_OFF = -8, ROW_SEG = -6 };

}  // namespace

static void fm_store_slot_body(CpuContext *c, const FmCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 8, RT_SAVE_SI_DI);
    c->SI = rt_bp16(c, 6);
    c->DI = xor16(fl, c->DI, c->DI);
    fm_row_product(c, fl);
    c->AX = add16(fl, c->AX, fm_slot_params(k->p), 0);
    rt_bp_wr16(c, ROW_OFF, c->AX);
    rt_bp_wr16(c, ROW_SEG, c->DS);
    for (;;) {
        cmp16(fl, c->DI, FM_PARAMS);
        if (!cc_l(fl)) break;
        rt_poll_fl(c, fl, recomp_image(k->at, STORE_POLL));
        c->BX = rt_bp16(c, 8);
        c->ES = rt_bp16(c, 10);
        rt_bp_wr16(c, 8, add16(fl, rt_bp16(c, 8), 2, 0));
        c->AX = mem_rd16(c->ES, c->BX);
        c->BX = rt_bp16(c, ROW_OFF);
        c->ES = rt_bp16(c, ROW_SEG);
        rt_bp_wr16(c, ROW_OFF, add16(fl, rt_bp16(c, ROW_OFF), 1, 0));
        mem_wr8(c->ES, c->BX, lo8(c->AX));
        c->DI = inc16(fl, c->DI);
    }
    rt_bp_wr16(c, 12, and16(fl, rt_bp16(c, 12), 3));
    c->AX = rt_bp16(c, 12);
    c->BX = rt_bp16(c, ROW_OFF);
    c->ES = rt_bp16(c, ROW_SEG);
    mem_wr8(c->ES, c->BX, lo8(c->AX));
    push16(c, c->SI);
    fm_call(c, fl, k, FM_REFRESH, STORE_RET);
    rt_add_sp(c, fl, 2);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

#include "translated/fm/fm_driver.inc"
#undef RECOMP_COPY
