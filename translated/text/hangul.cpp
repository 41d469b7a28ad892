// Hangul syllable composition: the step every text renderer of the graphics
// and text library runs for a Johab syllable (see hangul.h).
#include "translated/text/hangul.h"

const HangulGeometry hangul_geometry_16 = {32, 19 * 32, 21 * 32, 27 * 32};
const HangulGeometry hangul_geometry_24 = {72, 19 * 72, 21 * 72, 27 * 72};

// The glyph shapes by vowel. The initial consonant's set follows the vowel's
// group (vertical, horizontal round, horizontal, the two compound groups) and
// whether a final follows; the codes without a vowel select no group and
// leave the set of the syllable before. The vowel's set is 1 with a final, 0
// without. The final's set follows the vowel, tested in the chain's order.
const int8_t hangul_initial_group[32] = {-1, -1, 0, 0,  0,  0, 0, 0, -1, -1, 0, 0, 0, 1, 3, 3,
                                         -1, -1, 3, 1, 2, 4, 4, 4, -1, -1, 2, 1, 3, 0, -1, -1};
const uint8_t hangul_initial_set[5][2] = {{0, 5}, {1, 6}, {2, 6}, {3, 7}, {4, 7}};  // without, with a final
const uint16_t hangul_final_chain[HANGUL_FINAL_TESTS - 1] = {3, 5, 13, 14, 19, 20, 26, 27};
const uint8_t hangul_final_set[HANGUL_FINAL_TESTS] = {0, 0, 2, 0, 2, 2, 2, 2, 1};  // the last: no test matched

namespace {

enum : uint16_t { FILL_INITIAL = 1, FILL_MEDIAL = 2, FILL_FINAL = 1 };

// The code word, read through g_hangul_code_fields: ES and BX end on it.
uint16_t read_code(CpuContext *c, const HangulSite *s) {
    c->ES = mem_rd16(c->DS, s->words.code_fields);
    c->BX = mem_rd16(c->ES, s->vars.code_fields);
    c->ES = mem_rd16(c->ES, (uint16_t)(s->vars.code_fields + 2));
    c->AX = mem_rd16(c->ES, c->BX);
    return c->AX;
}

uint16_t final_code(CpuContext *c, uint8_t *fl, const HangulSite *s) {
    c->AX = and16(fl, read_code(c, s), 0x1F);
    return c->AX;
}

uint16_t medial_code(CpuContext *c, uint8_t *fl, const HangulSite *s) {
    c->AX = and16(fl, shr16(fl, read_code(c, s), 5), 0x1F);
    return c->AX;
}

uint16_t initial_code(CpuContext *c, uint8_t *fl, const HangulSite *s) {
    c->AX = and16(fl, shr16(fl, read_code(c, s), 10), 0x1F);
    return c->AX;
}

bool has_no_final(CpuContext *c, uint8_t *fl, const HangulSite *s) {
    cmp16(fl, final_code(c, fl, s), FILL_FINAL);
    return cc_e(fl);
}

// A string byte at [string] + index: BX the offset, CX and ES the segment.
uint8_t string_byte(CpuContext *c, const HangulSite *s, uint16_t index) {
    c->BX = (uint16_t)(rt_bp16(c, s->layout->string_arg) + index);
    c->CX = rt_bp16(c, s->layout->string_arg + 2);
    c->ES = c->CX;
    const uint8_t b = mem_rd8(c->ES, c->BX);
    set_lo8(c->AX, b);
    return b;
}

// A byte into a far variable through its DGROUP word.
void store_far8(CpuContext *c, uint16_t word, uint16_t far, uint8_t v) {
    c->ES = mem_rd16(c->DS, word);
    mem_wr8(c->ES, far, v);
}

// A set byte, zero-extended into AX.
uint16_t load_far8(CpuContext *c, uint16_t word, uint16_t far) {
    c->ES = mem_rd16(c->DS, word);
    c->AX = mem_rd8(c->ES, far);
    return c->AX;
}

// The signed glyph number of a map entry times G, low word.
uint16_t scaled_glyph(CpuContext *c, uint8_t *fl, const HangulSite *s, uint16_t map, uint16_t code) {
    c->BX = code;
    c->AX = mem_rd8(c->DS, (uint16_t)(map + c->BX));
    cbw(c);
    if (s->geometry->glyph == 32) {
        c->AX = shl16(fl, c->AX, 5);
    } else {
        c->CX = s->geometry->glyph;
        imul16(c, fl, c->CX);
    }
    return c->AX;
}

// One OR loop: G bytes of the glyph at (pointer offset + DI + k) into cell
// byte k, the pointer read afresh for every byte. SI is the counter; the
// string index waits in BP-2 and G is left in BP-4.
void or_glyph(CpuContext *c, uint8_t *fl, const HangulSite *s, uint16_t pointer_word, uint16_t pointer,
              uint16_t poll) {
    const uint16_t g = s->geometry->glyph;
    const uint32_t poll_addr = recomp_image(s->at, poll);
    rt_bp_wr16(c, -2, c->SI);
    c->SI = 0;
    for (;;) {
        cmp16(fl, c->SI, g);
        if (!cc_l(fl)) break;
        rt_poll_fl(c, fl, poll_addr);
        c->ES = mem_rd16(c->DS, pointer_word);
        c->BX = mem_rd16(c->ES, pointer);
        c->ES = mem_rd16(c->ES, (uint16_t)(pointer + 2));
        c->BX = add16(fl, c->BX, c->DI, 0);
        const uint8_t b = mem_rd8(c->ES, (uint16_t)(c->BX + c->SI));
        set_lo8(c->AX, b);
        c->ES = mem_rd16(c->DS, s->words.cell);
        const uint16_t at = (uint16_t)(s->vars.cell + c->SI);
        mem_wr8(c->ES, at, or8(fl, mem_rd8(c->ES, at), b));
        c->SI = inc16(fl, c->SI);
    }
    rt_bp_wr16(c, -4, c->SI);
    c->SI = rt_bp16(c, -2);
}

// Pushes the cell's far pointer, built from constants.
void push_cell(CpuContext *c, const HangulSite *s) {
    push16(c, rt_seg(s->vars.cell_para));
    push16(c, s->vars.cell);
}

}  // namespace

void hangul_compose(CpuContext *c, uint8_t *fl, const HangulSite *s) {
    const HangulGeometry *geo = s->geometry;
    const HangulLayout *lay = s->layout;
    const uint16_t cs = recomp_cs(s->at);

    // The two bytes into the code word: lead byte high, second byte low.
    const uint8_t lead = string_byte(c, s, c->SI);
    c->ES = mem_rd16(c->DS, s->words.code_bytes);
    c->BX = mem_rd16(c->ES, s->vars.code_bytes);
    c->ES = mem_rd16(c->ES, (uint16_t)(s->vars.code_bytes + 2));
    mem_wr8(c->ES, (uint16_t)(c->BX + 1), lead);
    c->SI = inc16(fl, c->SI);
    c->AX = c->SI;
    const uint8_t second = string_byte(c, s, c->AX);
    c->ES = mem_rd16(c->DS, s->words.code_bytes);
    c->BX = mem_rd16(c->ES, s->vars.code_bytes);
    c->ES = mem_rd16(c->ES, (uint16_t)(s->vars.code_bytes + 2));
    mem_wr8(c->ES, c->BX, second);

    // Whether a final follows; this is also the vowel's set.
    store_far8(c, s->words.final_present_wr, s->vars.final_present, has_no_final(c, fl, s) ? 0 : 1);

    // The initial's set, by the vowel's group: the dispatch over medial - 2
    // jumps back into the storing cases (a poll) and forward past the rest.
    c->BX = sub16(fl, medial_code(c, fl, s), 2, 0);
    cmp16(fl, c->BX, 27);
    if (!cc_a(fl)) {
        const int group = hangul_initial_group[c->BX + 2];
        c->BX = shl16(fl, c->BX, 1);
        if (group >= 0) {
            rt_poll_fl(c, fl, recomp_image(s->at, lay->poll_set_select));
            const uint8_t set = hangul_initial_set[group][has_no_final(c, fl, s) ? 0 : 1];
            store_far8(c, s->words.initial_set_wr, s->vars.initial_set, set);
        }
    }

    // The final's set, only for a syllable with a final.
    if (!has_no_final(c, fl, s)) {
        const uint16_t m = medial_code(c, fl, s);
        int test = 0;
        for (; test < HANGUL_FINAL_TESTS - 1; ++test) {
            cmp16(fl, m, hangul_final_chain[test]);
            if (cc_e(fl)) break;
        }
        rt_poll_fl(c, fl, recomp_image(s->at, lay->poll_final_test[test]));
        store_far8(c, s->words.final_set_wr, s->vars.final_set, hangul_final_set[test]);
    }

    // The initial glyph into the cell, or zeros for the fill.
    const bool fill = (cmp16(fl, initial_code(c, fl, s), FILL_INITIAL), cc_e(fl));
    push16(c, geo->glyph);
    if (fill) {
        push16(c, 0);
        push_cell(c, s);
        rt_call_far_fl(c, fl, nullptr, s->crt_seg, s->fmemset, cs, recomp_off(s->at, lay->ret_fmemset));
        rt_add_sp(c, fl, 8);
    } else {
        c->AX = imul16_2(fl, load_far8(c, s->words.initial_set_rd, s->vars.initial_set), geo->initial_stride);
        c->ES = mem_rd16(c->DS, s->words.initial_glyphs);
        c->DX = add16(fl, mem_rd16(c->ES, s->vars.initial_glyphs), c->AX, 0);
        rt_bp_wr16(c, lay->initial_ptr, c->DX);
        rt_bp_wr16(c, lay->initial_ptr + 2, mem_rd16(c->ES, (uint16_t)(s->vars.initial_glyphs + 2)));
        c->AX = scaled_glyph(c, fl, s, s->vars.initial_map, initial_code(c, fl, s));
        c->AX = add16(fl, c->AX, rt_bp16(c, lay->initial_ptr), 0);
        push16(c, rt_bp16(c, lay->initial_ptr + 2));
        push16(c, c->AX);
        push_cell(c, s);
        rt_call_far_fl(c, fl, nullptr, s->crt_seg, s->fmemmove, cs, recomp_off(s->at, lay->ret_fmemmove));
        rt_add_sp(c, fl, 10);
    }

    // The vowel glyph, from the set g_final_present names.
    cmp16(fl, medial_code(c, fl, s), FILL_MEDIAL);
    if (!cc_e(fl)) {
        rt_bp_wr16(c, lay->glyph_offset, scaled_glyph(c, fl, s, s->vars.medial_map, medial_code(c, fl, s)));
        c->AX = imul16_2(fl, load_far8(c, s->words.final_present_rd, s->vars.final_present), geo->medial_stride);
        c->DI = add16(fl, c->AX, rt_bp16(c, lay->glyph_offset), 0);
        or_glyph(c, fl, s, s->words.medial_glyphs, s->vars.medial_glyphs, lay->poll_vowel_or);
    }

    // The final glyph.
    if (!has_no_final(c, fl, s)) {
        rt_bp_wr16(c, lay->glyph_offset, scaled_glyph(c, fl, s, s->vars.final_map, final_code(c, fl, s)));
        c->AX = imul16_2(fl, load_far8(c, s->words.final_set_rd, s->vars.final_set), geo->final_stride);
        c->DI = add16(fl, c->AX, rt_bp16(c, lay->glyph_offset), 0);
        or_glyph(c, fl, s, s->words.final_glyphs, s->vars.final_glyphs, lay->poll_final_or);
    }
}
