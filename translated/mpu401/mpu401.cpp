// The MPU-401 module of the prologue programs: the interface's reset into
// UART mode, a command with its acknowledge, and the data-out routine that
// the music player sends its MIDI bytes through (from the music tick, inside
// the timer interrupt).
//
// Every port access is a far call into the program's C library (inp, outp).
// Each wait is a busy poll of the status port counted in SI: it ends when the
// awaited bit is clear, or when a poll finds it still set with the counter
// at 255 or more, so one wait reads the status port at most 256 times. The
// byte is written whether the wait ended on the bit or on the bound. The
// acknowledge loop counts busy polls over all its bytes: a byte other than
// FEh that is waiting is read and dropped without advancing the counter.
//
// The machine answers the status port with 00h and the data port with FEh,
// so every wait ends at its first poll and every command is acknowledged at
// once; the routines assume nothing of that.
#include "translated/framework/recomp_family.h"

namespace {

enum : uint16_t { MPU_DATA = 0x330, MPU_STATUS = 0x331 };
enum : uint16_t { MPU_NOT_READY = 0x40, MPU_NO_BYTE = 0x80, MPU_ACK = 0xFE, MPU_RESET = 0xFF, MPU_UART = 0x3F };
enum : int16_t { MPU_POLL_BOUND = 255 };

struct Mpu401Copy {
    RecompAt at;
    uint16_t crt_seg, inp, outp;
    uint16_t command;  // the set-up's command routine, in the same segment
};

// Return offsets and poll points, as distances from each routine's entry.
enum : uint16_t { SETUP_RET_INP = 0x1A, SETUP_RET_RESET = 0x28, SETUP_RET_UART = 0x34 };
enum : uint16_t { RET_READY_INP = 0x15, RET_OUTP = 0x3E, POLL_READY = 0x2F };
enum : uint16_t { CMD_RET_BYTE_INP = 0x50, CMD_RET_DATA_INP = 0x76, CMD_POLL_BYTE = 0x6A, CMD_POLL_LOOP = 0x8F };

// inp(port): push the port, far call, ADD SP, 2; the byte comes back in AX.
void mpu_inp(CpuContext *c, uint8_t *fl, const Mpu401Copy *k, uint16_t port, uint16_t ret_delta) {
    c->AX = port;
    push16(c, c->AX);
    rt_call_far_fl(c, fl, nullptr, k->crt_seg, k->inp, recomp_cs(k->at), recomp_off(k->at, ret_delta));
    rt_add_sp(c, fl, 2);
}

// One wait on a status bit: SI counts the busy polls; `poll_delta` is the
// back-edge.
void mpu_wait(CpuContext *c, uint8_t *fl, const Mpu401Copy *k, uint16_t bit, uint16_t ret_delta,
              uint16_t poll_delta) {
    for (;;) {
        mpu_inp(c, fl, k, MPU_STATUS, ret_delta);
        test16(fl, c->AX, bit);
        if (cc_e(fl)) return;
        cmp16(fl, c->SI, (uint16_t)MPU_POLL_BOUND);
        if (cc_ge(fl)) return;
        c->SI = inc16(fl, c->SI);
        rt_poll_fl(c, fl, recomp_image(k->at, poll_delta));
    }
}

// The ready wait and outp(port, [BP+6]): AX = what outp returns.
void mpu_write(CpuContext *c, uint8_t *fl, const Mpu401Copy *k, uint16_t port) {
    c->SI = 0;
    mpu_wait(c, fl, k, MPU_NOT_READY, RET_READY_INP, POLL_READY);
    push16(c, rt_bp16(c, 6));
    c->AX = port;
    push16(c, c->AX);
    rt_call_far_fl(c, fl, nullptr, k->crt_seg, k->outp, recomp_cs(k->at), recomp_off(k->at, RET_OUTP));
    rt_add_sp(c, fl, 4);
}

}  // namespace

static void mpu_setup_body(CpuContext *c, const Mpu401Copy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 8, RT_SAVE_SI_DI);
    mpu_inp(c, fl, k, MPU_DATA, SETUP_RET_INP);  // a byte left waiting is dropped
    const uint16_t ret[2] = {SETUP_RET_RESET, SETUP_RET_UART};
    const uint16_t cmd[2] = {MPU_RESET, MPU_UART};
    for (int i = 0; i < 2; ++i) {
        c->AX = cmd[i];
        push16(c, c->AX);
        rt_call_far_fl(c, fl, nullptr, k->at.seg, k->command, recomp_cs(k->at), recomp_off(k->at, ret[i]));
        rt_add_sp(c, fl, 2);
    }
    c->AX = 1;
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

static void mpu_command_body(CpuContext *c, const Mpu401Copy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 4, RT_SAVE_SI_DI);
    mpu_write(c, fl, k, MPU_STATUS);
    c->SI = 0;
    for (;;) {
        cmp16(fl, c->SI, (uint16_t)MPU_POLL_BOUND);
        if (cc_ge(fl)) break;
        rt_poll_fl(c, fl, recomp_image(k->at, CMD_POLL_LOOP));
        mpu_wait(c, fl, k, MPU_NO_BYTE, CMD_RET_BYTE_INP, CMD_POLL_BYTE);
        mpu_inp(c, fl, k, MPU_DATA, CMD_RET_DATA_INP);
        rt_bp_wr16(c, -2, c->AX);
        cmp16(fl, c->AX, MPU_ACK);
        if (cc_e(fl)) break;
    }
    c->AX = rt_bp16(c, -2);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

static void mpu_out_body(CpuContext *c, const Mpu401Copy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 2, RT_SAVE_SI_DI);
    mpu_write(c, fl, k, MPU_DATA);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

#define MPU_THUNK_setup(prog, seg, off, ...) RECOMP_THUNK(Mpu401Copy, mpu_setup_body, prog, seg, off, __VA_ARGS__)
#define MPU_THUNK_command(prog, seg, off, ...) RECOMP_THUNK(Mpu401Copy, mpu_command_body, prog, seg, off, __VA_ARGS__)
#define MPU_THUNK_out(prog, seg, off, ...) RECOMP_THUNK(Mpu401Copy, mpu_out_body, prog, seg, off, __VA_ARGS__)
#define RECOMP_COPY(prog, seg, off, isr, routine, ...) MPU_THUNK_##routine(prog, seg, off, __VA_ARGS__)
#include "translated/mpu401/mpu401.inc"
#undef RECOMP_COPY
