// The FM driver's OPL register write, fm_write_register(reg, value): the
// driver's only path to the chip's registers.
//
// The register number's low byte goes to the index port g_fm_port, the
// status port is read 6 times, the value's low byte goes to the data port
// g_fm_port + 1, and the status port is read 35 times more. The reads only
// space out the accesses and are dropped. Straight-line code: no loop, no
// poll, so no interrupt handler of the game runs between the two writes.
// AH ends with the value word's high byte, AL with the last status read,
// DX with g_fm_port; the flags are those of the DEC DX.
#define FM_THUNK_opl_write(prog, seg, off, ...) \
    RECOMP_THUNK(FmCopy, fm_write_register_body, prog, seg, off, __VA_ARGS__)
#include "translated/fm/fm_driver.h"

namespace {

enum : int { FM_INDEX_READS = 6, FM_DATA_READS = 35 };

inline void in_al_dx(CpuContext *c) { set_lo8(c->AX, port_in8(c->DX)); }

}  // namespace

static void fm_write_register_body(CpuContext *c, const FmCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_NONE);
    c->DX = mem_rd16(c->DS, fm_var(k->p, FM_PORT));
    c->AX = rt_bp16(c, 6);
    port_out8(c->DX, lo8(c->AX));
    for (int i = 0; i < FM_INDEX_READS; ++i) in_al_dx(c);
    c->DX = (uint16_t)(c->DX + 1);  // INC DX; its flags give way to the DEC below
    c->AX = rt_bp16(c, 8);
    port_out8(c->DX, lo8(c->AX));
    c->DX = dec16(fl, c->DX);
    for (int i = 0; i < FM_DATA_READS; ++i) in_al_dx(c);
    rt_leave_far(c, fl, RT_SAVE_NONE, RT_KEEP_SP);
}

#include "translated/fm/fm_driver.inc"
#undef RECOMP_COPY
