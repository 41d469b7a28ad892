// The FM driver's writer of channel register C0h + the slot's voice:
// feedback << 1 (not masked to three bits, so 8 and up pass into bits 4-8)
// | 1 when the connection byte is 0. Only the first operator of a voice
// (slot_operator 0) writes; for any other slot the routine returns with
// AX = its slot_operator byte and BX, DX untouched.
#define FM_THUNK_c0(prog, seg, off, ...) RECOMP_THUNK(FmCopy, fm_write_c0_body, prog, seg, off, __VA_ARGS__)
#include "translated/fm/fm_writer.h"

static void fm_write_c0_body(CpuContext *c, const FmCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    fm_writer_enter(c, fl);
    c->AX = mem_rd8(c->DS, (uint16_t)(c->SI + fm_slot_table(k->p, FM_SLOT_OPERATOR)));
    c->AX = or16(fl, c->AX, c->AX);
    if (c->AX == 0) {
        fm_row_to_bx(c, fl, k->p);
        c->DI = shl16(fl, fm_row(c, FM_FEEDBACK), 1);
        const uint8_t connection = fm_row(c, FM_CONNECTION);
        cmp8(fl, connection, 0);
        c->AX = connection ? xor16(fl, c->AX, c->AX) : 1;
        c->DI = or16(fl, c->DI, c->AX);
        fm_writer_write(c, fl, k, FM_SLOT_VOICE, 0xC0, 0x66);
    }
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

#include "translated/fm/fm_driver.inc"
#undef RECOMP_COPY
