// The FM driver's writers of the chip-wide registers BDh and 08h.
//
// The driver keeps no image of either register: each writer rebuilds its
// register from the driver's flag bytes at every call and writes it, even when
// nothing has changed. A flag byte counts as set for any nonzero value.
//   BDh: 80h AM depth, 40h vibrato depth, 20h rhythm mode, ORed with the whole
//        byte g_fm_drum_bits (not masked).
//   08h: 40h note select, else 0.
#define FM_THUNK_bd(prog, seg, off, ...) RECOMP_THUNK(FmCopy, fm_write_bd_body, prog, seg, off, __VA_ARGS__)
#define FM_THUNK_r08(prog, seg, off, ...) RECOMP_THUNK(FmCopy, fm_write_08_body, prog, seg, off, __VA_ARGS__)
#include "translated/fm/fm_driver.h"

namespace {

enum : uint16_t { FM_REG_BD = 0xBD, FM_REG_08 = 0x08 };

// Return offsets of the OPL register write calls.
enum : uint16_t { BD_RET = 0x66, R08_RET = 0x2A };

}  // namespace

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
    push16(c, c->SI);
    c->AX = FM_REG_BD;
    push16(c, c->AX);
    fm_call(c, fl, k, FM_OPL_WRITE, BD_RET);
    rt_add_sp(c, fl, 4);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

static void fm_write_08_body(CpuContext *c, const FmCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    push16(c, fm_flag_bit(c, fl, mem_rd8(c->DS, fm_above(k->p, FM_NOTE_SELECT)), 0x40));
    c->AX = FM_REG_08;
    push16(c, c->AX);
    fm_call(c, fl, k, FM_OPL_WRITE, R08_RET);
    rt_add_sp(c, fl, 4);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

#include "translated/fm/fm_driver.inc"
#undef RECOMP_COPY
