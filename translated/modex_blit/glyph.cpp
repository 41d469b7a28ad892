// The row-walking routines of the planar blitter library: the item draws and
// the one-bit glyph drawers.
//
// They step along a row with the map mask in AL and the byte offset in DI
// (planar::next_pixel) and write the map mask before each pixel, so one pixel
// costs one OUT to 3C5h and at most one byte write. At the end of a row the
// row start offset word moves on by 80 and the offset and the mask restart
// from it and the start plane mask byte.
//
// item_draw(x, y, item far): the item's width x height bytes with the
// top-left corner on (x, y), unclipped; the transparent build skips 0 bytes
// (no OUT, no write), the opaque build writes every byte. A width or height
// of 0 draws nothing (the counters would otherwise stand for 65536). An
// item's pixels lie in one 64 KiB block, so no item holds more than 65536 of
// them: a damaged record of a larger size (7FFFh x 7FFFh would be 10^9
// pixels) draws no row after the one that reaches 65536 pixels.
//
// glyph8(x, y, colour, glyph far): 8 rows of one byte, bit 7 leftmost; set
// bits in the colour word's low byte; with its high byte (the fill switch)
// not 0 clear bits in colour 0. The choice is made once; each variant has
// its own loops.
//
// glyph16(x, y, colour, cell far): a 16-row cell cut at the clip window's top
// and bottom rows (unsigned compares): the 16x16 build takes two bytes a row,
// pixel i + 8 two bytes right of pixel i in the same plane, and leaves clear
// bits alone; the 8x16 build takes one byte a row and honours the fill
// switch. A window that leaves no row (clip top at or below clip bottom)
// draws nothing.
#include "translated/modex_blit/planar.h"

namespace {

using namespace planar;

enum : int { ARG_X = 6, ARG_Y = 8, ARG_COLOUR = 10, ARG_PTR_OFF = 12, ARG_PTR_SEG = 14 };
enum : int { ARG_ITEM_OFF = 10, ARG_ITEM_SEG = 12 };
enum : uint16_t { ITEM_WIDTH = 0, ITEM_HEIGHT = 2, ITEM_PIXELS_OFF = 7, ITEM_PIXELS_SEG = 9 };
constexpr uint32_t ITEM_MAX_PIXELS = 0x10000;  // one 64 KiB block
enum : uint16_t { CELL_ROWS = 16, GLYPH8_ROWS = 8, ROW_PIXELS = 8 };

// The row start at DI and in the row start offset word, OUT 3C4h <- 2, the
// first mask in AL and the start plane mask byte; DX = 3C5h afterwards.
void start_rows(CpuContext *c, uint8_t *fl, const Layout &v, uint16_t x, uint16_t start) {
    (void)fl;
    c->DI = start;
    set16(c, v.row_start, c->DI);
    c->DX = PORT_SEQ_INDEX;
    port_out8(PORT_SEQ_INDEX, MAP_MASK_INDEX);
    c->DX = PORT_SEQ_DATA;
    set_lo8(c->AX, start_mask(x));
    set8(c, v.start_mask, lo8(c->AX));
}

void next_row(CpuContext *c, uint8_t *fl, const Layout &v) {
    set16(c, v.row_start, add16(fl, var16(c, v.row_start), ROW_BYTES, 0));
    c->DI = var16(c, v.row_start);
    set_lo8(c->AX, var8(c, v.start_mask));
}

// ---- item draws -------------------------------------------------------------------

struct ItemDrawCopy {
    RecompAt at;
    const Layout *v;
    ItemPixels pixels;
    uint16_t poll_pixel, poll_row;  // offsets in the library segment
};

void item_draw_body(CpuContext *c, const ItemDrawCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    const Layout &v = *k->v;
    open_draw(c, v, ARG_ITEM_OFF);
    const uint16_t x = rt_bp16(c, ARG_X);
    c->AX = rt_bp16(c, ARG_Y);
    mul16(c, fl, ROW_BYTES);
    c->DI = add16(fl, c->AX, shr16(fl, x, 2), 0);
    set16(c, v.row_start, c->DI);
    set16(c, v.row_width, mem_rd16(c->DS, (uint16_t)(c->SI + ITEM_WIDTH)));
    set16(c, v.row_count, mem_rd16(c->DS, (uint16_t)(c->SI + ITEM_HEIGHT)));
    const uint16_t px = mem_rd16(c->DS, (uint16_t)(c->SI + ITEM_PIXELS_OFF));
    c->DS = mem_rd16(c->DS, (uint16_t)(c->SI + ITEM_PIXELS_SEG));
    c->SI = px;
    start_rows(c, fl, v, x, c->DI);
    c->BX = var16(c, v.row_count);
    if (c->BX != 0 && var16(c, v.row_width) != 0) {
        uint32_t drawn = 0;
        for (;;) {
            drawn += var16(c, v.row_width);
            c->CX = var16(c, v.row_width);
            for (;;) {
                set_hi8(c->AX, mem_rd8(c->DS, c->SI));
                if (k->pixels == ITEM_OPAQUE || hi8(c->AX) != 0) {
                    port_out8(PORT_SEQ_DATA, lo8(c->AX));
                    mem_wr8(c->ES, c->DI, hi8(c->AX));
                }
                c->SI = (uint16_t)(c->SI + 1);
                next_pixel(c, fl);
                c->CX = (uint16_t)(c->CX - 1);
                if (c->CX == 0) break;
                rt_poll_fl(c, fl, (uint32_t)k->at.seg * 16u + k->poll_pixel);
            }
            next_row(c, fl, v);
            c->BX = dec16(fl, c->BX);
            if (c->BX == 0 || drawn >= ITEM_MAX_PIXELS) break;
            rt_poll_fl(c, fl, (uint32_t)k->at.seg * 16u + k->poll_row);
        }
    }
    leave_draw(c, fl);
}

// ---- 8x8 glyph drawer -------------------------------------------------------------

struct GlyphCopy {
    RecompAt at;
    const Layout *v;
};

enum : uint16_t { G8_POLL_PIXEL = 0x5D, G8_POLL_ROW = 0x70, G8_POLL_PIXEL_FILL = 0x95, G8_POLL_ROW_FILL = 0xA8 };

void glyph8_body(CpuContext *c, const GlyphCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    const Layout &v = *k->v;
    open_draw(c, v, ARG_PTR_OFF);
    const uint16_t x = rt_bp16(c, ARG_X);
    c->AX = rt_bp16(c, ARG_Y);
    mul16(c, fl, ROW_BYTES);
    start_rows(c, fl, v, x, add16(fl, c->AX, shr16(fl, x, 2), 0));
    const uint16_t colour = rt_bp16(c, ARG_COLOUR);
    set_lo8(c->BX, lo8(colour));
    const bool fill = hi8(colour) != 0;
    if (fill) set_hi8(c->AX, 0);
    const uint16_t poll_pixel = fill ? G8_POLL_PIXEL_FILL : G8_POLL_PIXEL;
    const uint16_t poll_row = fill ? G8_POLL_ROW_FILL : G8_POLL_ROW;
    c->CX = GLYPH8_ROWS;
    for (;;) {
        set_hi8(c->BX, mem_rd8(c->DS, c->SI));
        uint16_t pixels = ROW_PIXELS;
        for (;;) {
            port_out8(PORT_SEQ_DATA, lo8(c->AX));
            set_hi8(c->BX, shl8(fl, hi8(c->BX), 1));
            if (fl[FG_CF]) mem_wr8(c->ES, c->DI, lo8(c->BX));
            else if (fill) mem_wr8(c->ES, c->DI, hi8(c->AX));
            next_pixel(c, fl);
            pixels = dec16(fl, pixels);
            if (pixels == 0) break;
            rt_poll_fl(c, fl, recomp_image(k->at, poll_pixel));
        }
        next_row(c, fl, v);
        c->SI = (uint16_t)(c->SI + 1);
        c->CX = (uint16_t)(c->CX - 1);
        if (c->CX == 0) break;
        rt_poll_fl(c, fl, recomp_image(k->at, poll_row));
    }
    leave_draw(c, fl);
}

// ---- clipped glyph drawers --------------------------------------------------------

struct ClippedGlyphCopy {
    RecompAt at;
    const Layout *v;
    GlyphCell cell;
};

enum : uint16_t {
    G16_POLL_PIXEL = 0xBC, G16_POLL_ROW = 0xD1,
    G816_POLL_PIXEL = 0xB3, G816_POLL_ROW = 0xC6, G816_POLL_PIXEL_FILL = 0xEB, G816_POLL_ROW_FILL = 0xFE,
    HALF_APART = 2,  // pixel i + 8 of a 16-pixel row: the same plane, two bytes on
};

void clipped_glyph_body(CpuContext *c, const ClippedGlyphCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    const Layout &v = *k->v;
    const bool wide = k->cell == GLYPH_16X16;
    open_draw(c, v, ARG_PTR_OFF);
    set16(c, v.top_skip, 0);
    set16(c, v.bottom_cut, 0);
    const uint16_t x = rt_bp16(c, ARG_X), y = rt_bp16(c, ARG_Y);
    cmp16(fl, y, var16(c, v.clip_top));
    if (cc_be(fl)) {
        set16(c, v.top_skip, sub16(fl, var16(c, v.clip_top), y, 0));
        cmp16(fl, var16(c, v.top_skip), CELL_ROWS);
        if (cc_ae(fl)) {
            leave_draw(c, fl);
            return;
        }
    }
    const uint16_t end = add16(fl, y, CELL_ROWS, 0);
    cmp16(fl, end, var16(c, v.clip_bottom));
    if (cc_ae(fl)) {
        set16(c, v.bottom_cut, sub16(fl, end, var16(c, v.clip_bottom), 0));
        cmp16(fl, var16(c, v.bottom_cut), CELL_ROWS);
        if (cc_ae(fl)) {
            leave_draw(c, fl);
            return;
        }
    }
    const uint16_t skip = var16(c, v.top_skip);
    c->AX = add16(fl, y, skip, 0);
    mul16(c, fl, ROW_BYTES);
    const uint16_t start = add16(fl, c->AX, shr16(fl, x, 2), 0);
    c->SI = add16(fl, c->SI, wide ? (uint16_t)(skip * 2) : skip, 0);
    start_rows(c, fl, v, x, start);
    c->CX = sub16(fl, CELL_ROWS, skip, 0);
    c->CX = sub16(fl, c->CX, var16(c, v.bottom_cut), 0);
    if (cc_e(fl) || cc_s(fl)) {  // an empty window leaves no row
        leave_draw(c, fl);
        return;
    }
    const uint16_t colour = rt_bp16(c, ARG_COLOUR);
    const bool fill = !wide && hi8(colour) != 0;
    set_lo8(c->BX, lo8(colour));
    uint16_t poll_pixel = G16_POLL_PIXEL, poll_row = G16_POLL_ROW;
    if (!wide) {
        poll_pixel = fill ? G816_POLL_PIXEL_FILL : G816_POLL_PIXEL;
        poll_row = fill ? G816_POLL_ROW_FILL : G816_POLL_ROW;
    }
    for (;;) {
        push16(c, c->CX);
        set_hi8(c->BX, mem_rd8(c->DS, c->SI));
        if (wide) set_hi8(c->AX, mem_rd8(c->DS, (uint16_t)(c->SI + 1)));
        c->CX = ROW_PIXELS;
        for (;;) {
            port_out8(PORT_SEQ_DATA, lo8(c->AX));
            set_hi8(c->BX, shl8(fl, hi8(c->BX), 1));
            const bool first = fl[FG_CF];
            if (first) mem_wr8(c->ES, c->DI, lo8(c->BX));
            else if (fill) mem_wr8(c->ES, c->DI, 0);
            if (wide) {
                set_hi8(c->AX, shl8(fl, hi8(c->AX), 1));
                if (fl[FG_CF]) mem_wr8(c->ES, (uint16_t)(c->DI + HALF_APART), lo8(c->BX));
            }
            set_lo8(c->AX, rol8(fl, lo8(c->AX), 1));
            if (lo8(c->AX) == FIRST_PLANE_MASK) c->DI = (uint16_t)(c->DI + 1);
            c->CX = (uint16_t)(c->CX - 1);
            if (c->CX == 0) break;
            rt_poll_fl(c, fl, recomp_image(k->at, poll_pixel));
        }
        next_row(c, fl, v);
        c->SI = (uint16_t)(c->SI + (wide ? 2 : 1));
        c->CX = pop16(c);
        c->CX = (uint16_t)(c->CX - 1);
        if (c->CX == 0) break;
        rt_poll_fl(c, fl, recomp_image(k->at, poll_row));
    }
    leave_draw(c, fl);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(ItemDrawCopy, item_draw_body, prog, seg, off, __VA_ARGS__)
#include "translated/modex_blit/item_draw.inc"
#undef RECOMP_COPY
#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(GlyphCopy, glyph8_body, prog, seg, off, __VA_ARGS__)
#include "translated/modex_blit/glyph8.inc"
#undef RECOMP_COPY
#define RECOMP_COPY(prog, seg, off, isr, ...) \
    RECOMP_THUNK(ClippedGlyphCopy, clipped_glyph_body, prog, seg, off, __VA_ARGS__)
#include "translated/modex_blit/glyph16.inc"
#undef RECOMP_COPY
