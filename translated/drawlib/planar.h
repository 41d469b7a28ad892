// The drawing library's planar-page routines (scene and menu build): a
// scaled sprite draw and an XOR draw that pick the plane of every pixel
// through the sequencer map mask, three item draws that work plane by plane
// (store with an optional mirror, OR, store with the colour raised by 30h
// and an optional mirror), a band rotate that moves four planes at once
// through the latches, and a scaled copy of a bank item into plain memory.
//
// All seven sit in the library's code segment after the variable block and
// share its scratch words. Each build places the block and the code a few
// bytes further into the segment than the build that begins at offset 0
// (the ending program's): entries, block words, poll and fault addresses all
// move by the same shift, so a copy derives every place from its entry.
//
// Pages are PlanarScreen pages: 80 bytes per row, pixel x of a row at byte
// x / 4 in plane x AND 3. Video bytes go through the memory rule, so the A000h
// window sends them through the adapter's map mask, latches and write mode.
#pragma once

#include "translated/drawlib/drawlib.h"
#include "translated/framework/recomp_family.h"

// The routines, in the order of the columns of planar.inc.
enum PlanarRoutine : uint8_t {
    PL_SCALED,  // scaled sprite draw into the planar page
    PL_BAND,    // band rotate through the latches
    PL_COPY,    // scaled bank item copy into plain memory
    PL_XOR,     // XOR draw, plane picked per pixel
    PL_STORE,   // plane-by-plane transparent draw, optional mirror
    PL_OR,      // plane-by-plane OR draw
    PL_OFFSET,  // plane-by-plane draw of colour + 30h, optional mirror
    PL_ROUTINES,
};

// Entry offsets in the build whose shift is 0.
extern const uint16_t planar_entry[PL_ROUTINES];

enum : uint16_t { PL_ROW_BYTES = 80 };  // bytes per page row in each plane

// Block words at their offsets in the build whose shift is 0. The scratch
// places serve each routine in its own role; the names follow the role.
enum : uint16_t {
    PL_MODEX_SEG = 0x12,     // modex_seg: the planar page (save area of the band rotate); never written
    PL_EXTRA_COLS = 0x1E,    // plane passes: width AND 3, the passes with one column more
    PL_ITEM_PIX_OFF = 0x20,  // item_pix_off; the band rotate's save offset; the plane passes' source row
    PL_ROW_START = 0x22,     // row_start: destination offset of the current row
    PL_ITEM_H = 0x24,        // item_h
    PL_ITEM_W = 0x26,        // item_w
    PL_SRC_ROW_OFF = 0x28,   // src_row_off: source offset of the current source row
    PL_COL_COUNT = 0x34,     // col_count; the plane passes' source start of the next pass
    PL_ROW_COUNT = 0x36,     // row_count; the plane passes' screen start of the current pass
    PL_SRC_ROW = 0x38,       // src_row
    PL_ROW_MASK = 0x3A,      // row_mask (byte): map mask of every row's first pixel
};

struct PlanarCopy {
    RecompAt at;
    PlanarRoutine routine;
};

// The block of one copy: the library segment and the build's shift.
struct PlanarVars {
    uint16_t cs, shift;
    uint16_t rd(uint16_t w) const { return mem_rd16(cs, (uint16_t)(w + shift)); }
    void wr(uint16_t w, uint16_t v) const { mem_wr16(cs, (uint16_t)(w + shift), v); }
    uint8_t rd8(uint16_t w) const { return mem_rd8(cs, (uint16_t)(w + shift)); }
    void wr8(uint16_t w, uint8_t v) const { mem_wr8(cs, (uint16_t)(w + shift), v); }
};

inline PlanarVars planar_vars(const PlanarCopy *k) {
    return {recomp_cs(k->at), (uint16_t)(k->at.off - planar_entry[k->routine])};
}

// The library's frame is drawlib_enter / drawlib_leave (drawlib.h).

// The frame, ES on the planar page and DS:SI on the BankItem whose far
// pointer is the argument word pair at [BP+item].
inline void planar_open(CpuContext *c, const PlanarVars &v, int item) {
    drawlib_enter(c);
    c->AX = v.rd(PL_MODEX_SEG);
    c->ES = c->AX;
    c->SI = rt_bp16(c, item);  // LDS SI, [BP+item]
    c->DS = rt_bp16(c, item + 2);
}

// DI = row_start = 80 * y + x / 4 (a logical shift, modulo 65536) from
// the x and y arguments at [BP+6] and [BP+8].
inline void planar_row_start(CpuContext *c, uint8_t *fl, const PlanarVars &v) {
    c->AX = PL_ROW_BYTES;
    c->BX = rt_bp16(c, 8);
    mul16(c, fl, c->BX);
    c->BX = shr16(fl, rt_bp16(c, 6), 2);
    c->AX = add16(fl, c->AX, c->BX, 0);
    c->DI = c->AX;
    v.wr(PL_ROW_START, c->AX);
}

// The BankItem's width, then its height, into the block.
inline void planar_item_size(CpuContext *c, const PlanarVars &v) {
    c->AX = mem_rd16(c->DS, c->SI);
    v.wr(PL_ITEM_W, c->AX);
    c->AX = mem_rd16(c->DS, (uint16_t)(c->SI + 2));
    v.wr(PL_ITEM_H, c->AX);
}

// LDS SI, [SI+6]: DS:SI onto the item's pixels, both words read first.
inline void planar_item_pixels(CpuContext *c) {
    const uint16_t off = mem_rd16(c->DS, (uint16_t)(c->SI + 6));
    const uint16_t seg = mem_rd16(c->DS, (uint16_t)(c->SI + 8));
    c->SI = off;
    c->DS = seg;
}

void planar_scaled_draw(CpuContext *c, const PlanarCopy *k);
void planar_band_rotate(CpuContext *c, const PlanarCopy *k);
void planar_scaled_copy(CpuContext *c, const PlanarCopy *k);
void planar_xor_draw(CpuContext *c, const PlanarCopy *k);
void planar_pass_draw(CpuContext *c, const PlanarCopy *k);
