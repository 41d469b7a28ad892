// The XOR draw and the three plane-by-plane draws of the planar-page
// routines (planar.h), and the copies of all seven (planar.inc).
//
// These four keep their flags to themselves until they return: the context's
// flag bytes hold the caller's values at every poll, and the far return
// writes, flag by flag, what the routine's last instruction setting each
// flag left. Their polls therefore count down without the flag write-back.
#include "translated/drawlib/planar.h"

#include "translated/framework/recomp_decls.h"

const uint16_t planar_entry[PL_ROUTINES] = {0x085C, 0x09E3, 0x0A6F, 0x0AF3, 0x0B78, 0x0D05, 0x0DFA};

namespace {

// Arguments: x at [BP+6], y at [BP+8], the item's far pointer at [BP+10],
// then the mirror flag byte of the store and colour-offset draws.
enum : int { ARG_X = 6, ARG_ITEM = 10, ARG_MIRROR = 14 };

// Sequencer index 2 (the map mask), DX = 3C5h, AL = the first pixel's mask:
// 11h rotated left by x AND 3.
void planar_mask(CpuContext *c, uint8_t *fl) {
    c->DX = 0x3C4;
    set_lo8(c->AX, 0x02);
    port_out8(c->DX, lo8(c->AX));
    c->DX = inc16(fl, c->DX);
    set_lo8(c->AX, 0x11);
    c->CX = rt_bp16(c, ARG_X);
    set_lo8(c->CX, and8(fl, lo8(c->CX), 3));
    set_lo8(c->AX, rol8(fl, lo8(c->AX), lo8(c->CX)));
}

// How a plane-by-plane draw treats a nonzero source byte, whether it reads
// the mirror flag, where it puts a mirrored item, and its poll points
// (column, row and pass loop; unmirrored, then mirrored) as distances from
// the entry.
enum PassOp : uint8_t { PASS_STORE, PASS_OR, PASS_OFFSET };

struct PassForm {
    PassOp op;
    bool mirror;           // reads the mirror flag byte at [BP+14]
    bool mirror_moves_x;   // mirrored, x first becomes x + width - 1 (x stays the left edge)
    uint16_t poll[2][3];
};

const PassForm pass_forms[] = {
    {PASS_STORE, true, false, {{0x0AF, 0x0CC, 0x0F5}, {0x13E, 0x15B, 0x184}}},
    {PASS_OR, false, false, {{0x0A6, 0x0C3, 0x0EC}, {0, 0, 0}}},
    {PASS_OFFSET, true, true, {{0x0C0, 0x0DD, 0x106}, {0x152, 0x16F, 0x198}}},
};

}  // namespace

// Arguments: x, y, item offset and segment. Row by row, pixel by pixel:
// before every nonzero pixel its plane's mask goes to the map mask and the
// screen byte is read, XORed with the pixel and written back.
void planar_xor_draw(CpuContext *c, const PlanarCopy *k) {
    enum : uint16_t { PIXEL_LOOP = 0x6B, ROW_LOOP = 0x7D };
    const PlanarVars v = planar_vars(k);
    uint8_t fl[6];
    rt_flags_get(c, fl);
    planar_open(c, v, ARG_ITEM);
    planar_row_start(c, fl, v);
    planar_item_size(c, v);
    planar_item_pixels(c);
    planar_mask(c, fl);
    v.wr8(PL_ROW_MASK, lo8(c->AX));

    c->CX = v.rd(PL_ITEM_H);
    for (;;) {
        push16(c, c->CX);
        c->CX = v.rd(PL_ITEM_W);
        for (;;) {
            set_hi8(c->AX, mem_rd8(c->DS, c->SI));
            if (or8(fl, hi8(c->AX), hi8(c->AX))) {
                port_out8(c->DX, lo8(c->AX));
                mem_wr8(c->ES, c->DI, xor8(fl, mem_rd8(c->ES, c->DI), hi8(c->AX)));
            }
            c->SI = inc16(fl, c->SI);
            const bool wrap = lo8(c->AX) == 0x88;
            set_lo8(c->AX, rol8(fl, lo8(c->AX), 1));
            if (wrap) c->DI = inc16(fl, c->DI);
            c->CX = (uint16_t)(c->CX - 1);  // LOOP
            if (c->CX == 0) break;
            rt_poll_point(c, recomp_image(k->at, PIXEL_LOOP));
        }
        v.wr(PL_ROW_START, add16(fl, v.rd(PL_ROW_START), PL_ROW_BYTES, 0));
        c->DI = v.rd(PL_ROW_START);
        set_lo8(c->AX, v.rd8(PL_ROW_MASK));
        c->CX = pop16(c);
        c->CX = (uint16_t)(c->CX - 1);  // LOOP
        if (c->CX == 0) break;
        rt_poll_point(c, recomp_image(k->at, ROW_LOOP));
    }
    drawlib_leave(c, fl);
}

// Arguments: x, y, item offset and segment [, mirror flag byte]. At most four
// passes, one per plane from the plane of x: pass k draws source columns k,
// k + 4, ... of every row, after one map mask write. A pass without columns
// (widths below 4) ends the routine at once. The pass's column count is kept
// in the x argument word.
void planar_pass_draw(CpuContext *c, const PlanarCopy *k) {
    const PassForm &f = pass_forms[k->routine - PL_STORE];
    const PlanarVars v = planar_vars(k);
    uint8_t fl[6];
    rt_flags_get(c, fl);
    planar_open(c, v, ARG_ITEM);
    if (f.mirror_moves_x) {
        cmp8(fl, rt_bp8(c, ARG_MIRROR), 0);
        if (cc_ne(fl)) {
            c->AX = mem_rd16(c->DS, c->SI);
            rt_bp_wr16(c, ARG_X, add16(fl, rt_bp16(c, ARG_X), c->AX, 0));
            rt_bp_wr16(c, ARG_X, dec16(fl, rt_bp16(c, ARG_X)));
        }
    }
    planar_row_start(c, fl, v);
    planar_item_size(c, v);
    planar_item_pixels(c);
    v.wr(PL_ITEM_PIX_OFF, c->SI);
    c->AX = and16(fl, v.rd(PL_ITEM_W), 3);
    v.wr(PL_EXTRA_COLS, c->AX);
    planar_mask(c, fl);
    v.wr(PL_COL_COUNT, c->SI);  // the next pass's source start
    v.wr(PL_ROW_COUNT, c->DI);  // the current pass's screen start
    c->BX = 4;

    bool mirror = false;
    if (f.mirror) {
        cmp8(fl, rt_bp8(c, ARG_MIRROR), 0);
        mirror = cc_ne(fl);
    }
    const uint16_t *poll = f.poll[mirror];
    for (;;) {
        c->CX = shr16(fl, v.rd(PL_ITEM_W), 2);
        push16(c, c->BX);
        c->BX = add16(fl, c->BX, v.rd(PL_EXTRA_COLS), 0);
        cmp16(fl, c->BX, 5);
        if (cc_ae(fl)) c->CX = inc16(fl, c->CX);
        rt_bp_wr16(c, ARG_X, c->CX);
        cmp16(fl, c->CX, 0);
        if (cc_e(fl)) {
            c->BX = pop16(c);
            break;
        }
        v.wr(PL_COL_COUNT, inc16(fl, v.rd(PL_COL_COUNT)));
        port_out8(c->DX, lo8(c->AX));
        c->BX = v.rd(PL_ITEM_H);
        for (;;) {
            c->CX = rt_bp16(c, ARG_X);
            for (;;) {
                set_hi8(c->AX, mem_rd8(c->DS, c->SI));
                if (or8(fl, hi8(c->AX), hi8(c->AX))) {
                    switch (f.op) {
                    case PASS_STORE: mem_wr8(c->ES, c->DI, hi8(c->AX)); break;
                    case PASS_OR: mem_wr8(c->ES, c->DI, or8(fl, mem_rd8(c->ES, c->DI), hi8(c->AX))); break;
                    case PASS_OFFSET:
                        set_hi8(c->AX, add8(fl, hi8(c->AX), 0x30));
                        mem_wr8(c->ES, c->DI, hi8(c->AX));
                        break;
                    }
                }
                c->SI = add16(fl, c->SI, 4, 0);
                c->DI = mirror ? dec16(fl, c->DI) : inc16(fl, c->DI);
                c->CX = (uint16_t)(c->CX - 1);  // LOOP
                if (c->CX == 0) break;
                rt_poll_point(c, recomp_image(k->at, poll[0]));
            }
            c->CX = v.rd(PL_ITEM_W);
            v.wr(PL_ITEM_PIX_OFF, add16(fl, v.rd(PL_ITEM_PIX_OFF), c->CX, 0));
            c->SI = v.rd(PL_ITEM_PIX_OFF);
            v.wr(PL_ROW_START, add16(fl, v.rd(PL_ROW_START), PL_ROW_BYTES, 0));
            c->DI = v.rd(PL_ROW_START);
            c->BX = dec16(fl, c->BX);
            if (c->BX == 0) break;
            rt_poll_point(c, recomp_image(k->at, poll[1]));
        }
        // The next plane; past plane 3 (mirrored: below plane 0) the pass
        // start moves one byte column.
        if (!mirror) {
            set_lo8(c->AX, rol8(fl, lo8(c->AX), 1));
            cmp8(fl, lo8(c->AX), 0x11);
            if (cc_e(fl)) v.wr(PL_ROW_COUNT, inc16(fl, v.rd(PL_ROW_COUNT)));
        } else {
            set_lo8(c->AX, ror8(fl, lo8(c->AX), 1));
            cmp8(fl, lo8(c->AX), 0x88);
            if (cc_e(fl)) v.wr(PL_ROW_COUNT, dec16(fl, v.rd(PL_ROW_COUNT)));
        }
        c->BX = v.rd(PL_COL_COUNT);
        v.wr(PL_ITEM_PIX_OFF, c->BX);
        c->SI = c->BX;
        c->BX = v.rd(PL_ROW_COUNT);
        v.wr(PL_ROW_START, c->BX);
        c->DI = c->BX;
        c->BX = pop16(c);
        c->BX = dec16(fl, c->BX);
        if (c->BX == 0) break;
        rt_poll_point(c, recomp_image(k->at, poll[2]));
    }
    drawlib_leave(c, fl);
}

#define RECOMP_COPY(prog, seg, off, isr, body, ...) RECOMP_THUNK(PlanarCopy, body, prog, seg, off, __VA_ARGS__)
#include "translated/drawlib/planar.inc"
#undef RECOMP_COPY
