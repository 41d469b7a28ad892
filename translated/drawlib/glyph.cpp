// The drawing library's 1-bit glyph drawers (drawlib.h): one body for the
// five cell sizes.
//
// The drawer works in the guest registers as the library's code does: DS:SI
// the glyph, ES:DI the destination, BX the rows left, CX the column steps
// left in a row, AL, AH and DH the row's glyph bytes, DL the colour. A row
// is eight column steps; step j shifts bit 7 - j out of every byte of the
// row and writes lane k's pixel at DI + 8k, lane 0 first, so a 24-column row
// writes columns 0, 8, 16, 1, 9, 17, ... Set bits write DL; clear bits write
// nothing. Whole rows are cut against the window's top and bottom, compared
// unsigned; columns are never cut, so a cell past column 319 runs on into
// the next row.
//
// Three cases the guest code leaves unbounded are drawn the sound way:
// - A window whose bottom is not below its top, with a cell across both
//   edges, leaves a row count of 0 or less: nothing is drawn (the row loop
//   tests its count only after a row and would run on past the cell).
// - A cell that starts above row 0 by less than its height (y from
//   10000h - H to FFFFh) passes both unsigned tests uncut: its rows above
//   the window top are cut as for a negative y.
// - A pixel at or past offset 64000 from the destination pointer lies
//   outside the drawing buffer and is dropped; inside the buffer every pixel
//   lands where the offsets put it, the wrap of a wide cell into the next row
//   included.
#include "translated/drawlib/drawlib.h"

const GlyphForm glyph_16x16 = {16, 2, GLYPH_FROM_CELL, GLYPH_SKIP_THROUGH_AX, {0x97, 0xA9}};
const GlyphForm glyph_8x16 = {16, 1, GLYPH_FROM_ARG, GLYPH_SKIP_DIRECT, {0x8A, 0x9A}};
const GlyphForm glyph_24x24 = {24, 3, GLYPH_FROM_CELL, GLYPH_SKIP_THROUGH_AX, {0xA4, 0xB6}};
const GlyphForm glyph_16x24 = {24, 2, GLYPH_FROM_ARG, GLYPH_SKIP_THROUGH_AX, {0x95, 0xA7}};
const GlyphForm glyph_8x8 = {8, 1, GLYPH_FROM_ARG, GLYPH_SKIP_THROUGH_AX, {0x8D, 0x9D}};

namespace {

enum : uint16_t { ROW_BYTES = 320, BUFFER_BYTES = 64000 };

// Argument words, [BP + n] after the entry's own push of BP.
enum : int { ARG_X = 6, ARG_Y = 8, ARG_COLOUR = 0x0A, ARG_GLYPH = 0x0C };

// A set bit's pixel: DL at ES:off, unless off lies outside the buffer that
// starts at `buffer`.
inline void plot(CpuContext *c, uint16_t buffer, uint16_t off) {
    if ((uint16_t)(off - buffer) < BUFFER_BYTES) mem_wr8(c->ES, off, lo8(c->DX));
}

// One lane of a column step: SHL lane, 1; JNC; MOV ES:[DI + lane_off], DL.
inline uint8_t lane(CpuContext *c, uint8_t *fl, uint8_t bits, uint16_t buffer, uint16_t lane_off) {
    bits = shl8(fl, bits, 1);
    if (fl[FG_CF]) plot(c, buffer, (uint16_t)(c->DI + lane_off));
    return bits;
}

}  // namespace

void drawlib_glyph(CpuContext *c, const GlyphCopy *k) {
    const GlyphForm *f = k->form;
    const uint16_t cs = recomp_cs(k->at);
    const DrawLibBlock v = {cs, k->layout.clip};
    const uint16_t h = f->height;
    uint8_t fl[6];
    rt_flags_get(c, fl);

    drawlib_enter(c);
    if (f->source == GLYPH_FROM_CELL) {  // LDS SI, CS:[dest + 4]
        c->SI = mem_rd16(cs, (uint16_t)(k->layout.dest + 4));
        c->DS = mem_rd16(cs, (uint16_t)(k->layout.dest + 6));
    } else {  // LDS SI, [BP+0Ch]
        c->SI = rt_bp16(c, ARG_GLYPH);
        c->DS = rt_bp16(c, ARG_GLYPH + 2);
    }
    c->DI = mem_rd16(cs, k->layout.dest);  // LES DI, CS:[dest]
    c->ES = mem_rd16(cs, (uint16_t)(k->layout.dest + 2));
    const uint16_t buffer = c->DI;
    v.wr(DL_CUT_TOP, 0);
    v.wr(DL_CUT_BOTTOM, 0);

    // Top edge: rows above the window top are cut; all of them, nothing drawn.
    const uint16_t y = rt_bp16(c, ARG_Y);
    const bool above_row_0 = y > 0xFFFF - h;  // y + H wraps: the cell starts above row 0
    c->AX = sub16(fl, v.rd(DL_CLIP_TOP), y, 0);
    if (!cc_b(fl) || above_row_0) {
        v.wr(DL_CUT_TOP, c->AX);
        cmp16(fl, c->AX, h);
        if (cc_ae(fl)) goto leave;
    }
    // Bottom edge: rows at or below the window bottom are cut.
    c->AX = add16(fl, y, h, 0);
    c->AX = sub16(fl, c->AX, v.rd(DL_CLIP_BOTTOM), 0);
    if (!cc_b(fl)) {
        v.wr(DL_CUT_BOTTOM, c->AX);
        cmp16(fl, c->AX, h);
        if (cc_ae(fl)) goto leave;
    }

    // The first row drawn, at column x.
    c->BX = add16(fl, y, v.rd(DL_CUT_TOP), 0);
    c->AX = ROW_BYTES;
    mul16(c, fl, c->BX);
    c->AX = add16(fl, c->AX, rt_bp16(c, ARG_X), 0);
    c->DI = add16(fl, c->DI, c->AX, 0);
    v.wr(DL_ROW_DEST, c->DI);

    // The glyph bytes of the cut rows.
    if (f->skip == GLYPH_SKIP_DIRECT) {
        c->SI = add16(fl, c->SI, v.rd(DL_CUT_TOP), 0);
    } else {
        c->AX = v.rd(DL_CUT_TOP);
        if (f->row_bytes == 2) {
            c->AX = shl16(fl, c->AX, 1);
        } else if (f->row_bytes == 3) {
            set_lo8(c->BX, 3);
            mul8(c, fl, lo8(c->BX));
        }
        c->SI = add16(fl, c->SI, c->AX, 0);
    }
    c->DX = rt_bp16(c, ARG_COLOUR);
    c->BX = sub16(fl, h, v.rd(DL_CUT_TOP), 0);
    c->BX = sub16(fl, c->BX, v.rd(DL_CUT_BOTTOM), 0);
    if (cc_le(fl)) goto leave;  // an empty or inverted window: no row

    {
        const uint32_t column_poll = recomp_image(k->at, f->poll[0]);
        const uint32_t row_poll = recomp_image(k->at, f->poll[1]);
        for (;;) {
            c->CX = 8;
            if (f->row_bytes == 1) {
                set_lo8(c->AX, mem_rd8(c->DS, c->SI));
            } else {
                c->AX = mem_rd16(c->DS, c->SI);
                if (f->row_bytes == 3) set_hi8(c->DX, mem_rd8(c->DS, (uint16_t)(c->SI + 2)));
            }
            for (;;) {
                set_lo8(c->AX, lane(c, fl, lo8(c->AX), buffer, 0));
                if (f->row_bytes >= 2) set_hi8(c->AX, lane(c, fl, hi8(c->AX), buffer, 8));
                if (f->row_bytes == 3) set_hi8(c->DX, lane(c, fl, hi8(c->DX), buffer, 16));
                c->DI = inc16(fl, c->DI);
                c->CX = (uint16_t)(c->CX - 1);  // LOOP
                if (c->CX == 0) break;
                rt_poll_fl(c, fl, column_poll);
            }
            v.wr(DL_ROW_DEST, add16(fl, v.rd(DL_ROW_DEST), ROW_BYTES, 0));
            c->DI = v.rd(DL_ROW_DEST);
            c->SI = f->row_bytes == 1 ? inc16(fl, c->SI) : add16(fl, c->SI, f->row_bytes, 0);
            c->BX = dec16(fl, c->BX);
            if (c->BX == 0) break;
            rt_poll_fl(c, fl, row_poll);
        }
    }

leave:
    drawlib_leave(c, fl);
}
