// The interrupt-vector calls of the game's installers and removers, which
// every handler family makes the same way through the C library:
//
//     mov ax, n / push ax / call far _dos_getvect / add sp, 2
//     mov es, [W] / mov es:[O], ax / mov es:[O+2], dx
//     ... push seg / push off / mov ax, n / push ax / call far _dos_setvect / add sp, 6
//
// W is the DGROUP word that holds the far variable's paragraph, O the far
// offset of the saved vector. The return offsets are the copy's own.
#pragma once

#include <cstdint>

#include "translated/framework/recomp_family.h"

// _dos_getvect(n), then the vector it returns (DX:AX) kept in the far
// pointer at O, ES loaded from W first. A second install without a removal
// in between finds the handler itself in the vector: keeping that would make
// the handler chain to itself and the remover leave it installed, so the
// vector kept by the first install stays.
inline void recomp_keep_vector(CpuContext *c, uint8_t *fl, RecompAt at, uint16_t crt_seg, uint16_t getvect,
                               uint8_t vector, uint16_t ret, uint16_t far_word, uint16_t old, uint16_t handler_off) {
    c->AX = vector;
    push16(c, c->AX);
    rt_call_far_fl(c, fl, nullptr, crt_seg, getvect, recomp_cs(at), recomp_off(at, ret));
    rt_add_sp(c, fl, 2);
    c->ES = mem_rd16(c->DS, far_word);
    if (!(c->DX == recomp_cs(at) && c->AX == handler_off)) {
        mem_wr16(c->ES, old, c->AX);
        mem_wr16(c->ES, (uint16_t)(old + 2), c->DX);
    }
}

// _dos_setvect(n, seg:off): the two pointer words pushed, segment first.
inline void recomp_set_vector(CpuContext *c, uint8_t *fl, RecompAt at, uint16_t crt_seg, uint16_t setvect,
                              uint8_t vector, uint16_t ret, uint16_t seg, uint16_t off) {
    push16(c, seg);
    push16(c, off);
    c->AX = vector;
    push16(c, c->AX);
    rt_call_far_fl(c, fl, nullptr, crt_seg, setvect, recomp_cs(at), recomp_off(at, ret));
    rt_add_sp(c, fl, 6);
}

// _dos_setvect(n, handler) with the handler in this code segment: AX and DX
// are loaded with it first, as the installers do.
inline void recomp_set_own_vector(CpuContext *c, uint8_t *fl, RecompAt at, uint16_t crt_seg, uint16_t setvect,
                                  uint8_t vector, uint16_t ret, uint16_t handler_off) {
    c->AX = handler_off;
    c->DX = recomp_cs(at);
    recomp_set_vector(c, fl, at, crt_seg, setvect, vector, ret, c->DX, c->AX);
}

// The remover's _dos_setvect(n, saved vector): ES from W, the words of the
// far pointer at O pushed straight from memory.
inline void recomp_restore_vector(CpuContext *c, uint8_t *fl, RecompAt at, uint16_t crt_seg, uint16_t setvect,
                                  uint8_t vector, uint16_t ret, uint16_t far_word, uint16_t old) {
    c->ES = mem_rd16(c->DS, far_word);
    recomp_set_vector(c, fl, at, crt_seg, setvect, vector, ret, mem_rd16(c->ES, (uint16_t)(old + 2)),
                      mem_rd16(c->ES, old));
}
