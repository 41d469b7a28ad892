// The graphics library's 8x8 ASCII text: each character of a string through
// the drawing library's 8x8 glyph drawer, character i in the cell whose
// top-left pixel is (x + 8 i, y).
//
//   draw_text_8x8(int x, int y, int colour, char far *text)
//
// The string is measured with _fstrlen again before every character and once
// at the end, index and length compared signed, so a string of 32768 bytes or
// more draws nothing. The glyph of byte c lies at g_font_8x8 + c x 8 - 100h
// (low word; codes 32-126 have one), read again for every character; nothing
// is checked, and the drawer keeps every pixel inside its buffer. DI holds the
// colour and is written back to its slot at the end. AX returns the last
// length. The drawer is reached through the far-call table.
#include "translated/framework/far_vars.h"
#include "translated/framework/recomp_family.h"

namespace {

struct Text8Copy {
    RecompAt at;
    uint16_t crt_seg, fstrlen;
    uint16_t font_word, font;  // DGROUP word and far offset of g_font_8x8
    uint16_t drawer_seg, drawer_off;
};

enum : int { ARG_X = 6, ARG_Y = 8, ARG_COLOUR = 0x0A, ARG_TEXT = 0x0C };
enum : uint16_t { RET_FSTRLEN = 0x18, RET_DRAWER = 0x5F, POLL_NEXT = 0x62 };

void text8_body(CpuContext *c, const Text8Copy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    const uint16_t cs = recomp_cs(k->at);
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    c->DI = rt_bp16(c, ARG_COLOUR);
    c->SI = 0;
    for (;;) {
        push16(c, rt_bp16(c, ARG_TEXT + 2));
        push16(c, rt_bp16(c, ARG_TEXT));
        rt_call_far_fl(c, fl, nullptr, k->crt_seg, k->fstrlen, cs, recomp_off(k->at, RET_FSTRLEN));
        rt_add_sp(c, fl, 4);
        cmp16(fl, c->SI, c->AX);
        if (cc_ge(fl)) break;
        // The glyph: its offset from the byte, the set's pointer read again.
        c->ES = rt_bp16(c, ARG_TEXT + 2);
        c->BX = (uint16_t)(rt_bp16(c, ARG_TEXT) + c->SI);
        c->AX = mem_rd8(c->ES, c->BX);
        c->AX = shl16(fl, c->AX, 3);
        c->AX = sub16(fl, c->AX, 0x100, 0);
        far_es(c, k->font_word);
        c->DX = mem_rd16(c->ES, (uint16_t)(k->font + 2));
        c->BX = mem_rd16(c->ES, k->font);
        c->BX = add16(fl, c->BX, c->AX, 0);
        push16(c, c->DX);
        push16(c, c->BX);
        push16(c, c->DI);
        push16(c, rt_bp16(c, ARG_Y));
        c->AX = shl16(fl, c->SI, 3);
        c->AX = add16(fl, c->AX, rt_bp16(c, ARG_X), 0);
        push16(c, c->AX);
        rt_call_far_fl(c, fl, nullptr, k->drawer_seg, k->drawer_off, cs, recomp_off(k->at, RET_DRAWER));
        rt_add_sp(c, fl, 10);
        c->SI = inc16(fl, c->SI);
        rt_poll_fl(c, fl, recomp_image(k->at, POLL_NEXT));
    }
    rt_bp_wr16(c, ARG_COLOUR, c->DI);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_KEEP_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(Text8Copy, text8_body, prog, seg, off, __VA_ARGS__)
#include "translated/gfx/gfx_text8.inc"
#undef RECOMP_COPY
