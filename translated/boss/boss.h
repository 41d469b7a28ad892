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

// Far variables through their DGROUP words.
inline uint16_t rd(CpuContext *c, uint16_t word, uint16_t off) { return far_rd16(c, word, off); }
inline void wr(CpuContext *c, uint16_t word, uint16_t off, uint16_t v) { far_wr16(c, word, off, v); }
inline uint8_t rd8(CpuContext *c, uint16_t word, uint16_t off) { return far_rd8(c, word, off); }
inline void wr8(CpuContext *c, uint16_t word, uint16_t off, uint8_t v) { far_wr8(c, word, off, v); }

// The width and height of entry `entry` of the BankItem table whose far
// pointer lies at `table` through DGROUP word `word`.
inline void sprite_size(CpuContext *c, uint16_t word, uint16_t table, int entry, uint16_t *w, uint16_t *h) {
    far_es(c, word);
    const uint16_t off = mem_rd16(c->ES, table), seg = mem_rd16(c->ES, (uint16_t)(table + 2));
    *w = mem_rd16(seg, (uint16_t)(off + 10 * entry));
    *h = mem_rd16(seg, (uint16_t)(off + 10 * entry + 2));
}

// The contacts of a boss with a body and two arms of four parts, each part's
// stored position the corner of its box: the body box (x - half width and
// y - half height, each 0 when negative, to x + half width + 91 and
// y + half height) marks the craft as hit, spawns two explosions, calls the
// contact routine and takes 10 from the countdown; every part box (the full
// size of sprite entry 2) that touches marks the craft, spawns one explosion
// and calls the contact routine. The part loops reach the arm arrays through
// the far data's paragraph as a constant and poll at their back edges.
struct ArmContacts {
    uint16_t far_seg;                                 // relative
    uint16_t w_boss, x, y, countdown, arm_x, arm_y;  // the boss record
    uint16_t w_sprites_part, sprites;                 // the part sprite, entry 2 of the table at `sprites`
    uint16_t w_hit_body, w_hit_part, craft_hit;
    EdgeWords body_edges, part_edges;
    uint16_t spawn_seg, spawn_off, contact_seg, contact_off;
    uint16_t ret_spawn_body, ret_spawn_body2, ret_contact_body, ret_spawn_part, ret_contact_part;
    uint16_t poll_parts, poll_arms;  // image offsets from the entry
};

inline void arm_contacts(CpuContext *c, uint8_t *fl, RecompAt at, const ArmContacts &k, uint16_t hw, uint16_t hh) {
    enum : uint16_t { EXPLOSION_FRAME = 8 };
    auto spawn = [&](uint16_t x, uint16_t y, uint16_t ret) {
        call(c, fl, at, k.spawn_seg, k.spawn_off, {x, y, EXPLOSION_FRAME}, ret);
    };
    const int16_t x = (int16_t)rd(c, k.w_boss, k.x), y = (int16_t)rd(c, k.w_boss, k.y);
    int16_t left = (int16_t)(x - hw), top = (int16_t)(y - hh);
    if (left < 0) left = 0;
    if (top < 0) top = 0;
    if (touches(c, fl, k.body_edges, (uint16_t)left, (uint16_t)top, (uint16_t)(x + hw + 91), (uint16_t)(y + hh))) {
        wr8(c, k.w_hit_body, k.craft_hit, 1);
        spawn(rd(c, k.w_boss, k.x), rd(c, k.w_boss, k.y), k.ret_spawn_body);
        spawn((uint16_t)(rd(c, k.w_boss, k.x) + 91), (uint16_t)(rd(c, k.w_boss, k.y) - 10), k.ret_spawn_body2);
        call(c, fl, at, k.contact_seg, k.contact_off, {}, k.ret_contact_body);
        wr(c, k.w_boss, k.countdown, (uint16_t)(rd(c, k.w_boss, k.countdown) - 10));
    }
    const uint16_t seg = rt_seg(k.far_seg);
    for (c->SI = 0; c->SI < 2; ++c->SI) {
        for (c->DI = 0; c->DI < 4; ++c->DI) {
            uint16_t w2, h2;
            sprite_size(c, k.w_sprites_part, k.sprites, 2, &w2, &h2);
            const uint16_t part = (uint16_t)(2 * (4 * c->SI + c->DI));
            const uint16_t px = mem_rd16(seg, (uint16_t)(k.arm_x + part)), py = mem_rd16(seg, (uint16_t)(k.arm_y + part));
            if (touches(c, fl, k.part_edges, px, py, (uint16_t)(px + w2), (uint16_t)(py + h2))) {
                wr8(c, k.w_hit_part, k.craft_hit, 1);
                spawn(mem_rd16(seg, (uint16_t)(k.arm_x + part)), mem_rd16(seg, (uint16_t)(k.arm_y + part)),
                      k.ret_spawn_part);
                call(c, fl, at, k.contact_seg, k.contact_off, {}, k.ret_contact_part);
            }
            if (c->DI + 1 < 4) rt_poll_fl(c, fl, recomp_image(at, k.poll_parts));
        }
        if (c->SI + 1 < 2) rt_poll_fl(c, fl, recomp_image(at, k.poll_arms));
    }
}

}  // namespace boss
