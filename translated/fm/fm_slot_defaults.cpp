// The FM driver's slot defaults.
//
// slot_defaults(slot, const char far *bytes, wave): the 13 bytes widened to
// words (high byte 0) in a work array at BP-1Ch (written through DS, handed
// on as SS:BP-1Ch, so SS must equal DS, as it does in every program), then
// one call of the store. The source offset advances in its argument word and
// wraps in its segment; each pass polls at the entry + 32h.
#define FM_THUNK_defaults(prog, seg, off, ...) RECOMP_THUNK(FmCopy, fm_slot_defaults_body, prog, seg, off, __VA_ARGS__)
#include "translated/fm/fm_driver.h"

namespace {

enum : uint16_t { DEFAULTS_POLL = 0x32, DEFAULTS_RET = 0x47 };
enum : int { WORK_ARRAY = -0x1C };

}  // namespace

static void fm_slot_defaults_body(CpuContext *c, const FmCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0x1E, RT_SAVE_SI_DI);
    c->DI = xor16(fl, c->DI, c->DI);
    do {
        rt_poll_fl(c, fl, recomp_image(k->at, DEFAULTS_POLL));
        c->BX = rt_bp16(c, 8);
        c->ES = rt_bp16(c, 10);
        rt_bp_wr16(c, 8, add16(fl, rt_bp16(c, 8), 1, 0));
        c->AX = mem_rd8(c->ES, c->BX);
        c->DX = shl16(fl, c->DI, 1);
        c->BX = add16(fl, (uint16_t)(c->BP + WORK_ARRAY), c->DX, 0);
        mem_wr16(c->DS, c->BX, c->AX);
        c->DI = inc16(fl, c->DI);
        cmp16(fl, c->DI, FM_PARAMS);
    } while (cc_l(fl));
    push16(c, rt_bp16(c, 12));
    c->AX = (uint16_t)(c->BP + WORK_ARRAY);
    c->DX = c->SS;
    push16(c, c->DX);
    push16(c, c->AX);
    push16(c, rt_bp16(c, 6));
    fm_call(c, fl, k, FM_STORE, DEFAULTS_RET);
    rt_add_sp(c, fl, 8);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

#include "translated/fm/fm_driver.inc"
#undef RECOMP_COPY
