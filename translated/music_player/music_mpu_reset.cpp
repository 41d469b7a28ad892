// The player's MPU-401 reset into UART mode.
//
// It empties the interface's data port with one read of 330h, then sends the
// reset command FFh and the enter-UART-mode command 3Fh through the MPU-401
// command output, which does the status waits and the acknowledge. It tests
// nothing and returns AX = 1: the set-up and the shutdown run it whatever the
// device, so the interface is left in UART mode at every start and end.
#include "translated/music_player/music_player.h"
#include "translated/recomp_decls.h"

namespace {

struct MpuResetCopy {
    RecompAt at;
    uint16_t crt_seg, inp;
};

constexpr uint16_t COMMAND_AFTER = 0x40;
constexpr uint16_t RET_INP = 0x19, RET_RESET = 0x27, RET_UART = 0x33;
constexpr uint16_t MPU_DATA = 0x330, MPU_RESET = 0xFF, MPU_UART = 0x3F;

void mpu_reset_body(CpuContext *c, const MpuResetCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    const uint16_t cs = recomp_cs(k->at), command = (uint16_t)(k->at.off + COMMAND_AFTER);
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    c->AX = MPU_DATA;
    push16(c, c->AX);
    rt_call_far_fl(c, fl, nullptr, k->crt_seg, k->inp, cs, recomp_off(k->at, RET_INP));
    rt_add_sp(c, fl, 2);
    c->AX = MPU_RESET;
    push16(c, c->AX);
    rt_call_far_fl(c, fl, nullptr, k->at.seg, command, cs, recomp_off(k->at, RET_RESET));
    rt_add_sp(c, fl, 2);
    c->AX = MPU_UART;
    push16(c, c->AX);
    rt_call_far_fl(c, fl, nullptr, k->at.seg, command, cs, recomp_off(k->at, RET_UART));
    rt_add_sp(c, fl, 2);
    c->AX = 1;
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(MpuResetCopy, mpu_reset_body, prog, seg, off, __VA_ARGS__)
#include "translated/music_player/music_mpu_reset.inc"
#undef RECOMP_COPY
