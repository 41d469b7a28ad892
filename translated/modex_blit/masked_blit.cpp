// The masked sprite blit of the planar blitter library.
//
// blit(x, y, item far): the item's width x height bytes placed with their
// centre (corner entry: their top-left corner) on (x, y), cut to the clip
// window, drawn in at most four passes, one plane each: pass k walks the
// visible columns c0 + k, c0 + k + 4, ... reading every fourth source byte
// and writing consecutive bytes of one plane after one map-mask write. Bytes
// of 0 are not written; the others are drawn as the colour mode says: 0 in
// their own colour, 100 in colour FFh, anything else as colour AND 44h.
#include "translated/modex_blit/planar.h"

namespace {

using namespace planar;

struct MaskedBlitCopy {
    RecompAt at;
    const Layout *v;
    Place place;
};

enum : uint16_t { POLL_COLUMN = 0x195, POLL_ROW = 0x1B2, POLL_PASS = 0x1DB, CORNER_SHORTER = 0x0D };
enum : uint8_t { MODE_OWN = 0, MODE_WHITE = 100, WHITE = 0xFF, RECOLOUR_BITS = 0x44 };
enum : int { ARG_X = 6, ARG_Y = 8, ARG_ITEM_OFF = 10, ARG_ITEM_SEG = 12 };
enum : uint16_t { ITEM_WIDTH = 0, ITEM_HEIGHT = 2, ITEM_PIXELS_OFF = 7, ITEM_PIXELS_SEG = 9 };

uint8_t recolour(const CpuContext *c, const Layout &v, uint8_t b) {
    const uint8_t mode = var8(c, v.colour_mode);
    if (mode == MODE_OWN) return b;
    if (mode == MODE_WHITE) return WHITE;
    return (uint8_t)(b & RECOLOUR_BITS);
}

void masked_blit_body(CpuContext *c, const MaskedBlitCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    const Layout &v = *k->v;
    const uint32_t back = k->place == BLIT_CORNER ? CORNER_SHORTER : 0;
    open_draw(c, v, ARG_ITEM_OFF);
    c->DI = 0;
    set16(c, v.left_cut, 0);
    set16(c, v.right_cut, 0);
    set16(c, v.top_skip, 0);
    set16(c, v.bottom_cut, 0);
    const uint16_t width = mem_rd16(c->DS, (uint16_t)(c->SI + ITEM_WIDTH));
    const uint16_t height = mem_rd16(c->DS, (uint16_t)(c->SI + ITEM_HEIGHT));
    const bool centred = k->place == BLIT_CENTRED;
    clip_axis(c, fl, centred, rt_bp16(c, ARG_X), width, v.left_edge, v.clip_left, v.clip_right, v.left_cut,
              v.right_cut);
    clip_axis(c, fl, centred, rt_bp16(c, ARG_Y), height, v.top_edge, v.clip_top, v.clip_bottom, v.top_skip,
              v.bottom_cut);
    set16(c, v.src_stride, width);
    if (!visible_extent(c, fl, width, v.left_cut, v.right_cut, v.row_width) ||
        !visible_extent(c, fl, height, v.top_skip, v.bottom_cut, v.row_count)) {
        leave_draw(c, fl);
        return;
    }

    // Destination and source of the first visible pixel.
    const uint16_t c0 = add16(fl, var16(c, v.left_edge), var16(c, v.left_cut), 0);
    const uint16_t r0 = add16(fl, var16(c, v.top_edge), var16(c, v.top_skip), 0);
    c->AX = r0;
    mul16(c, fl, ROW_BYTES);
    c->DI = add16(fl, c->DI, add16(fl, c->AX, (uint16_t)(c0 >> 2), 0), 0);
    set16(c, v.row_start, c->DI);
    c->AX = var16(c, v.top_skip);
    mul16(c, fl, width);
    c->AX = add16(fl, c->AX, mem_rd16(c->DS, (uint16_t)(c->SI + ITEM_PIXELS_OFF)), 0);
    c->AX = add16(fl, c->AX, var16(c, v.left_cut), 0);
    c->DS = mem_rd16(c->DS, (uint16_t)(c->SI + ITEM_PIXELS_SEG));
    c->SI = c->AX;
    set16(c, v.src_row, c->SI);
    set16(c, v.width_rem, and16(fl, var16(c, v.row_width), 3));

    c->DX = PORT_SEQ_INDEX;
    port_out8(PORT_SEQ_INDEX, MAP_MASK_INDEX);
    c->DX = PORT_SEQ_DATA;
    uint8_t mask = rol8(fl, FIRST_PLANE_MASK, c0 & 3);
    set16(c, v.plane_src, c->SI);
    set16(c, v.plane_dst, c->DI);
    uint16_t passes = 4;
    for (;;) {
        uint16_t cols = shr16(fl, var16(c, v.row_width), 2);
        cmp16(fl, add16(fl, passes, var16(c, v.width_rem), 0), 5);
        if (cc_ae(fl)) cols = inc16(fl, cols);
        set16(c, v.left_edge, cols);
        if (cols == 0) break;
        set16(c, v.plane_src, inc16(fl, var16(c, v.plane_src)));
        set_lo8(c->AX, mask);
        port_out8(PORT_SEQ_DATA, mask);
        uint16_t rows = var16(c, v.row_count);
        for (;;) {
            c->CX = cols;
            for (;;) {
                uint8_t b = mem_rd8(c->DS, c->SI);
                if (b != 0) mem_wr8(c->ES, c->DI, recolour(c, v, b));
                c->SI = (uint16_t)(c->SI + 4);
                c->DI = (uint16_t)(c->DI + 1);
                c->CX = (uint16_t)(c->CX - 1);
                if (c->CX == 0) break;
                rt_poll_fl(c, fl, recomp_image(k->at, POLL_COLUMN - back));
            }
            set16(c, v.src_row, add16(fl, var16(c, v.src_row), var16(c, v.src_stride), 0));
            c->SI = var16(c, v.src_row);
            set16(c, v.row_start, add16(fl, var16(c, v.row_start), ROW_BYTES, 0));
            c->DI = var16(c, v.row_start);
            rows = dec16(fl, rows);
            if (rows == 0) break;
            rt_poll_fl(c, fl, recomp_image(k->at, POLL_ROW - back));
        }
        mask = rol8(fl, mask, 1);
        if (mask == FIRST_PLANE_MASK) set16(c, v.plane_dst, inc16(fl, var16(c, v.plane_dst)));
        c->SI = var16(c, v.plane_src);
        set16(c, v.src_row, c->SI);
        c->DI = var16(c, v.plane_dst);
        set16(c, v.row_start, c->DI);
        passes = dec16(fl, passes);
        if (passes == 0) break;
        rt_poll_fl(c, fl, recomp_image(k->at, POLL_PASS - back));
    }
    leave_draw(c, fl);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(MaskedBlitCopy, masked_blit_body, prog, seg, off, __VA_ARGS__)
#include "translated/modex_blit/masked_blit.inc"
#undef RECOMP_COPY
