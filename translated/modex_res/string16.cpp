// The 16-pixel string drawer.
//
// draw_string16(x, y, colour, text far): for i from 0 while i < _fstrlen(text)
// (taken again before every character): a byte below 80h is drawn with the
// 8x16 glyph drawer from the 8x16 font pointer + (c - 20h) * 16, and x moves
// on by 8; a byte of 80h or more is a Johab lead byte: it and the next byte
// are stored through the code byte pointer (lead at +1, trail at +0) and
// read back as one word through the code word pointer (initial bits 14-10,
// medial 9-5, final 4-0, each taken afresh at every use). The set rules pick
// the jamo glyph sets, the syllable is composed in the composition cell
// (the initial glyph copied, or zeros for the fill code 1; the medial glyph
// unless the fill code 2 and the final glyph unless the fill code 1 ORed
// over it) and drawn with the 16x16 glyph drawer; x moves on by 16. The
// advanced x is written back into its argument slot after every glyph. A
// lead byte at the end takes the terminating NUL as its trail byte.
#include "translated/modex_res/modex_res.h"
#include "translated/recomp_decls.h"
#include "translated/text/hangul.h"

enum String16Locals : uint8_t { STRING16_REGISTERS, STRING16_LOCALS };

namespace {

using namespace planar_res;

struct String16Copy {
    RecompAt at;
    uint16_t crt_seg, fstrlen, ret_fstrlen, fmemset, ret_fmemset, fmemmove, ret_fmemmove;
    uint16_t glyph8_seg, glyph8, ret_glyph8, glyph16_seg, glyph16, ret_glyph16;
    uint16_t far_seg, font_word, font, code_word_word, code_word, code_byte_word, code_byte;
    uint16_t initial_set, initial_set_wr, initial_set_rd, medial_set, medial_set_wr, medial_set_rd;
    uint16_t final_set, final_set_wr, final_set_rd, cell, cell_or_word;
    uint16_t initial_sets, medial_sets, final_sets, initial_map, medial_map, final_map;
    uint16_t poll_char, poll_medial_or, poll_final_or;
    String16Locals locals;
};

enum : int { ARG_X = 6, ARG_Y = 8, ARG_COLOUR = 10, ARG_TEXT_OFF = 12, ARG_TEXT_SEG = 14 };
enum : int { INDEX = -2, BYTE = -4, GLYPH = -6 };
enum : uint16_t {
    ASCII_END = 0x80, FIRST_CODE = 0x20, ASCII_GLYPH = 16, ASCII_STEP = 8, HANGUL_STEP = 16, CELL_BYTES = 32,
    INITIAL_SET_BYTES = 608, MEDIAL_SET_BYTES = 672, FINAL_SET_BYTES = 864,
    INITIAL_FILL = 1, MEDIAL_FILL = 2, FINAL_NONE = 1,
};

// The set selection's backward jumps poll as well: the dispatch into the
// cases that store the initial set, and each test of the final set's chain.
// Their addresses lie in code order ahead of the initial glyph's copy, at the
// distances the library's text renderers have the same selection from their
// _fmemmove call's return.
enum : uint16_t { BEFORE_FMEMMOVE_SET_SELECT = 0x13D };
const uint16_t kBeforeFmemmoveFinalTest[HANGUL_FINAL_TESTS] = {0xA7, 0xA2, 0x9D, 0x98, 0x93, 0x8E, 0x89, 0x84, 0x82};

struct Drawer {
    CpuContext *c;
    uint8_t *fl;
    const String16Copy *k;
};


uint16_t index(const Drawer &d) { return d.k->locals == STRING16_LOCALS ? rt_bp16(d.c, INDEX) : d.c->SI; }
void set_index(const Drawer &d, uint16_t v) {
    if (d.k->locals == STRING16_LOCALS) rt_bp_wr16(d.c, INDEX, v);
    else d.c->SI = v;
}
uint16_t counter(const Drawer &d) { return d.k->locals == STRING16_LOCALS ? rt_bp16(d.c, BYTE) : d.c->DI; }
void set_counter(const Drawer &d, uint16_t v) {
    if (d.k->locals == STRING16_LOCALS) rt_bp_wr16(d.c, BYTE, v);
    else d.c->DI = v;
}

uint8_t text_byte(const Drawer &d, uint16_t i) {
    return mem_rd8(rt_bp16(d.c, ARG_TEXT_SEG), (uint16_t)(rt_bp16(d.c, ARG_TEXT_OFF) + i));
}

// The code word, read through the code word pointer at every use.
uint16_t code(const Drawer &d) {
    d.c->ES = mem_rd16(d.c->DS, d.k->code_word_word);
    const uint16_t off = mem_rd16(d.c->ES, d.k->code_word), seg = mem_rd16(d.c->ES, (uint16_t)(d.k->code_word + 2));
    return rd16(seg, off);
}
uint16_t initial(const Drawer &d) { return (uint16_t)((code(d) >> 10) & 0x1F); }
uint16_t medial(const Drawer &d) { return (uint16_t)((code(d) >> 5) & 0x1F); }
uint16_t final_code(const Drawer &d) { return (uint16_t)(code(d) & 0x1F); }

void store_set(const Drawer &d, uint16_t word, uint16_t off, uint8_t v) {
    d.c->ES = mem_rd16(d.c->DS, word);
    wr8(d.c->ES, off, v);
}
uint8_t read_set(const Drawer &d, uint16_t word, uint16_t off) {
    d.c->ES = mem_rd16(d.c->DS, word);
    return mem_rd8(d.c->ES, off);
}

void store_code_byte(const Drawer &d, uint16_t at, uint8_t v) {
    d.c->ES = mem_rd16(d.c->DS, d.k->code_byte_word);
    const uint16_t off = mem_rd16(d.c->ES, d.k->code_byte), seg = mem_rd16(d.c->ES, (uint16_t)(d.k->code_byte + 2));
    wr8(seg, (uint16_t)(off + at), v);
}

void advance_x(const Drawer &d, uint16_t step) { rt_bp_wr16(d.c, ARG_X, add16(d.fl, rt_bp16(d.c, ARG_X), step, 0)); }

void call_crt(const Drawer &d, uint16_t off, uint16_t ret, uint16_t args) {
    planar_res::call_crt(d.c, d.fl, d.k->at, d.k->crt_seg, off, ret);
    rt_add_sp(d.c, d.fl, args);
}

void call_glyph(const Drawer &d, uint16_t seg, uint16_t off, uint16_t ret, uint16_t glyph_seg, uint16_t glyph_off) {
    push16(d.c, glyph_seg);
    push16(d.c, glyph_off);
    push16(d.c, rt_bp16(d.c, ARG_COLOUR));
    push16(d.c, rt_bp16(d.c, ARG_Y));
    push16(d.c, rt_bp16(d.c, ARG_X));
    rt_call_far_fl(d.c, d.fl, nullptr, seg, off, recomp_cs(d.k->at), recomp_off(d.k->at, ret));
    rt_add_sp(d.c, d.fl, 10);
}

// The set rules, in their order (the tables are the text renderers').
void choose_sets(const Drawer &d) {
    auto poll_before_fmemmove = [&d](uint16_t distance) {
        rt_poll_fl(d.c, d.fl, recomp_image(d.k->at, (uint16_t)(d.k->ret_fmemmove - distance)));
    };
    sub16(d.fl, final_code(d), FINAL_NONE, 0);
    store_set(d, d.k->medial_set_wr, d.k->medial_set, cc_e(d.fl) ? 0 : 1);
    const uint16_t m = medial(d);
    if (m >= 2 && m <= 29) {
        const int group = hangul_initial_group[medial(d)];
        if (group >= 0) {
            poll_before_fmemmove(BEFORE_FMEMMOVE_SET_SELECT);
            sub16(d.fl, final_code(d), FINAL_NONE, 0);
            store_set(d, d.k->initial_set_wr, d.k->initial_set, hangul_initial_set[group][cc_e(d.fl) ? 0 : 1]);
        }
    }
    sub16(d.fl, final_code(d), FINAL_NONE, 0);
    if (cc_ne(d.fl)) {
        const uint16_t code = medial(d);
        int test = 0;
        for (; test < HANGUL_FINAL_TESTS - 1; ++test) {
            cmp16(d.fl, code, hangul_final_chain[test]);
            if (cc_e(d.fl)) break;
        }
        poll_before_fmemmove(kBeforeFmemmoveFinalTest[test]);
        store_set(d, d.k->final_set_wr, d.k->final_set, hangul_final_set[test]);
    }
}

// cell[j] |= glyph[j] for the 32 bytes, the set byte read for every byte.
void or_glyph(const Drawer &d, uint16_t sets, uint16_t set_bytes, uint16_t set_rd, uint16_t set_off, uint16_t map,
              uint16_t code, uint16_t poll) {
    const uint16_t far = rt_seg(d.k->far_seg);
    set_counter(d, 0);
    for (;;) {
        const uint16_t glyph = (uint16_t)(sets + read_set(d, set_rd, set_off) * set_bytes +
                                          mem_rd8(d.c->DS, (uint16_t)(map + code)) * CELL_BYTES);
        if (d.k->locals == STRING16_LOCALS) rt_bp_wr16(d.c, GLYPH, glyph);
        const uint8_t b = mem_rd8(far, (uint16_t)(glyph + counter(d)));
        d.c->ES = mem_rd16(d.c->DS, d.k->cell_or_word);
        const uint16_t at = (uint16_t)(d.k->cell + counter(d));
        wr8(d.c->ES, at, (uint8_t)(mem_rd8(d.c->ES, at) | b));
        set_counter(d, inc16(d.fl, counter(d)));
        cmp16(d.fl, counter(d), CELL_BYTES);
        if (!cc_l(d.fl)) break;
        rt_poll_fl(d.c, d.fl, recomp_image(d.k->at, poll));
    }
}

void compose(const Drawer &d) {
    const uint16_t far = rt_seg(d.k->far_seg);
    sub16(d.fl, initial(d), INITIAL_FILL, 0);
    if (cc_e(d.fl)) {
        push16(d.c, CELL_BYTES);
        push16(d.c, 0);
        push16(d.c, far);
        push16(d.c, d.k->cell);
        call_crt(d, d.k->fmemset, d.k->ret_fmemset, 8);
    } else {
        const uint16_t src = (uint16_t)(d.k->initial_sets + read_set(d, d.k->initial_set_rd, d.k->initial_set) * INITIAL_SET_BYTES +
                                        mem_rd8(d.c->DS, (uint16_t)(d.k->initial_map + initial(d))) * CELL_BYTES);
        push16(d.c, CELL_BYTES);
        push16(d.c, far);
        push16(d.c, src);
        push16(d.c, far);
        push16(d.c, d.k->cell);
        call_crt(d, d.k->fmemmove, d.k->ret_fmemmove, 10);
    }
    sub16(d.fl, medial(d), MEDIAL_FILL, 0);
    if (cc_ne(d.fl))
        or_glyph(d, d.k->medial_sets, MEDIAL_SET_BYTES, d.k->medial_set_rd, d.k->medial_set, d.k->medial_map, medial(d),
                 d.k->poll_medial_or);
    sub16(d.fl, final_code(d), FINAL_NONE, 0);
    if (cc_ne(d.fl))
        or_glyph(d, d.k->final_sets, FINAL_SET_BYTES, d.k->final_set_rd, d.k->final_set, d.k->final_map, final_code(d),
                 d.k->poll_final_or);
}

void run(const Drawer &d) {
    set_index(d, 0);
    for (;;) {
        push16(d.c, rt_bp16(d.c, ARG_TEXT_SEG));
        push16(d.c, rt_bp16(d.c, ARG_TEXT_OFF));
        call_crt(d, d.k->fstrlen, d.k->ret_fstrlen, 4);
        cmp16(d.fl, index(d), d.c->AX);
        if (cc_ae(d.fl)) return;
        const uint8_t ch = text_byte(d, index(d));
        if (ch < ASCII_END) {
            d.c->ES = mem_rd16(d.c->DS, d.k->font_word);
            const uint16_t off = (uint16_t)(mem_rd16(d.c->ES, d.k->font) + (ch - FIRST_CODE) * ASCII_GLYPH);
            call_glyph(d, d.k->glyph8_seg, d.k->glyph8, d.k->ret_glyph8, mem_rd16(d.c->ES, (uint16_t)(d.k->font + 2)), off);
            advance_x(d, ASCII_STEP);
        } else {
            store_code_byte(d, 1, ch);
            set_index(d, inc16(d.fl, index(d)));
            store_code_byte(d, 0, text_byte(d, index(d)));
            choose_sets(d);
            compose(d);
            call_glyph(d, d.k->glyph16_seg, d.k->glyph16, d.k->ret_glyph16, rt_seg(d.k->far_seg), d.k->cell);
            advance_x(d, HANGUL_STEP);
        }
        set_index(d, inc16(d.fl, index(d)));
        rt_poll_fl(d.c, d.fl, recomp_image(d.k->at, d.k->poll_char));
    }
}

void string16_body(CpuContext *c, const String16Copy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 10, RT_SAVE_SI_DI);
    const Drawer d = {c, fl, k};
    run(d);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(String16Copy, string16_body, prog, seg, off, __VA_ARGS__)
#include "translated/modex_res/string16.inc"
#undef RECOMP_COPY
