// Print-line: the first 2 x count bytes of a dialogue line at (x, y) in a
// colour, through the program's 16-pixel text routine. The scripts raise the
// count step by step, which types the line out two bytes (two ASCII
// characters or one Hangul code) at a time; the cut counts bytes and does not
// look where a code begins.
//
// The line goes into an 80-byte buffer in the frame, is cut there and drawn
// from there. Two call sequences:
//   LINE_ONE_LENGTH    the length once; count <= 0 draws nothing; the cut
//                      where 2 x count is shorter than the line.
//   LINE_LENGTH_TWICE  2 x count kept in a local word; where it passes the
//                      length, the length is taken again and the count
//                      becomes the line's half, rounded up so that the last
//                      byte of an odd-length line shows; then count <= 0
//                      draws nothing.
// The port keeps the buffer whole: a line of 80 bytes or more is cut to its
// first 79, copied here instead of by _fstrcpy, and the cut's NUL is never
// written past the line's own. 2 x count is taken in full, so a count too
// large for a doubled word shows the whole line.
#include "translated/framework/recomp_family.h"

namespace {

enum LineCalls : uint8_t { LINE_ONE_LENGTH, LINE_LENGTH_TWICE };

struct SceneLineCopy {
    RecompAt at;
    uint16_t crt_seg, fstrlen, fstrcpy;
    uint16_t text_seg, text_off;
    LineCalls calls;
};

enum : int { ARG_X = 6, ARG_Y = 8, ARG_COLOUR = 10, ARG_LINE = 12, ARG_LINE_SEG = 14, ARG_COUNT = 16 };
enum : int { BUFFER = -0x50, DOUBLED = -0x52, BUFFER_BYTES = 80 };

// Return offsets of the calls in each sequence: length, second length, copy, text.
struct LineRets {
    uint16_t locals, strlen1, strlen2, strcpy, text;
};
const LineRets kRets[] = {
    {0x50, 0x13, 0x00, 0x32, 0x5E},  // LINE_ONE_LENGTH
    {0x52, 0x21, 0x39, 0x61, 0x83},  // LINE_LENGTH_TWICE
};

uint16_t line_length(CpuContext *c, uint8_t *fl, const SceneLineCopy *k, uint16_t ret) {
    push16(c, rt_bp16(c, ARG_LINE_SEG));
    push16(c, rt_bp16(c, ARG_LINE));
    rt_call_far_fl(c, fl, nullptr, k->crt_seg, k->fstrlen, recomp_cs(k->at), recomp_off(k->at, ret));
    rt_add_sp(c, fl, 4);
    return c->AX;
}

void scene_line_body(CpuContext *c, const SceneLineCopy *k) {
    const LineRets &r = kRets[k->calls];
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, r.locals, RT_SAVE_SI_DI);
    c->SI = rt_bp16(c, ARG_COUNT);
    c->DI = rt_bp16(c, ARG_COLOUR);
    const int32_t doubled = 2 * (int32_t)(int16_t)c->SI;
    if (k->calls == LINE_LENGTH_TWICE) rt_bp_wr16(c, DOUBLED, (uint16_t)doubled);
    uint16_t len = line_length(c, fl, k, r.strlen1);
    if (k->calls == LINE_LENGTH_TWICE && doubled > (int32_t)len) {
        len = line_length(c, fl, k, r.strlen2);
        c->SI = (uint16_t)((len + 1) / 2);
    }
    if ((int16_t)c->SI > 0) {
        const uint16_t buffer = (uint16_t)(c->BP + BUFFER);
        const uint16_t kept = len < BUFFER_BYTES ? len : BUFFER_BYTES - 1;
        if (len < BUFFER_BYTES) {
            push16(c, rt_bp16(c, ARG_LINE_SEG));
            push16(c, rt_bp16(c, ARG_LINE));
            push16(c, c->SS);
            push16(c, buffer);
            rt_call_far_fl(c, fl, nullptr, k->crt_seg, k->fstrcpy, recomp_cs(k->at), recomp_off(k->at, r.strcpy));
            rt_add_sp(c, fl, 8);
        } else {
            const uint16_t seg = rt_bp16(c, ARG_LINE_SEG), off = rt_bp16(c, ARG_LINE);
            for (uint16_t i = 0; i < kept; ++i) mem_wr8(c->SS, (uint16_t)(buffer + i), mem_rd8(seg, (uint16_t)(off + i)));
            mem_wr8(c->SS, (uint16_t)(buffer + kept), 0);
        }
        const int32_t cut = 2 * (int32_t)(int16_t)c->SI;
        if (cut < (int32_t)kept) mem_wr8(c->DS, (uint16_t)(buffer + cut), 0);
        push16(c, c->SS);
        push16(c, buffer);
        push16(c, c->DI);
        push16(c, rt_bp16(c, ARG_Y));
        push16(c, rt_bp16(c, ARG_X));
        rt_call_far_fl(c, fl, nullptr, k->text_seg, k->text_off, recomp_cs(k->at), recomp_off(k->at, r.text));
        rt_add_sp(c, fl, 10);
    }
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(SceneLineCopy, scene_line_body, prog, seg, off, __VA_ARGS__)
#include "translated/scenes/scene_line.inc"
#undef RECOMP_COPY
