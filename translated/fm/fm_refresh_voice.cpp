// The FM driver's voice frequency refresh, fm_refresh_voice(voice): the
// set-frequency routine with the voice's stored note, bend (far data, ES
// from g_fm_far_seg, left in ES) and key-on entry, and its B0h result kept in
// g_fm_voice_b0, which the note off rewrites. The voice is not checked; the
// driver's callers pass 0-8.
#define FM_THUNK_pitch(prog, seg, off, ...) RECOMP_THUNK(FmCopy, fm_refresh_voice_body, prog, seg, off, __VA_ARGS__)
#include "translated/fm/fm_driver.h"

static void fm_refresh_voice_body(CpuContext *c, const FmCopy *k) {
    const FmProgram &p = k->p;
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    c->SI = rt_bp16(c, 6);
    c->AX = mem_rd8(c->DS, (uint16_t)(c->SI + fm_var(p, FM_VOICE_KEYON)));
    push16(c, c->AX);
    c->ES = mem_rd16(c->DS, p.far_seg);
    c->BX = shl16(fl, c->SI, 1);
    push16(c, mem_rd16(c->ES, (uint16_t)(c->BX + p.bend)));
    c->AX = mem_rd8(c->DS, (uint16_t)(c->SI + fm_var(p, FM_VOICE_NOTE)));
    push16(c, c->AX);
    push16(c, c->SI);
    fm_call(c, fl, k, FM_FREQ, 0x2F);
    rt_add_sp(c, fl, 8);
    mem_wr8(c->DS, (uint16_t)(c->SI + fm_var(p, FM_VOICE_B0)), lo8(c->AX));
    rt_bp_wr16(c, 6, c->SI);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

#include "translated/fm/fm_driver.inc"
#undef RECOMP_COPY
