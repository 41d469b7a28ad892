// The graphics library's wave draw: a BankItem copied whole into the drawing
// buffer at (x, y), every row rotated cyclically by its own shift and the rows
// taken cyclically from a first source row. Row r shows source row
// (first + r) mod height rotated left by
//     (shift_x + amplitude x sine(angle(r)) / 10000 + width) rem width,
// angle(r) = ((90 x (4 x quarter - phase + r)) mod 65536) / quarter, the
// division of the displacement truncated toward zero. Each row is laid down
// with at most two _fmemcpy spans; every byte is copied, index 0 included,
// and nothing is clipped, but a span that would leave the drawing buffer (a
// call outside the routine's limits, such as a negative shift) is left out
// (gfx_span.h).
//
//   wave(int shift_x, unsigned first_row, int x, int y, unsigned quarter,
//        int amplitude, int phase, BankItem far *item)
//
// The scene build (vis4, vis5, whose programs never call it) and the stage
// build (the second stage's rippling background) are one routine: the copies
// reach the library's work words through nine consecutive DGROUP words from
// the one of g_draw_buffer, and the shift is written through one word and
// read back through another.
//
// Frame: 8 bytes of locals: [BP-4] the width as a long, [BP-8] shift_x as a
// long; SI holds shift_x and DI the amplitude for the whole call.
#include "translated/framework/far_vars.h"
#include "translated/gfx/gfx_span.h"
#include "translated/framework/recomp_decls.h"
#include "translated/loader/loader.h"

namespace {

struct WaveCopy {
    RecompAt at;
    uint16_t crt_seg, fmemcpy, ldiv, lmul, lrem;
    uint16_t sine_seg, sine_off;
    FarFn sine;
    uint16_t words;  // D: the DGROUP word of g_draw_buffer; the others follow it
    uint16_t f_buffer, f_base, f_step, f_dest, f_row, f_shift, f_span, f_src;  // far offsets
};

// The DGROUP words, as distances from D.
enum : uint16_t {
    W_BUFFER = 0x00,
    W_BASE = 0x08,
    W_STEP = 0x0A,
    W_DEST = 0x0C,
    W_ROW = 0x0E,
    W_SHIFT_WR = 0x10,
    W_SPAN = 0x12,
    W_SRC = 0x14,
    W_SHIFT_RD = 0x16,
};

enum : int {
    ARG_SHIFT_X = 6,
    ARG_FIRST = 8,
    ARG_X = 0x0A,
    ARG_Y = 0x0C,
    ARG_QUARTER = 0x0E,
    ARG_AMPLITUDE = 0x10,
    ARG_PHASE = 0x12,
    ARG_ITEM = 0x14,
    WIDTH_LONG = -4,
    SHIFT_LONG = -8,
    LOCALS = 8,
};

enum : uint16_t {
    RET_SINE = 0xD1,
    RET_LMUL = 0xE1,
    RET_LDIV = 0xE8,
    RET_LREM = 0x103,
    RET_FIRST_SPAN = 0x18A,
    RET_SECOND_SPAN = 0x1CF,
    POLL_ROWS = 0x1DD,
    DIV_ANGLE = 0xC9,
    DIV_ROW = 0x12D,
};

inline uint16_t rd(CpuContext *c, const WaveCopy *k, uint16_t word, uint16_t far) {
    return far_rd16(c, (uint16_t)(k->words + word), far);
}
inline void wr(CpuContext *c, const WaveCopy *k, uint16_t word, uint16_t far, uint16_t v) {
    far_wr16(c, (uint16_t)(k->words + word), far, v);
}

// LES BX, item: the BankItem's word at +field.
inline uint16_t item_word(CpuContext *c, uint16_t field) {
    c->ES = rt_bp16(c, ARG_ITEM + 2);
    c->BX = rt_bp16(c, ARG_ITEM);
    return mem_rd16(c->ES, (uint16_t)(c->BX + field));
}

inline void call_crt(CpuContext *c, uint8_t *fl, const WaveCopy *k, uint16_t fn, uint16_t ret) {
    rt_call_far_fl(c, fl, nullptr, k->crt_seg, fn, recomp_cs(k->at), recomp_off(k->at, ret));
}

void wave_row(CpuContext *c, uint8_t *fl, const WaveCopy *k, const gfx_span::Buffer &buf) {
    // The divisors of the remainder and the quotient stay on the stack until
    // the long-arithmetic routines take them.
    const uint16_t width = item_word(c, 0);
    push16(c, 0);
    push16(c, width);
    rt_bp_wr16(c, WIDTH_LONG, item_word(c, 0));
    rt_bp_wr16(c, WIDTH_LONG + 2, 0);
    c->AX = c->SI;
    cwd(c);
    rt_bp_wr16(c, SHIFT_LONG, c->AX);
    rt_bp_wr16(c, SHIFT_LONG + 2, c->DX);
    push16(c, 0);
    push16(c, 10000);

    // The angle of this row, its sine and the displacement.
    const uint16_t base = rd(c, k, W_BASE, k->f_base);
    c->AX = add16(fl, base, rd(c, k, W_ROW, k->f_row), 0);
    c->AX = imul16_2(fl, rd(c, k, W_STEP, k->f_step), c->AX);
    c->DX = 0;
    div16(c, rt_bp16(c, ARG_QUARTER), recomp_image(k->at, DIV_ANGLE));
    push16(c, c->AX);
    rt_call_far_fl(c, fl, k->sine, k->sine_seg, k->sine_off, recomp_cs(k->at), recomp_off(k->at, RET_SINE));
    rt_add_sp(c, fl, 2);
    cwd(c);
    push16(c, c->DX);
    push16(c, c->AX);
    c->AX = c->DI;
    cwd(c);
    push16(c, c->DX);
    push16(c, c->AX);
    call_crt(c, fl, k, k->lmul, RET_LMUL);
    push16(c, c->DX);
    push16(c, c->AX);
    call_crt(c, fl, k, k->ldiv, RET_LDIV);

    // The shift: (displacement + shift_x + width) rem width.
    c->AX = add16(fl, c->AX, rt_bp16(c, SHIFT_LONG), 0);
    c->DX = add16(fl, c->DX, rt_bp16(c, SHIFT_LONG + 2), fl[FG_CF]);
    c->AX = add16(fl, c->AX, rt_bp16(c, WIDTH_LONG), 0);
    c->DX = add16(fl, c->DX, rt_bp16(c, WIDTH_LONG + 2), fl[FG_CF]);
    push16(c, c->DX);
    push16(c, c->AX);
    call_crt(c, fl, k, k->lrem, RET_LREM);
    const uint16_t shift = c->AX;
    wr(c, k, W_SHIFT_WR, k->f_shift, shift);
    const uint16_t span = sub16(fl, item_word(c, 0), shift, 0);
    wr(c, k, W_SPAN, k->f_span, span);

    // The source row.
    c->AX = add16(fl, rt_bp16(c, ARG_FIRST), rd(c, k, W_ROW, k->f_row), 0);
    c->DX = 0;
    const uint16_t h = item_word(c, 2);
    loader_require_size(c->ES, c->BX, 2, h);  // a bank that cannot serve the stage ends the run
    div16(c, h, recomp_image(k->at, DIV_ROW));
    const uint16_t src_row = c->DX;
    const uint16_t row_bytes = imul16_2(fl, src_row, item_word(c, 0));
    const uint16_t pix_off = mem_rd16(c->ES, (uint16_t)(c->BX + 6));
    const uint16_t pix_seg = mem_rd16(c->ES, (uint16_t)(c->BX + 8));
    wr(c, k, W_SRC, k->f_src, add16(fl, pix_off, row_bytes, 0));
    mem_wr16(c->ES, (uint16_t)(k->f_src + 2), pix_seg);

    // First span: source columns shift to width - 1.
    const uint16_t first = rd(c, k, W_SPAN, k->f_span);
    far_es(c, (uint16_t)(k->words + W_SRC));
    const uint16_t src_off = mem_rd16(c->ES, k->f_src), src_seg = mem_rd16(c->ES, (uint16_t)(k->f_src + 2));
    const uint16_t from = add16(fl, src_off, rd(c, k, W_SHIFT_RD, k->f_shift), 0);
    far_es(c, (uint16_t)(k->words + W_DEST));
    const uint16_t dest_off = mem_rd16(c->ES, k->f_dest), dest_seg = mem_rd16(c->ES, (uint16_t)(k->f_dest + 2));
    gfx_span::copy(c, fl, buf, k->at, k->crt_seg, k->fmemcpy, RET_FIRST_SPAN, first, src_seg, from, dest_seg,
                   dest_off);

    // Second span: columns 0 to shift - 1 after them.
    cmp16(fl, rd(c, k, W_SPAN, k->f_span), 0);
    if (cc_ne(fl)) {
        const uint16_t second = rd(c, k, W_SHIFT_RD, k->f_shift);
        gfx_span::copy(c, fl, buf, k->at, k->crt_seg, k->fmemcpy, RET_SECOND_SPAN, second, src_seg, src_off,
                       dest_seg, add16(fl, dest_off, rd(c, k, W_SPAN, k->f_span), 0));
    }
    wr(c, k, W_DEST, k->f_dest, add16(fl, rd(c, k, W_DEST, k->f_dest), 320, 0));
}

void wave_body(CpuContext *c, const WaveCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, LOCALS, RT_SAVE_SI_DI);
    c->SI = rt_bp16(c, ARG_SHIFT_X);
    c->DI = rt_bp16(c, ARG_AMPLITUDE);
    c->AX = shl16(fl, rt_bp16(c, ARG_QUARTER), 2);
    wr(c, k, W_BASE, k->f_base, sub16(fl, c->AX, rt_bp16(c, ARG_PHASE), 0));
    wr(c, k, W_STEP, k->f_step, 90);
    c->AX = 320;
    imul16(c, fl, rt_bp16(c, ARG_Y));
    far_es(c, (uint16_t)(k->words + W_BUFFER));
    const uint16_t buf_off = mem_rd16(c->ES, k->f_buffer), buf_seg = mem_rd16(c->ES, (uint16_t)(k->f_buffer + 2));
    c->AX = add16(fl, c->AX, buf_off, 0);
    c->AX = add16(fl, c->AX, rt_bp16(c, ARG_X), 0);
    wr(c, k, W_DEST, k->f_dest, c->AX);
    mem_wr16(c->ES, (uint16_t)(k->f_dest + 2), buf_seg);
    wr(c, k, W_ROW, k->f_row, 0);
    for (;;) {
        // The test loads the height into AX, so AX holds it on return.
        c->AX = item_word(c, 2);
        cmp16(fl, rd(c, k, W_ROW, k->f_row), c->AX);
        if (!cc_b(fl)) break;
        wave_row(c, fl, k, {buf_seg, buf_off});
        rt_poll_fl(c, fl, recomp_image(k->at, POLL_ROWS));
        wr(c, k, W_ROW, k->f_row, inc16(fl, rd(c, k, W_ROW, k->f_row)));
    }
    rt_bp_wr16(c, ARG_SHIFT_X, c->SI);
    rt_bp_wr16(c, ARG_AMPLITUDE, c->DI);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(WaveCopy, wave_body, prog, seg, off, __VA_ARGS__)
#include "translated/gfx/gfx_wave.inc"
#undef RECOMP_COPY
