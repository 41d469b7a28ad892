// The player's MPU-401 command output and its two data outputs.
//
// The command output:
// It waits until the interface can take a byte (bit 40h of 331h clear),
// writes the command to 331h, waits until a byte is waiting (bit 80h clear)
// and then reads 330h until the acknowledge FEh comes, dropping anything
// else. Each of the three waits starts g_mpu_timeout at 0 and ends after at
// most 5001 reads; a wait that runs out ends like one that succeeds, so the
// command is written and the routine returns all the same. AX is the last
// byte read from 330h.
//
// The data output holds g_music_midi_busy at 1 (written 1 before and 0 after,
// a single byte and no nesting count), waits like the command output's first
// wait and writes its byte to 330h; the unless-busy form returns at once with
// the byte's value in AX while it is nonzero, touching neither the ports nor
// the counter, and otherwise does the same wait and write without writing it.
#include "translated/music_player/music_busy.h"
#include "translated/music_player/music_player.h"
#include "translated/framework/recomp_decls.h"

namespace {

struct MpuCommandCopy {
    RecompAt at;
    const MusicState *ms;
    uint16_t crt_seg, inp;
    uint16_t word, timeout;
};

constexpr uint16_t OUTP_AFTER_INP = 0x0E;
constexpr uint16_t RET_READY = 0x17, RET_OUTP = 0x44, RET_WAITING = 0x5B, RET_ACK = 0x90;
constexpr uint16_t LOOP_READY = 0x35, LOOP_WAITING = 0x79, LOOP_ACK = 0xA1;
constexpr uint16_t MPU_DATA = 0x330, MPU_STATUS = 0x331;
constexpr uint16_t NOT_READY = 0x40, NOTHING_WAITING = 0x80, ACKNOWLEDGE = 0xFE;
constexpr uint16_t WAIT_LIMIT = 5000;

void set_timeout(CpuContext *c, const MpuCommandCopy *k, uint16_t v) {
    c->ES = mem_rd16(c->DS, k->word);
    mem_wr16(c->ES, k->timeout, v);
}

// The wait's counter step: true when it has run out, else counted up.
bool timed_out(CpuContext *c, uint8_t *fl, const MpuCommandCopy *k) {
    c->ES = mem_rd16(c->DS, k->word);
    cmp16(fl, mem_rd16(c->ES, k->timeout), WAIT_LIMIT);
    if (cc_ge(fl)) return true;
    c->ES = mem_rd16(c->DS, k->word);
    mem_wr16(c->ES, k->timeout, inc16(fl, mem_rd16(c->ES, k->timeout)));
    return false;
}

void read_port(CpuContext *c, uint8_t *fl, const MpuCommandCopy *k, uint16_t port, uint16_t ret) {
    c->AX = port;
    push16(c, c->AX);
    rt_call_far_fl(c, fl, nullptr, k->crt_seg, k->inp, recomp_cs(k->at), recomp_off(k->at, ret));
    rt_add_sp(c, fl, 2);
}

// Reads 331h until `bit` is clear or the counter runs out.
void status_wait(CpuContext *c, uint8_t *fl, const MpuCommandCopy *k, uint16_t bit, uint16_t ret, uint16_t loop) {
    for (;;) {
        read_port(c, fl, k, MPU_STATUS, ret);
        c->AX = and16(fl, c->AX, bit);
        if (cc_e(fl) || timed_out(c, fl, k)) return;
        rt_poll_fl(c, fl, recomp_image(k->at, loop));
    }
}

void mpu_command_body(CpuContext *c, const MpuCommandCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_NONE);
    set_timeout(c, k, 0);
    status_wait(c, fl, k, NOT_READY, RET_READY, LOOP_READY);

    push16(c, rt_bp16(c, 6));
    c->AX = MPU_STATUS;
    push16(c, c->AX);
    rt_call_far_fl(c, fl, nullptr, k->crt_seg, (uint16_t)(k->inp + OUTP_AFTER_INP), recomp_cs(k->at),
                   recomp_off(k->at, RET_OUTP));
    rt_add_sp(c, fl, 4);

    set_timeout(c, k, 0);
    status_wait(c, fl, k, NOTHING_WAITING, RET_WAITING, LOOP_WAITING);

    set_timeout(c, k, 0);
    for (;;) {
        read_port(c, fl, k, MPU_DATA, RET_ACK);
        cmp16(fl, c->AX, ACKNOWLEDGE);
        if (cc_e(fl) || timed_out(c, fl, k)) break;
        rt_poll_fl(c, fl, recomp_image(k->at, LOOP_ACK));
    }
    rt_leave_far(c, fl, RT_SAVE_NONE, RT_KEEP_SP);
}

// The data outputs' wait and write; `at` distances from the entry.
struct DataLayout {
    uint16_t ret_inp, ret_outp, loop;
};
constexpr DataLayout DATA_OUT = {0x1C, 0x48, 0x3A}, DATA_SEND = {0x22, 0x4E, 0x40};

void wait_and_write(CpuContext *c, uint8_t *fl, const MpuCommandCopy *k, const DataLayout &l) {
    set_timeout(c, k, 0);
    status_wait(c, fl, k, NOT_READY, l.ret_inp, l.loop);
    push16(c, rt_bp16(c, 6));
    c->AX = MPU_DATA;
    push16(c, c->AX);
    rt_call_far_fl(c, fl, nullptr, k->crt_seg, (uint16_t)(k->inp + OUTP_AFTER_INP), recomp_cs(k->at),
                   recomp_off(k->at, l.ret_outp));
    rt_add_sp(c, fl, 4);
}

void mpu_out_body(CpuContext *c, const MpuCommandCopy *k) {
    music_busy_output(c, k->ms, [&](uint8_t *fl) { wait_and_write(c, fl, k, DATA_OUT); });
}

void mpu_send_body(CpuContext *c, const MpuCommandCopy *k) {
    music_unless_busy_output(c, k->ms, [&](uint8_t *fl) { wait_and_write(c, fl, k, DATA_SEND); });
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) \
    RECOMP_THUNK(MpuCommandCopy, mpu_command_body, prog, seg, off, &music_state_##prog, __VA_ARGS__)
#include "translated/music_player/music_mpu_command.inc"
#undef RECOMP_COPY

#define RECOMP_COPY(prog, seg, off, isr, ...) \
    RECOMP_THUNK(MpuCommandCopy, mpu_out_body, prog, seg, off, &music_state_##prog, __VA_ARGS__)
#include "translated/music_player/music_mpu_out.inc"
#undef RECOMP_COPY

#define RECOMP_COPY(prog, seg, off, isr, ...) \
    RECOMP_THUNK(MpuCommandCopy, mpu_send_body, prog, seg, off, &music_state_##prog, __VA_ARGS__)
#include "translated/music_player/music_mpu_send.inc"
#undef RECOMP_COPY
