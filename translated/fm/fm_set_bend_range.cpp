// The FM driver's pitch-bend range setter, fm_set_bend_range(range): the word
// taken unsigned, above 12 made 12, then 0 made 1, stored in g_fm_bend_range
// and in the argument's slot and returned in AX. No chip write: the voices
// take the range at their next frequency computation.
#define FM_THUNK_range(prog, seg, off, ...) RECOMP_THUNK(FmCopy, fm_set_bend_range_body, prog, seg, off, __VA_ARGS__)
#include "translated/fm/fm_driver.h"

namespace {

enum : uint16_t { WIDEST = 12, NARROWEST = 1 };

}  // namespace

static void fm_set_bend_range_body(CpuContext *c, const FmCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    c->SI = rt_bp16(c, 6);
    cmp16(fl, c->SI, WIDEST);
    if (cc_a(fl)) c->SI = WIDEST;
    cmp16(fl, c->SI, 0);
    if (cc_e(fl)) c->SI = NARROWEST;
    c->AX = c->SI;
    mem_wr16(c->DS, fm_var(k->p, FM_BEND_RANGE), c->AX);
    rt_bp_wr16(c, 6, c->SI);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

#include "translated/fm/fm_driver.inc"
#undef RECOMP_COPY
