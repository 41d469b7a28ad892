// The graphics and text library's first text renderers, at 16 and at 24
// pixels.
//
// render(int x, int y, int colour, char far *text) draws one line of a game
// text: a byte below 80h as an ASCII glyph of the loaded set through the
// glyph drawer (x advances by 8, or 12 at 24 pixels), a byte of 80h or more
// with the byte after it as a Johab syllable, composed in the work cell
// (hangul.h) and drawn by the cell drawer (x advances by 16, or 24). The
// running x lives in the argument slot. _fstrlen is called again before
// every character as the loop bound, compared signed, so a length of 32768
// or more draws nothing. Nothing is clipped or checked here: the bytes 01h-1Fh
// take the ASCII path with a glyph before the set (offset (c - 20h) x glyph
// bytes, low word), a lead byte before the NUL takes the NUL as its second
// byte, a line may run past the right edge, and the 24-pixel renderer reads
// its strides from whatever set the program loaded (every stage loads the
// 16-pixel one). The glyph and cell drawers are reached through the far-call
// table.
//
// The two sizes are one routine of the library built twice; they differ in
// the record below. The 24-pixel build also parks DI in its frame at entry
// (BP-4 := DI, DI := BP-6) and the reverse at exit.
#include "translated/recomp_decls.h"
#include "translated/text/hangul.h"

namespace {

struct TextCopy {
    RecompAt at;
    uint16_t crt_seg, fstrlen, fmemmove, fmemset;
    uint16_t glyph_seg, glyph_off;  // ASCII glyph drawer
    uint16_t cell_seg, cell_off;    // cell drawer
    uint16_t w0;                    // DGROUP word of g_ascii_glyphs; the step's words follow it
    uint16_t ascii_glyphs;          // far offset of g_ascii_glyphs
    HangulVars vars;
};

// What the two builds do differently, as distances from the entry where it
// is code layout.
struct TextSize {
    const HangulGeometry *geometry;
    HangulLayout step;
    HangulWords words;  // distances of the step's DGROUP words from w0
    uint16_t ascii_glyph_bytes;
    uint16_t ascii_advance, cell_advance;
    bool di_moves;
    uint16_t ret_fstrlen, ret_glyph, ret_cell;
    uint16_t poll_string;  // back-edge of the string loop
};

// Argument slots.
enum : int { ARG_X = 6, ARG_Y = 8, ARG_COLOUR = 10, ARG_TEXT = 12 };

const TextSize text_size_16 = {
    &hangul_geometry_16,
    {ARG_TEXT, 0x308, 0x2EE, 0x1B1, {0x247, 0x24C, 0x251, 0x256, 0x25B, 0x260, 0x265, 0x26A, 0x26C}, 0x39E, 0x426},
    {2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24},
    16, 8, 16, false, 0x1A, 0x481, 0x43C, 0x488,
};

const TextSize text_size_24 = {
    &hangul_geometry_24,
    {ARG_TEXT, 0x308, 0x2EF, 0x1B7, {0x24D, 0x252, 0x257, 0x25C, 0x261, 0x266, 0x26B, 0x270, 0x272}, 0x39A, 0x41C},
    {2, 4, 26, 28, 30, 32, 34, 36, 38, 20, 40, 42},
    48, 12, 24, true, 0x20, 0x474, 0x432, 0x47B,
};

HangulWords words_from(uint16_t w0, const HangulWords &d) {
    auto w = [w0](uint16_t distance) { return (uint16_t)(w0 + distance); };
    return {w(d.code_bytes),     w(d.code_fields),    w(d.final_present_wr), w(d.initial_set_wr),
            w(d.final_set_wr),   w(d.initial_set_rd), w(d.initial_glyphs),   w(d.final_present_rd),
            w(d.medial_glyphs),  w(d.cell),           w(d.final_set_rd),     w(d.final_glyphs)};
}

// The string byte at the index: BX the offset, CX and ES the segment, AX the
// byte zero-extended.
uint16_t text_byte(CpuContext *c) {
    c->BX = (uint16_t)(rt_bp16(c, ARG_TEXT) + c->SI);
    c->CX = rt_bp16(c, ARG_TEXT + 2);
    c->ES = c->CX;
    c->AX = mem_rd8(c->ES, c->BX);
    return c->AX;
}

// The drawer call: colour, y and x pushed above what the caller pushed, the
// arguments removed, x advanced in its slot.
void draw(CpuContext *c, uint8_t *fl, const TextCopy *k, uint16_t seg, uint16_t off, uint16_t ret, uint16_t arg_bytes,
          uint16_t advance) {
    push16(c, rt_bp16(c, ARG_COLOUR));
    push16(c, rt_bp16(c, ARG_Y));
    push16(c, rt_bp16(c, ARG_X));
    rt_call_far_fl(c, fl, nullptr, seg, off, recomp_cs(k->at), recomp_off(k->at, ret));
    rt_add_sp(c, fl, arg_bytes);
    rt_bp_wr16(c, ARG_X, add16(fl, rt_bp16(c, ARG_X), advance, 0));
}

void text_first_body(CpuContext *c, const TextCopy *k, const TextSize *z) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    const uint16_t cs = recomp_cs(k->at);
    const HangulSite site = {k->at, z->geometry, &z->step, k->vars, words_from(k->w0, z->words),
                             k->crt_seg, k->fmemset, k->fmemmove};
    rt_enter(c, fl, 10, RT_SAVE_SI_DI);
    if (z->di_moves) {
        rt_bp_wr16(c, -4, c->DI);
        c->DI = rt_bp16(c, -6);
    }
    c->SI = 0;
    for (bool first = true;; first = false) {
        if (!first) {
            rt_poll_fl(c, fl, recomp_image(k->at, z->poll_string));
            c->SI = inc16(fl, c->SI);
        }
        push16(c, rt_bp16(c, ARG_TEXT + 2));
        push16(c, rt_bp16(c, ARG_TEXT));
        rt_call_far_fl(c, fl, nullptr, k->crt_seg, k->fstrlen, cs, recomp_off(k->at, z->ret_fstrlen));
        rt_add_sp(c, fl, 4);
        cmp16(fl, c->SI, c->AX);
        if (cc_ge(fl)) break;
        cmp16(fl, text_byte(c), 0x7F);
        if (cc_be(fl)) {
            c->AX = sub16(fl, text_byte(c), 0x20, 0);
            if (z->ascii_glyph_bytes == 16) {
                c->AX = shl16(fl, c->AX, 4);
            } else {
                c->CX = z->ascii_glyph_bytes;
                imul16(c, fl, c->CX);
            }
            c->ES = mem_rd16(c->DS, k->w0);
            c->CX = mem_rd16(c->ES, k->ascii_glyphs);
            c->DX = mem_rd16(c->ES, (uint16_t)(k->ascii_glyphs + 2));
            c->CX = add16(fl, c->CX, c->AX, 0);
            push16(c, c->DX);
            push16(c, c->CX);
            draw(c, fl, k, k->glyph_seg, k->glyph_off, z->ret_glyph, 10, z->ascii_advance);
        } else {
            hangul_compose(c, fl, &site);
            draw(c, fl, k, k->cell_seg, k->cell_off, z->ret_cell, 6, z->cell_advance);
        }
    }
    if (z->di_moves) {
        rt_bp_wr16(c, -6, c->DI);
        c->DI = rt_bp16(c, -4);
    }
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

void text_first16_body(CpuContext *c, const TextCopy *k) { text_first_body(c, k, &text_size_16); }
void text_first24_body(CpuContext *c, const TextCopy *k) { text_first_body(c, k, &text_size_24); }

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(TextCopy, text_first16_body, prog, seg, off, __VA_ARGS__)
#include "translated/text/text_first16.inc"
#undef RECOMP_COPY

#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(TextCopy, text_first24_body, prog, seg, off, __VA_ARGS__)
#include "translated/text/text_first24.inc"
#undef RECOMP_COPY
