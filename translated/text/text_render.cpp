// The per-character steps that every text renderer of the graphics and text
// library runs (see text_render.h).
#include "translated/text/text_render.h"

namespace {

// Each distance is added to w0 modulo 65536. The initialiser is positional, so its order must stay
// that of the fields of HangulWords.
HangulWords words_from(uint16_t w0, const HangulWords &d) {
    auto w = [w0](uint16_t distance) { return (uint16_t)(w0 + distance); };
    return {w(d.code_bytes),     w(d.code_fields),    w(d.final_present_wr), w(d.initial_set_wr),
            w(d.final_set_wr),   w(d.initial_set_rd), w(d.initial_glyphs),   w(d.final_present_rd),
            w(d.medial_glyphs),  w(d.cell),           w(d.final_set_rd),     w(d.final_glyphs)};
}

// A drawer call: colour, y and x pushed above what the caller pushed, the
// arguments removed, x advanced in its slot.
void draw(CpuContext *c, uint8_t *fl, const TextCopy *k, uint16_t seg, uint16_t off, uint16_t ret, uint16_t arg_bytes,
          uint16_t advance) {
    // The drawer takes x, y and colour nearest the return address, above anything the caller
    // pushed. So arg_bytes is 10 for an ASCII glyph (6 plus a 4-byte far pointer) and 6 for the
    // cell.
    push16(c, rt_bp16(c, ARG_COLOUR));
    push16(c, rt_bp16(c, ARG_Y));
    push16(c, rt_bp16(c, ARG_X));
    rt_call_far_fl(c, fl, nullptr, seg, off, recomp_cs(k->at), recomp_off(k->at, ret));
    rt_add_sp(c, fl, arg_bytes);
    rt_bp_wr16(c, ARG_X, add16(fl, rt_bp16(c, ARG_X), advance, 0));
}

// The second form's colour step: a count that is not zero is decremented
// (unsigned, tested only for zero) and the colour kept; at zero the colour
// slot takes the later colour.
void colour_step(CpuContext *c, uint8_t *fl) {
    // With a count of 2, the first character takes it to 1 and the second to 0, both in the old
    // colour; the third finds 0 and switches.
    cmp16(fl, rt_bp16(c, ARG_COUNT), 0);
    if (!cc_e(fl)) {
        rt_bp_wr16(c, ARG_COUNT, dec16(fl, rt_bp16(c, ARG_COUNT)));
    } else {
        c->AX = rt_bp16(c, ARG_LATER);
        rt_bp_wr16(c, ARG_COLOUR, c->AX);
    }
}

}  // namespace

HangulSite text_site(const TextCopy *k, const TextSize *z) {
    return {k->at, z->geometry, &z->step, k->vars, words_from(k->w0, z->words), k->crt_seg, k->fmemset, k->fmemmove};
}

// Overwrites AX, BX, CX and ES, so nothing may be kept in them across a call. SI is added to the
// offset word alone, which wraps within the segment.
uint16_t text_byte(CpuContext *c) {
    c->BX = (uint16_t)(rt_bp16(c, ARG_TEXT) + c->SI);
    c->CX = rt_bp16(c, ARG_TEXT + 2);
    c->ES = c->CX;
    c->AX = mem_rd8(c->ES, c->BX);
    return c->AX;
}

void text_push_ascii_glyph(CpuContext *c, uint8_t *fl, const TextCopy *k, const TextSize *z) {
    // 'A' (41h) gives 21h, hence offset 210h at 16 bytes a glyph and 630h at 48. Byte 01h wraps to
    // FFE1h, and the shift gives FE10h, which is 1F0h before the set.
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
    // The pointer stays on the stack until text_draw_ascii removes it, so the two calls must be
    // paired.
    push16(c, c->CX);
}

bool text_blank_control(CpuContext *c, uint8_t *fl, const TextCopy *k, const TextSize *z) {
    if (!k->blank_controls) return false;
    const uint16_t b = text_byte(c);
    if (b == 0 || b >= 0x20) return false;
    rt_bp_wr16(c, ARG_X, add16(fl, rt_bp16(c, ARG_X), z->ascii_advance, 0));
    return true;
}

void text_draw_ascii(CpuContext *c, uint8_t *fl, const TextCopy *k, const TextSize *z) {
    draw(c, fl, k, k->glyph_seg, k->glyph_off, z->ret_glyph, 10, z->ascii_advance);
}

void text_draw_cell(CpuContext *c, uint8_t *fl, const TextCopy *k, const TextSize *z) {
    draw(c, fl, k, k->cell_seg, k->cell_off, z->ret_cell, 6, z->cell_advance);
}

// BP-4 is also a local the Hangul step may use, so the parked value need not survive a syllable.
void text_park_di(CpuContext *c) {
    rt_bp_wr16(c, -4, c->DI);
    c->DI = rt_bp16(c, -6);
}

void text_unpark_di(CpuContext *c) {
    rt_bp_wr16(c, -6, c->DI);
    c->DI = rt_bp16(c, -4);
}

void text_walk_each(CpuContext *c, const TextCopy *k, const TextEachSize *z) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    const uint16_t cs = recomp_cs(k->at);
    const HangulSite site = text_site(k, &z->size);
    rt_enter(c, fl, 10, RT_SAVE_SI_DI);
    if (z->di_moves) text_park_di(c);
    c->SI = 0;
    for (bool first = true;; first = false) {
        // hangul_compose leaves SI on the second byte, so one increment passes either kind of
        // character. A lead byte at the end of a 1-byte string leaves SI at 2, which the
        // greater-or-equal test still stops.
        if (!first) {
            rt_poll_fl(c, fl, recomp_image(k->at, z->poll_string));
            c->SI = inc16(fl, c->SI);
        }
        push16(c, rt_bp16(c, ARG_TEXT + 2));
        push16(c, rt_bp16(c, ARG_TEXT));
        rt_call_far_fl(c, fl, nullptr, k->crt_seg, k->fstrlen, cs, recomp_off(k->at, z->size.ret_fstrlen));
        rt_add_sp(c, fl, 4);
        cmp16(fl, c->SI, c->AX);
        if (cc_ge(fl)) break;
        cmp16(fl, text_byte(c), 0x7F);
        if (cc_be(fl)) {
            // This runs before the blanking test, so a blanked control byte also uses up one of
            // the count.
            if (z->colour_step) colour_step(c, fl);
            if (!text_blank_control(c, fl, k, &z->size)) {
                text_push_ascii_glyph(c, fl, k, &z->size);
                text_draw_ascii(c, fl, k, &z->size);
            }
        } else {
            hangul_compose(c, fl, &site);
            // The step must precede the draw, which pushes the colour from its slot.
            if (z->colour_step) colour_step(c, fl);
            text_draw_cell(c, fl, k, &z->size);
        }
    }
    if (z->di_moves) text_unpark_di(c);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}
