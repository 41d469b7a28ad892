// The graphics library's stretched bitmap draw: a BankItem resampled into a
// w x h rectangle at (x, y) of the drawing buffer. Destination row i shows the
// source row that entry ((i x 256) mod 65536) / h of the row map selects,
// destination column j the source column that entry ((j x 256) mod 65536) / w
// of the column map selects; a map entry t selects ((t x extent) mod 65536)
// >> 8. Every pixel is copied, index 0 included; nothing is clipped.
//
//   stretch(int, int, int x, int y, unsigned w, unsigned h, BankItem far *item)
//
// The scene build (vis4, vis5) and the stage build (the ten stage programs)
// run the same code; only where the library's work words lie differs. Every
// work word is reached through its own DGROUP word and read at every use.
#include "translated/framework/far_vars.h"
#include "translated/framework/recomp_family.h"

namespace {

// The library's work words: the DGROUP word of each and its far offset.

struct StretchCopy {
    RecompAt at;
    uint16_t w_buffer, w_dest, w_row, w_row_map, w_src_row, w_src, w_col, w_col_map, w_src_col;
    uint16_t f_buffer, f_dest, f_row, f_row_map, f_src_row, f_src, f_col, f_col_map, f_src_col;
};

enum : int { ARG_X = 0x0A, ARG_Y = 0x0C, ARG_W = 0x0E, ARG_H = 0x10, ARG_ITEM = 0x12 };
enum : uint16_t { POLL_ROWS = 0x15D, POLL_COLUMNS = 0x138, DIV_ROWS = 0x56, DIV_COLUMNS = 0xC3 };

inline uint16_t rd(CpuContext *c, uint16_t word, uint16_t far) { return far_rd16(c, word, far); }
inline void wr(CpuContext *c, uint16_t word, uint16_t far, uint16_t v) { far_wr16(c, word, far, v); }

// LES BX, item: the BankItem's field at +field.
inline uint16_t item_word(CpuContext *c, uint16_t field) {
    c->ES = rt_bp16(c, ARG_ITEM + 2);
    c->BX = rt_bp16(c, ARG_ITEM);
    return mem_rd16(c->ES, (uint16_t)(c->BX + field));
}

// A map entry: ((counter x 256) mod 65536) / divisor indexes the map whose
// far pointer lies at (word, far); returns the source index it selects for
// an extent of `extent`.
uint16_t map_index(CpuContext *c, uint8_t *fl, uint16_t counter, uint16_t divisor, uint32_t div_image,
                   uint16_t map_word, uint16_t map_far, uint16_t extent) {
    c->AX = shl16(fl, counter, 8);
    c->DX = 0;
    div16(c, divisor, div_image);
    c->AX = shl16(fl, c->AX, 1);
    far_es(c, map_word);
    c->BX = mem_rd16(c->ES, map_far);
    c->ES = mem_rd16(c->ES, (uint16_t)(map_far + 2));
    c->BX = add16(fl, c->BX, c->AX, 0);
    c->AX = mem_rd16(c->ES, c->BX);
    c->AX = imul16_2(fl, c->AX, extent);
    return shr16(fl, c->AX, 8);
}

void stretch_body(CpuContext *c, const StretchCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    c->SI = rt_bp16(c, ARG_W);

    c->AX = 320;
    imul16(c, fl, rt_bp16(c, ARG_Y));
    const uint16_t buf_off = rd(c, k->w_buffer, k->f_buffer);
    const uint16_t buf_seg = mem_rd16(c->ES, (uint16_t)(k->f_buffer + 2));
    c->AX = add16(fl, c->AX, buf_off, 0);
    c->AX = add16(fl, c->AX, rt_bp16(c, ARG_X), 0);
    wr(c, k->w_dest, k->f_dest, c->AX);
    mem_wr16(c->ES, (uint16_t)(k->f_dest + 2), buf_seg);
    wr(c, k->w_row, k->f_row, 0);

    for (;;) {
        cmp16(fl, rd(c, k->w_row, k->f_row), rt_bp16(c, ARG_H));
        if (!cc_b(fl)) break;
        rt_poll_fl(c, fl, recomp_image(k->at, POLL_ROWS));
        const uint16_t row = rd(c, k->w_row, k->f_row);
        const uint16_t height = item_word(c, 2);
        const uint16_t src_row = map_index(c, fl, row, rt_bp16(c, ARG_H), recomp_image(k->at, DIV_ROWS), k->w_row_map,
                                           k->f_row_map, height);
        wr(c, k->w_src_row, k->f_src_row, src_row);
        const uint16_t index = rd(c, k->w_src_row, k->f_src_row);
        c->AX = imul16_2(fl, index, item_word(c, 0));
        const uint16_t pix_off = mem_rd16(c->ES, (uint16_t)(c->BX + 6));
        const uint16_t pix_seg = mem_rd16(c->ES, (uint16_t)(c->BX + 8));
        c->AX = add16(fl, c->AX, pix_off, 0);
        wr(c, k->w_src, k->f_src, c->AX);
        mem_wr16(c->ES, (uint16_t)(k->f_src + 2), pix_seg);
        wr(c, k->w_col, k->f_col, 0);
        for (;;) {
            cmp16(fl, rd(c, k->w_col, k->f_col), c->SI);
            if (!cc_b(fl)) break;
            rt_poll_fl(c, fl, recomp_image(k->at, POLL_COLUMNS));
            const uint16_t col = rd(c, k->w_col, k->f_col);
            const uint16_t width = item_word(c, 0);
            const uint16_t src_col = map_index(c, fl, col, c->SI, recomp_image(k->at, DIV_COLUMNS), k->w_col_map,
                                               k->f_col_map, width);
            wr(c, k->w_src_col, k->f_src_col, src_col);
            far_es(c, k->w_src);
            c->BX = mem_rd16(c->ES, k->f_src);
            c->ES = mem_rd16(c->ES, (uint16_t)(k->f_src + 2));
            const uint16_t src_col_now = rd(c, k->w_src_col, k->f_src_col);
            c->BX = add16(fl, c->BX, src_col_now, 0);
            far_es(c, k->w_src);
            c->ES = mem_rd16(c->ES, (uint16_t)(k->f_src + 2));
            set_lo8(c->AX, mem_rd8(c->ES, c->BX));
            far_es(c, k->w_dest);
            c->BX = mem_rd16(c->ES, k->f_dest);
            c->DX = mem_rd16(c->ES, (uint16_t)(k->f_dest + 2));
            const uint16_t col_now = rd(c, k->w_col, k->f_col);
            c->BX = add16(fl, c->BX, col_now, 0);
            c->ES = c->DX;
            mem_wr8(c->ES, c->BX, lo8(c->AX));
            wr(c, k->w_col, k->f_col, inc16(fl, rd(c, k->w_col, k->f_col)));
        }
        wr(c, k->w_dest, k->f_dest, add16(fl, rd(c, k->w_dest, k->f_dest), 320, 0));
        wr(c, k->w_row, k->f_row, inc16(fl, rd(c, k->w_row, k->f_row)));
    }
    rt_bp_wr16(c, ARG_W, c->SI);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(StretchCopy, stretch_body, prog, seg, off, __VA_ARGS__)
#include "translated/gfx/gfx_stretch.inc"
#undef RECOMP_COPY
