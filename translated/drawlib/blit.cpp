// The drawing library's clipped sprite entries (drawlib.h): one body for the
// centred and corner placements, the transparent, opaque and one-colour pixel
// operations and both loop shapes.
//
// The entry works in the guest registers as the library's code does:
// DS:SI the BankItem and later its pixels, ES:DI the destination, BX the rows
// left, CX the pixels left in a row, AL the source byte, DX the colour. The
// window and the destination pointer are read from the library segment on
// every call, and every pixel is a byte write through the memory rule.
#include "translated/drawlib/drawlib.h"

#include "translated/framework/recomp_decls.h"

const BlitForm blit_centred = {BLIT_CENTRED, BLIT_TRANSPARENT, BLIT_PIXEL_LOOP, {0x14F, 0x163, 0x180, 0x194}};
const BlitForm blit_corner = {BLIT_CORNER, BLIT_TRANSPARENT, BLIT_PIXEL_LOOP, {0x14A, 0x15E, 0x17B, 0x18F}};
const BlitForm blit_opaque = {BLIT_CORNER, BLIT_OPAQUE, BLIT_ROW_MOVE, {0, 0x154, 0x16D, 0x181}};
const BlitForm blit_centred_colour = {BLIT_CENTRED, BLIT_ONE_COLOUR, BLIT_PIXEL_LOOP, {0x152, 0x166, 0x183, 0x197}};
const BlitForm blit_corner_colour = {BLIT_CORNER, BLIT_ONE_COLOUR, BLIT_PIXEL_LOOP, {0x14D, 0x161, 0x17E, 0x192}};

namespace {

enum : uint16_t { ROW_BYTES = 320 };

// Argument words, [BP + n] after the entry's own push of BP.
enum : int { ARG_X = 6, ARG_Y = 8, ARG_ITEM = 0x0A, ARG_MIRROR = 0x0E, ARG_COLOUR = 0x10 };

// CMP WORD [BP+0Eh], 0: any nonzero word mirrors.
inline bool mirrored(const CpuContext *c, uint8_t *fl) {
    cmp16(fl, rt_bp16(c, ARG_MIRROR), 0);
    return !fl[FG_ZF];
}

// The cut of one axis: first the low edge (start < low: cut = low - start,
// the word set to low and then reduced), then the high edge (start + size >
// high: cut = start + size - high). AX holds the start and ends as
// start + size, or its excess over the high bound.
void cut_axis(CpuContext *c, uint8_t *fl, const DrawLibBlock &v, uint16_t size, uint16_t low, uint16_t cut_low, uint16_t high,
              uint16_t cut_high) {
    cmp16(fl, c->AX, v.rd(low));
    if (cc_l(fl)) {
        c->BX = v.rd(low);
        v.wr(cut_low, c->BX);
        v.wr(cut_low, sub16(fl, v.rd(cut_low), c->AX, 0));
    }
    c->AX = add16(fl, c->AX, size, 0);
    cmp16(fl, c->AX, v.rd(high));
    if (cc_g(fl)) {
        c->AX = sub16(fl, c->AX, v.rd(high), 0);
        v.wr(cut_high, c->AX);
    }
}

// size - cut - cut, tested with OR AX, AX; false when it is 0 or negative.
bool visible(CpuContext *c, uint8_t *fl, const DrawLibBlock &v, uint16_t size, uint16_t cut_a, uint16_t cut_b) {
    c->AX = sub16(fl, size, v.rd(cut_a), 0);
    c->AX = sub16(fl, c->AX, v.rd(cut_b), 0);
    c->AX = or16(fl, c->AX, c->AX);
    fl[FG_AF] = 0;
    return !cc_le(fl);
}

}  // namespace

void drawlib_blit(CpuContext *c, const BlitCopy *k) {
    const BlitForm *f = k->form;
    const DrawLibBlock v = {recomp_cs(k->at), k->layout.clip};
    uint8_t fl[6];
    rt_flags_get(c, fl);

    drawlib_enter(c);
    c->SI = rt_bp16(c, ARG_ITEM);  // LDS SI, [BP+0Ah]
    c->DS = rt_bp16(c, ARG_ITEM + 2);
    c->DI = mem_rd16(v.cs, k->layout.dest);  // LES DI, CS:[dest]
    c->ES = mem_rd16(v.cs, (uint16_t)(k->layout.dest + 2));
    v.wr(DL_CUT_LEFT, 0);
    v.wr(DL_CUT_RIGHT, 0);
    v.wr(DL_CUT_TOP, 0);
    v.wr(DL_CUT_BOTTOM, 0);

    // The box and its cuts.
    if (f->place == BLIT_CENTRED) {
        c->CX = shr16(fl, mem_rd16(c->DS, c->SI), 1);
        c->AX = sub16(fl, rt_bp16(c, ARG_X), c->CX, 0);
    } else {
        c->AX = rt_bp16(c, ARG_X);
        if (mirrored(c, fl)) c->AX = sub16(fl, c->AX, mem_rd16(c->DS, c->SI), 0);
    }
    v.wr(DL_START_X, c->AX);
    cut_axis(c, fl, v, mem_rd16(c->DS, c->SI), DL_CLIP_LEFT, DL_CUT_LEFT, DL_CLIP_RIGHT, DL_CUT_RIGHT);
    if (f->place == BLIT_CENTRED) {
        c->CX = shr16(fl, mem_rd16(c->DS, (uint16_t)(c->SI + 2)), 1);
        c->AX = sub16(fl, rt_bp16(c, ARG_Y), c->CX, 0);
    } else {
        c->AX = rt_bp16(c, ARG_Y);
    }
    v.wr(DL_START_Y, c->AX);
    cut_axis(c, fl, v, mem_rd16(c->DS, (uint16_t)(c->SI + 2)), DL_CLIP_TOP, DL_CUT_TOP, DL_CLIP_BOTTOM,
             DL_CUT_BOTTOM);

    if (visible(c, fl, v, mem_rd16(c->DS, c->SI), DL_CUT_LEFT, DL_CUT_RIGHT)) {
        v.wr(DL_COLS, c->AX);
        if (visible(c, fl, v, mem_rd16(c->DS, (uint16_t)(c->SI + 2)), DL_CUT_TOP, DL_CUT_BOTTOM)) {
            v.wr(DL_ROWS, c->AX);

            // First destination pixel: the leftmost visible column, or the
            // rightmost when mirrored.
            c->AX = ROW_BYTES;
            c->BX = add16(fl, v.rd(DL_START_Y), v.rd(DL_CUT_TOP), 0);
            mul16(c, fl, c->BX);
            if (!mirrored(c, fl)) {
                c->CX = v.rd(DL_CUT_LEFT);
            } else {
                c->CX = add16(fl, v.rd(DL_COLS), v.rd(DL_CUT_LEFT), 0);
                c->CX = dec16(fl, c->CX);
            }
            v.wr(DL_START_X, add16(fl, v.rd(DL_START_X), c->CX, 0));
            c->AX = add16(fl, c->AX, v.rd(DL_START_X), 0);
            c->DI = add16(fl, c->DI, c->AX, 0);
            v.wr(DL_ROW_DEST, c->DI);

            // First source pixel: a mirrored row starts at the right cut.
            c->AX = v.rd(DL_CUT_TOP);
            mul16(c, fl, mem_rd16(c->DS, c->SI));
            c->AX = add16(fl, c->AX, v.rd(mirrored(c, fl) ? DL_CUT_RIGHT : DL_CUT_LEFT), 0);
            const uint16_t pix_off = mem_rd16(c->DS, (uint16_t)(c->SI + 6));  // LDS SI, [SI+6]
            const uint16_t pix_seg = mem_rd16(c->DS, (uint16_t)(c->SI + 8));
            c->SI = pix_off;
            c->DS = pix_seg;
            c->SI = add16(fl, c->SI, c->AX, 0);
            v.wr(DL_SRC_START, c->SI);
            c->AX = v.rd(DL_CUT_LEFT);
            v.wr(DL_CUT_RIGHT, add16(fl, v.rd(DL_CUT_RIGHT), c->AX, 0));
            if (f->op == BLIT_ONE_COLOUR) c->DX = rt_bp16(c, ARG_COLOUR);

            const bool mirror = mirrored(c, fl);
            const bool row_move = !mirror && f->loop == BLIT_ROW_MOVE;
            const uint32_t pixel_poll = recomp_image(k->at, f->poll[mirror ? BLIT_POLL_MIRROR_PIXEL : BLIT_POLL_PIXEL]);
            const uint32_t row_poll = recomp_image(k->at, f->poll[mirror ? BLIT_POLL_MIRROR_ROW : BLIT_POLL_ROW]);
            if (row_move) c->DF = 0;
            c->BX = v.rd(DL_ROWS);
            for (;;) {
                c->CX = v.rd(DL_COLS);
                if (row_move) {
                    rep_movsb(c);
                } else {
                    for (;;) {
                        set_lo8(c->AX, mem_rd8(c->DS, c->SI));
                        if (f->op == BLIT_OPAQUE) {
                            mem_wr8(c->ES, c->DI, lo8(c->AX));
                        } else if (or8(fl, lo8(c->AX), lo8(c->AX))) {
                            mem_wr8(c->ES, c->DI, f->op == BLIT_ONE_COLOUR ? lo8(c->DX) : lo8(c->AX));
                        }
                        c->SI = inc16(fl, c->SI);
                        c->DI = mirror ? dec16(fl, c->DI) : inc16(fl, c->DI);
                        c->CX = (uint16_t)(c->CX - 1);  // LOOP
                        if (c->CX == 0) break;
                        rt_poll_fl(c, fl, pixel_poll);
                    }
                }
                c->SI = add16(fl, c->SI, v.rd(DL_CUT_RIGHT), 0);
                v.wr(DL_ROW_DEST, add16(fl, v.rd(DL_ROW_DEST), ROW_BYTES, 0));
                c->DI = v.rd(DL_ROW_DEST);
                c->BX = dec16(fl, c->BX);
                if (c->BX == 0) break;
                rt_poll_fl(c, fl, row_poll);
            }
        }
    }

    drawlib_leave(c, fl);
}
