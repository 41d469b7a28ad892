// The FM driver start, fm_driver_start(port): the driver's entry for the
// rest of the program. Stores the whole port word in g_fm_port, runs the chip
// detection and then, whatever it found, the chip reset, and returns the
// detection's AX. One reserved local word, never touched.
#define FM_THUNK_start(prog, seg, off, ...) RECOMP_THUNK(FmCopy, fm_driver_start_body, prog, seg, off, __VA_ARGS__)
#include "translated/fm/fm_driver.h"

static void fm_driver_start_body(CpuContext *c, const FmCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 2, RT_SAVE_SI_DI);
    c->DI = rt_bp16(c, 6);
    mem_wr16(c->DS, fm_var(k->p, FM_PORT), c->DI);
    fm_call(c, fl, k, FM_DETECT, 0x15);
    c->SI = c->AX;
    fm_call(c, fl, k, FM_RESET, 0x1C);
    c->AX = c->SI;
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

#include "translated/fm/fm_driver.inc"
#undef RECOMP_COPY
