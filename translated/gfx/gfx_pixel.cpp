// The graphics library's put pixel (the sixth stage's starfields call it):
// the colour's low byte at destination + 320 x y + x, through the drawing
// library's destination pointer g_draw_buffer.
//
// Nothing is clipped, but a pixel whose place in the buffer, (x + 320 x y)
// mod 65536, lies at or past the buffer's 64000 bytes is skipped: such a
// store would land in whatever follows the buffer. The write-back of x and y
// still happens.
//
//   put_pixel(int x, int y, int colour)
//
// x lives in SI and y in DI; both are written back to their argument slots.
// On return AX is 320 x y with the colour in its low byte, DX the product's
// high word, BX the pixel's offset, CX and ES its segment.
#include "translated/framework/far_vars.h"
#include "translated/framework/recomp_family.h"

namespace {

struct PixelCopy {
    RecompAt at;
    uint16_t dgroup_word;  // paragraph of the drawing library's segment
    uint16_t dest;         // offset of g_draw_buffer there (its segment word 2 above)
};

enum : uint16_t { BUFFER_BYTES = 64000 };

enum : int { ARG_X = 6, ARG_Y = 8, ARG_COLOUR = 0x0A };

void put_pixel_body(CpuContext *c, const PixelCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    c->SI = rt_bp16(c, ARG_X);
    c->DI = rt_bp16(c, ARG_Y);
    far_es(c, k->dgroup_word);
    c->BX = mem_rd16(c->ES, k->dest);
    c->CX = mem_rd16(c->ES, (uint16_t)(k->dest + 2));
    c->AX = 320;
    imul16(c, fl, c->DI);
    const uint16_t place = (uint16_t)(c->SI + c->AX);  // from the buffer's start
    c->BX = add16(fl, c->BX, c->SI, 0);
    c->BX = add16(fl, c->BX, c->AX, 0);
    c->ES = c->CX;
    set_lo8(c->AX, rt_bp8(c, ARG_COLOUR));
    if (place < BUFFER_BYTES) mem_wr8(c->ES, c->BX, lo8(c->AX));
    rt_bp_wr16(c, ARG_X, c->SI);
    rt_bp_wr16(c, ARG_Y, c->DI);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_KEEP_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(PixelCopy, put_pixel_body, prog, seg, off, __VA_ARGS__)
#include "translated/gfx/gfx_pixel.inc"
#undef RECOMP_COPY
