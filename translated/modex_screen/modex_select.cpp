// Plane and register selection of the Mode X screen library: one pixel into
// the draw page, the write mode, the map mask. No program calls them; each
// program registers them so that a far call to their addresses reaches them.
#include "translated/modex_screen/modex_screen.h"

namespace {

using namespace modex;

// pixel_write(int x, int y, int colour): map mask 1 << (x & 3), then the
// colour byte at page:80y + (x >> 2). No clipping; the write mode is the
// caller's. Locals: [BP-2] offset, [BP-4] page, [BP-6] mask byte, [BP-8] x >> 2.
void pixel_write_body(CpuContext *c, const DrawPageCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 8, RT_SAVE_SI_DI);
    c->AX = draw_page(c, k->blitlib_word, k->page_off);
    rt_bp_wr16(c, -4, c->AX);
    c->AX = sar16(fl, rt_bp16(c, 6), 2);
    rt_bp_wr16(c, -8, c->AX);
    c->AX = ROW_BYTES;
    imul16(c, fl, rt_bp16(c, 8));
    c->AX = add16(fl, c->AX, rt_bp16(c, -8), 0);
    rt_bp_wr16(c, -2, c->AX);
    c->CX = and16(fl, rt_bp16(c, 6), 3);
    set_lo8(c->AX, shl8(fl, 1, lo8(c->CX)));
    rt_bp_wr8(c, -6, lo8(c->AX));
    set_hi8(c->AX, rt_bp8(c, -6));
    set_lo8(c->AX, 0x02);
    c->DX = PORT_SEQ_INDEX;
    port_out16(PORT_SEQ_INDEX, c->AX);
    c->ES = rt_bp16(c, -4);
    c->DI = rt_bp16(c, -2);
    set_lo8(c->AX, rt_bp8(c, 10));
    mem_wr8(c->ES, c->DI, lo8(c->AX));
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

// write_mode_select(int mode): mode register := (mode register & FCh) | the
// whole low byte of the argument; AH is kept.
void write_mode_body(CpuContext *c, const PlainCopy *) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    c->DX = PORT_GC_INDEX;
    set_lo8(c->AX, 0x05);
    port_out8(PORT_GC_INDEX, 0x05);
    c->DX = PORT_GC_DATA;
    set_lo8(c->AX, port_in8(PORT_GC_DATA));
    set_lo8(c->AX, and8(fl, c->AX, 0xFC));
    set_lo8(c->AX, or8(fl, c->AX, rt_bp8(c, 6)));
    port_out8(PORT_GC_DATA, lo8(c->AX));
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

// map_mask_select(int mask): one word OUT of mask << 8 | 02h to 3C4h.
void map_mask_body(CpuContext *c, const PlainCopy *) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    c->DX = PORT_SEQ_INDEX;
    set_lo8(c->AX, 0x02);
    set_hi8(c->AX, rt_bp8(c, 6));
    port_out16(PORT_SEQ_INDEX, c->AX);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(DrawPageCopy, pixel_write_body, prog, seg, off, __VA_ARGS__)
#include "translated/modex_screen/pixel_write.inc"
#undef RECOMP_COPY
#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(PlainCopy, write_mode_body, prog, seg, off, __VA_ARGS__)
#include "translated/modex_screen/write_mode.inc"
#undef RECOMP_COPY
#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(PlainCopy, map_mask_body, prog, seg, off, __VA_ARGS__)
#include "translated/modex_screen/map_mask.inc"
#undef RECOMP_COPY
