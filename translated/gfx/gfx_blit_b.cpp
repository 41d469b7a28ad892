// The stage build's second clipped sprite blit, draw_sprite_zoomed: a
// BankItem drawn at a scale in 1/128 steps (128 natural size), colour 0
// transparent, mirrored left to right on request, clipped against the drawing
// library's ClipWindow, whose right and bottom words are the first column and
// row outside it. The stage main loops draw the craft's entry zoom with it.
//
//   draw_sprite_zoomed(int x, int y, BankItem far *item, int mirror, int scale)
//
// The scaled size is (scale x extent) >> 7 on 16-bit words: only the scale's
// low byte counts and the product wraps (width 300 at scale 255 gives 85).
// Normal: x is the leftmost column; mirrored: the rightmost, which shows
// source column 0. The copies of the inclusive build (BlitBCopy.edges) differ
// only in the bottom cut and the mirrored right cut. Clipping moves only the start and end indices, so a clipped
// sprite shows the pixels it shows unclipped.
//
// Frame: [BP-2] the scaled width, [BP-8] and [BP-6] a copy of the item
// pointer; DI holds the scaled height, SI the x outside the row loop. A clip
// at the top leaves the window's top in the y slot, a draw the clipped x in
// the x slot.
//
// Every access loads ES from its own DGROUP word; the words lie at the same
// distances above a base of the copy in every copy.
#include "translated/gfx/gfx_blit_rows.h"

namespace {

using gfx_blit::BlitVars;

// The library was built two ways, differing in how the window's right and
// bottom words count. Exclusive (the stages): both are the first column and
// row outside the window. Inclusive (most of the scene and ending programs):
// bottom is the last row drawn, and right the last column of a mirrored draw
// (a normal draw still stops before it).
enum : uint16_t { BLIT_B_EXCLUSIVE, BLIT_B_INCLUSIVE };

struct BlitBCopy {
    RecompAt at;
    uint16_t base;    // the DGROUP word at distance 0
    uint16_t clip;    // ClipWindow.left; right, top and bottom follow it
    uint16_t buffer;  // g_back_buffer
    BlitVars v;
    uint16_t edges;   // BLIT_B_EXCLUSIVE or BLIT_B_INCLUSIVE
};

enum : int { ARG_X = 6, ARG_Y = 8, ARG_ITEM = 0x0A, ARG_MIRROR = 0x0E, ARG_SCALE = 0x10, SCALED_W = -2 };
enum : uint16_t { CLIP_LEFT = 0, CLIP_RIGHT = 2, CLIP_TOP = 4, CLIP_BOTTOM = 6 };

// Distances of the DGROUP words from the base, by access.
enum : uint16_t {
    W_SKIP_COLS = 0x00,  // start value and the mirrored path's horizontal clips
    W_WIDTH = 0x0C,      // start value and the mirrored path's horizontal clips
    W_SKIP_ROWS = 0x10,  // start value
    W_HEIGHT = 0x12,     // start value and the vertical clip
    W_BOTTOM = 0x14,
    W_TOP = 0x16,
    W_TOP_SKIP = 0x18,   // g_blit_skip_rows of the top clip
    W_BOTTOM_CLAMP = 0x1A,
    W_M_LEFT = 0x1C,
    W_M_RIGHT = 0x1E,
    W_M_BUFFER = 0x20,
    W_N_SKIP_COLS = 0x2E,  // the normal path's horizontal clips and loop set-up
    W_N_WIDTH = 0x34,      // the normal path's horizontal clips and loop set-up
    W_N_RIGHT = 0x38,
    W_N_LEFT = 0x3A,
    W_N_BUFFER = 0x3C,
};

// The two nests, words as distances from the base, in BlitNest order.
constexpr gfx_blit::BlitNest MIRRORED = {
    0x24, 0x26, W_SKIP_COLS, W_WIDTH,
    0x36, 0x28, 0x28, 0x2A, 0x22, 0x2C, 0x2E, 0x30,
    0x34, 0x2A, 0x32,
    0x2C4, 0x294, 0x1C6, 0x237, -1,
};
constexpr gfx_blit::BlitNest NORMAL = {
    0x40, 0x42, W_N_SKIP_COLS, W_N_WIDTH,
    0x52, 0x44, 0x44, 0x46, 0x3E, 0x48, 0x4A, 0x4C,
    0x50, 0x46, 0x4E,
    0x49E, 0x46E, 0x3A0, 0x411, +1,
};

constexpr gfx_blit::BlitFrame FRAME = {ARG_ITEM, -8, SCALED_W, 0};

// (scale x the item's word at +field) >> 7, the product's low word.
uint16_t scaled(CpuContext *c, uint8_t *fl, uint16_t field) {
    c->AX = rt_bp8(c, ARG_SCALE);
    c->BX = rt_bp16(c, ARG_ITEM);
    c->ES = rt_bp16(c, ARG_ITEM + 2);
    imul16(c, fl, mem_rd16(c->ES, (uint16_t)(c->BX + field)));
    return shr16(fl, c->AX, 7);
}

void draw_sprite_zoomed_body(CpuContext *c, const BlitBCopy *k) {
    const BlitVars &v = k->v;
    const uint16_t base = k->base;
    auto w = [base](uint16_t distance) { return (uint16_t)(base + distance); };
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 8, RT_SAVE_SI_DI);
    c->SI = rt_bp16(c, ARG_X);
    rt_bp_wr16(c, SCALED_W, scaled(c, fl, 0));
    c->DI = scaled(c, fl, 2);
    far_wr16(c, w(W_SKIP_ROWS), v.skip_rows, 0);
    far_wr16(c, w(W_SKIP_COLS), v.skip_cols, 0);
    c->AX = rt_bp16(c, SCALED_W);
    far_wr16(c, w(W_WIDTH), v.width, c->AX);
    far_wr16(c, w(W_HEIGHT), v.height, c->DI);

    // Vertical clip: rows top to bottom - 1. The test loads the bottom into
    // AX, which the exit below the window leaves there.
    c->AX = far_rd16(c, w(W_BOTTOM), (uint16_t)(k->clip + CLIP_BOTTOM));
    cmp16(fl, rt_bp16(c, ARG_Y), c->AX);
    if (cc_g(fl)) goto out;
    cmp16(fl, rt_bp16(c, ARG_Y), far_rd16(c, w(W_TOP), (uint16_t)(k->clip + CLIP_TOP)));
    if (cc_l(fl)) {
        c->AX = sub16(fl, mem_rd16(c->ES, (uint16_t)(k->clip + CLIP_TOP)), rt_bp16(c, ARG_Y), 0);
        far_es(c, w(W_HEIGHT));
        mem_wr16(c->ES, v.height, sub16(fl, mem_rd16(c->ES, v.height), c->AX, 0));
        far_wr16(c, w(W_TOP_SKIP), v.skip_rows, c->AX);
        c->AX = far_rd16(c, w(W_TOP), (uint16_t)(k->clip + CLIP_TOP));
        rt_bp_wr16(c, ARG_Y, c->AX);
    }
    c->AX = add16(fl, rt_bp16(c, ARG_Y), far_rd16(c, w(W_HEIGHT), v.height), 0);
    if (k->edges == BLIT_B_INCLUSIVE) {
        // The last row is bottom itself: the cut compares with bottom + 1.
        c->CX = inc16(fl, far_rd16(c, w(W_BOTTOM_CLAMP), (uint16_t)(k->clip + CLIP_BOTTOM)));
        cmp16(fl, c->AX, c->CX);
        if (cc_g(fl)) {
            c->AX = sub16(fl, mem_rd16(c->ES, (uint16_t)(k->clip + CLIP_BOTTOM)), rt_bp16(c, ARG_Y), 0);
            c->AX = inc16(fl, c->AX);
            far_wr16(c, w(W_HEIGHT), v.height, c->AX);
        }
    } else {
        cmp16(fl, c->AX, far_rd16(c, w(W_BOTTOM_CLAMP), (uint16_t)(k->clip + CLIP_BOTTOM)));
        if (cc_g(fl)) {
            c->AX = sub16(fl, mem_rd16(c->ES, (uint16_t)(k->clip + CLIP_BOTTOM)), rt_bp16(c, ARG_Y), 0);
            far_wr16(c, w(W_HEIGHT), v.height, c->AX);
        }
    }
    cmp16(fl, far_rd16(c, w(W_HEIGHT), v.height), 0);
    if (cc_le(fl)) goto out;

    cmp16(fl, rt_bp16(c, ARG_MIRROR), 0);
    if (!cc_e(fl)) {
        // Mirrored: x is the right edge, columns left to right - 1.
        const gfx_blit::BlitNest n = gfx_blit::nest_at(MIRRORED, base);
        cmp16(fl, c->SI, far_rd16(c, w(W_M_LEFT), (uint16_t)(k->clip + CLIP_LEFT)));
        if (cc_l(fl)) goto out;
        // Right cut: the inclusive build draws column right itself.
        const bool inclusive = k->edges == BLIT_B_INCLUSIVE;
        cmp16(fl, c->SI, far_rd16(c, w(W_M_RIGHT), (uint16_t)(k->clip + CLIP_RIGHT)));
        if (inclusive ? cc_g(fl) : cc_ge(fl)) {
            c->AX = sub16(fl, c->SI, mem_rd16(c->ES, (uint16_t)(k->clip + CLIP_RIGHT)), 0);
            if (!inclusive) c->AX = inc16(fl, c->AX);
            far_wr16(c, w(W_SKIP_COLS), v.skip_cols, c->AX);
            far_es(c, w(W_WIDTH));
            mem_wr16(c->ES, v.width, sub16(fl, mem_rd16(c->ES, v.width), c->AX, 0));
            c->SI = far_rd16(c, w(W_M_RIGHT), (uint16_t)(k->clip + CLIP_RIGHT));
            if (!inclusive) c->SI = dec16(fl, c->SI);
        }
        gfx_blit::clip_mirrored_left(c, fl, v, k->clip, k->buffer, w(W_M_BUFFER), n.dest_row, w(W_WIDTH), w(W_M_LEFT), rt_bp16(c, ARG_Y));
        gfx_blit::rows(c, fl, k->at, v, n, FRAME);
    } else {
        // Normal: x is the left edge, columns left to right - 1.
        const gfx_blit::BlitNest n = gfx_blit::nest_at(NORMAL, base);
        const gfx_blit::NormalClip words = {w(W_N_RIGHT), w(W_N_LEFT), w(W_N_SKIP_COLS), w(W_N_WIDTH), w(W_N_BUFFER), n.dest_row};
        if (!gfx_blit::clip_normal(c, fl, v, k->clip, k->buffer, words, rt_bp16(c, ARG_Y))) goto out;
        gfx_blit::rows(c, fl, k->at, v, n, FRAME);
    }
    rt_bp_wr16(c, ARG_X, c->SI);
out:
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

}  // namespace

// The row's far offsets after g_back_buffer are the copy's BlitVars.
#define RECOMP_COPY(prog, seg, off, isr, base, clip, buffer, height, row, col, skip_cols, dest, pixel, skip_rows, \
                    width, dest_row, src_row, edges)                                                               \
    RECOMP_THUNK(BlitBCopy, draw_sprite_zoomed_body, prog, seg, off, base, clip, buffer,                          \
                 {height, row, col, skip_cols, dest, pixel, skip_rows, width, dest_row, src_row}, edges)
#include "translated/gfx/gfx_blit_b.inc"
#undef RECOMP_COPY
