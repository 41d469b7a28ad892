// The bonus build's own device outputs: the MPU-401 command output and data
// output, and the Sound Blaster MIDI byte output. (Its set-up and MPU-401
// reset are rows of the main build's families.)
//
// The command output waits until the interface takes a byte (bit 40h of 331h
// clear), writes the command to 331h, waits until a byte is waiting (bit 80h
// clear) and reads 330h until the acknowledge FEh comes. Each of the three
// waits counts its reads in a frame word and gives up after 5001 of them,
// going on as if the device had answered; the result is the last byte read
// from 330h. The data output does the first wait and writes its byte to
// 330h. The Sound Blaster MIDI output hands the driver its own argument
// slot, SS:BP+6, as a one-byte block.
#include "translated/music_bonus/music_bonus.h"
#include "translated/framework/recomp_decls.h"

namespace {

using namespace music_bonus;

// ---- the MPU-401 -----------------------------------------------------------

struct MpuCopy {
    RecompAt at;
    uint16_t crt_seg, inp;  // the C library's inp; outp lies 0Eh after it
};

constexpr uint16_t OUTP_AFTER_INP = 0x0E;
constexpr uint16_t MPU_DATA = 0x330, MPU_STATUS = 0x331;
constexpr uint16_t NOT_READY = 0x40, NOTHING_WAITING = 0x80, ACKNOWLEDGE = 0xFE;
constexpr uint16_t WAIT_LIMIT = 5000;

// Return offsets, from each routine's entry.
constexpr uint16_t CMD_RET_READY = 0x15, CMD_RET_OUTP = 0x36, CMD_RET_WAITING = 0x47, CMD_RET_ACK = 0x6A;
constexpr uint16_t OUT_RET_READY = 0x15, OUT_RET_OUTP = 0x36;

void read_port(CpuContext *c, uint8_t *fl, const MpuCopy *k, uint16_t port, uint16_t ret) {
    c->AX = port;
    push16(c, c->AX);
    rt_call_far_fl(c, fl, nullptr, k->crt_seg, k->inp, recomp_cs(k->at), recomp_off(k->at, ret));
    rt_add_sp(c, fl, 2);
}

void write_port(CpuContext *c, uint8_t *fl, const MpuCopy *k, uint16_t port, uint16_t ret) {
    push16(c, rt_bp16(c, 6));
    c->AX = port;
    push16(c, c->AX);
    rt_call_far_fl(c, fl, nullptr, k->crt_seg, (uint16_t)(k->inp + OUTP_AFTER_INP), recomp_cs(k->at),
                   recomp_off(k->at, ret));
    rt_add_sp(c, fl, 4);
}

// The counter step of a wait, in the frame word [BP-2]: true once it has
// reached the limit, else counted up.
bool timed_out(CpuContext *c, uint8_t *fl) {
    cmp16(fl, rt_bp16(c, -2), WAIT_LIMIT);
    if (cc_ge(fl)) return true;
    rt_bp_wr16(c, -2, inc16(fl, rt_bp16(c, -2)));
    return false;
}

// Reads `port` from a fresh counter until `done` holds for AX or the counter
// runs out. The poll sits on the read, where every pass goes back to.
template <class Done>
void wait_port(CpuContext *c, uint8_t *fl, const MpuCopy *k, uint16_t port, uint16_t ret, Done done) {
    rt_bp_wr16(c, -2, 0);
    for (;;) {
        read_port(c, fl, k, port, ret);
        if (done(fl) || timed_out(c, fl)) return;
        rt_poll_fl(c, fl, recomp_image(k->at, ret));
    }
}

void status_wait(CpuContext *c, uint8_t *fl, const MpuCopy *k, uint16_t bit, uint16_t ret) {
    wait_port(c, fl, k, MPU_STATUS, ret, [&](uint8_t *f) {
        test16(f, c->AX, bit);
        return cc_e(f);
    });
}

void mpu_command_body(CpuContext *c, const MpuCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 2, RT_SAVE_NONE);
    status_wait(c, fl, k, NOT_READY, CMD_RET_READY);
    write_port(c, fl, k, MPU_STATUS, CMD_RET_OUTP);
    status_wait(c, fl, k, NOTHING_WAITING, CMD_RET_WAITING);
    // The acknowledge: bounded like the two status waits, so that an
    // interface that never answers FEh cannot hold the program.
    wait_port(c, fl, k, MPU_DATA, CMD_RET_ACK, [&](uint8_t *f) {
        cmp16(f, c->AX, ACKNOWLEDGE);
        return cc_e(f);
    });
    rt_leave_far(c, fl, RT_SAVE_NONE, RT_RESET_SP);
}

void mpu_out_body(CpuContext *c, const MpuCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 2, RT_SAVE_NONE);
    status_wait(c, fl, k, NOT_READY, OUT_RET_READY);
    write_port(c, fl, k, MPU_DATA, OUT_RET_OUTP);
    rt_leave_far(c, fl, RT_SAVE_NONE, RT_RESET_SP);
}

// ---- the Sound Blaster MIDI output --------------------------------------------

struct SbOutCopy {
    RecompAt at;
    uint16_t drv_seg, drv_call;  // the MIDI driver's data-block call
};

constexpr uint16_t SB_RET_CALL = 0x13;

void sb_out_body(CpuContext *c, const SbOutCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_NONE);
    c->AX = 1;
    push16(c, c->AX);
    c->AX = (uint16_t)(c->BP + 6);
    push16(c, c->SS);
    push16(c, c->AX);
    rt_call_far_fl(c, fl, nullptr, k->drv_seg, k->drv_call, recomp_cs(k->at), recomp_off(k->at, SB_RET_CALL));
    rt_add_sp(c, fl, 6);
    rt_leave_far(c, fl, RT_SAVE_NONE, RT_KEEP_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(MpuCopy, mpu_command_body, prog, seg, off, __VA_ARGS__)
#include "translated/music_bonus/music_bonus_mpu_command.inc"
#undef RECOMP_COPY

#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(MpuCopy, mpu_out_body, prog, seg, off, __VA_ARGS__)
#include "translated/music_bonus/music_bonus_mpu_out.inc"
#undef RECOMP_COPY

#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(SbOutCopy, sb_out_body, prog, seg, off, __VA_ARGS__)
#include "translated/music_bonus/music_bonus_sb_out.inc"
#undef RECOMP_COPY
