// What the FM driver's writers of one operator slot share: the frame, the
// slot's row, the register word from a per-slot table and the write.
//
// Each writer takes the slot number (0-17, unchecked) at [BP+6], keeps it in
// SI, reserves one local word it never touches, rebuilds its register's
// value in DI from the slot's row of FmSlotTables (slot_params + slot x 14,
// 16-bit) and writes it with one call of the OPL register write. A body file
// defines its FM_THUNK_<tag> before including this header.
#pragma once

#include "translated/fm/fm_driver.h"

// PUSH BP / MOV BP, SP / SUB SP, 2 / PUSH SI / PUSH DI / MOV SI, [BP+6].
inline void fm_writer_enter(CpuContext *c, uint8_t *fl) {
    rt_enter(c, fl, 2, RT_SAVE_SI_DI);
    c->SI = rt_bp16(c, 6);
}

// BX = the slot's row; DX:AX the product of MOV AX, 14 / IMUL SI.
inline void fm_row_to_bx(CpuContext *c, uint8_t *fl, const FmProgram &p) {
    fm_row_product(c, fl);
    c->BX = add16(fl, c->AX, fm_slot_params(p), 0);
}

inline uint8_t fm_row(const CpuContext *c, FmParam i) { return mem_rd8(c->DS, (uint16_t)(c->BX + i)); }

// The value in DI goes out to the register AX = the slot's byte of a per-slot
// table (zero-extended) + the group: PUSH DI, PUSH AX, the call of the OPL
// register write, ADD SP, 4.
inline void fm_writer_write(CpuContext *c, uint8_t *fl, const FmCopy *k, uint16_t table, uint16_t group,
                            uint16_t ret) {
    c->AX = mem_rd8(c->DS, (uint16_t)(c->SI + fm_slot_table(k->p, table)));
    c->AX = add16(fl, c->AX, group, 0);
    fm_write(c, fl, k, c->AX, c->DI, ret);
}

// The 60h and 80h writers, which differ only in their row bytes and group:
// high byte << 4 (unmasked; its high bits go to the unsent high byte) | low
// byte AND 0Fh. The call returns to the entry + 4Ch in both.
inline void fm_write_rate_pair(CpuContext *c, const FmCopy *k, FmParam high, FmParam low, uint16_t group) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    fm_writer_enter(c, fl);
    fm_row_to_bx(c, fl, k->p);
    c->DI = shl16(fl, fm_row(c, high), 4);
    set_lo8(c->AX, fm_row(c, low));
    c->AX = and16(fl, c->AX, 0x0F);
    c->DI = or16(fl, c->DI, c->AX);
    fm_writer_write(c, fl, k, 0, group, 0x4C);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}
