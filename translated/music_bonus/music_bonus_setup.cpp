// The bonus build's sound-system set-up and its device outputs.
//
// The set-up records the device code and the voice mode (the low bytes of
// its two argument words), resets the MPU-401 whatever the device, has the
// Sound Blaster looked for when a voice mode is asked for (the search lowers
// g_voice_mode to 0 when no card answers, so every later step reads the byte
// afresh), starts the voice driver and its speaker for voice mode 2, points
// g_music_midi_out at the Sound Blaster MIDI output for voice mode 1 and at
// the MPU-401 data output otherwise, wires the three MusicHandlers by the
// device code (2 the FM chip, whose driver is started at port 388h, 1 the PC
// speaker, any other value external MIDI) and installs the music timer last,
// once every pointer the tick calls through is in place.
//
// The MPU-401 routines (the reset is the main build's, music_mpu_reset.cpp):
// the command output waits until
// the interface takes a byte (bit 40h of 331h clear), writes the command to
// 331h, waits until a byte is waiting (bit 80h clear) and reads 330h until
// the acknowledge FEh comes. Each of the three waits counts its reads in a
// frame word and gives up after 5001 of them, going on as if the device had
// answered; the result is the last byte read from 330h. The data output does
// the first wait and writes its byte to 330h. The Sound Blaster MIDI output
// hands the driver its own argument slot, SS:BP+6, as a one-byte block.
#include "translated/music_bonus/music_bonus.h"
#include "translated/recomp_decls.h"

namespace {

using namespace music_bonus;

struct SetupCopy {
    RecompAt at;
    const MusicState *ms;
    uint16_t w0;                     // DGROUP word for g_music_midi_out
    uint16_t voice_seg, voice_init;  // the voice-driver wrappers: initialisation
    uint16_t fm_seg, fm_init;        // the FM driver's initialisation
};

// The DGROUP words, from w0.
enum : uint16_t { W_MIDI_OUT = 0, W_DEVICE = 0x0C, W_VOICE = 0x0E, W_CHANNEL = 0x10, W_META = 0x12, W_SYSEX = 0x14 };

// The voice driver's speaker switch, from its initialisation.
constexpr uint16_t SPEAKER_AFTER_INIT = 0x3A;
// Return offsets of the calls, from the entry.
constexpr uint16_t RET_MPU = 0x1E, RET_SB = 0x30, RET_VOICE = 0x45, RET_SPEAKER = 0x4E, RET_FM = 0xD6,
                   RET_TIMER = 0x14F;

constexpr uint8_t DEVICE_SPEAKER = 1, DEVICE_FM = 2;
constexpr uint8_t VOICE_SB_MIDI = 1, VOICE_CLIPS = 2;
constexpr uint16_t FM_PORT = 0x388, SPEAKER_ON = 1;

// AX = the byte at `off`, zero-extended, ES loaded from DGROUP word w0 + `w`.
void read_byte(CpuContext *c, const SetupCopy *k, uint16_t w, uint16_t off) {
    c->ES = mem_rd16(c->DS, (uint16_t)(k->w0 + w));
    c->AX = mem_rd8(c->ES, off);
}

// A far code pointer to player routine `off`: offset word, then segment word.
void store_routine(CpuContext *c, const SetupCopy *k, uint16_t w, uint16_t var, uint16_t off) {
    c->ES = mem_rd16(c->DS, (uint16_t)(k->w0 + w));
    mem_wr16(c->ES, var, off);
    mem_wr16(c->ES, (uint16_t)(var + 2), recomp_cs(k->at));
}

void setup_body(CpuContext *c, const SetupCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    const MusicState *ms = k->ms;
    const uint16_t cs = recomp_cs(k->at);
    rt_enter(c, fl, 0, RT_SAVE_NONE);

    set_lo8(c->AX, lo8(rt_bp16(c, 6)));
    c->ES = mem_rd16(c->DS, (uint16_t)(k->w0 + W_DEVICE));
    mem_wr8(c->ES, ms->device, lo8(c->AX));
    set_lo8(c->AX, lo8(rt_bp16(c, 8)));
    c->ES = mem_rd16(c->DS, (uint16_t)(k->w0 + W_VOICE));
    mem_wr8(c->ES, ms->voice_mode, lo8(c->AX));

    rt_call_far_fl(c, fl, nullptr, k->at.seg, MPU_RESET, cs, recomp_off(k->at, RET_MPU));

    read_byte(c, k, W_VOICE, ms->voice_mode);
    or16(fl, c->AX, c->AX);
    if (!cc_e(fl)) rt_call_far_fl(c, fl, nullptr, k->at.seg, SB_SETUP, cs, recomp_off(k->at, RET_SB));

    read_byte(c, k, W_VOICE, ms->voice_mode);
    cmp16(fl, c->AX, VOICE_CLIPS);
    if (cc_e(fl)) {
        rt_call_far_fl(c, fl, nullptr, k->voice_seg, k->voice_init, cs, recomp_off(k->at, RET_VOICE));
        c->AX = SPEAKER_ON;
        push16(c, c->AX);
        rt_call_far_fl(c, fl, nullptr, k->voice_seg, (uint16_t)(k->voice_init + SPEAKER_AFTER_INIT), cs,
                       recomp_off(k->at, RET_SPEAKER));
        rt_add_sp(c, fl, 2);
    }

    read_byte(c, k, W_VOICE, ms->voice_mode);
    cmp16(fl, c->AX, VOICE_SB_MIDI);
    store_routine(c, k, W_MIDI_OUT, ms->midi_out, cc_e(fl) ? SB_OUT : MPU_OUT);

    read_byte(c, k, W_DEVICE, ms->device);
    cmp16(fl, c->AX, DEVICE_FM);
    bool internal = cc_e(fl);
    if (!internal) {
        read_byte(c, k, W_DEVICE, ms->device);
        cmp16(fl, c->AX, DEVICE_SPEAKER);
        internal = cc_e(fl);
    }
    if (internal) {
        read_byte(c, k, W_DEVICE, ms->device);
        cmp16(fl, c->AX, DEVICE_FM);
        if (cc_e(fl)) {
            store_routine(c, k, W_CHANNEL, ms->handlers.channel, FM_CHANNEL);
            c->AX = FM_PORT;
            push16(c, c->AX);
            rt_call_far_fl(c, fl, nullptr, k->fm_seg, k->fm_init, cs, recomp_off(k->at, RET_FM));
            rt_add_sp(c, fl, 2);
        } else {
            store_routine(c, k, W_CHANNEL, ms->handlers.channel, SPEAKER_CHANNEL);
        }
        store_routine(c, k, W_META, ms->handlers.meta, INTERNAL_META);
        store_routine(c, k, W_SYSEX, ms->handlers.sysex, SKIP_DATA);
    } else {
        store_routine(c, k, W_CHANNEL, ms->handlers.channel, MIDI_CHANNEL);
        store_routine(c, k, W_META, ms->handlers.meta, MIDI_META);
        store_routine(c, k, W_SYSEX, ms->handlers.sysex, MIDI_DATA);
    }

    rt_call_far_fl(c, fl, nullptr, k->at.seg, TIMER_HOOK, cs, recomp_off(k->at, RET_TIMER));
    rt_leave_far(c, fl, RT_SAVE_NONE, RT_KEEP_SP);
}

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

#define RECOMP_COPY(prog, seg, off, isr, ...) \
    RECOMP_THUNK(SetupCopy, setup_body, prog, seg, off, &music_state_##prog, __VA_ARGS__)
#include "translated/music_bonus/music_bonus_setup.inc"
#undef RECOMP_COPY

#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(MpuCopy, mpu_command_body, prog, seg, off, __VA_ARGS__)
#include "translated/music_bonus/music_bonus_mpu_command.inc"
#undef RECOMP_COPY

#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(MpuCopy, mpu_out_body, prog, seg, off, __VA_ARGS__)
#include "translated/music_bonus/music_bonus_mpu_out.inc"
#undef RECOMP_COPY

#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(SbOutCopy, sb_out_body, prog, seg, off, __VA_ARGS__)
#include "translated/music_bonus/music_bonus_sb_out.inc"
#undef RECOMP_COPY
