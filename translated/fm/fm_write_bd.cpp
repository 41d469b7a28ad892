// The FM driver's writer of register BDh: 80h AM depth, 40h vibrato depth,
// 20h rhythm mode (each for any nonzero flag byte), ORed with the whole byte
// g_fm_drum_bits (not masked). The driver keeps no image of the register: it
// is rebuilt and written at every call, changed or not.
#define FM_THUNK_bd(prog, seg, off, ...) RECOMP_THUNK(FmCopy, fm_write_bd_body, prog, seg, off, __VA_ARGS__)
#include "translated/fm/fm_driver.h"

// One reserved local word, never touched; SI collects the value.
static void fm_write_bd_body(CpuContext *c, const FmCopy *k) {
    const FmProgram &p = k->p;
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 2, RT_SAVE_SI_DI);
    c->SI = fm_flag_bit(c, fl, mem_rd8(c->DS, fm_above(p, FM_AM_DEPTH)), 0x80);
    c->SI = or16(fl, c->SI, fm_flag_bit(c, fl, mem_rd8(c->DS, fm_var(p, FM_VIB_DEPTH)), 0x40));
    c->SI = or16(fl, c->SI, fm_flag_bit(c, fl, mem_rd8(c->DS, fm_var(p, FM_RHYTHM_MODE)), 0x20));
    c->AX = mem_rd8(c->DS, fm_above(p, FM_DRUM_BITS));
    c->SI = or16(fl, c->SI, c->AX);
    fm_write(c, fl, k, 0xBD, c->SI, 0x66);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

#include "translated/fm/fm_driver.inc"
#undef RECOMP_COPY
