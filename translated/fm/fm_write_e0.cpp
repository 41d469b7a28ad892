// The FM driver's writer of operator register E0h + the slot's offset: the
// slot's wave select AND 3 while the word g_fm_wave_select is nonzero (the
// whole word is tested), else 0 without reading the row.
#define FM_THUNK_e0(prog, seg, off, ...) RECOMP_THUNK(FmCopy, fm_write_e0_body, prog, seg, off, __VA_ARGS__)
#include "translated/fm/fm_writer.h"

static void fm_write_e0_body(CpuContext *c, const FmCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    fm_writer_enter(c, fl);
    const uint16_t enabled = mem_rd16(c->DS, fm_above(k->p, FM_WAVE_SELECT));
    cmp16(fl, enabled, 0);
    if (enabled == 0) {
        c->DI = xor16(fl, c->DI, c->DI);
    } else {
        fm_row_to_bx(c, fl, k->p);
        set_lo8(c->AX, fm_row(c, FM_WAVE));
        c->AX = and16(fl, c->AX, 0x03);
        c->DI = c->AX;
    }
    fm_writer_write(c, fl, k, 0, 0xE0, 0x42);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

#include "translated/fm/fm_driver.inc"
#undef RECOMP_COPY
