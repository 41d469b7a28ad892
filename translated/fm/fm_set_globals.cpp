// The FM driver's global parameter setter, fm_set_am_vib_nts(am, vib, nts):
// the low byte of each word into g_fm_am_depth, g_fm_vib_depth and
// g_fm_note_select (0 off, anything else on, kept as passed), then registers
// BDh and 08h rebuilt by their writers, BDh first. The first and third
// arguments are written back to their slots.
#define FM_THUNK_globals(prog, seg, off, ...) RECOMP_THUNK(FmCopy, fm_set_globals_body, prog, seg, off, __VA_ARGS__)
#include "translated/fm/fm_driver.h"

static void fm_set_globals_body(CpuContext *c, const FmCopy *k) {
    const FmProgram &p = k->p;
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    c->SI = rt_bp16(c, 6);
    c->DI = rt_bp16(c, 10);
    c->AX = c->SI;
    mem_wr8(c->DS, fm_above(p, FM_AM_DEPTH), lo8(c->AX));
    c->AX = rt_bp16(c, 8);
    mem_wr8(c->DS, fm_var(p, FM_VIB_DEPTH), lo8(c->AX));
    c->AX = c->DI;
    mem_wr8(c->DS, fm_above(p, FM_NOTE_SELECT), lo8(c->AX));
    fm_call(c, fl, k, FM_BD, 0x24);
    fm_call(c, fl, k, FM_R08, 0x29);
    rt_bp_wr16(c, 6, c->SI);
    rt_bp_wr16(c, 10, c->DI);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

#include "translated/fm/fm_driver.inc"
#undef RECOMP_COPY
