// What the boss fights of the second- and third-stage programs share: calls
// with word arguments, the C library's rand and its signed remainders, the
// craft's box rebuilt from its current frame, and the box test against it.
//
// Every far variable is reached through the DGROUP word of its access
// (translated/far_vars.h); a routine's own table of words names them.
#pragma once

#include <initializer_list>

#include "translated/far_vars.h"
#include "translated/recomp_family.h"

namespace boss {

// The far offsets of the craft box words: width, height, left, top, right,
// bottom. Most stage programs keep them at the same offsets (kCraftBoxFar).
struct CraftBoxFar {
    uint16_t width, height, left, top, right, bottom;
};
constexpr CraftBoxFar kCraftBoxFar = {0x06E4, 0x06E6, 0x0A92, 0x0A94, 0x0A9C, 0x0C1E};

// Far call of (seg:off) with the words of `args` pushed last first, removed
// after the return to entry + ret.
inline void call(CpuContext *c, uint8_t *fl, RecompAt at, uint16_t seg, uint16_t off,
                 std::initializer_list<uint16_t> args, uint16_t ret) {
    for (auto it = args.end(); it != args.begin();) push16(c, *--it);
    rt_call_far_fl(c, fl, nullptr, seg, off, recomp_cs(at), recomp_off(at, ret));
    if (args.size() != 0) rt_add_sp(c, fl, (uint16_t)(2 * args.size()));
}

// rand() through the C library; AX on return.
inline uint16_t rand(CpuContext *c, uint8_t *fl, RecompAt at, uint16_t crt_seg, uint16_t rand_off, uint16_t ret) {
    call(c, fl, at, crt_seg, rand_off, {}, ret);
    return c->AX;
}

// v mod n as the compiled C takes it: CWD, IDIV by n; the remainder in DX.
inline uint16_t rem(CpuContext *c, uint16_t v, uint16_t n, uint32_t image) {
    c->AX = v;
    cwd(c);
    c->BX = n;
    idiv16(c, n, image);
    return c->DX;
}

// The DGROUP words through which one routine rebuilds the craft box: the
// craft record's word (frame byte, sprite table, position), the six stores
// and the two reads of width and height for the far edges.
struct CraftBoxWords {
    uint16_t craft;
    uint16_t width_wr, height_wr, left_wr, right_wr, top_wr, bottom_wr;
    uint16_t width_rd, height_rd;
};

// The craft box from the frame table entry of the craft's frame byte: width,
// height, then left = x, right = x + width, top = y, bottom = y + height.
// Far offsets of the craft record's frame byte, sprite table and position
// are the program's.
struct CraftFields {
    uint16_t x, y, frame, sprites;
};
inline void craft_box(CpuContext *c, uint8_t *fl, const CraftBoxWords &w, const CraftFields &f,
                      const CraftBoxFar &box = kCraftBoxFar) {
    far_es(c, w.craft);
    const uint16_t frame = mem_rd8(c->ES, f.frame);
    const uint16_t tab_off = mem_rd16(c->ES, f.sprites), tab_seg = mem_rd16(c->ES, (uint16_t)(f.sprites + 2));
    c->AX = imul16_2(fl, frame, 10);
    c->BX = add16(fl, tab_off, c->AX, 0);
    const uint16_t width = mem_rd16(tab_seg, c->BX), height = mem_rd16(tab_seg, (uint16_t)(c->BX + 2));
    far_wr16(c, w.width_wr, box.width, width);
    far_wr16(c, w.height_wr, box.height, height);
    const uint16_t x = far_rd16(c, w.craft, f.x);
    far_wr16(c, w.left_wr, box.left, x);
    far_wr16(c, w.right_wr, box.right, add16(fl, x, far_rd16(c, w.width_rd, box.width), 0));
    const uint16_t y = far_rd16(c, w.craft, f.y);
    far_wr16(c, w.top_wr, box.top, y);
    far_wr16(c, w.bottom_wr, box.bottom, add16(fl, y, far_rd16(c, w.height_rd, box.height), 0));
}

// The DGROUP words through which one box test reads the craft's edges.
struct EdgeWords {
    uint16_t right, left, bottom, top;
};

// Whether the box (left, top, right, bottom) touches the craft: the nearer
// right and bottom edges chosen by unsigned comparison, the further left and
// top edges by signed comparison, and the overlap tested unsigned; boxes that
// only meet at an edge do not touch.
inline bool touches(CpuContext *c, uint8_t *fl, const EdgeWords &w, uint16_t left, uint16_t top, uint16_t right,
                    uint16_t bottom, const CraftBoxFar &box = kCraftBoxFar) {
    uint16_t r = far_rd16(c, w.right, box.right);
    cmp16(fl, r, right);
    if (!cc_b(fl)) r = right;
    uint16_t l = far_rd16(c, w.left, box.left);
    cmp16(fl, l, left);
    if (!cc_g(fl)) l = left;
    cmp16(fl, l, r);
    if (!cc_b(fl)) return false;
    uint16_t b = far_rd16(c, w.bottom, box.bottom);
    cmp16(fl, b, bottom);
    if (!cc_b(fl)) b = bottom;
    uint16_t t = far_rd16(c, w.top, box.top);
    cmp16(fl, t, top);
    if (!cc_g(fl)) t = top;
    cmp16(fl, t, b);
    return cc_b(fl);
}

}  // namespace boss
