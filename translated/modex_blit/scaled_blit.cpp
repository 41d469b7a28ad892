// The scaled sprite blit of the planar blitter library.
//
// scaled_blit(x, y, w, h, item far): the item drawn w x h pixels large with
// its centre on (x, y) (left edge x - (w >> 1), top edge y - (h >> 1)), cut
// to the clip window. Destination pixel (column c, row r) of the whole
// sprite shows source pixel (r * src_h / h, c * src_w / w), truncated, when
// that byte is not 0. Pass p draws the columns left cut + p, + 4, ... into
// one plane after one map-mask write; the passes walk the planes upwards
// from the first visible column's and move one byte on past plane 3.
#include "translated/modex_blit/planar.h"

namespace {

using namespace planar;

struct ScaledBlitCopy {
    RecompAt at;
    const Layout *v;
};

enum : uint16_t { POLL_COLUMN = 0x1E4, POLL_ROW = 0x1FC, POLL_PASS = 0x226, DIV_ROW = 0x1AC, DIV_COLUMN = 0x1CE };
enum : int { ARG_X = 6, ARG_Y = 8, ARG_W = 10, ARG_H = 12, ARG_ITEM_OFF = 14, ARG_ITEM_SEG = 16 };
enum : uint16_t { ITEM_WIDTH = 0, ITEM_HEIGHT = 2, ITEM_PIXELS_OFF = 7, ITEM_PIXELS_SEG = 9 };

// index * source size / size: unsigned 32-bit product and 32/16 division.
uint16_t sample(CpuContext *c, uint8_t *fl, uint16_t index, uint16_t src_size, uint16_t size, uint32_t div_addr) {
    c->AX = index;
    mul16(c, fl, src_size);
    div16(c, size, div_addr);
    return c->AX;
}

void scaled_blit_body(CpuContext *c, const ScaledBlitCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    const Layout &v = *k->v;
    enter_draw(c);
    c->ES = var16(c, v.draw_page);
    c->DI = 0;
    set16(c, v.left_cut, 0);
    set16(c, v.right_cut, 0);
    set16(c, v.top_skip, 0);
    set16(c, v.bottom_cut, 0);
    const uint16_t w = rt_bp16(c, ARG_W), h = rt_bp16(c, ARG_H);
    clip_axis(c, fl, true, rt_bp16(c, ARG_X), w, v.left_edge, v.clip_left, v.clip_right, v.left_cut, v.right_cut);
    clip_axis(c, fl, true, rt_bp16(c, ARG_Y), h, v.top_edge, v.clip_top, v.clip_bottom, v.top_skip, v.bottom_cut);
    if (!visible_extent(c, fl, w, v.left_cut, v.right_cut, v.row_width) ||
        !visible_extent(c, fl, h, v.top_skip, v.bottom_cut, v.row_count)) {
        leave_draw(c, fl);
        return;
    }

    const uint16_t c0 = add16(fl, var16(c, v.left_edge), var16(c, v.left_cut), 0);
    c->AX = add16(fl, var16(c, v.top_edge), var16(c, v.top_skip), 0);
    mul16(c, fl, ROW_BYTES);
    c->DI = add16(fl, c->AX, shr16(fl, c0, 2), 0);
    set16(c, v.row_start, c->DI);
    set16(c, v.plane_dst, c->DI);

    c->SI = rt_bp16(c, ARG_ITEM_OFF);
    c->DS = rt_bp16(c, ARG_ITEM_SEG);
    set16(c, v.src_w, mem_rd16(c->DS, (uint16_t)(c->SI + ITEM_WIDTH)));
    set16(c, v.src_h, mem_rd16(c->DS, (uint16_t)(c->SI + ITEM_HEIGHT)));
    const uint16_t px = mem_rd16(c->DS, (uint16_t)(c->SI + ITEM_PIXELS_OFF));
    c->DS = mem_rd16(c->DS, (uint16_t)(c->SI + ITEM_PIXELS_SEG));
    c->SI = px;
    set16(c, v.px_first, c->SI);
    set16(c, v.width_rem, and16(fl, var16(c, v.row_width), 3));
    c->DX = PORT_SEQ_INDEX;
    port_out8(PORT_SEQ_INDEX, MAP_MASK_INDEX);
    c->DX = PORT_SEQ_DATA;
    set8(c, v.pass_mask, rol8(fl, FIRST_PLANE_MASK, c0 & 3));

    set16(c, v.pass_col, var16(c, v.left_cut));
    uint16_t passes = 4;
    for (;;) {
        set16(c, v.row_idx, var16(c, v.top_skip));
        uint16_t cols = shr16(fl, var16(c, v.row_width), 2);
        cmp16(fl, add16(fl, passes, var16(c, v.width_rem), 0), 5);
        if (cc_ae(fl)) cols = inc16(fl, cols);
        set16(c, v.left_edge, cols);
        if (cols == 0) break;
        set_lo8(c->AX, var8(c, v.pass_mask));
        port_out8(PORT_SEQ_DATA, var8(c, v.pass_mask));
        uint16_t rows = var16(c, v.row_count);
        for (;;) {
            set16(c, v.col_idx, var16(c, v.pass_col));
            const uint16_t src_row = sample(c, fl, var16(c, v.row_idx), var16(c, v.src_h), rt_bp16(c, ARG_H),
                                            recomp_image(k->at, DIV_ROW));
            c->AX = src_row;
            mul16(c, fl, var16(c, v.src_w));
            set16(c, v.px_row, add16(fl, var16(c, v.px_first), c->AX, 0));
            c->CX = var16(c, v.left_edge);
            for (;;) {
                const uint16_t src_col = sample(c, fl, var16(c, v.col_idx), var16(c, v.src_w), rt_bp16(c, ARG_W),
                                                recomp_image(k->at, DIV_COLUMN));
                set16(c, v.col_idx, add16(fl, var16(c, v.col_idx), 4, 0));
                c->BX = add16(fl, var16(c, v.px_row), src_col, 0);
                const uint8_t b = mem_rd8(c->DS, c->BX);
                if (b != 0) mem_wr8(c->ES, c->DI, b);
                c->DI = (uint16_t)(c->DI + 1);
                c->CX = (uint16_t)(c->CX - 1);
                if (c->CX == 0) break;
                rt_poll_fl(c, fl, recomp_image(k->at, POLL_COLUMN));
            }
            set16(c, v.row_idx, inc16(fl, var16(c, v.row_idx)));
            set16(c, v.row_start, add16(fl, var16(c, v.row_start), ROW_BYTES, 0));
            c->DI = var16(c, v.row_start);
            rows = dec16(fl, rows);
            if (rows == 0) break;
            rt_poll_fl(c, fl, recomp_image(k->at, POLL_ROW));
        }
        set16(c, v.pass_col, inc16(fl, var16(c, v.pass_col)));
        const uint8_t mask = rol8(fl, var8(c, v.pass_mask), 1);
        set8(c, v.pass_mask, mask);
        if (mask == FIRST_PLANE_MASK) set16(c, v.plane_dst, inc16(fl, var16(c, v.plane_dst)));
        c->DI = var16(c, v.plane_dst);
        set16(c, v.row_start, c->DI);
        passes = dec16(fl, passes);
        if (passes == 0) break;
        rt_poll_fl(c, fl, recomp_image(k->at, POLL_PASS));
    }
    leave_draw(c, fl);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(ScaledBlitCopy, scaled_blit_body, prog, seg, off, __VA_ARGS__)
#include "translated/modex_blit/scaled_blit.inc"
#undef RECOMP_COPY
