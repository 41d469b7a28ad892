// The row loops that the stage build's two clipped sprite blits share: a
// BankItem drawn scaled into the 320-byte-per-row drawing buffer, one source
// row and one source column picked by a multiply and an unsigned division per
// destination row and pixel, colour 0 transparent, the destination moving
// left (mirrored) or right along a row.
//
// Both blits keep their counters and pointers in the library's shared work
// variables and re-read them at every step; every access loads ES from its
// own DGROUP word. The two blits differ in their frames (where the item
// pointer, its local copy and the width and height divisors live) and each
// writes its mirrored and its normal nest out once, with their own words and
// image addresses: a BlitNest names one nest's words.
#pragma once

#include "translated/framework/far_vars.h"
#include "translated/framework/recomp_family.h"

namespace gfx_blit {

// Far offsets of the work variables (the FarDataSegment of the library).
struct BlitVars {
    uint16_t height;     // g_blit_height: visible rows, then the end row index
    uint16_t row;        // g_blit_row
    uint16_t col;        // g_blit_col
    uint16_t skip_cols;  // g_blit_skip_cols
    uint16_t dest;       // g_blit_dest (far pointer)
    uint16_t pixel;      // g_blit_pixel (byte)
    uint16_t skip_rows;  // g_blit_skip_rows
    uint16_t width;      // g_blit_width: visible columns, then the end column index
    uint16_t dest_row;   // g_blit_dest_row (far pointer)
    uint16_t src_row;    // g_blit_src_row (far pointer)
};

// The DGROUP words of one nest, by access, and its image addresses as
// distances from the entry. A body lists its nests in this order: the
// preparation's four words, the row loop's eight, the column loop's three,
// the row and column polls, the row and column divisions, the step.
struct BlitNest {
    // preparation: end indices and the first row index
    uint16_t prep_skip_rows, prep_height, prep_skip_cols, prep_width;
    // row loop
    uint16_t row_end, row_test;  // the test (the step uses row_test too)
    uint16_t row;                // row index read; first row index stored
    uint16_t src_row_store, dest_row, dest, skip_cols, col;
    // column loop
    uint16_t col_end, src_row_load, pixel;
    uint16_t poll_rows, poll_cols, div_rows, div_cols;
    int step;  // -1 mirrored, +1 normal
};

// Where a blit keeps its arguments and locals, as [BP + disp].
struct BlitFrame {
    int item;          // the BankItem far pointer argument
    int local;         // its local copy (offset word, then segment word)
    int width_slot;    // the column divisor, in SI during a row
    int height_slot;   // the row divisor; 0: DI holds it
};

// A nest with `add` added to every DGROUP word (16-bit wrap): a copy's words
// from the words a body names.
inline BlitNest nest_at(const BlitNest &n, uint16_t add) {
    BlitNest r = n;
    uint16_t *words[] = {&r.prep_skip_rows, &r.prep_height, &r.prep_skip_cols, &r.prep_width,  &r.row_end,
                         &r.row_test,       &r.row,         &r.src_row_store,  &r.dest_row,    &r.dest,
                         &r.skip_cols,      &r.col,         &r.col_end,        &r.src_row_load, &r.pixel};
    for (uint16_t *w : words) *w = (uint16_t)(*w + add);
    return r;
}

enum : int { ARG_X = 6 };
enum : uint16_t { ROW_BYTES = 320 };

// g_blit_dest_row = g_back_buffer + y x 320 (low word, signed) + SI.
inline void dest_row(CpuContext *c, uint8_t *fl, const BlitVars &v, uint16_t w_buffer, uint16_t buffer,
                     uint16_t w_dest_row, uint16_t y) {
    c->AX = ROW_BYTES;
    imul16(c, fl, y);
    far_es(c, w_buffer);
    c->AX = add16(fl, c->AX, mem_rd16(c->ES, buffer), 0);
    c->AX = add16(fl, c->AX, c->SI, 0);
    c->DX = mem_rd16(c->ES, (uint16_t)(buffer + 2));
    far_es(c, w_dest_row);
    mem_wr16(c->ES, v.dest_row, c->AX);
    mem_wr16(c->ES, (uint16_t)(v.dest_row + 2), c->DX);
}

// The DGROUP words of the normal path's horizontal clip.
struct NormalClip {
    uint16_t right;      // the test and the width clamp
    uint16_t left;       // the test and the new x
    uint16_t skip_cols, width, buffer, dest_row;
};

// The normal path's horizontal clip, x (the leftmost column) in SI: false
// when the sprite starts right of ClipWindow.right. A sprite cut at the left
// starts on ClipWindow.left, the columns cut off counted in g_blit_skip_cols;
// the visible width is clamped to end before ClipWindow.right. Then
// g_blit_dest_row is set for row y.
inline bool clip_normal(CpuContext *c, uint8_t *fl, const BlitVars &v, uint16_t clip_left, uint16_t buffer,
                        const NormalClip &w, uint16_t y) {
    const uint16_t clip_right = (uint16_t)(clip_left + 2);
    cmp16(fl, c->SI, far_rd16(c, w.right, clip_right));
    if (cc_g(fl)) return false;
    cmp16(fl, c->SI, far_rd16(c, w.left, clip_left));
    if (cc_l(fl)) {
        c->AX = sub16(fl, mem_rd16(c->ES, clip_left), c->SI, 0);
        far_wr16(c, w.skip_cols, v.skip_cols, c->AX);
        far_es(c, w.width);
        mem_wr16(c->ES, v.width, sub16(fl, mem_rd16(c->ES, v.width), c->AX, 0));
        c->SI = far_rd16(c, w.left, clip_left);
    }
    dest_row(c, fl, v, w.buffer, buffer, w.dest_row, y);
    c->AX = add16(fl, c->SI, far_rd16(c, w.width, v.width), 0);
    cmp16(fl, c->AX, far_rd16(c, w.right, clip_right));
    if (cc_g(fl)) {
        c->AX = sub16(fl, mem_rd16(c->ES, clip_right), c->SI, 0);
        far_wr16(c, w.width, v.width, c->AX);
    }
    return true;
}

// The end of the mirrored path's horizontal clip, x (the rightmost column)
// in SI: g_blit_dest_row for row y, then the visible width cut to end on
// ClipWindow.left. `w_width` and `w_left` are the words of those accesses.
inline void clip_mirrored_left(CpuContext *c, uint8_t *fl, const BlitVars &v, uint16_t clip_left, uint16_t buffer,
                               uint16_t w_buffer, uint16_t w_dest_row, uint16_t w_width, uint16_t w_left,
                               uint16_t y) {
    dest_row(c, fl, v, w_buffer, buffer, w_dest_row, y);
    c->AX = sub16(fl, c->SI, far_rd16(c, w_width, v.width), 0);
    c->AX = inc16(fl, c->AX);
    cmp16(fl, c->AX, far_rd16(c, w_left, clip_left));
    if (cc_l(fl)) {
        c->AX = sub16(fl, c->SI, mem_rd16(c->ES, clip_left), 0);
        c->AX = inc16(fl, c->AX);
        far_wr16(c, w_width, v.width, c->AX);
    }
}

// LES BX, [BP+local] after the item pointer was copied there.
inline void item_copy(CpuContext *c, const BlitFrame &f) {
    c->AX = rt_bp16(c, f.item);
    c->DX = rt_bp16(c, f.item + 2);
    rt_bp_wr16(c, f.local, c->AX);
    rt_bp_wr16(c, f.local + 2, c->DX);
    c->BX = rt_bp16(c, f.local);
    c->ES = rt_bp16(c, f.local + 2);
}

// End indices, the first row index, then the row loop with its column loop.
// Leaves AX = the end row index the failing test loaded.
inline void rows(CpuContext *c, uint8_t *fl, RecompAt at, const BlitVars &v, const BlitNest &n,
                 const BlitFrame &f) {
    c->AX = far_rd16(c, n.prep_skip_rows, v.skip_rows);
    far_es(c, n.prep_height);
    mem_wr16(c->ES, v.height, add16(fl, mem_rd16(c->ES, v.height), c->AX, 0));
    c->AX = far_rd16(c, n.prep_skip_cols, v.skip_cols);
    far_es(c, n.prep_width);
    mem_wr16(c->ES, v.width, add16(fl, mem_rd16(c->ES, v.width), c->AX, 0));
    c->AX = far_rd16(c, n.prep_skip_rows, v.skip_rows);
    far_wr16(c, n.row, v.row, c->AX);

    for (;;) {
        c->AX = far_rd16(c, n.row_end, v.height);
        cmp16(fl, far_rd16(c, n.row_test, v.row), c->AX);
        if (!cc_b(fl)) break;
        rt_poll_fl(c, fl, recomp_image(at, n.poll_rows));
        // source row = (row x source height) / height, then its first pixel
        item_copy(c, f);
        c->AX = mem_rd16(c->ES, (uint16_t)(c->BX + 2));
        imul16(c, fl, far_rd16(c, n.row, v.row));
        c->DX = 0;
        div16(c, f.height_slot ? rt_bp16(c, f.height_slot) : c->DI, recomp_image(at, n.div_rows));
        c->BX = rt_bp16(c, f.local);
        c->ES = rt_bp16(c, f.local + 2);
        imul16(c, fl, mem_rd16(c->ES, c->BX));
        c->AX = add16(fl, c->AX, mem_rd16(c->ES, (uint16_t)(c->BX + 6)), 0);
        c->DX = mem_rd16(c->ES, (uint16_t)(c->BX + 8));
        far_es(c, n.src_row_store);
        mem_wr16(c->ES, v.src_row, c->AX);
        mem_wr16(c->ES, (uint16_t)(v.src_row + 2), c->DX);
        far_es(c, n.dest_row);
        c->AX = mem_rd16(c->ES, v.dest_row);
        c->DX = mem_rd16(c->ES, (uint16_t)(v.dest_row + 2));
        far_es(c, n.dest);
        mem_wr16(c->ES, v.dest, c->AX);
        mem_wr16(c->ES, (uint16_t)(v.dest + 2), c->DX);
        rt_bp_wr16(c, ARG_X, c->SI);
        c->SI = rt_bp16(c, f.width_slot);
        c->AX = far_rd16(c, n.skip_cols, v.skip_cols);
        far_wr16(c, n.col, v.col, c->AX);

        for (;;) {
            c->AX = far_rd16(c, n.col_end, v.width);
            cmp16(fl, far_rd16(c, n.col, v.col), c->AX);
            if (!cc_b(fl)) break;
            rt_poll_fl(c, fl, recomp_image(at, n.poll_cols));
            // source column = (column x source width) / width
            item_copy(c, f);
            c->AX = mem_rd16(c->ES, c->BX);
            imul16(c, fl, far_rd16(c, n.col, v.col));
            c->DX = 0;
            div16(c, c->SI, recomp_image(at, n.div_cols));
            far_es(c, n.src_row_load);
            c->BX = mem_rd16(c->ES, v.src_row);
            c->ES = mem_rd16(c->ES, (uint16_t)(v.src_row + 2));
            c->BX = add16(fl, c->BX, c->AX, 0);
            set_lo8(c->AX, mem_rd8(c->ES, c->BX));
            far_wr8(c, n.pixel, v.pixel, lo8(c->AX));
            cmp8(fl, mem_rd8(c->ES, v.pixel), 0);
            if (!cc_e(fl)) {
                set_lo8(c->AX, far_rd8(c, n.pixel, v.pixel));
                far_es(c, n.dest);
                c->BX = mem_rd16(c->ES, v.dest);
                c->ES = mem_rd16(c->ES, (uint16_t)(v.dest + 2));
                mem_wr8(c->ES, c->BX, lo8(c->AX));
            }
            far_es(c, n.dest);
            const uint16_t d = mem_rd16(c->ES, v.dest);
            mem_wr16(c->ES, v.dest, n.step < 0 ? dec16(fl, d) : inc16(fl, d));
            far_es(c, n.col);
            mem_wr16(c->ES, v.col, inc16(fl, mem_rd16(c->ES, v.col)));
        }
        rt_bp_wr16(c, f.width_slot, c->SI);
        c->SI = rt_bp16(c, ARG_X);
        far_es(c, n.dest_row);
        mem_wr16(c->ES, v.dest_row, add16(fl, mem_rd16(c->ES, v.dest_row), ROW_BYTES, 0));
        far_es(c, n.row_test);
        mem_wr16(c->ES, v.row, inc16(fl, mem_rd16(c->ES, v.row)));
    }
}

}  // namespace gfx_blit
