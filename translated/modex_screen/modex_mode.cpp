// Screen modes of the Mode X screen library: the BIOS mode set, the
// planar-mode initialisation and the switch between chained and unchained
// addressing. All registers are reached through fixed ports; the planar
// initialisation reads each register back after its BIOS mode set, so its
// result depends only on the mode 13h values the BIOS has just set.
#include "translated/modex_screen/modex_screen.h"

namespace {

using namespace modex;

// OUT index; IN data; AL := (AL & and_mask) | or_mask; OUT data. DX ends at
// the data port.
void rmw(CpuContext *c, uint8_t *fl, uint16_t index_port, uint8_t index, uint8_t and_mask, uint8_t or_mask) {
    c->DX = index_port;
    set_lo8(c->AX, index);
    port_out8(index_port, index);
    c->DX = (uint16_t)(index_port + 1);
    set_lo8(c->AX, port_in8(c->DX));
    if (and_mask != 0xFF) set_lo8(c->AX, and8(fl, c->AX, and_mask));
    if (or_mask) set_lo8(c->AX, or8(fl, c->AX, or_mask));
    port_out8(c->DX, lo8(c->AX));
}

// mode_set(int mode): AX := the whole argument word, int 10h. AH is the
// argument's high byte, 0 for every caller, the BIOS's set-mode function.
void mode_set_body(CpuContext *c, const PlainCopy *) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    c->AX = rt_bp16(c, 6);
    rt_interrupt_fl(c, fl, 0x10);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

// planar_init(): mode 13h, then sequencer memory mode 0Eh -> 06h, graphics
// mode and miscellaneous without the odd/even bits, map mask 0Fh, 32768 words
// of 0 stored at A000:0000 (all four planes at once), then CRTC underline
// location 40h -> 00h and mode control A3h -> E3h. ES is kept.
void planar_init_body(CpuContext *c, const PlainCopy *) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    push16(c, c->ES);
    c->AX = 0x0013;
    rt_interrupt_fl(c, fl, 0x10);
    rmw(c, fl, PORT_SEQ_INDEX, 0x04, 0xF7, 0x04);
    rmw(c, fl, PORT_GC_INDEX, 0x05, 0xEF, 0);
    rmw(c, fl, PORT_GC_INDEX, 0x06, 0xFD, 0);
    c->DX = PORT_SEQ_INDEX;
    c->AX = MAP_MASK_ALL;
    port_out16(PORT_SEQ_INDEX, c->AX);
    c->ES = PAGE_A000;
    c->DI = 0;
    c->AX = 0;
    c->CX = 0x8000;
    c->DF = 0;
    rep_stosw(c);  // one string store: no poll inside
    rmw(c, fl, PORT_CRTC_INDEX, 0x14, 0xBF, 0);
    rmw(c, fl, PORT_CRTC_INDEX, 0x17, 0xFF, 0x40);
    c->ES = pop16(c);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

// addressing_switch(int chained): the whole word tested; nonzero sets chain-4
// and the odd/even and double-word bits of mode 13h, zero programs exactly the
// bits of the planar initialisation. Planes, map mask and palette stay.
void addr_switch_body(CpuContext *c, const PlainCopy *) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    test16(fl, rt_bp16(c, 6), 0xFFFF);
    const bool chained = !fl[FG_ZF];
    c->DX = PORT_SEQ_INDEX;
    set_lo8(c->AX, 0x04);
    port_out8(PORT_SEQ_INDEX, 0x04);
    c->DX = PORT_SEQ_DATA;
    set_lo8(c->AX, port_in8(PORT_SEQ_DATA));
    set_lo8(c->AX, and8(fl, c->AX, 0xF3));
    set_lo8(c->AX, or8(fl, c->AX, chained ? 0x08 : 0x04));
    port_out8(PORT_SEQ_DATA, lo8(c->AX));
    if (chained) {
        rmw(c, fl, PORT_GC_INDEX, 0x05, 0xFF, 0x10);
        rmw(c, fl, PORT_GC_INDEX, 0x06, 0xFF, 0x02);
        rmw(c, fl, PORT_CRTC_INDEX, 0x14, 0xFF, 0x40);
        rmw(c, fl, PORT_CRTC_INDEX, 0x17, 0xBF, 0);
    } else {
        rmw(c, fl, PORT_GC_INDEX, 0x05, 0xEF, 0);
        rmw(c, fl, PORT_GC_INDEX, 0x06, 0xFD, 0);
        rmw(c, fl, PORT_CRTC_INDEX, 0x14, 0xBF, 0);
        rmw(c, fl, PORT_CRTC_INDEX, 0x17, 0xFF, 0x40);
    }
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(PlainCopy, mode_set_body, prog, seg, off, __VA_ARGS__)
#include "translated/modex_screen/mode_set.inc"
#undef RECOMP_COPY
#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(PlainCopy, planar_init_body, prog, seg, off, __VA_ARGS__)
#include "translated/modex_screen/planar_init.inc"
#undef RECOMP_COPY
#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(PlainCopy, addr_switch_body, prog, seg, off, __VA_ARGS__)
#include "translated/modex_screen/addr_switch.inc"
#undef RECOMP_COPY
