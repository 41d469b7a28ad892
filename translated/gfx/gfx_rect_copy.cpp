// The stage build's second and third rectangle copies: a BankItem copied at
// its full width into the drawing buffer at (x, y), every row rotated left by
// a start column with wrap-around and the rows taken cyclically from a start
// row. Each row is two _fmemcpy spans: source columns start to width - 1,
// then 0 to start - 1 (the second span skipped when the first is empty).
// Every byte is copied, index 0 included; nothing is clipped, but a span that
// would leave the drawing buffer is left out (gfx_span.h).
//
//   copy2(unsigned start_column, unsigned start_row, int x, int y, BankItem far *item)
//       row i shows source row (start_row + i) mod height, for the item's height
//   copy3(unsigned start_column, unsigned start_row, int x, int y, unsigned rows, BankItem far *item)
//       row i shows source row (start_row + (i x height mod 65536) / rows) mod height,
//       for `rows` rows (the third stage's scrolling bands)
//
// SI holds the start column throughout; DI the start row (second copy) or
// the row count (third copy). Both are written back to their argument slots.
#include "translated/framework/far_vars.h"
#include "translated/gfx/gfx_span.h"
#include "translated/framework/recomp_family.h"
#include "translated/loader/loader.h"

namespace {

struct RectCopy {
    RecompAt at;
    uint16_t crt_seg, fmemcpy;
    // DGROUP words and far offsets of g_draw_buffer, g_rect_dest_row,
    // g_rect_span, g_rect_row and g_rect_src_row.
    uint16_t w_buffer, w_dest, w_span, w_row, w_src;
    uint16_t f_buffer, f_dest, f_span, f_row, f_src;
};

enum : int { ARG_COLUMN = 6, ARG_START = 8, ARG_X = 0x0A, ARG_Y = 0x0C };

// Where each routine has its calls, its poll and its divisions.
struct RectLayout {
    int arg_item;               // BP displacement of the item's far pointer
    uint16_t ret_first, ret_second, poll, div_rows, div_height;
};
const RectLayout kCopy2 = {0x0E, 0xD6, 0x113, 0x121, 0, 0x82};
const RectLayout kCopy3 = {0x10, 0xDE, 0x11B, 0x13F, 0x7C, 0x8A};
enum : int { ARG_ROWS = 0x0E, PICTURE_COPY = -4, ROW_BASE = -6, COPY3_LOCALS = 6 };

inline uint16_t rd(CpuContext *c, uint16_t word, uint16_t far) { return far_rd16(c, word, far); }
inline void wr(CpuContext *c, uint16_t word, uint16_t far, uint16_t v) { far_wr16(c, word, far, v); }

inline uint16_t item_word(CpuContext *c, int at, uint16_t field) {
    c->ES = rt_bp16(c, at + 2);
    c->BX = rt_bp16(c, at);
    return mem_rd16(c->ES, (uint16_t)(c->BX + field));
}

// The item's height word; a height of 0 from a picture bank ends the run
// naming the bank (loader_require_size).
inline uint16_t item_height(CpuContext *c, int at) {
    const uint16_t h = item_word(c, at, 2);
    loader_require_size(c->ES, c->BX, 2, h);
    return h;
}

// The destination start, the first span's length and a row counter of 0.
// Returns the buffer as read here.
gfx_span::Buffer rect_start(CpuContext *c, uint8_t *fl, const RectCopy *k, const RectLayout &l) {
    c->AX = 320;
    imul16(c, fl, rt_bp16(c, ARG_Y));
    far_es(c, k->w_buffer);
    const uint16_t buf_off = mem_rd16(c->ES, k->f_buffer), buf_seg = mem_rd16(c->ES, (uint16_t)(k->f_buffer + 2));
    c->AX = add16(fl, c->AX, buf_off, 0);
    c->AX = add16(fl, c->AX, rt_bp16(c, ARG_X), 0);
    wr(c, k->w_dest, k->f_dest, c->AX);
    mem_wr16(c->ES, (uint16_t)(k->f_dest + 2), buf_seg);
    wr(c, k->w_span, k->f_span, sub16(fl, item_word(c, l.arg_item, 0), c->SI, 0));
    wr(c, k->w_row, k->f_row, 0);
    return {buf_seg, buf_off};
}

// One row from source row `src_row`: the source pointer, the two spans and
// the destination's advance.
void rect_row(CpuContext *c, uint8_t *fl, const RectCopy *k, const RectLayout &l, const gfx_span::Buffer &buf,
              uint16_t src_row) {
    const uint16_t row_bytes = imul16_2(fl, src_row, item_word(c, l.arg_item, 0));
    const uint16_t pix_off = mem_rd16(c->ES, (uint16_t)(c->BX + 6)), pix_seg = mem_rd16(c->ES, (uint16_t)(c->BX + 8));
    wr(c, k->w_src, k->f_src, add16(fl, pix_off, row_bytes, 0));
    mem_wr16(c->ES, (uint16_t)(k->f_src + 2), pix_seg);

    far_es(c, k->w_src);
    const uint16_t src_off = mem_rd16(c->ES, k->f_src), src_seg = mem_rd16(c->ES, (uint16_t)(k->f_src + 2));
    far_es(c, k->w_dest);
    const uint16_t dst_off = mem_rd16(c->ES, k->f_dest), dst_seg = mem_rd16(c->ES, (uint16_t)(k->f_dest + 2));
    gfx_span::copy(c, fl, buf, k->at, k->crt_seg, k->fmemcpy, l.ret_first, rd(c, k->w_span, k->f_span), src_seg,
                   add16(fl, src_off, c->SI, 0), dst_seg, dst_off);
    cmp16(fl, rd(c, k->w_span, k->f_span), 0);
    if (cc_ne(fl)) {
        gfx_span::copy(c, fl, buf, k->at, k->crt_seg, k->fmemcpy, l.ret_second, c->SI, src_seg, src_off, dst_seg,
                       add16(fl, dst_off, rd(c, k->w_span, k->f_span), 0));
    }
    wr(c, k->w_dest, k->f_dest, add16(fl, rd(c, k->w_dest, k->f_dest), 320, 0));
}

void rect_copy2_body(CpuContext *c, const RectCopy *k) {
    const RectLayout &l = kCopy2;
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    c->SI = rt_bp16(c, ARG_COLUMN);
    c->DI = rt_bp16(c, ARG_START);
    const gfx_span::Buffer buf = rect_start(c, fl, k, l);
    for (;;) {
        // The test loads the height into AX, so AX holds it on return.
        c->AX = item_word(c, l.arg_item, 2);
        cmp16(fl, rd(c, k->w_row, k->f_row), c->AX);
        if (!cc_b(fl)) break;
        c->AX = add16(fl, c->DI, rd(c, k->w_row, k->f_row), 0);
        c->DX = 0;
        div16(c, item_height(c, l.arg_item), recomp_image(k->at, l.div_height));
        rect_row(c, fl, k, l, buf, c->DX);
        rt_poll_fl(c, fl, recomp_image(k->at, l.poll));
        wr(c, k->w_row, k->f_row, inc16(fl, rd(c, k->w_row, k->f_row)));
    }
    rt_bp_wr16(c, ARG_COLUMN, c->SI);
    rt_bp_wr16(c, ARG_START, c->DI);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

void rect_copy3_body(CpuContext *c, const RectCopy *k) {
    const RectLayout &l = kCopy3;
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, COPY3_LOCALS, RT_SAVE_SI_DI);
    c->SI = rt_bp16(c, ARG_COLUMN);
    c->DI = rt_bp16(c, ARG_ROWS);
    const gfx_span::Buffer buf = rect_start(c, fl, k, l);
    for (;;) {
        // The test loads the row count into AX, so AX holds it on return.
        c->AX = c->DI;
        cmp16(fl, rd(c, k->w_row, k->f_row), c->AX);
        if (!cc_b(fl)) break;
        rt_poll_fl(c, fl, recomp_image(k->at, l.poll));
        rt_bp_wr16(c, ROW_BASE, rt_bp16(c, ARG_START));
        rt_bp_wr16(c, PICTURE_COPY, rt_bp16(c, l.arg_item));
        rt_bp_wr16(c, PICTURE_COPY + 2, rt_bp16(c, l.arg_item + 2));
        const uint16_t row = rd(c, k->w_row, k->f_row);
        c->AX = imul16_2(fl, row, item_word(c, PICTURE_COPY, 2));
        c->DX = 0;
        div16(c, c->DI, recomp_image(k->at, l.div_rows));
        c->AX = add16(fl, rt_bp16(c, ROW_BASE), c->AX, 0);
        c->DX = 0;
        div16(c, item_height(c, l.arg_item), recomp_image(k->at, l.div_height));
        rect_row(c, fl, k, l, buf, c->DX);
        wr(c, k->w_row, k->f_row, inc16(fl, rd(c, k->w_row, k->f_row)));
    }
    rt_bp_wr16(c, ARG_COLUMN, c->SI);
    rt_bp_wr16(c, ARG_ROWS, c->DI);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(RectCopy, rect_copy2_body, prog, seg, off, __VA_ARGS__)
#include "translated/gfx/gfx_rect_copy2.inc"
#undef RECOMP_COPY
#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(RectCopy, rect_copy3_body, prog, seg, off, __VA_ARGS__)
#include "translated/gfx/gfx_rect_copy3.inc"
#undef RECOMP_COPY
