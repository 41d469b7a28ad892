// The prologue player's music shutdown: stop and reset, the music timer
// handler removed when it is installed, the installed flag cleared, and the
// MPU-401 reset and put into UART mode whatever the music device is. Until
// the timer is installed again play does nothing.
#include "translated/music_prologue/music_pro_state.h"
#include "translated/recomp_decls.h"

namespace {

struct ShutdownCopy {
    RecompAt at;
    const MusicProState *ms;
    uint16_t remove_seg, remove_off;  // the fast timer's remove routine
    uint16_t mpu_seg, mpu_off;        // the MPU-401 set-up
};

constexpr uint16_t STOP_AFTER = 0x39B;  // stop and reset, from the entry
constexpr uint16_t RET_STOP = 0x05, RET_REMOVE = 0x11, RET_MPU = 0x1B;

void shutdown_body(CpuContext *c, const ShutdownCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    const MusicProState *ms = k->ms;
    const uint16_t cs = recomp_cs(k->at);
    rt_call_far_fl(c, fl, nullptr, k->at.seg, (uint16_t)(k->at.off + STOP_AFTER), cs, recomp_off(k->at, RET_STOP));
    cmp8(fl, mem_rd8(c->DS, ms->timer_installed), 0);
    if (!cc_e(fl)) rt_call_far_fl(c, fl, nullptr, k->remove_seg, k->remove_off, cs, recomp_off(k->at, RET_REMOVE));
    mem_wr8(c->DS, ms->timer_installed, 0);
    rt_call_far_fl(c, fl, nullptr, k->mpu_seg, k->mpu_off, cs, recomp_off(k->at, RET_MPU));
    rt_retf(c, fl);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) \
    RECOMP_THUNK(ShutdownCopy, shutdown_body, prog, seg, off, &music_pro_state_##prog, __VA_ARGS__)
#include "translated/music_prologue/music_pro_shutdown.inc"
#undef RECOMP_COPY
