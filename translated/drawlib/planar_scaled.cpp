// The scaled sprite draw, the band rotate and the scaled bank item copy of
// the planar-page routines (planar.h).
//
// Both scaled routines resample by nearest neighbour and recompute the
// source place of every destination pixel from the counters in the block:
// source row H * r / dstH, source column W * c / dstW, 32-bit products and
// 32 / 16 divisions, no error terms carried. A destination size of 0 is the
// caller's error and raises the divide fault at that division, as the DIV
// does.
#include "translated/drawlib/planar.h"

#include "translated/framework/recomp_decls.h"

namespace {

// Distances from the entry of the guest instructions the routines fault or
// poll at.
enum : uint16_t {
    SCALED_ROW_DIV = 0x73,
    SCALED_COL_DIV = 0x98,
    SCALED_PIXEL_LOOP = 0xBA,
    SCALED_ROW_LOOP = 0xD9,
    BAND_SAVE_LOOP = 0x4F,
    BAND_RESTORE_LOOP = 0x84,
    COPY_ROW_DIV = 0x48,
    COPY_COL_DIV = 0x5B,
    COPY_PIXEL_LOOP = 0x6B,
    COPY_ROW_LOOP = 0x7A,
};

// DX:AX = AX * v, then AX = DX:AX / d, DX the remainder: the source column
// or row of a destination counter.
inline void scale(CpuContext *c, uint8_t *fl, uint16_t v, uint16_t d, uint32_t div_addr) {
    mul16(c, fl, v);
    div16(c, d, div_addr);
}

// One row pass of the band rotate: per row, w bytes from DS:SI to ES:DI,
// then both offsets on by BX (80 - w) to the same bytes of the next row.
// DX counts the rows and is tested after its decrement.
void band_pass(CpuContext *c, uint8_t *fl, uint16_t w, uint32_t poll) {
    for (;;) {
        c->CX = w;
        rep_movsb(c);
        c->DI = add16(fl, c->DI, c->BX, 0);
        c->SI = add16(fl, c->SI, c->BX, 0);
        c->DX = dec16(fl, c->DX);
        if (c->DX == 0) break;
        rt_poll_fl(c, fl, poll);
    }
}

}  // namespace

// Arguments: x, y, dstW, dstH, item offset and segment. Each opaque
// destination pixel gets its one-plane mask in the map mask, then its byte;
// the mask rotates after every column and the byte advances when it passes
// from plane 3 back to plane 0.
void planar_scaled_draw(CpuContext *c, const PlanarCopy *k) {
    enum : int { ARG_X = 6, ARG_W = 10, ARG_H = 12, ARG_ITEM = 14 };
    const PlanarVars v = planar_vars(k);
    uint8_t fl[6];
    rt_flags_get(c, fl);
    planar_open(c, v, ARG_ITEM);
    planar_item_size(c, v);
    c->AX = 0;
    v.wr(PL_COL_COUNT, c->AX);
    v.wr(PL_ROW_COUNT, c->AX);
    planar_item_pixels(c);
    v.wr(PL_ITEM_PIX_OFF, c->SI);

    planar_row_start(c, fl, v);

    c->DX = 0x3C4;
    set_lo8(c->AX, 0x02);
    port_out8(c->DX, lo8(c->AX));
    c->DX = 0x3C5;
    set_lo8(c->BX, 0x11);
    c->CX = rt_bp16(c, ARG_X);
    set_lo8(c->CX, and8(fl, lo8(c->CX), 3));
    set_lo8(c->BX, rol8(fl, lo8(c->BX), lo8(c->CX)));
    v.wr8(PL_ROW_MASK, lo8(c->BX));

    c->CX = rt_bp16(c, ARG_H);
    for (;;) {
        push16(c, c->CX);
        c->CX = rt_bp16(c, ARG_W);
        c->SI = v.rd(PL_ITEM_PIX_OFF);
        c->AX = v.rd(PL_ITEM_H);
        scale(c, fl, v.rd(PL_ROW_COUNT), rt_bp16(c, ARG_H), recomp_image(k->at, SCALED_ROW_DIV));
        v.wr(PL_SRC_ROW, c->AX);
        c->AX = v.rd(PL_ITEM_W);
        mul16(c, fl, v.rd(PL_SRC_ROW));
        c->SI = add16(fl, c->SI, c->AX, 0);
        v.wr(PL_SRC_ROW_OFF, c->SI);
        for (;;) {
            c->SI = v.rd(PL_SRC_ROW_OFF);
            c->AX = v.rd(PL_ITEM_W);
            scale(c, fl, v.rd(PL_COL_COUNT), rt_bp16(c, ARG_W), recomp_image(k->at, SCALED_COL_DIV));
            c->SI = add16(fl, c->SI, c->AX, 0);
            set_hi8(c->AX, mem_rd8(c->DS, c->SI));
            if (or8(fl, hi8(c->AX), hi8(c->AX))) {
                c->DX = 0x3C5;
                set_lo8(c->AX, lo8(c->BX));
                port_out8(c->DX, lo8(c->AX));
                mem_wr8(c->ES, c->DI, hi8(c->AX));
            }
            v.wr(PL_COL_COUNT, inc16(fl, v.rd(PL_COL_COUNT)));
            const bool wrap = lo8(c->BX) == 0x88;
            set_lo8(c->BX, rol8(fl, lo8(c->BX), 1));
            if (wrap) c->DI = inc16(fl, c->DI);
            c->CX = (uint16_t)(c->CX - 1);  // LOOP
            if (c->CX == 0) break;
            rt_poll_fl(c, fl, recomp_image(k->at, SCALED_PIXEL_LOOP));
        }
        v.wr(PL_ROW_COUNT, inc16(fl, v.rd(PL_ROW_COUNT)));
        v.wr(PL_COL_COUNT, 0);
        c->CX = pop16(c);
        v.wr(PL_ROW_START, add16(fl, v.rd(PL_ROW_START), PL_ROW_BYTES, 0));
        c->DI = v.rd(PL_ROW_START);
        set_lo8(c->BX, v.rd8(PL_ROW_MASK));
        c->CX = (uint16_t)(c->CX - 1);  // LOOP
        if (c->CX == 0) break;
        rt_poll_fl(c, fl, recomp_image(k->at, SCALED_ROW_LOOP));
    }
    drawlib_leave(c, fl);
}

// Arguments: first row y, row count h, shift w in byte columns, page
// segment. Write mode 1 with all planes enabled makes every byte move carry
// four pixels through the latches: the band's first w columns go to the
// save area (the modex_seg segment, same offsets, right-hand end of each
// row), the whole band moves w bytes left in one move of 80 * h bytes, and
// the saved columns come back into the rows' right-hand end.
void planar_band_rotate(CpuContext *c, const PlanarCopy *k) {
    enum : int { ARG_Y = 6, ARG_H = 8, ARG_W = 10, ARG_PAGE = 12 };
    const PlanarVars v = planar_vars(k);
    uint8_t fl[6];
    rt_flags_get(c, fl);
    drawlib_enter(c);
    c->DX = 0x3C4;
    c->AX = 0x0F02;
    port_out16(c->DX, c->AX);  // map mask 0Fh
    c->DX = 0x3CE;
    set_lo8(c->AX, 0x05);
    port_out8(c->DX, lo8(c->AX));  // graphics index: the mode register
    c->DX = 0x3CF;
    set_lo8(c->AX, port_in8(c->DX));
    set_lo8(c->AX, and8(fl, lo8(c->AX), 0xFC));
    set_lo8(c->AX, or8(fl, lo8(c->AX), 0x01));
    port_out8(c->DX, lo8(c->AX));  // write mode 1, bits 2-7 kept

    c->AX = v.rd(PL_MODEX_SEG);
    c->ES = c->AX;
    c->DS = rt_bp16(c, ARG_PAGE);
    c->DF = 0;
    c->AX = PL_ROW_BYTES;
    mul16(c, fl, rt_bp16(c, ARG_Y));
    v.wr(PL_ROW_START, c->AX);
    c->SI = c->AX;
    c->BX = PL_ROW_BYTES;
    c->BX = sub16(fl, c->BX, rt_bp16(c, ARG_W), 0);
    c->AX = add16(fl, c->AX, c->BX, 0);
    c->DI = c->AX;
    v.wr(PL_ITEM_PIX_OFF, c->AX);

    c->DX = rt_bp16(c, ARG_H);
    band_pass(c, fl, rt_bp16(c, ARG_W), recomp_image(k->at, BAND_SAVE_LOOP));

    c->AX = rt_bp16(c, ARG_PAGE);
    c->ES = c->AX;
    c->DI = v.rd(PL_ROW_START);
    c->SI = c->DI;
    c->SI = add16(fl, c->SI, rt_bp16(c, ARG_W), 0);
    c->AX = PL_ROW_BYTES;
    mul16(c, fl, rt_bp16(c, ARG_H));
    c->CX = c->AX;
    rep_movsb(c);

    c->AX = v.rd(PL_MODEX_SEG);
    c->DS = c->AX;
    c->DI = v.rd(PL_ITEM_PIX_OFF);
    c->SI = c->DI;
    c->DX = rt_bp16(c, ARG_H);
    band_pass(c, fl, rt_bp16(c, ARG_W), recomp_image(k->at, BAND_RESTORE_LOOP));
    drawlib_leave(c, fl);
}

// Arguments: newW, newH, item offset and segment, destination offset and
// segment. newW * newH bytes, row after row, every byte copied; each source
// byte is read just before its destination byte is written.
void planar_scaled_copy(CpuContext *c, const PlanarCopy *k) {
    enum : int { ARG_W = 6, ARG_H = 8, ARG_ITEM = 10, ARG_DEST = 14 };
    const PlanarVars v = planar_vars(k);
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 2, RT_SAVE_DI_SI);  // push bp / mov bp, sp / sub sp, 2 / push di / push si
    push16(c, c->DS);
    push16(c, c->ES);
    c->DI = rt_bp16(c, ARG_DEST);  // LES DI, [BP+14]
    c->ES = rt_bp16(c, ARG_DEST + 2);
    c->SI = rt_bp16(c, ARG_ITEM);  // LDS SI, [BP+10]
    c->DS = rt_bp16(c, ARG_ITEM + 2);
    planar_item_size(c, v);
    v.wr(PL_COL_COUNT, 0);
    v.wr(PL_ROW_COUNT, 0);
    planar_item_pixels(c);
    v.wr(PL_ITEM_PIX_OFF, c->SI);

    c->CX = rt_bp16(c, ARG_H);
    for (;;) {
        push16(c, c->CX);
        c->CX = rt_bp16(c, ARG_W);
        for (;;) {
            c->SI = v.rd(PL_ITEM_PIX_OFF);
            c->AX = v.rd(PL_ITEM_H);
            scale(c, fl, v.rd(PL_ROW_COUNT), rt_bp16(c, ARG_H), recomp_image(k->at, COPY_ROW_DIV));
            mul16(c, fl, v.rd(PL_ITEM_W));
            c->SI = add16(fl, c->SI, c->AX, 0);
            c->AX = v.rd(PL_ITEM_W);
            scale(c, fl, v.rd(PL_COL_COUNT), rt_bp16(c, ARG_W), recomp_image(k->at, COPY_COL_DIV));
            c->SI = add16(fl, c->SI, c->AX, 0);
            set_lo8(c->AX, mem_rd8(c->DS, c->SI));
            mem_wr8(c->ES, c->DI, lo8(c->AX));
            c->DI = inc16(fl, c->DI);
            v.wr(PL_COL_COUNT, inc16(fl, v.rd(PL_COL_COUNT)));
            c->CX = (uint16_t)(c->CX - 1);  // LOOP
            if (c->CX == 0) break;
            rt_poll_fl(c, fl, recomp_image(k->at, COPY_PIXEL_LOOP));
        }
        v.wr(PL_ROW_COUNT, inc16(fl, v.rd(PL_ROW_COUNT)));
        v.wr(PL_COL_COUNT, 0);
        c->CX = pop16(c);
        c->CX = (uint16_t)(c->CX - 1);  // LOOP
        if (c->CX == 0) break;
        rt_poll_fl(c, fl, recomp_image(k->at, COPY_ROW_LOOP));
    }
    c->ES = pop16(c);
    c->DS = pop16(c);
    rt_leave_far(c, fl, RT_SAVE_DI_SI, RT_RESET_SP);
}
