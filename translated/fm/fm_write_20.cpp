// The FM driver's writer of operator register 20h + the slot's offset:
// 80h tremolo, 40h vibrato, 20h sustaining, 10h key scale rate (each for any
// nonzero byte, added), then the multiplier AND 0Fh.
#define FM_THUNK_r20(prog, seg, off, ...) RECOMP_THUNK(FmCopy, fm_write_20_body, prog, seg, off, __VA_ARGS__)
#include "translated/fm/fm_writer.h"

static void fm_write_20_body(CpuContext *c, const FmCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    fm_writer_enter(c, fl);
    fm_row_to_bx(c, fl, k->p);
    c->DI = fm_flag_bit(c, fl, fm_row(c, FM_TREMOLO), 0x80);
    const struct {
        FmParam param;
        uint16_t bit;
    } adds[] = {{FM_VIBRATO, 0x40}, {FM_SUSTAINING, 0x20}, {FM_KEY_SCALE_RATE, 0x10}};
    for (const auto &a : adds) {
        const uint8_t v = fm_row(c, a.param);
        cmp8(fl, v, 0);
        if (v) c->DI = add16(fl, c->DI, a.bit, 0);
    }
    set_lo8(c->AX, fm_row(c, FM_MULTIPLIER));
    c->AX = and16(fl, c->AX, 0x0F);
    c->DI = add16(fl, c->DI, c->AX, 0);
    fm_writer_write(c, fl, k, 0, 0x20, 0xBE);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

#include "translated/fm/fm_driver.inc"
#undef RECOMP_COPY
