// The FM driver's slot register refresh (not the voice-frequency refresh of
// the pitch routines): no write of its own, it calls the writers of BDh, 08h,
// 40h, C0h, 60h, 80h, 20h and E0h in that order.
//
// refresh_slot(slot): the eight writers, the slot pushed afresh for each of
// the six slot writers. Straight-line, no poll: 8 register writes for a first
// operator, 7 (no C0h) for a second.
#define FM_THUNK_refresh(prog, seg, off, ...) RECOMP_THUNK(FmCopy, fm_refresh_slot_body, prog, seg, off, __VA_ARGS__)
#include "translated/fm/fm_driver.h"

namespace {

struct RefreshCall {
    FmRoutine writer;
    uint16_t ret;
};

const RefreshCall kRefresh[] = {
    {FM_LEVEL, 0x1C}, {FM_C0, 0x25}, {FM_R60, 0x2E}, {FM_R80, 0x37}, {FM_R20, 0x40}, {FM_E0, 0x49},
};

}  // namespace

static void fm_refresh_slot_body(CpuContext *c, const FmCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    c->SI = rt_bp16(c, 6);
    fm_call(c, fl, k, FM_BD, 0x11);
    fm_call(c, fl, k, FM_R08, 0x16);
    bool first = true;
    for (const RefreshCall &r : kRefresh) {
        if (!first) rt_add_sp(c, fl, 2);
        first = false;
        push16(c, c->SI);
        fm_call(c, fl, k, r.writer, r.ret);
    }
    rt_add_sp(c, fl, 2);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

#include "translated/fm/fm_driver.inc"
#undef RECOMP_COPY
