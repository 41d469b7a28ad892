// The 8x8 string drawer.
//
// draw_string8(x, y, colour, text far): for i from 0 while i < _fstrlen(text)
// (the length taken again before every character), the glyph of byte c at
// the 8x8 font pointer's offset + c * 8 - 256 (code 20h is the font's first
// glyph) drawn at x + 8i, y with the colour word unchanged. Bytes without a
// glyph are addressed the same way; the font pointer is read afresh for
// every character.
#include "translated/modex_res/modex_res.h"
#include "translated/framework/recomp_decls.h"

enum String8Index : uint8_t { STRING8_INDEX_SI, STRING8_INDEX_FRAME };

namespace {

using namespace planar_res;

struct String8Copy {
    RecompAt at;
    uint16_t font_word, font, crt_seg, fstrlen, ret_fstrlen, glyph_seg, glyph, ret_glyph, poll;
    String8Index index;
};

enum : int { ARG_X = 6, ARG_Y = 8, ARG_COLOUR = 10, ARG_TEXT_OFF = 12, ARG_TEXT_SEG = 14, INDEX = -2, TESTED = -4 };
enum : uint16_t { GLYPH_BYTES = 8, FIRST_CODE_BYTES = 0x100, CELL = 8 };

void string8_body(CpuContext *c, const String8Copy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 4, RT_SAVE_SI_DI);
    const bool in_si = k->index == STRING8_INDEX_SI;
    auto index = [&]() -> uint16_t { return in_si ? c->SI : rt_bp16(c, INDEX); };
    if (in_si) {
        c->DI = rt_bp16(c, ARG_COLOUR);
        c->SI = xor16(fl, c->SI, c->SI);
    } else {
        rt_bp_wr16(c, INDEX, 0);
    }
    for (;;) {
        rt_bp_wr16(c, TESTED, index());
        push16(c, rt_bp16(c, ARG_TEXT_SEG));
        push16(c, rt_bp16(c, ARG_TEXT_OFF));
        call_crt(c, fl, k->at, k->crt_seg, k->fstrlen, k->ret_fstrlen);
        rt_add_sp(c, fl, 4);
        cmp16(fl, rt_bp16(c, TESTED), c->AX);
        if (cc_ae(fl)) break;

        const uint8_t ch = mem_rd8(rt_bp16(c, ARG_TEXT_SEG), (uint16_t)(rt_bp16(c, ARG_TEXT_OFF) + index()));
        c->AX = (uint16_t)(ch * GLYPH_BYTES - FIRST_CODE_BYTES);
        c->ES = mem_rd16(c->DS, k->font_word);
        c->DX = mem_rd16(c->ES, (uint16_t)(k->font + 2));
        c->AX = add16(fl, c->AX, mem_rd16(c->ES, k->font), 0);
        push16(c, c->DX);
        push16(c, c->AX);
        push16(c, in_si ? c->DI : rt_bp16(c, ARG_COLOUR));
        push16(c, rt_bp16(c, ARG_Y));
        push16(c, (uint16_t)(rt_bp16(c, ARG_X) + CELL * index()));
        rt_call_far_fl(c, fl, nullptr, k->glyph_seg, k->glyph, recomp_cs(k->at), recomp_off(k->at, k->ret_glyph));
        rt_add_sp(c, fl, 10);
        if (in_si) c->SI = inc16(fl, c->SI);
        else rt_bp_wr16(c, INDEX, inc16(fl, rt_bp16(c, INDEX)));
        rt_poll_fl(c, fl, recomp_image(k->at, k->poll));
    }
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(String8Copy, string8_body, prog, seg, off, __VA_ARGS__)
#include "translated/modex_res/string8.inc"
#undef RECOMP_COPY
