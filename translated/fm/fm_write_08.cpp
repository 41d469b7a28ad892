// The FM driver's writer of register 08h: 40h while the note-select flag
// byte is nonzero, else 0; written at every call, changed or not.
#define FM_THUNK_r08(prog, seg, off, ...) RECOMP_THUNK(FmCopy, fm_write_08_body, prog, seg, off, __VA_ARGS__)
#include "translated/fm/fm_driver.h"

static void fm_write_08_body(CpuContext *c, const FmCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    fm_write(c, fl, k, 0x08, fm_flag_bit(c, fl, mem_rd8(c->DS, fm_above(k->p, FM_NOTE_SELECT)), 0x40), 0x2A);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

#include "translated/fm/fm_driver.inc"
#undef RECOMP_COPY
