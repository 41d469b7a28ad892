// The FM driver's chip detection, fm_detect_chip(): the timer-1 test of the
// OPL2 register map.
//
// Mask both timers and reset the flags (04h <- 60h, 80h), read the status,
// start timer 1 at its shortest period (02h <- FFh, 04h <- 21h), read the
// status 200 times as the wait, read it once more, mask and reset again.
// AX = 1 when the first reading had none of the flags E0h and the second
// exactly IRQ and timer 1 (C0h) of them; else 0. Every write and read
// happens whatever the readings; the reads go to the C library's inp with the
// port word as it stands in memory.
#define FM_THUNK_detect(prog, seg, off, ...) RECOMP_THUNK(FmCopy, fm_detect_chip_body, prog, seg, off, __VA_ARGS__)
#include "translated/fm/fm_driver.h"

namespace {

enum : uint16_t {
    TIMER_CONTROL = 0x04,
    TIMER1_PRESET = 0x02,
    MASK_BOTH = 0x60,
    RESET_FLAGS = 0x80,
    START_TIMER1 = 0x21,
    FLAGS = 0xE0,
    IRQ_TIMER1 = 0xC0,
    WAIT_READS = 200,
    WAIT_POLL = 0x73,
};

enum : int { FIRST_READING = -2, SECOND_READING = -4 };

// PUSH g_fm_port, the far call of inp, ADD SP, 2; AX = the status.
void read_status(CpuContext *c, uint8_t *fl, const FmCopy *k, uint16_t ret) {
    push16(c, mem_rd16(c->DS, fm_var(k->p, FM_PORT)));
    rt_call_far_fl(c, fl, nullptr, k->p.crt_seg, k->p.inp, recomp_cs(k->at), recomp_off(k->at, ret));
    rt_add_sp(c, fl, 2);
}

}  // namespace

static void fm_detect_chip_body(CpuContext *c, const FmCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 6, RT_SAVE_SI_DI);
    fm_write(c, fl, k, TIMER_CONTROL, MASK_BOTH, 0x16);
    fm_write(c, fl, k, TIMER_CONTROL, RESET_FLAGS, 0x26);
    read_status(c, fl, k, 0x32);
    rt_bp_wr16(c, FIRST_READING, c->AX);
    fm_write(c, fl, k, TIMER1_PRESET, 0xFF, 0x45);
    fm_write(c, fl, k, TIMER_CONTROL, START_TIMER1, 0x55);
    c->SI = xor16(fl, c->SI, c->SI);
    for (;;) {
        cmp16(fl, c->SI, WAIT_READS);
        if (!cc_b(fl)) break;
        rt_poll_fl(c, fl, recomp_image(k->at, WAIT_POLL));
        read_status(c, fl, k, 0x67);
        c->SI = inc16(fl, c->SI);
    }
    read_status(c, fl, k, 0x7F);
    rt_bp_wr16(c, SECOND_READING, c->AX);
    fm_write(c, fl, k, TIMER_CONTROL, MASK_BOTH, 0x92);
    fm_write(c, fl, k, TIMER_CONTROL, RESET_FLAGS, 0xA2);
    c->AX = and16(fl, rt_bp16(c, FIRST_READING), FLAGS);
    bool found = c->AX == 0;
    if (found) {
        c->AX = and16(fl, rt_bp16(c, SECOND_READING), FLAGS);
        cmp16(fl, c->AX, IRQ_TIMER1);
        found = cc_e(fl);
    }
    c->AX = found ? 1 : xor16(fl, c->AX, c->AX);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

#include "translated/fm/fm_driver.inc"
#undef RECOMP_COPY
