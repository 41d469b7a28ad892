// The player's MPU-401 reset into UART mode.
//
// It empties the interface's data port with one read of 330h, then sends the
// reset command FFh and the enter-UART-mode command 3Fh through the MPU-401
// command output, which does the status waits and the acknowledge. It tests
// nothing and returns AX = 1: the set-up and the shutdown run it whatever the
// device, so the interface is left in UART mode at every start and end.
// The bonus build of jex2b and vis1 saves no register and returns from its
// calls a little farther on.
#include "translated/music_player/music_player.h"
#include "translated/framework/recomp_decls.h"

namespace {

struct MpuResetCopy {
    RecompAt at;
    const MusicState *ms;
    uint16_t crt_seg, inp;
};

constexpr uint16_t COMMAND_AFTER = 0x40;
// The registers saved and the calls' returns, from the entry, per build.
struct MpuResetLayout {
    unsigned saves;
    uint16_t ret_inp, ret_reset, ret_uart;
};
constexpr MpuResetLayout kLayout = {RT_SAVE_SI_DI, 0x19, 0x27, 0x33}, kBonusLayout = {RT_SAVE_NONE, 0x1A, 0x29, 0x35};
constexpr uint16_t MPU_DATA = 0x330, MPU_RESET = 0xFF, MPU_UART = 0x3F;

void mpu_reset_body(CpuContext *c, const MpuResetCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    const uint16_t cs = recomp_cs(k->at), command = (uint16_t)(k->at.off + COMMAND_AFTER);
    const MpuResetLayout &lay = k->ms->build == MUSIC_B ? kBonusLayout : kLayout;
    rt_enter(c, fl, 0, lay.saves);
    c->AX = MPU_DATA;
    push16(c, c->AX);
    rt_call_far_fl(c, fl, nullptr, k->crt_seg, k->inp, cs, recomp_off(k->at, lay.ret_inp));
    rt_add_sp(c, fl, 2);
    c->AX = MPU_RESET;
    push16(c, c->AX);
    rt_call_far_fl(c, fl, nullptr, k->at.seg, command, cs, recomp_off(k->at, lay.ret_reset));
    rt_add_sp(c, fl, 2);
    c->AX = MPU_UART;
    push16(c, c->AX);
    rt_call_far_fl(c, fl, nullptr, k->at.seg, command, cs, recomp_off(k->at, lay.ret_uart));
    rt_add_sp(c, fl, 2);
    c->AX = 1;
    rt_leave_far(c, fl, lay.saves, RT_RESET_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) \
    RECOMP_THUNK(MpuResetCopy, mpu_reset_body, prog, seg, off, &music_state_##prog, __VA_ARGS__)
#include "translated/music_player/music_mpu_reset.inc"
#undef RECOMP_COPY
