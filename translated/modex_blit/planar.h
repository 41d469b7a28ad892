// The planar blitter library of the older Mode X code base: the variable
// block at the start of its code segment and what its routines share.
//
// Every build keeps its variables at the start of its own code segment and
// reaches them through CS; the layout differs per build (planar_layout.inc).
// The draw page is g_draw_page_seg, one of the page slots of the planar
// screen (modex_screen.h); pixel (x, y) lies in plane x & 3 at byte
// 80 y + (x >> 2). The routines select the plane of a run of writes through
// the sequencer's map mask with the pattern 11h rotated left by the plane
// number: its carry from 88h to 11h says when the byte offset moves on.
#pragma once

#include <cstdint>

#include "translated/modex_screen/modex_screen.h"

namespace planar {

enum : uint16_t { NONE = 0xFFFF };

struct Layout {
    uint16_t draw_page, clip_left, clip_right, clip_top, clip_bottom, colour_mode, width_rem, src_row, row_start,
        row_count, row_width, left_edge, top_edge, left_cut, right_cut, top_skip, bottom_cut, plane_src, plane_dst,
        src_stride, start_mask;
    uint16_t px_first, px_row, src_h, src_w, pass_col, row_idx, col_idx, pass_mask;
};

#define PLANAR_LAYOUT(build, ...) extern const Layout layout_##build;
#include "translated/modex_blit/planar_layout.inc"
#undef PLANAR_LAYOUT

// Variants of the routines whose builds differ in behaviour.
enum Place : uint8_t { BLIT_CENTRED, BLIT_CORNER };           // masked blit: the point is the centre or the corner
enum ItemPixels : uint8_t { ITEM_TRANSPARENT, ITEM_OPAQUE };  // item draw: 0 bytes skipped or written
enum GlyphCell : uint8_t { GLYPH_16X16, GLYPH_8X16 };         // clipped glyph drawer: cell width

enum : uint8_t { FIRST_PLANE_MASK = 0x11, LAST_PLANE_MASK = 0x88 };

enum : uint16_t { PORT_SEQ_INDEX = modex::PORT_SEQ_INDEX, PORT_SEQ_DATA = modex::PORT_SEQ_DATA,
                  MAP_MASK_INDEX = 0x02, ROW_BYTES = modex::ROW_BYTES };

// The library's variables, through the code segment the routine runs in.
inline uint16_t var16(const CpuContext *c, uint16_t off) { return mem_rd16(c->CS, off); }
inline void set16(const CpuContext *c, uint16_t off, uint16_t v) { mem_wr16(c->CS, off, v); }
inline uint8_t var8(const CpuContext *c, uint16_t off) { return mem_rd8(c->CS, off); }
inline void set8(const CpuContext *c, uint16_t off, uint8_t v) { mem_wr8(c->CS, off, v); }

// The drawing routines' frame: push bp / mov bp, sp / push es / push ds /
// push si / push di, and its end with the far return.
inline void enter_draw(CpuContext *c) {
    push16(c, c->BP);
    c->BP = c->SP;
    push16(c, c->ES);
    push16(c, c->DS);
    push16(c, c->SI);
    push16(c, c->DI);
}

// The drawing routines' opening after the frame: ES = the draw page, DS:SI
// = the far pointer argument at [BP+ptr_arg] (offset word, segment above).
inline void open_draw(CpuContext *c, const Layout &v, int ptr_arg) {
    enter_draw(c);
    c->ES = var16(c, v.draw_page);
    c->SI = rt_bp16(c, ptr_arg);
    c->DS = rt_bp16(c, ptr_arg + 2);
}

inline void leave_draw(CpuContext *c, const uint8_t *fl) {
    c->DI = pop16(c);
    c->SI = pop16(c);
    c->DS = pop16(c);
    c->ES = pop16(c);
    c->SP = c->BP;
    c->BP = pop16(c);
    rt_retf(c, fl);
}

// One axis of a blit's box: edge = point, less size >> 1 when the point is
// the centre, into edge_word; the cut at the window's low side when the edge
// lies before it, and at the high side (exclusive) when edge + size passes
// it; signed compares. The cut words must be 0 on entry.
inline void clip_axis(CpuContext *c, uint8_t *fl, bool centred, uint16_t point, uint16_t size, uint16_t edge_word,
                      uint16_t low_clip, uint16_t high_clip, uint16_t low_cut, uint16_t high_cut) {
    c->AX = point;
    if (centred) {
        c->BX = shr16(fl, size, 1);
        c->AX = sub16(fl, c->AX, c->BX, 0);
    }
    set16(c, edge_word, c->AX);
    cmp16(fl, c->AX, var16(c, low_clip));
    if (cc_l(fl)) set16(c, low_cut, sub16(fl, var16(c, low_clip), c->AX, 0));
    c->AX = add16(fl, c->AX, size, 0);
    cmp16(fl, c->AX, var16(c, high_clip));
    if (cc_g(fl)) set16(c, high_cut, sub16(fl, c->AX, var16(c, high_clip), 0));
}

// The visible extent, size less both cuts, into `into`; false (nothing
// stored) when it is 0 or negative.
inline bool visible_extent(CpuContext *c, uint8_t *fl, uint16_t size, uint16_t low_cut, uint16_t high_cut,
                           uint16_t into) {
    c->AX = sub16(fl, size, var16(c, low_cut), 0);
    c->AX = sub16(fl, c->AX, var16(c, high_cut), 0);
    if (cc_e(fl) || cc_s(fl)) return false;
    set16(c, into, c->AX);
    return true;
}

// Start offset 80 y + (x >> 2) of a row-walking routine, and its first
// plane's mask 11h ROL (x & 3).
inline uint16_t start_offset(uint16_t x, uint16_t y) { return (uint16_t)(y * ROW_BYTES + (x >> 2)); }
inline uint8_t start_mask(uint16_t x) {
    const unsigned n = x & 3;
    return (uint8_t)((FIRST_PLANE_MASK << n) | (FIRST_PLANE_MASK >> (8 - n)));
}

// One pixel step along a row: the mask moves to the next plane and, past
// plane 3, DI to the next byte.
inline void next_pixel(CpuContext *c, uint8_t *fl) {
    const bool last = lo8(c->AX) == LAST_PLANE_MASK;
    set_lo8(c->AX, rol8(fl, lo8(c->AX), 1));
    if (last) c->DI = (uint16_t)(c->DI + 1);
}

}  // namespace planar
