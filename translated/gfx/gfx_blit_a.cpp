// The stage build's first clipped sprite blit, draw_sprite_scaled: a BankItem
// drawn w x h pixels at (x, y) of the drawing buffer by nearest-neighbour
// sampling, colour 0 transparent, mirrored left to right on request, clipped
// against the drawing library's ClipWindow.
//
//   draw_sprite_scaled(int x, int y, unsigned w, unsigned h, BankItem far *item, int mirror)
//
// Normal: x is the leftmost column, and the width clamp stops one column
// before ClipWindow.right. Mirrored: x is the rightmost column (source column
// 0 lands there) and ClipWindow.right itself is drawn. Rows run from
// ClipWindow.top to ClipWindow.bottom inclusive. Clipping only moves the
// start and end indices, so a clipped sprite shows the pixels it shows
// unclipped. No window or argument is clamped: the window words come with the
// program and the signed clip tests see what the caller pushed.
//
// Frame: [BP-4] and [BP-2] a copy of the item pointer; SI holds x, DI holds
// y. A draw leaves the clipped x and y in their argument slots; an early
// return leaves the slots as pushed.
//
// Every access loads ES from its own DGROUP word; the words are those of the
// second stage's copy less a constant of the copy.
#include "translated/gfx/gfx_blit_rows.h"

namespace {

using gfx_blit::BlitVars;

struct BlitACopy {
    RecompAt at;
    uint16_t word_delta;  // the second stage's DGROUP word less this is the copy's word
    uint16_t clip;        // ClipWindow.left; right, top and bottom follow it
    uint16_t buffer;      // g_back_buffer
    BlitVars v;
};

enum : int { ARG_X = 6, ARG_Y = 8, ARG_W = 0x0A, ARG_H = 0x0C, ARG_ITEM = 0x0E, ARG_MIRROR = 0x12 };
enum : uint16_t { CLIP_LEFT = 0, CLIP_RIGHT = 2, CLIP_TOP = 4, CLIP_BOTTOM = 6 };

// The second stage's DGROUP words, by access.
enum : uint16_t {
    W_SKIP_ROWS = 0x0ECE,  // entry clear, top clip, mirrored preparation
    W_SKIP_COLS = 0x0ED0,  // entry clear, mirrored right clip and preparation
    W_WIDTH = 0x0ED2,      // entry store, mirrored clips and preparation
    W_HEIGHT = 0x0ED4,     // entry store, vertical clip, mirrored preparation
    W_BOTTOM = 0x0ED6,
    W_TOP = 0x0ED8,
    W_M_LEFT = 0x0EDA,
    W_RIGHT = 0x0EDC,      // mirrored right clip; normal test and clamp
    W_M_BUFFER = 0x0EDE,
    W_N_LEFT = 0x0EF6,
    W_N_SKIP_COLS = 0x0EF8,
    W_N_WIDTH = 0x0EF0,    // normal clips and preparation (and the mirrored column test)
    W_N_BUFFER = 0x0EFA,
};

// The two nests as the second stage's copy has them, in BlitNest order.
constexpr gfx_blit::BlitNest MIRRORED = {
    W_SKIP_ROWS, W_HEIGHT, W_SKIP_COLS, W_WIDTH,
    0x0EF4, 0x0EF2, 0x0EE2, 0x0EE4, 0x0EE0, 0x0EE6, 0x0EE8, 0x0EEA,
    0x0EF0, 0x0EEC, 0x0EEE,
    0x296, 0x266, 0x197, 0x209, -1,
};
constexpr gfx_blit::BlitNest NORMAL = {
    0x0EFE, 0x0EF4, 0x0F00, W_N_WIDTH,
    0x0F0E, 0x0F02, 0x0F02, 0x0F04, 0x0EFC, 0x0F06, 0x0F00, 0x0F08,
    0x0F0C, 0x0F04, 0x0F0A,
    0x472, 0x442, 0x373, 0x3E5, +1,
};

constexpr gfx_blit::BlitFrame FRAME = {ARG_ITEM, -4, ARG_W, ARG_H};

void draw_sprite_scaled_body(CpuContext *c, const BlitACopy *k) {
    const BlitVars &v = k->v;
    const uint16_t d = k->word_delta;
    auto w = [d](uint16_t word) { return (uint16_t)(word - d); };
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 4, RT_SAVE_SI_DI);
    c->SI = rt_bp16(c, ARG_X);
    c->DI = rt_bp16(c, ARG_Y);
    far_wr16(c, w(W_SKIP_ROWS), v.skip_rows, 0);
    far_wr16(c, w(W_SKIP_COLS), v.skip_cols, 0);
    c->AX = rt_bp16(c, ARG_W);
    far_wr16(c, w(W_WIDTH), v.width, c->AX);
    c->AX = rt_bp16(c, ARG_H);
    far_wr16(c, w(W_HEIGHT), v.height, c->AX);

    // Vertical clip: rows ClipWindow.top to ClipWindow.bottom.
    cmp16(fl, c->DI, far_rd16(c, w(W_BOTTOM), (uint16_t)(k->clip + CLIP_BOTTOM)));
    if (cc_g(fl)) goto out;
    cmp16(fl, c->DI, far_rd16(c, w(W_TOP), (uint16_t)(k->clip + CLIP_TOP)));
    if (cc_l(fl)) {
        c->AX = sub16(fl, mem_rd16(c->ES, (uint16_t)(k->clip + CLIP_TOP)), c->DI, 0);
        far_wr16(c, w(W_SKIP_ROWS), v.skip_rows, c->AX);
        far_es(c, w(W_HEIGHT));
        mem_wr16(c->ES, v.height, sub16(fl, mem_rd16(c->ES, v.height), c->AX, 0));
        c->DI = far_rd16(c, w(W_TOP), (uint16_t)(k->clip + CLIP_TOP));
    }
    c->AX = add16(fl, c->DI, far_rd16(c, w(W_HEIGHT), v.height), 0);
    c->DX = inc16(fl, far_rd16(c, w(W_BOTTOM), (uint16_t)(k->clip + CLIP_BOTTOM)));
    cmp16(fl, c->AX, c->DX);
    if (cc_g(fl)) {
        c->AX = sub16(fl, mem_rd16(c->ES, (uint16_t)(k->clip + CLIP_BOTTOM)), c->DI, 0);
        c->AX = inc16(fl, c->AX);
        far_wr16(c, w(W_HEIGHT), v.height, c->AX);
    }
    cmp16(fl, far_rd16(c, w(W_HEIGHT), v.height), 0);
    if (cc_le(fl)) goto out;

    cmp16(fl, rt_bp16(c, ARG_MIRROR), 0);
    if (!cc_e(fl)) {
        // Mirrored: columns x - w + 1 to x, ClipWindow.right included.
        const gfx_blit::BlitNest n = gfx_blit::nest_at(MIRRORED, (uint16_t)(0 - d));
        cmp16(fl, c->SI, far_rd16(c, w(W_M_LEFT), (uint16_t)(k->clip + CLIP_LEFT)));
        if (cc_l(fl)) goto out;
        cmp16(fl, c->SI, far_rd16(c, w(W_RIGHT), (uint16_t)(k->clip + CLIP_RIGHT)));
        if (cc_g(fl)) {
            c->AX = sub16(fl, c->SI, mem_rd16(c->ES, (uint16_t)(k->clip + CLIP_RIGHT)), 0);
            far_wr16(c, w(W_SKIP_COLS), v.skip_cols, c->AX);
            far_es(c, w(W_WIDTH));
            mem_wr16(c->ES, v.width, sub16(fl, mem_rd16(c->ES, v.width), c->AX, 0));
            c->SI = far_rd16(c, w(W_RIGHT), (uint16_t)(k->clip + CLIP_RIGHT));
        }
        gfx_blit::clip_mirrored_left(c, fl, v, k->clip, k->buffer, w(W_M_BUFFER), n.dest_row, w(W_WIDTH), w(W_M_LEFT), c->DI);
        gfx_blit::rows(c, fl, k->at, v, n, FRAME);
    } else {
        // Normal: columns x to x + w - 1, ClipWindow.right excluded.
        const gfx_blit::BlitNest n = gfx_blit::nest_at(NORMAL, (uint16_t)(0 - d));
        const gfx_blit::NormalClip words = {w(W_RIGHT), w(W_N_LEFT), w(W_N_SKIP_COLS), w(W_N_WIDTH), w(W_N_BUFFER), n.dest_row};
        if (!gfx_blit::clip_normal(c, fl, v, k->clip, k->buffer, words, c->DI)) goto out;
        gfx_blit::rows(c, fl, k->at, v, n, FRAME);
    }
    rt_bp_wr16(c, ARG_X, c->SI);
    rt_bp_wr16(c, ARG_Y, c->DI);
out:
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

}  // namespace

// The row's far offsets after g_back_buffer are the copy's BlitVars.
#define RECOMP_COPY(prog, seg, off, isr, word_delta, clip, buffer, ...) \
    RECOMP_THUNK(BlitACopy, draw_sprite_scaled_body, prog, seg, off, word_delta, clip, buffer, {__VA_ARGS__})
#include "translated/gfx/gfx_blit_a.inc"
#undef RECOMP_COPY
