// Pages of the Mode X screen library: clears, the draw-page toggle and the
// copies through the VGA latches. With the map mask at 0Fh one byte store
// reaches all four planes; in write mode 1 a byte read from video memory
// loads the four latches and a byte write stores them, so one byte move
// carries four pixels. The string moves and stores go byte by byte through
// the memory rule and poll nowhere inside; the loops around them poll where
// the routines do.
#include "translated/modex_screen/modex_screen.h"

namespace {

using namespace modex;

struct MultiClearCopy {
    RecompAt at;
    uint16_t page_word;  // the second DGROUP word holding the blitter library's paragraph
    uint16_t page_off;
    uint16_t clear;      // the page clear of the same segment
};

// page_clear(int colour): 16000 bytes of the colour's low byte at
// g_draw_page_seg:0, map mask 0Fh. ES comes back as the blitter library's
// paragraph, AX as the argument.
void page_clear_body(CpuContext *c, const DrawPageCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 2, RT_SAVE_SI_DI);
    c->AX = draw_page(c, k->blitlib_word, k->page_off);
    rt_bp_wr16(c, -2, c->AX);
    push16(c, c->ES);
    c->DX = PORT_SEQ_INDEX;
    c->AX = MAP_MASK_ALL;
    port_out16(PORT_SEQ_INDEX, c->AX);
    c->ES = rt_bp16(c, -2);
    c->DI = 0;
    c->AX = rt_bp16(c, 6);
    c->CX = PAGE_BYTES;
    c->DF = 0;
    rep_stosb(c);
    c->ES = pop16(c);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

// draw_page_toggle(): g_draw_page_seg ^= 0400h in one read-modify-write.
void page_toggle_body(CpuContext *c, const DrawPageCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    c->ES = mem_rd16(c->DS, k->blitlib_word);
    mem_wr16(c->ES, k->page_off, xor16(fl, mem_rd16(c->ES, k->page_off), PAGE_PAIR_BIT));
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

// g_draw_page_seg := page through the second DGROUP word, then page_clear(0).
void clear_slot(CpuContext *c, uint8_t *fl, const MultiClearCopy *k, uint16_t page, uint16_t ret) {
    c->ES = mem_rd16(c->DS, k->page_word);
    mem_wr16(c->ES, k->page_off, page);
    c->AX = 0;
    push16(c, c->AX);
    rt_call_far_fl(c, fl, nullptr, k->at.seg, k->clear, recomp_cs(k->at), recomp_off(k->at, ret));
    rt_add_sp(c, fl, 2);
}

// two_page_clear(): A400h, then A000h, which stays the draw page.
void page_clear_two_body(CpuContext *c, const MultiClearCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    clear_slot(c, fl, k, PAGE_A400, 0x1D);
    clear_slot(c, fl, k, PAGE_A000, 0x34);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

// clear_other_pages(unsigned keep): the slots AC00h, A800h, A400h, A000h from
// a local table, each that differs from keep cleared in that order; the draw
// page ends at the last one cleared. One poll per pass.
void page_clear_others_body(CpuContext *c, const MultiClearCopy *k) {
    static const uint16_t kSlots[4] = {PAGE_AC00, PAGE_A800, PAGE_A400, PAGE_A000};
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 10, RT_SAVE_SI_DI);
    c->DI = rt_bp16(c, 6);
    for (int i = 0; i < 4; ++i) rt_bp_wr16(c, -8 + 2 * i, kSlots[i]);
    c->SI = 0;
    do {
        rt_poll_fl(c, fl, recomp_image(k->at, 0x5D));
        c->AX = shl16(fl, c->SI, 1);
        c->BX = add16(fl, (uint16_t)(c->BP - 8), c->AX, 0);
        cmp16(fl, mem_rd16(c->DS, c->BX), c->DI);
        if (cc_ne(fl)) {
            const uint16_t page = mem_rd16(c->DS, c->BX);
            c->AX = page;
            clear_slot(c, fl, k, page, 0x52);
        }
        c->SI = inc16(fl, c->SI);
        cmp16(fl, c->SI, 4);
    } while (cc_l(fl));
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

// page_latch_copy(unsigned source): map mask 0Fh, write mode 1, 16000 byte
// moves from source:0 to g_draw_page_seg:0, write mode 0 again. The map mask
// stays 0Fh. A source byte outside the window loads no latches, so its
// destination byte takes the latches the last window read left.
void page_latch_copy_body(CpuContext *c, const DrawPageCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 2, RT_SAVE_SI_DI);
    c->AX = draw_page(c, k->blitlib_word, k->page_off);
    rt_bp_wr16(c, -2, c->AX);
    c->DX = PORT_SEQ_INDEX;
    port_out16(PORT_SEQ_INDEX, MAP_MASK_ALL);
    set_write_mode(c, fl, 1);
    push16(c, c->DS);
    const uint16_t src = rt_bp16(c, 6);
    c->SI = 0;
    c->ES = rt_bp16(c, -2);
    c->DI = 0;
    c->CX = PAGE_BYTES;
    c->DS = src;
    c->DF = 0;
    rep_movsb(c);
    c->DS = pop16(c);
    clear_write_mode_again(c, fl);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

// One string move of CX bytes from src:SI to ES:DI, forward, with DS := src
// (the caller has pushed DS and pops it afterwards).
inline void move_bytes(CpuContext *c, uint16_t src) {
    c->DS = src;
    c->DF = 0;
    rep_movsb(c);
}

// latch_rect_copy(src, src_col, src_row, dst_col, dst_row, width, height):
// rows of 80 bytes on both sides; a width of 80 moves 80 x height bytes from
// the start of the source row in one move (the columns unread), any other
// width moves row by row with one poll before each row. The destination is
// the draw page at entry. Locals: [BP-2] page, [BP-4] row counter, [BP-6]
// source offset, [BP-8] destination offset, [BP-10] whole-rows count.
void latch_rect_body(CpuContext *c, const DrawPageCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 10, RT_SAVE_SI_DI);
    c->ES = mem_rd16(c->DS, k->blitlib_word);
    c->AX = mem_rd16(c->ES, k->page_off);
    rt_bp_wr16(c, -2, c->AX);
    c->AX = ROW_BYTES;
    cmp16(fl, rt_bp16(c, 0x10), c->AX);
    const uint16_t src = rt_bp16(c, 6);
    if (cc_e(fl)) {
        c->AX = ROW_BYTES;
        imul16(c, fl, rt_bp16(c, 0x0A));
        rt_bp_wr16(c, -6, c->AX);
        c->AX = ROW_BYTES;
        imul16(c, fl, rt_bp16(c, 0x0E));
        rt_bp_wr16(c, -8, c->AX);
        c->AX = ROW_BYTES;
        imul16(c, fl, rt_bp16(c, 0x12));
        rt_bp_wr16(c, -10, c->AX);
        c->SI = rt_bp16(c, -6);
        c->DI = rt_bp16(c, -8);
        c->CX = rt_bp16(c, -10);
        push16(c, c->DS);
        c->AX = rt_bp16(c, -2);
        c->ES = c->AX;
        move_bytes(c, src);
        c->DS = pop16(c);
    } else {
        c->AX = ROW_BYTES;
        imul16(c, fl, rt_bp16(c, 0x0A));
        c->AX = add16(fl, c->AX, rt_bp16(c, 0x08), 0);
        rt_bp_wr16(c, -6, c->AX);
        c->AX = ROW_BYTES;
        imul16(c, fl, rt_bp16(c, 0x0E));
        c->AX = add16(fl, c->AX, rt_bp16(c, 0x0C), 0);
        rt_bp_wr16(c, -8, c->AX);
        rt_bp_wr16(c, -4, 0);
        for (;;) {
            c->AX = rt_bp16(c, 0x12);
            cmp16(fl, rt_bp16(c, -4), c->AX);
            if (!cc_b(fl)) break;
            rt_poll_fl(c, fl, recomp_image(k->at, 0x69));
            c->SI = rt_bp16(c, -6);
            c->DI = rt_bp16(c, -8);
            c->CX = rt_bp16(c, 0x10);
            push16(c, c->DS);
            c->ES = rt_bp16(c, -2);
            move_bytes(c, src);
            c->DS = pop16(c);
            rt_bp_wr16(c, -6, add16(fl, rt_bp16(c, -6), ROW_BYTES, 0));
            rt_bp_wr16(c, -8, add16(fl, rt_bp16(c, -8), ROW_BYTES, 0));
            rt_bp_wr16(c, -4, inc16(fl, rt_bp16(c, -4)));
        }
    }
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(DrawPageCopy, page_clear_body, prog, seg, off, __VA_ARGS__)
#include "translated/modex_screen/page_clear.inc"
#undef RECOMP_COPY
#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(DrawPageCopy, page_toggle_body, prog, seg, off, __VA_ARGS__)
#include "translated/modex_screen/page_toggle.inc"
#undef RECOMP_COPY
#define RECOMP_COPY(prog, seg, off, isr, ...) \
    RECOMP_THUNK(MultiClearCopy, page_clear_two_body, prog, seg, off, __VA_ARGS__)
#include "translated/modex_screen/page_clear_two.inc"
#undef RECOMP_COPY
#define RECOMP_COPY(prog, seg, off, isr, ...) \
    RECOMP_THUNK(MultiClearCopy, page_clear_others_body, prog, seg, off, __VA_ARGS__)
#include "translated/modex_screen/page_clear_others.inc"
#undef RECOMP_COPY
#define RECOMP_COPY(prog, seg, off, isr, ...) \
    RECOMP_THUNK(DrawPageCopy, page_latch_copy_body, prog, seg, off, __VA_ARGS__)
#include "translated/modex_screen/page_latch_copy.inc"
#undef RECOMP_COPY
#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(DrawPageCopy, latch_rect_body, prog, seg, off, __VA_ARGS__)
#include "translated/modex_screen/latch_rect.inc"
#undef RECOMP_COPY
