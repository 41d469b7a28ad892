// What the stage table routines share: the walk over a fixed table of
// records with the index in SI.
#pragma once

#include "translated/framework/recomp.h"

// BX = the offset of record SI in records of `size` bytes: a signed product
// (mov ax, si / mov dx, size / imul dx / mov bx, ax).
inline void stage_record_bx(CpuContext *c, uint8_t *fl, uint16_t size) {
    c->AX = c->SI;
    c->DX = size;
    imul16(c, fl, c->DX);
    c->BX = c->AX;
}

// The walk's back edge: SI + 1, and whether it is still below `count` (signed).
inline bool stage_next_record(CpuContext *c, uint8_t *fl, uint16_t count) {
    c->SI = inc16(fl, c->SI);
    cmp16(fl, c->SI, count);
    return cc_l(fl);
}
