// Pieces that the menu programs' own routines in their main code segment
// (0000h relative to the load segment) share: calls made from that segment,
// far pointers pushed, the tick handshake (which the scene, stage-start,
// prologue and stage programs pace on as well) and the launch check's route
// letter.
#pragma once

#include <cstdint>

#include "translated/framework/far_vars.h"
#include "translated/framework/recomp.h"

// A far call from the main code segment; the return offset is the caller's.
inline void prog_call(CpuContext *c, uint8_t *fl, uint16_t seg, uint16_t off, uint16_t ret) {
    rt_call_far_fl(c, fl, nullptr, seg, off, rt_seg(0x0000), ret);
}

// A far pointer as the guest pushes it: segment word, then offset word.
inline void prog_push_far(CpuContext *c, uint16_t seg, uint16_t off) {
    push16(c, seg);
    push16(c, off);
}

// The tick handshake: poll until the tick handler has cleared the flag byte
// at `off` (ES from the DGROUP word), then set it again. The wait only reads
// the flag, so it takes the waiting poll.
inline void prog_wait_tick(CpuContext *c, uint8_t *fl, uint16_t word, uint16_t off, uint32_t poll) {
    for (;;) {
        cmp8(fl, far_rd8(c, word, off), 0);
        if (cc_e(fl)) break;
        rt_poll_fl_wait(c, fl, poll);
    }
    far_wr8(c, word, off, 1);
}

// The first byte of main's argv[3] (argc at BP+6, the far argument vector at
// BP+8), or 0 when there are fewer than four arguments.
inline uint8_t prog_route_char(CpuContext *c) {
    if (rt_bp16(c, 6) < 4) return 0;
    const uint16_t vec_off = rt_bp16(c, 8), vec_seg = rt_bp16(c, 10);
    return mem_rd8(mem_rd16(vec_seg, (uint16_t)(vec_off + 14)), mem_rd16(vec_seg, (uint16_t)(vec_off + 12)));
}
