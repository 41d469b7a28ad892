// The graphics and text library's third text renderers, at 16 and at 24
// pixels.
//
// render(int x, int y, int colour, char far *text, int stop) draws in one
// colour the bytes of the text before the first byte equal to the stop
// argument's low byte. It measures the text once with _fstrlen, counts in a
// first pass the bytes before the stop byte (every byte is compared, the
// second byte of a syllable too), then draws that many bytes; both loops
// compare without sign. A lead byte at the last counted index still takes the
// byte after it (the stop byte, or the NUL) as its second byte, so the walk
// can end one past the count; AX holds the index it ended at.
//
// Frame: BP-2 and BP-4 as the step uses them, BP-6 the length, BP-8 the
// count, BP-10 the byte under test in the first pass and the step's glyph
// offset, BP-12/BP-10 the step's initial glyph pointer. Right after the
// length is stored DI is parked (BP-4 := DI, DI := BP-6), and it is unparked
// at exit (BP-6 := DI, DI := BP-4). The two sizes differ in the record below.
#include "translated/framework/recomp_decls.h"
#include "translated/text/text_render.h"

namespace {

struct TextStopSize {
    TextSize size;
    // Both loops are entered at their test, whose jump back into the body
    // polls: once before every pass, the first included, so the first pass
    // polls for the stop byte too and the walk before each character.
    uint16_t poll_count;  // the first pass's test
    uint16_t poll_walk;   // the drawing walk's test
};

enum : int { LOCAL_LENGTH = -6, LOCAL_COUNT = -8, LOCAL_BYTE = -10 };

const TextStopSize text_third_16 = {
    {&hangul_geometry_16,
     {ARG_TEXT, -12, -10, 0x34E, 0x334, 0x1F7,
      {0x28D, 0x292, 0x297, 0x29C, 0x2A1, 0x2A6, 0x2AB, 0x2B0, 0x2B2}, 0x3E4, 0x46C},
     {0x02, 0x04, 0x50, 0x52, 0x54, 0x56, 0x58, 0x5A, 0x5C, 0x14, 0x5E, 0x60},
     16, 8, 16, 0x14, 0x4C7, 0x482},
    0x56, 0x4D6,
};

const TextStopSize text_third_24 = {
    {&hangul_geometry_24,
     {ARG_TEXT, -12, -10, 0x348, 0x32F, 0x1F7,
      {0x28D, 0x292, 0x297, 0x29C, 0x2A1, 0x2A6, 0x2AB, 0x2B0, 0x2B2}, 0x3DA, 0x45C},
     {0x02, 0x04, 0x62, 0x64, 0x66, 0x68, 0x6A, 0x6C, 0x6E, 0x14, 0x70, 0x72},
     48, 12, 24, 0x14, 0x4B4, 0x472},
    0x56, 0x4C3,
};

void text_third_body(CpuContext *c, const TextCopy *k, const TextStopSize *z) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    const HangulSite site = text_site(k, &z->size);
    rt_enter(c, fl, 12, RT_SAVE_SI_DI);
    push16(c, rt_bp16(c, ARG_TEXT + 2));
    push16(c, rt_bp16(c, ARG_TEXT));
    rt_call_far_fl(c, fl, nullptr, k->crt_seg, k->fstrlen, recomp_cs(k->at), recomp_off(k->at, z->size.ret_fstrlen));
    rt_add_sp(c, fl, 4);
    rt_bp_wr16(c, LOCAL_LENGTH, c->AX);
    text_park_di(c);

    // The first pass: DI counts the bytes before the stop byte.
    c->SI = xor16(fl, c->SI, c->SI);
    c->DI = xor16(fl, c->DI, c->DI);
    for (;;) {
        c->AX = c->SI;
        cmp16(fl, c->AX, rt_bp16(c, LOCAL_LENGTH));
        if (!cc_b(fl)) break;
        rt_poll_fl(c, fl, recomp_image(k->at, z->poll_count));
        rt_bp_wr16(c, LOCAL_BYTE, text_byte(c));
        c->AX = rt_bp8(c, ARG_STOP);
        cmp16(fl, rt_bp16(c, LOCAL_BYTE), c->AX);
        if (cc_e(fl)) break;
        c->DI = inc16(fl, c->DI);
        c->SI = inc16(fl, c->SI);
    }
    rt_bp_wr16(c, LOCAL_COUNT, c->DI);

    // The walk over the counted bytes.
    c->SI = xor16(fl, c->SI, c->SI);
    for (;;) {
        c->AX = c->SI;
        cmp16(fl, c->AX, rt_bp16(c, LOCAL_COUNT));
        if (!cc_b(fl)) break;
        rt_poll_fl(c, fl, recomp_image(k->at, z->poll_walk));
        cmp16(fl, text_byte(c), 0x7F);
        if (cc_be(fl)) {
            if (!text_blank_control(c, fl, k, &z->size)) {
                text_push_ascii_glyph(c, fl, k, &z->size);
                text_draw_ascii(c, fl, k, &z->size);
            }
        } else {
            hangul_compose(c, fl, &site);
            text_draw_cell(c, fl, k, &z->size);
        }
        c->SI = inc16(fl, c->SI);
    }
    text_unpark_di(c);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

void text_third16_body(CpuContext *c, const TextCopy *k) { text_third_body(c, k, &text_third_16); }
void text_third24_body(CpuContext *c, const TextCopy *k) { text_third_body(c, k, &text_third_24); }

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(TextCopy, text_third16_body, prog, seg, off, TEXT_COPY_VALUES(__VA_ARGS__))
#include "translated/text/text_third16.inc"
#undef RECOMP_COPY

#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(TextCopy, text_third24_body, prog, seg, off, TEXT_COPY_VALUES(__VA_ARGS__))
#include "translated/text/text_third24.inc"
#undef RECOMP_COPY
