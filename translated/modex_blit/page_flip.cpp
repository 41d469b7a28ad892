// Page flip and background latch copy of the planar blitter library.
//
// flip(): waits for a retrace under way to end and the next one to begin,
// then writes the draw page's start (its segment's low nibble of the high
// byte times 16) to the CRTC start-address high register in one word OUT,
// and XORs g_draw_page_seg with 0400h, so the page just drawn shows and the
// one shown until now is drawn next.
//
// background_copy(): write mode 1 with all planes enabled, then 16000 byte
// moves from A800:0000 to the draw page: each read loads the four latches,
// each write stores them. Write mode 0 again; the map mask stays 0Fh.
#include "translated/modex_blit/planar.h"

namespace {

using namespace planar;

struct PageCopy {
    RecompAt at;
    const Layout *v;
};

enum : uint16_t { POLL_RETRACE_END = 0x0F, POLL_RETRACE_START = 0x14, STATUS_FROM_CRTC = 6, CRTC_START_HIGH = 0x0C };

void page_flip_body(CpuContext *c, const PageCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    c->AX = xor16(fl, c->AX, c->AX);
    c->ES = c->AX;
    c->DX = mem_rd16(c->ES, modex::BIOS_CRTC_PORT);
    c->DX = add16(fl, c->DX, STATUS_FROM_CRTC, 0);
    modex::wait_status_bit(c, fl, 0, recomp_image(k->at, POLL_RETRACE_END));
    modex::wait_status_bit(c, fl, 1, recomp_image(k->at, POLL_RETRACE_START));
    c->DX = sub16(fl, c->DX, STATUS_FROM_CRTC, 0);
    c->AX = var16(c, k->v->draw_page);
    set_lo8(c->AX, CRTC_START_HIGH);
    set_lo8(c->CX, 4);
    set_hi8(c->AX, shl8(fl, hi8(c->AX), lo8(c->CX)));
    port_out16(c->DX, c->AX);
    set16(c, k->v->draw_page, xor16(fl, var16(c, k->v->draw_page), modex::PAGE_PAIR_BIT));
    rt_retf(c, fl);
}

void latch_copy_body(CpuContext *c, const PageCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    push16(c, c->DS);
    push16(c, c->SI);
    push16(c, c->ES);
    push16(c, c->DI);
    c->DX = modex::PORT_SEQ_INDEX;
    c->AX = modex::MAP_MASK_ALL;
    port_out16(c->DX, c->AX);
    modex::set_write_mode(c, fl, 1);
    c->AX = modex::PAGE_A800;
    c->DS = c->AX;
    c->SI = 0;
    c->AX = var16(c, k->v->draw_page);
    c->ES = c->AX;
    c->DI = 0;
    c->CX = modex::PAGE_BYTES;
    c->DF = 0;
    rep_movsb(c);
    modex::clear_write_mode_again(c, fl);
    c->DI = pop16(c);
    c->ES = pop16(c);
    c->SI = pop16(c);
    c->DS = pop16(c);
    rt_retf(c, fl);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(PageCopy, page_flip_body, prog, seg, off, __VA_ARGS__)
#include "translated/modex_blit/page_flip.inc"
#undef RECOMP_COPY
#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(PageCopy, latch_copy_body, prog, seg, off, __VA_ARGS__)
#include "translated/modex_blit/latch_copy.inc"
#undef RECOMP_COPY
