// The call idioms of the first two prologue programs' mains and scenes: far
// calls by address with their return offsets from the routine's entry, word
// pushes of immediates, and the caller's removal of the arguments.
#pragma once

#include <cstdint>

#include "translated/framework/recomp_family.h"

namespace prologue12 {

// A routine called by its address (segment relative to the load segment).
using Callee = RecompAt;

// CALL FAR to, returning to the entry + ret; then ADD SP, arg_bytes.
inline void call(CpuContext *c, uint8_t *fl, RecompAt at, Callee to, uint16_t ret, uint16_t arg_bytes = 0) {
    rt_call_far_fl(c, fl, nullptr, to.seg, to.off, recomp_cs(at), recomp_off(at, ret));
    if (arg_bytes) rt_add_sp(c, fl, arg_bytes);
}

// MOV AX, v / PUSH AX
inline void push_word(CpuContext *c, uint16_t v) {
    c->AX = v;
    push16(c, c->AX);
}

// A call with one word argument.
inline void call_word(CpuContext *c, uint8_t *fl, RecompAt at, Callee to, uint16_t w, uint16_t ret) {
    push_word(c, w);
    call(c, fl, at, to, ret, 2);
}

}  // namespace prologue12
