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
#include "translated/recomp_decls.h"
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

void add_sp(CpuContext *c, uint8_t *fl, uint16_t n) { c->SP = add16(fl, c->SP, n, 0); }

// outp(port, value): the value is pushed first, then the port.
void call_outp(CpuContext *c, uint8_t *fl, const RecompAt &at, uint16_t crt_seg, uint16_t outp, uint16_t ret) {
    rt_call_far_fl(c, fl, nullptr, crt_seg, outp, recomp_cs(at), recomp_off(at, ret));
    add_sp(c, fl, 4);
}

// The 32-bit divisor 256 and the count at [BP-4], pushed for _aFlrem/_aFldiv.
void push_count_by_256(CpuContext *c) {
    c->AX = 0x0100;
    c->DX = 0x0000;
    push16(c, c->DX);
    push16(c, c->AX);
    push16(c, rd16(c->SS, (uint16_t)(c->BP - 2)));
    push16(c, rd16(c->SS, (uint16_t)(c->BP - 4)));
}

void speaker_tone_body(CpuContext *c, const SpeakerToneCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    const ToneLayout &lay = kToneLayout[k->build];
    const bool pwd = k->build == TONE_PWD;
    push16(c, c->BP);
    c->BP = c->SP;
    c->SP = sub16(fl, c->SP, 8, 0);
    push16(c, c->SI);
    push16(c, c->DI);
    const uint16_t arg = (uint16_t)(c->BP + 6);
    uint16_t freq;
    if (pwd) {
        freq = rd16(c->SS, arg);  // CMP word [BP+6], 0
        sub16(fl, freq, 0, 0);
    } else {
        c->SI = rd16(c->SS, arg);  // OR SI, SI
        freq = c->SI;
        fl[FG_CF] = fl[FG_OF] = fl[FG_AF] = 0;
        fl[FG_ZF] = freq == 0;
        fl[FG_SF] = (uint8_t)(freq >> 15);
        fl[FG_PF] = insn_parity(freq);
    }
    if (freq == 0) {
        rt_call_far_fl(c, fl, k->speaker_off_fn, k->at.seg, k->speaker_off, recomp_cs(k->at), recomp_off(k->at, lay.off_call));
    } else {
        // count = 1193180 / frequency, both signed 32-bit.
        c->AX = pwd ? rd16(c->SS, arg) : c->SI;
        c->DX = (c->AX & 0x8000) ? 0xFFFF : 0;
        push16(c, c->DX);
        push16(c, c->AX);
        c->AX = PIT_CLOCK_LO;
        c->DX = PIT_CLOCK_HI;
        push16(c, c->DX);
        push16(c, c->AX);
        rt_call_far_fl(c, fl, nullptr, k->crt_seg, k->ldiv, recomp_cs(k->at), recomp_off(k->at, lay.div_count));
        wr16(c->SS, (uint16_t)(c->BP - 4), c->AX);
        wr16(c->SS, (uint16_t)(c->BP - 2), c->DX);
        // The low-byte word: count % 256.
        push_count_by_256(c);
        rt_call_far_fl(c, fl, nullptr, k->crt_seg, k->lrem, recomp_cs(k->at), recomp_off(k->at, lay.rem_low));
        if (pwd)
            wr16(c->SS, (uint16_t)(c->BP - 8), c->AX);
        else
            c->DI = c->AX;
        // The high-byte word: count / 256.
        push_count_by_256(c);
        rt_call_far_fl(c, fl, nullptr, k->crt_seg, k->ldiv, recomp_cs(k->at), recomp_off(k->at, lay.div_high));
        wr16(c->SS, (uint16_t)(c->BP - 6), c->AX);

        c->AX = PIT_CH2_SQUARE;
        push16(c, c->AX);
        c->AX = 0x0043;
        push16(c, c->AX);
        call_outp(c, fl, k->at, k->crt_seg, k->outp, lay.out_mode);
        push16(c, pwd ? rd16(c->SS, (uint16_t)(c->BP - 8)) : c->DI);
        c->AX = 0x0042;
        push16(c, c->AX);
        call_outp(c, fl, k->at, k->crt_seg, k->outp, lay.out_low);
        push16(c, rd16(c->SS, (uint16_t)(c->BP - 6)));
        c->AX = 0x0042;
        push16(c, c->AX);
        call_outp(c, fl, k->at, k->crt_seg, k->outp, lay.out_high);
        c->AX = GATE_ON;
        push16(c, c->AX);
        c->AX = 0x0061;
        push16(c, c->AX);
        call_outp(c, fl, k->at, k->crt_seg, k->outp, lay.out_gate);
    }
    c->DI = pop16(c);
    c->SI = pop16(c);
    c->SP = c->BP;
    c->BP = pop16(c);
    rt_retf(c, fl);
}

void speaker_off_body(CpuContext *c, const SpeakerOffCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    push16(c, c->BP);
    c->BP = c->SP;
    push16(c, c->SI);
    push16(c, c->DI);
    c->AX = GATE_OFF;
    push16(c, c->AX);
    c->AX = 0x0061;
    push16(c, c->AX);
    call_outp(c, fl, k->at, k->crt_seg, k->outp, 0x16);
    c->DI = pop16(c);
    c->SI = pop16(c);
    c->SP = c->BP;
    c->BP = pop16(c);
    rt_retf(c, fl);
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
