// The prologue player's music shutdown: stop and reset, the music timer
// handler removed when it is installed, the installed flag cleared, and the
// MPU-401 reset and put into UART mode whatever the music device is. Until
// the timer is installed again play does nothing. The code-entry program's
// copy keeps a frame (BP, SI and DI saved) and makes no MPU-401 call.
#include "translated/music_prologue/music_pro_state.h"
#include "translated/framework/recomp_decls.h"

namespace {

enum ShutdownForm : uint8_t {
    SHUTDOWN_PROLOGUE,
    SHUTDOWN_CODE,  // a BP frame with SI and DI saved; no MPU-401 set-up
};

struct ShutdownCopy {
    RecompAt at;
    const MusicProState *ms;
    uint16_t remove_seg, remove_off;  // the fast timer's remove routine
    uint16_t mpu_seg, mpu_off;        // the MPU-401 set-up
    uint8_t form = SHUTDOWN_PROLOGUE;  // ShutdownForm
};

struct ShutdownLayout {
    uint16_t stop_after;  // stop and reset, from the entry
    uint16_t ret_stop, ret_remove, ret_mpu;
};
const ShutdownLayout kLayouts[] = {
    {0x39B, 0x05, 0x11, 0x1B},  // SHUTDOWN_PROLOGUE
    {0x396, 0x0E, 0x21, 0},     // SHUTDOWN_CODE
};

void shutdown_body(CpuContext *c, const ShutdownCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    const MusicProState *ms = k->ms;
    const ShutdownLayout &lay = kLayouts[k->form];
    const bool code = k->form == SHUTDOWN_CODE;
    const uint16_t cs = recomp_cs(k->at);
    if (code) rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    rt_call_far_fl(c, fl, nullptr, k->at.seg, (uint16_t)(k->at.off + lay.stop_after), cs,
                   recomp_off(k->at, lay.ret_stop));
    cmp8(fl, mem_rd8(c->DS, ms->timer_installed), 0);
    if (!cc_e(fl)) {
        rt_call_far_fl(c, fl, nullptr, k->remove_seg, k->remove_off, cs, recomp_off(k->at, lay.ret_remove));
    }
    mem_wr8(c->DS, ms->timer_installed, 0);
    if (code) {
        rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
        return;
    }
    rt_call_far_fl(c, fl, nullptr, k->mpu_seg, k->mpu_off, cs, recomp_off(k->at, lay.ret_mpu));
    rt_retf(c, fl);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) \
    RECOMP_THUNK(ShutdownCopy, shutdown_body, prog, seg, off, &music_pro_state_##prog, __VA_ARGS__)
#include "translated/music_prologue/music_pro_shutdown.inc"
#undef RECOMP_COPY
