// The stage build's first rotating band draw (the third stage's scrolling
// background): a BankItem drawn as a band of h rows, as wide as the item,
// at (x, y). Row r shows source row q(r) = ((r x H) mod 65536) / h, rotated
// left with wrap-around by s(r) = (((h - r) x d) mod 65536) / h mod W, so the
// top row turns by about d and each lower row proportionally less. Each row
// is two _fmemcpy spans; every byte is copied, index 0 included; nothing is
// clipped.
//
//   band(int x, int y, unsigned d, unsigned h, BankItem far *item)
//
// Frame: 4 bytes of locals, a copy of the item's far pointer ([BP-4]
// offset, [BP-2] segment) taken once per row; SI holds h and DI holds d.
// AX is h on return.
#include "translated/framework/far_vars.h"
#include "translated/gfx/gfx_span.h"
#include "translated/framework/recomp_family.h"
#include "translated/loader/loader.h"

namespace {

struct BandCopy {
    RecompAt at;
    uint16_t crt_seg, fmemcpy;
    // DGROUP words and far offsets of g_draw_buffer, the destination row
    // pointer, the row counter, the row's rotation (source row index), the
    // first span's length (source column index) and the source row pointer.
    uint16_t w_buffer, w_dest, w_row, w_turn, w_span, w_src;
    uint16_t f_buffer, f_dest, f_row, f_turn, f_span, f_src;
};

enum : int { ARG_X = 6, ARG_Y = 8, ARG_D = 0x0A, ARG_H = 0x0C, ARG_ITEM = 0x0E, ITEM_COPY = -4, LOCALS = 4 };
enum : uint16_t {
    RET_FIRST = 0xF1,
    RET_SECOND = 0x136,
    POLL_ROWS = 0x15A,
    DIV_TURN = 0x59,
    DIV_WIDTH = 0x60,
    DIV_ROW = 0x98,
};

inline uint16_t rd(CpuContext *c, uint16_t word, uint16_t far) { return far_rd16(c, word, far); }
inline void wr(CpuContext *c, uint16_t word, uint16_t far, uint16_t v) { far_wr16(c, word, far, v); }

// A word of the item through the far pointer at [BP + at].
inline uint16_t item_word(CpuContext *c, int at, uint16_t field) {
    c->ES = rt_bp16(c, at + 2);
    c->BX = rt_bp16(c, at);
    return mem_rd16(c->ES, (uint16_t)(c->BX + field));
}

void band_row(CpuContext *c, uint8_t *fl, const BandCopy *k, const gfx_span::Buffer &buf) {
    const uint16_t row = rd(c, k->w_row, k->f_row);
    c->AX = sub16(fl, c->SI, row, 0);
    imul16(c, fl, c->DI);
    c->DX = 0;
    c->CX = c->SI;
    div16(c, c->CX, recomp_image(k->at, DIV_TURN));
    c->DX = 0;
    const uint16_t w = item_word(c, ARG_ITEM, 0);
    loader_require_size(c->ES, c->BX, 0, w);  // a bank that cannot serve the stage ends the run
    div16(c, w, recomp_image(k->at, DIV_WIDTH));
    wr(c, k->w_turn, k->f_turn, c->DX);
    const uint16_t turn = c->DX;
    wr(c, k->w_span, k->f_span, sub16(fl, item_word(c, ARG_ITEM, 0), turn, 0));

    rt_bp_wr16(c, ITEM_COPY, rt_bp16(c, ARG_ITEM));
    rt_bp_wr16(c, ITEM_COPY + 2, rt_bp16(c, ARG_ITEM + 2));
    const uint16_t height = item_word(c, ITEM_COPY, 2);
    c->AX = imul16_2(fl, rd(c, k->w_row, k->f_row), height);
    c->DX = 0;
    c->CX = c->SI;
    div16(c, c->CX, recomp_image(k->at, DIV_ROW));
    const uint16_t width = item_word(c, ARG_ITEM, 0);
    imul16(c, fl, width);
    const uint16_t pix_off = mem_rd16(c->ES, (uint16_t)(c->BX + 6)), pix_seg = mem_rd16(c->ES, (uint16_t)(c->BX + 8));
    wr(c, k->w_src, k->f_src, add16(fl, pix_off, c->AX, 0));
    mem_wr16(c->ES, (uint16_t)(k->f_src + 2), pix_seg);

    far_es(c, k->w_src);
    const uint16_t src_off = mem_rd16(c->ES, k->f_src), src_seg = mem_rd16(c->ES, (uint16_t)(k->f_src + 2));
    far_es(c, k->w_dest);
    const uint16_t dst_off = mem_rd16(c->ES, k->f_dest), dst_seg = mem_rd16(c->ES, (uint16_t)(k->f_dest + 2));
    const uint16_t span = rd(c, k->w_span, k->f_span);
    gfx_span::copy(c, fl, buf, k->at, k->crt_seg, k->fmemcpy, RET_FIRST, span, src_seg,
                   add16(fl, src_off, rd(c, k->w_turn, k->f_turn), 0), dst_seg, dst_off);
    cmp16(fl, rd(c, k->w_span, k->f_span), 0);
    if (cc_ne(fl)) {
        const uint16_t turn_now = rd(c, k->w_turn, k->f_turn);
        gfx_span::copy(c, fl, buf, k->at, k->crt_seg, k->fmemcpy, RET_SECOND, turn_now, src_seg, src_off, dst_seg,
                       add16(fl, dst_off, rd(c, k->w_span, k->f_span), 0));
    }
    wr(c, k->w_dest, k->f_dest, add16(fl, rd(c, k->w_dest, k->f_dest), 320, 0));
    wr(c, k->w_row, k->f_row, inc16(fl, rd(c, k->w_row, k->f_row)));
}

void band_body(CpuContext *c, const BandCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, LOCALS, RT_SAVE_SI_DI);
    c->SI = rt_bp16(c, ARG_H);
    c->DI = rt_bp16(c, ARG_D);
    c->AX = 320;
    imul16(c, fl, rt_bp16(c, ARG_Y));
    far_es(c, k->w_buffer);
    const uint16_t buf_off = mem_rd16(c->ES, k->f_buffer), buf_seg = mem_rd16(c->ES, (uint16_t)(k->f_buffer + 2));
    c->AX = add16(fl, c->AX, buf_off, 0);
    c->AX = add16(fl, c->AX, rt_bp16(c, ARG_X), 0);
    wr(c, k->w_dest, k->f_dest, c->AX);
    mem_wr16(c->ES, (uint16_t)(k->f_dest + 2), buf_seg);
    wr(c, k->w_row, k->f_row, 0);
    for (;;) {
        c->AX = c->SI;
        cmp16(fl, rd(c, k->w_row, k->f_row), c->AX);
        if (!cc_b(fl)) break;
        rt_poll_fl(c, fl, recomp_image(k->at, POLL_ROWS));
        band_row(c, fl, k, {buf_seg, buf_off});
    }
    c->AX = c->SI;
    rt_bp_wr16(c, ARG_H, c->SI);
    rt_bp_wr16(c, ARG_D, c->DI);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(BandCopy, band_body, prog, seg, off, __VA_ARGS__)
#include "translated/gfx/gfx_band.inc"
#undef RECOMP_COPY
