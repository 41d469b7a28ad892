// The PC speaker routines: the tone routine programs PIT channel 2 for a
// square wave of the given frequency (divisor 1193180 / frequency) and opens
// the speaker gate; frequency 0 switches the speaker off instead. The
// speaker-off routine closes the gate. Both write port 61h as a whole
// constant (4Fh on, 4Ch off) through the C library's outp and never read it.
// Neither waits, loops or polls.
//
// outp sends only the low byte of its value word, so the divisor that
// reaches the PIT is (low byte of count / 256) * 256 + low byte of count % 256,
// as the divisions leave them: frequencies below 19 give only the low 16 bits
// of the count, negative frequency words a truncated quotient.
#include "translated/framework/recomp_decls.h"
#include "translated/speaker/speaker.h"

namespace {

struct SpeakerToneCopy {
    RecompAt at;
    uint16_t crt_seg, outp, ldiv, lrem;
    uint16_t speaker_off;  // the speaker-off routine's offset in this code segment
    FarFn speaker_off_fn;  //   and its function
    uint8_t build;
};

struct SpeakerOffCopy {
    RecompAt at;
    uint16_t crt_seg, outp;
};

// Return offsets of the tone routine's calls, from its entry, per build.
struct ToneLayout {
    uint16_t off_call, div_count, rem_low, div_high, out_mode, out_low, out_high, out_gate;
};
const ToneLayout kToneLayout[] = {
    {0x19, 0x2E, 0x47, 0x5C, 0x6C, 0x79, 0x88, 0x98},  // TONE_COMMON
    {0x17, 0x2D, 0x46, 0x5C, 0x6C, 0x7B, 0x8A, 0x9A},  // TONE_PWD
};

constexpr uint16_t PIT_CLOCK_HI = 0x0012, PIT_CLOCK_LO = 0x34DC;  // 1193180
constexpr uint8_t PIT_CH2_SQUARE = 0xB6;  // channel 2, low then high byte, mode 3, binary
constexpr uint8_t GATE_ON = 0x4F, GATE_OFF = 0x4C;

// outp(port, value): the value is pushed first, then the port.
void call_outp(CpuContext *c, uint8_t *fl, const RecompAt &at, uint16_t crt_seg, uint16_t outp, uint16_t ret) {
    rt_call_far_fl(c, fl, nullptr, crt_seg, outp, recomp_cs(at), recomp_off(at, ret));
    rt_add_sp(c, fl, 4);
}

// The 32-bit divisor 256 and the count at [BP-4], pushed for _aFlrem/_aFldiv.
void push_count_by_256(CpuContext *c) {
    c->AX = 0x0100;
    c->DX = 0x0000;
    push16(c, c->DX);
    push16(c, c->AX);
    push16(c, rt_bp16(c, -2));
    push16(c, rt_bp16(c, -4));
}

void speaker_tone_body(CpuContext *c, const SpeakerToneCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    const ToneLayout &lay = kToneLayout[k->build];
    const bool pwd = k->build == TONE_PWD;
    rt_enter(c, fl, 8, RT_SAVE_SI_DI);
    if (pwd) {
        cmp16(fl, rt_bp16(c, 6), 0);
    } else {
        c->SI = rt_bp16(c, 6);
        c->SI = or16(fl, c->SI, c->SI);
    }
    if (cc_e(fl)) {
        rt_call_far_fl(c, fl, k->speaker_off_fn, k->at.seg, k->speaker_off, recomp_cs(k->at), recomp_off(k->at, lay.off_call));
    } else {
        // count = 1193180 / frequency, both signed 32-bit.
        c->AX = pwd ? rt_bp16(c, 6) : c->SI;
        cwd(c);
        push16(c, c->DX);
        push16(c, c->AX);
        c->AX = PIT_CLOCK_LO;
        c->DX = PIT_CLOCK_HI;
        push16(c, c->DX);
        push16(c, c->AX);
        rt_call_far_fl(c, fl, nullptr, k->crt_seg, k->ldiv, recomp_cs(k->at), recomp_off(k->at, lay.div_count));
        rt_bp_wr16(c, -4, c->AX);
        rt_bp_wr16(c, -2, c->DX);
        // The low-byte word: count % 256.
        push_count_by_256(c);
        rt_call_far_fl(c, fl, nullptr, k->crt_seg, k->lrem, recomp_cs(k->at), recomp_off(k->at, lay.rem_low));
        if (pwd)
            rt_bp_wr16(c, -8, c->AX);
        else
            c->DI = c->AX;
        // The high-byte word: count / 256.
        push_count_by_256(c);
        rt_call_far_fl(c, fl, nullptr, k->crt_seg, k->ldiv, recomp_cs(k->at), recomp_off(k->at, lay.div_high));
        rt_bp_wr16(c, -6, c->AX);

        c->AX = PIT_CH2_SQUARE;
        push16(c, c->AX);
        c->AX = 0x0043;
        push16(c, c->AX);
        call_outp(c, fl, k->at, k->crt_seg, k->outp, lay.out_mode);
        push16(c, pwd ? rt_bp16(c, -8) : c->DI);
        c->AX = 0x0042;
        push16(c, c->AX);
        call_outp(c, fl, k->at, k->crt_seg, k->outp, lay.out_low);
        push16(c, rt_bp16(c, -6));
        c->AX = 0x0042;
        push16(c, c->AX);
        call_outp(c, fl, k->at, k->crt_seg, k->outp, lay.out_high);
        c->AX = GATE_ON;
        push16(c, c->AX);
        c->AX = 0x0061;
        push16(c, c->AX);
        call_outp(c, fl, k->at, k->crt_seg, k->outp, lay.out_gate);
    }
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

void speaker_off_body(CpuContext *c, const SpeakerOffCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    c->AX = GATE_OFF;
    push16(c, c->AX);
    c->AX = 0x0061;
    push16(c, c->AX);
    call_outp(c, fl, k->at, k->crt_seg, k->outp, 0x16);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, crt_seg, outp, ldiv, lrem, speaker_off, build)             \
    RECOMP_THUNK(SpeakerToneCopy, speaker_tone_body, prog, seg, off, crt_seg, outp, ldiv, lrem, 0x##speaker_off, \
                 f_##prog##_##seg##_##speaker_off, build)
#include "translated/speaker/speaker_tone.inc"
#undef RECOMP_COPY

#define RECOMP_COPY(prog, seg, off, isr, ...) \
    RECOMP_THUNK(SpeakerOffCopy, speaker_off_body, prog, seg, off, __VA_ARGS__)
#include "translated/speaker/speaker_off.inc"
#undef RECOMP_COPY
