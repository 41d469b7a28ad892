// The FM driver's voice pitch bend, fm_set_bend(voice, bend): voices 0-8 in
// melodic mode and 0-6 in rhythm mode (unsigned, so FFFFh is none) get the
// bend, held to 3FFFh, in their far word and are retuned at once, keyed or
// not. Other voices change nothing and leave AX = the rhythm flag. Both
// argument slots get the voice and the bend as held.
#define FM_THUNK_set_bend(prog, seg, off, ...) RECOMP_THUNK(FmCopy, fm_set_bend_body, prog, seg, off, __VA_ARGS__)
#include "translated/fm/fm_driver.h"

namespace {

enum : uint16_t { MELODIC_VOICES = 9, LAST_RHYTHM_VOICE = 6, BEND_LIMIT = 0x3FFF };

}  // namespace

static void fm_set_bend_body(CpuContext *c, const FmCopy *k) {
    const FmProgram &p = k->p;
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    c->SI = rt_bp16(c, 6);
    c->DI = rt_bp16(c, 8);
    c->AX = mem_rd8(c->DS, fm_var(p, FM_RHYTHM_MODE));
    bool accepted = false;
    cmp16(fl, c->AX, 0);
    if (cc_e(fl)) {
        cmp16(fl, c->SI, MELODIC_VOICES);
        accepted = cc_b(fl);
    }
    if (!accepted) {
        cmp16(fl, c->SI, LAST_RHYTHM_VOICE);
        accepted = cc_be(fl);
    }
    if (accepted) {
        cmp16(fl, c->DI, BEND_LIMIT + 1);
        if (cc_ae(fl)) c->DI = BEND_LIMIT;
        c->BX = shl16(fl, c->SI, 1);
        c->ES = mem_rd16(c->DS, p.far_seg);
        mem_wr16(c->ES, (uint16_t)(c->BX + p.bend), c->DI);
        c->AX = c->SI;
        fm_call1(c, fl, k, FM_PITCH, c->AX, 0x4E);
    }
    rt_bp_wr16(c, 6, c->SI);
    rt_bp_wr16(c, 8, c->DI);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

#include "translated/fm/fm_driver.inc"
#undef RECOMP_COPY
