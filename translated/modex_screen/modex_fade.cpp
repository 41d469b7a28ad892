// Palette fades of the Mode X screen library. Each builds a 768-byte work
// palette in its stack frame from the program's palette (g_palette_ptr,
// fetched afresh for every component) and hands it to the DAC range write as
// SS:offset; nothing is scaled, every byte sent is a palette byte or a cap.
//
//   fade          64 steps in either direction, no wait (three fade-out rules)
//   fade step     one step of a range fade per call, counted by g_fade_step
//   black range   colours first..last to black
//   code fade     the code-entry program's 33-step fade, a retrace wait per step
#include "translated/modex_screen/modex_screen.h"

namespace {

using namespace modex;

enum FadeVariant : uint8_t { FADE_PLAIN, FADE_THRESHOLD, FADE_SWITCHES };

struct FadeCopy {
    RecompAt at;
    uint8_t variant;
    uint16_t crt_seg, fmemset, fmemmove, dac;
    uint16_t pal_word, pal_far;
    uint16_t red_word, green_word, blue_word;
    uint16_t red_far, green_far, blue_far;
};

// Where each fade-out rule's code puts the calls and polls that follow it.
struct FadeLayout {
    uint16_t out_dac, in_memset, in_dac;           // return offsets
    uint16_t out_colour, out_step, in_colour, in_step;  // poll addresses from the entry
};

constexpr uint16_t FADE_RET_MEMMOVE = 0x31;

const FadeLayout kFadeLayout[] = {
    {0x1E8, 0x20E, 0x395, 0x1D0, 0x1F3, 0x37D, 0x3A0},  // FADE_PLAIN
    {0x183, 0x1A9, 0x330, 0x16B, 0x18E, 0x318, 0x33B},  // FADE_THRESHOLD
    {0x280, 0x2A6, 0x42D, 0x268, 0x28B, 0x415, 0x438},  // FADE_SWITCHES
};

enum : int16_t { WORK = -0x304, TEMP = -0x306 };

// Component k of colour i of the palette: ES := the palette word, the far
// pointer read, the byte at its offset + 3i + k.
inline uint16_t palette_byte(CpuContext *c, uint8_t *fl, uint16_t pal_word, uint16_t pal_far, uint16_t i, int k) {
    c->ES = mem_rd16(c->DS, pal_word);
    c->BX = mem_rd16(c->ES, pal_far);
    const uint16_t seg = mem_rd16(c->ES, (uint16_t)(pal_far + 2));
    c->AX = imul16_2(fl, i, 3);
    c->BX = add16(fl, c->BX, c->AX, 0);
    c->ES = seg;
    return mem_rd8(c->ES, (uint16_t)(c->BX + k));
}

inline uint8_t far_byte(CpuContext *c, uint16_t word, uint16_t off) {
    c->ES = mem_rd16(c->DS, word);
    return mem_rd8(c->ES, off);
}

// The work byte of colour i, component k, written through DS:BX as the code
// does (DS is the stack's segment in these programs).
inline void put_work(CpuContext *c, uint8_t *fl, int16_t work, uint16_t i, int k, uint8_t v) {
    c->BX = add16(fl, imul16_2(fl, i, 3), (uint16_t)(c->BP + work + k), 0);
    mem_wr8(c->DS, c->BX, v);
}

// Pushes the work palette's far pointer SS:(BP + work), segment first.
inline void push_work(CpuContext *c, int16_t work) {
    push16(c, c->SS);
    c->AX = (uint16_t)(c->BP + work);
    push16(c, c->AX);
}

void call_memset(CpuContext *c, uint8_t *fl, int16_t work, uint16_t crt, uint16_t fmemset, RecompAt at,
                 uint16_t ret) {
    c->AX = PALETTE_BYTES;
    push16(c, c->AX);
    push16(c, 0);
    push_work(c, work);
    rt_call_far_fl(c, fl, nullptr, crt, fmemset, recomp_cs(at), recomp_off(at, ret));
    rt_add_sp(c, fl, 8);
}

void call_memmove(CpuContext *c, uint8_t *fl, int16_t work, uint16_t crt, uint16_t fmemmove, uint16_t pal_word,
                  uint16_t pal_far, RecompAt at, uint16_t ret) {
    c->AX = PALETTE_BYTES;
    push16(c, c->AX);
    c->ES = mem_rd16(c->DS, pal_word);
    push16(c, mem_rd16(c->ES, (uint16_t)(pal_far + 2)));
    push16(c, mem_rd16(c->ES, pal_far));
    push_work(c, work);
    rt_call_far_fl(c, fl, nullptr, crt, fmemmove, recomp_cs(at), recomp_off(at, ret));
    rt_add_sp(c, fl, 10);
}

// The DAC range write of the same segment with (work, first, last).
void call_dac(CpuContext *c, uint8_t *fl, int16_t work, uint16_t first, uint16_t last, uint16_t dac, RecompAt at,
              uint16_t ret) {
    push16(c, last);
    push16(c, first);
    push_work(c, work);
    rt_call_far_fl(c, fl, nullptr, at.seg, dac, recomp_cs(at), recomp_off(at, ret));
    rt_add_sp(c, fl, 8);
}

// c <= p as the signed compare of the code: the cap shows, else the rule's
// value below the cap.
inline bool at_or_above(uint8_t *fl, uint16_t cap, uint16_t p) {
    cmp16(fl, cap, p);
    return cc_le(fl);
}

// The fade-out value of component k: p the palette byte, cap 63 - s.
uint8_t fade_out_value(CpuContext *c, uint8_t *fl, const FadeCopy *k, int comp, uint16_t cap, uint16_t p) {
    switch (k->variant) {
    case FADE_PLAIN: return (uint8_t)(at_or_above(fl, cap, p) ? cap : p);
    case FADE_THRESHOLD: return (uint8_t)(at_or_above(fl, cap, p) ? cap : 0);
    default:
        if (comp == 0) {
            if (at_or_above(fl, cap, p)) return (uint8_t)cap;
            return far_byte(c, k->red_word, k->red_far) ? (uint8_t)p : 0;
        }
        if (!far_byte(c, comp == 1 ? k->green_word : k->blue_word, comp == 1 ? k->green_far : k->blue_far)) return 0;
        return (uint8_t)(at_or_above(fl, cap, p) ? cap : p);
    }
}

// fade(int out): 0 fades in from black, anything else out to black; 64 steps,
// each all 256 colours, each written to the DAC at once. Step loop in SI,
// colour loop in DI; both poll once per pass, the first included.
void fade_body(CpuContext *c, const FadeCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    const FadeLayout &lay = kFadeLayout[k->variant];
    rt_enter(c, fl, 0x306, RT_SAVE_SI_DI);
    cmp16(fl, rt_bp16(c, 6), 0);
    const bool out = cc_ne(fl);
    if (out)
        call_memmove(c, fl, WORK, k->crt_seg, k->fmemmove, k->pal_word, k->pal_far, k->at, FADE_RET_MEMMOVE);
    else
        call_memset(c, fl, WORK, k->crt_seg, k->fmemset, k->at, lay.in_memset);
    for (c->SI = 0; c->SI < 64; c->SI = inc16(fl, c->SI)) {
        rt_poll_fl(c, fl, recomp_image(k->at, out ? lay.out_step : lay.in_step));
        for (c->DI = 0; c->DI < 256; c->DI = inc16(fl, c->DI)) {
            rt_poll_fl(c, fl, recomp_image(k->at, out ? lay.out_colour : lay.in_colour));
            for (int comp = 0; comp < 3; ++comp) {
                uint8_t v;
                if (out) {
                    const uint16_t cap = sub16(fl, 63, c->SI, 0);
                    rt_bp_wr16(c, TEMP, cap);
                    const uint16_t p = palette_byte(c, fl, k->pal_word, k->pal_far, c->DI, comp);
                    v = fade_out_value(c, fl, k, comp, rt_bp16(c, TEMP), p);
                } else {
                    const uint16_t p = palette_byte(c, fl, k->pal_word, k->pal_far, c->DI, comp);
                    v = (uint8_t)(at_or_above(fl, c->SI, p) ? c->SI : p);
                }
                put_work(c, fl, WORK, c->DI, comp, v);
            }
        }
        call_dac(c, fl, WORK, 0, 255, k->dac, k->at, out ? lay.out_dac : lay.in_dac);
    }
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

// ---- fade step and black range -------------------------------------------------

struct FadeStepCopy {
    RecompAt at;
    uint16_t dac, crt_seg, fmemset, fmemmove;
    uint16_t pal_word, pal_far, step_word, step_far;
    uint16_t red_in_word, red_out_word, green_in_word, green_out_word, blue_word;
    uint16_t red_far, green_far, blue_far;
};

struct BlackRangeCopy {
    RecompAt at;
    uint16_t dac, crt_seg, fmemset;
};

// fade_step(int out, int first, int last): nothing at all once g_fade_step
// is 63 or more; else g_fade_step += 1 (s), the work palette cleared (in) or
// copied from the palette (out), colours first..last capped at s (in) or
// 63 - s (out) where their switch byte is set, then written to the DAC.
void fade_step_body(CpuContext *c, const FadeStepCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0x306, RT_SAVE_SI_DI);
    c->SI = rt_bp16(c, 10);
    c->ES = mem_rd16(c->DS, k->step_word);
    cmp16(fl, mem_rd16(c->ES, k->step_far), 63);
    if (cc_l(fl)) {
        c->ES = mem_rd16(c->DS, k->step_word);
        mem_wr16(c->ES, k->step_far, inc16(fl, mem_rd16(c->ES, k->step_far)));
        cmp16(fl, rt_bp16(c, 6), 0);
        const bool out = cc_ne(fl);
        if (out)
            call_memmove(c, fl, WORK, k->crt_seg, k->fmemmove, k->pal_word, k->pal_far, k->at, 0x50);
        else
            call_memset(c, fl, WORK, k->crt_seg, k->fmemset, k->at, 0x279);
        const uint16_t words[3] = {out ? k->red_out_word : k->red_in_word,
                                   out ? k->green_out_word : k->green_in_word, k->blue_word};
        const uint16_t fars[3] = {k->red_far, k->green_far, k->blue_far};
        for (c->DI = rt_bp16(c, 8);; c->DI = inc16(fl, c->DI)) {
            cmp16(fl, c->DI, c->SI);
            if (cc_g(fl)) break;
            rt_poll_fl(c, fl, recomp_image(k->at, out ? 0x24A : 0x440));
            for (int comp = 0; comp < 3; ++comp) {
                c->ES = mem_rd16(c->DS, k->step_word);
                const uint16_t s = mem_rd16(c->ES, k->step_far);
                const uint16_t cap = out ? sub16(fl, 63, s, 0) : s;
                const uint16_t p = palette_byte(c, fl, k->pal_word, k->pal_far, c->DI, comp);
                cmp16(fl, cap, p);
                uint16_t v = p;
                if (!cc_g(fl) && far_byte(c, words[comp], fars[comp])) v = cap;
                rt_bp_wr16(c, TEMP, v);
                put_work(c, fl, WORK, c->DI, comp, lo8(rt_bp16(c, TEMP)));
            }
        }
        call_dac(c, fl, WORK, rt_bp16(c, 8), c->SI, k->dac, k->at, out ? 0x25E : 0x454);
    }
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

// black_range(int first, int last): a cleared work palette to the DAC.
void black_range_body(CpuContext *c, const BlackRangeCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0x300, RT_SAVE_SI_DI);
    c->SI = rt_bp16(c, 6);
    c->DI = rt_bp16(c, 8);
    call_memset(c, fl, -0x300, k->crt_seg, k->fmemset, k->at, 0x24);
    call_dac(c, fl, -0x300, c->SI, c->DI, k->dac, k->at, 0x36);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

// ---- the code-entry fade ------------------------------------------------------------

struct CodeFadeCopy {
    RecompAt at;
    uint16_t crt_seg, fmemmove, fmemset, dac, retrace;
    uint16_t pal_word, pal_far, mark_word, mark_far;
};

// Where each direction's code lies: the fill, the DAC write and the retrace
// wait return there, the step and colour loops poll there.
struct CodeFadePath {
    uint16_t ret_fill, ret_dac, ret_retrace, step_poll, colour_poll;
};

const CodeFadePath kCodeFadePath[2] = {
    {0x245, 0x3FC, 0x404, 0x40E, 0x3E4},  // from black
    {0x031, 0x218, 0x220, 0x22A, 0x200},  // towards black
};

// code_fade(int out): step levels k = 0, 2, ..., 62 and then 63 (33 steps);
// each step all 256 colours as min(palette, k) from black or
// min(palette, 63 - k) towards black, written to the DAC, then one retrace
// wait. The byte at the mark is set to 0 first. Locals: [BP-2] k, [BP-4] the
// colour index.
void code_fade_body(CpuContext *c, const CodeFadeCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0x306, RT_SAVE_SI_DI);
    cmp16(fl, rt_bp16(c, 6), 0);
    const bool out = cc_ne(fl);
    const CodeFadePath &path = kCodeFadePath[out];
    if (out)
        call_memmove(c, fl, WORK, k->crt_seg, k->fmemmove, k->pal_word, k->pal_far, k->at, path.ret_fill);
    else
        call_memset(c, fl, WORK, k->crt_seg, k->fmemset, k->at, path.ret_fill);
    c->ES = mem_rd16(c->DS, k->mark_word);
    mem_wr8(c->ES, k->mark_far, 0);
    rt_bp_wr16(c, -2, 0);
    for (;;) {
        cmp16(fl, rt_bp16(c, -2), 64);
        if (cc_g(fl)) break;
        rt_poll_fl(c, fl, recomp_image(k->at, path.step_poll));
        cmp16(fl, rt_bp16(c, -2), 63);
        if (cc_g(fl)) rt_bp_wr16(c, -2, 63);
        for (rt_bp_wr16(c, -4, 0);; rt_bp_wr16(c, -4, inc16(fl, rt_bp16(c, -4)))) {
            cmp16(fl, rt_bp16(c, -4), 256);
            if (!cc_l(fl)) break;
            rt_poll_fl(c, fl, recomp_image(k->at, path.colour_poll));
            for (int comp = 0; comp < 3; ++comp) {
                const uint16_t p = palette_byte(c, fl, k->pal_word, k->pal_far, rt_bp16(c, -4), comp);
                const uint16_t level = rt_bp16(c, -2);
                const uint16_t cap = out ? sub16(fl, 63, level, 0) : level;
                cmp16(fl, cap, p);
                rt_bp_wr16(c, TEMP, cc_g(fl) ? p : cap);
                put_work(c, fl, WORK, rt_bp16(c, -4), comp, lo8(rt_bp16(c, TEMP)));
            }
        }
        call_dac(c, fl, WORK, 0, 255, k->dac, k->at, path.ret_dac);
        rt_call_far_fl(c, fl, nullptr, k->at.seg, k->retrace, recomp_cs(k->at), recomp_off(k->at, path.ret_retrace));
        rt_bp_wr16(c, -2, add16(fl, rt_bp16(c, -2), 2, 0));
    }
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(FadeCopy, fade_body, prog, seg, off, __VA_ARGS__)
#include "translated/modex_screen/fade.inc"
#undef RECOMP_COPY
#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(FadeStepCopy, fade_step_body, prog, seg, off, __VA_ARGS__)
#include "translated/modex_screen/fade_step.inc"
#undef RECOMP_COPY
#define RECOMP_COPY(prog, seg, off, isr, ...) \
    RECOMP_THUNK(BlackRangeCopy, black_range_body, prog, seg, off, __VA_ARGS__)
#include "translated/modex_screen/black_range.inc"
#undef RECOMP_COPY
#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(CodeFadeCopy, code_fade_body, prog, seg, off, __VA_ARGS__)
#include "translated/modex_screen/code_fade.inc"
#undef RECOMP_COPY
