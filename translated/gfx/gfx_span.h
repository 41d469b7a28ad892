// The row spans of the library's wrap-around copies (the rotating band and
// the rectangle copies): each destination row is written by _fmemcpy calls
// into the 64000-byte drawing buffer the copy read at its entry.
//
// The routines test no coordinate, and a call whose rectangle leaves the
// buffer would write into whatever lies behind it in the buffer's segment.
// A span that does not lie wholly inside the buffer is therefore left out:
// nothing is pushed or called, and DX:AX hold the destination as _fmemcpy
// would return it. A call inside the buffer runs exactly as the game's.
#pragma once

#include "translated/framework/recomp_family.h"

namespace gfx_span {

constexpr uint32_t BUFFER_BYTES = 64000;

// The buffer a copy draws into, as it read the pointer at entry.
struct Buffer {
    uint16_t seg, off;
};

inline bool inside(const Buffer &b, uint16_t seg, uint16_t off, uint16_t count) {
    return seg == b.seg && (uint32_t)(uint16_t)(off - b.off) + count <= BUFFER_BYTES;
}

// _fmemcpy(dst, src, count) as a far call returning to `ret` in the copy's
// own segment, then SP += 10; left out when the span leaves the buffer.
inline void copy(CpuContext *c, uint8_t *fl, const Buffer &b, RecompAt at, uint16_t crt_seg, uint16_t fmemcpy,
                 uint16_t ret, uint16_t count, uint16_t src_seg, uint16_t src_off, uint16_t dst_seg,
                 uint16_t dst_off) {
    if (!inside(b, dst_seg, dst_off, count)) {
        c->AX = dst_off;
        c->DX = dst_seg;
        return;
    }
    push16(c, count);
    push16(c, src_seg);
    push16(c, src_off);
    push16(c, dst_seg);
    push16(c, dst_off);
    rt_call_far_fl(c, fl, nullptr, crt_seg, fmemcpy, recomp_cs(at), recomp_off(at, ret));
    rt_add_sp(c, fl, 10);
}

}  // namespace gfx_span
