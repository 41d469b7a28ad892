// What the boss fights of the second- and third-stage programs share: calls
// with word arguments, the C library's rand and its signed remainders, the
// craft's box rebuilt from its current frame, and the box test against it.
//
// Every far variable is reached through the DGROUP word of its access
// (translated/framework/far_vars.h); a routine's own table of words names them.
#pragma once

#include <initializer_list>

#include "translated/framework/far_vars.h"
#include "translated/framework/recomp_family.h"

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


// ---- what the fourth- to sixth-stage bosses add --------------------------------

// One program's craft box offsets (kCraftBoxFar for the programs that keep
// them at the common offsets).
using CraftBoxOffsets = CraftBoxFar;

// craft_box with the program's own box offsets.
inline void craft_box_at(CpuContext *c, uint8_t *fl, const CraftBoxWords &w, const CraftFields &f,
                         const CraftBoxOffsets &o) {
    craft_box(c, fl, w, f, o);
}

// touches with the program's own box offsets.
inline bool touches_at(CpuContext *c, uint8_t *fl, const EdgeWords &w, const CraftBoxOffsets &o, uint16_t left,
                       uint16_t top, uint16_t right, uint16_t bottom) {
    return touches(c, fl, w, left, top, right, bottom, o);
}

// The width and height of item `item` of the BankItem table whose far pointer
// lies at far `table` (reached through DGROUP word `word`).
inline void bank_item_size(CpuContext *c, uint16_t word, uint16_t table, int item, uint16_t *w, uint16_t *h) {
    far_es(c, word);
    const uint16_t off = mem_rd16(c->ES, table), s = mem_rd16(c->ES, (uint16_t)(table + 2));
    *w = mem_rd16(s, (uint16_t)(off + 10 * item));
    *h = mem_rd16(s, (uint16_t)(off + 10 * item + 2));
}

// rand() mod n as the compiled C takes it (signed), the division at entry + div.
inline uint16_t rand_mod(CpuContext *c, uint8_t *fl, RecompAt at, uint16_t crt_seg, uint16_t rand_off, uint16_t n,
                         uint16_t ret, uint16_t div) {
    return rem(c, rand(c, fl, at, crt_seg, rand_off, ret), n, recomp_image(at, div));
}

// The 32-bit score at far `off` plus `amount`: low word, then the carry into
// the high word.
inline void add_score(CpuContext *c, uint8_t *fl, uint16_t word, uint16_t off, uint16_t amount) {
    far_es(c, word);
    mem_wr16(c->ES, off, add16(fl, mem_rd16(c->ES, off), amount, 0));
    mem_wr16(c->ES, (uint16_t)(off + 2), add16(fl, mem_rd16(c->ES, (uint16_t)(off + 2)), 0, fl[0]));
}

// A ring of eight satellite records of 19 bytes (hit points at +0, flash at
// +6, x at +9, y at +11, orbit direction at +17) in the far data segment
// reached by its constant, around the boss position reached through `boss`.
enum : uint16_t { SAT_BYTES = 19, SAT_HP = 0, SAT_FLASH = 6, SAT_X = 9, SAT_Y = 11, SAT_DIR = 17, SAT_COUNT = 8 };
struct Ring {
    uint16_t far_seg, table;      // relative far data segment; far offset of record 0
    uint16_t boss, boss_x, boss_y;  // DGROUP word and far offsets of the boss position
    uint16_t add_x, add_y;        // the circle's centre from the boss position
    uint16_t vel_seg, vel_off;    // direction to velocity
};
inline uint16_t ring_field(const Ring &r, int i, uint16_t field) {
    return (uint16_t)(r.table + SAT_BYTES * i + field);
}

// Satellite i on its circle: a direction of 16 or more (unsigned) taken as 0,
// the velocity of the direction (radius 300) shifted right by 2 around the
// centre, the direction advanced. vx and vy live at BP+vx and BP+vy.
inline void ring_place(CpuContext *c, uint8_t *fl, RecompAt at, const Ring &r, int i, int vx_local, int vy_local,
                       uint16_t ret) {
    const uint16_t s = rt_seg(r.far_seg);
    if (mem_rd16(s, ring_field(r, i, SAT_DIR)) > 15) mem_wr16(s, ring_field(r, i, SAT_DIR), 0);
    call(c, fl, at, r.vel_seg, r.vel_off,
         {mem_rd16(s, ring_field(r, i, SAT_DIR)), (uint16_t)(c->BP + vx_local), c->SS, (uint16_t)(c->BP + vy_local),
          c->SS},
         ret);
    const uint16_t vx = sar16(fl, rt_bp16(c, vx_local), 2), vy = sar16(fl, rt_bp16(c, vy_local), 2);
    mem_wr16(s, ring_field(r, i, SAT_X), (uint16_t)(far_rd16(c, r.boss, r.boss_x) + r.add_x + vx));
    mem_wr16(s, ring_field(r, i, SAT_Y), (uint16_t)(far_rd16(c, r.boss, r.boss_y) + r.add_y + vy));
    mem_wr16(s, ring_field(r, i, SAT_DIR), (uint16_t)(mem_rd16(s, ring_field(r, i, SAT_DIR)) + 1));
}

// The path angle of a swing counter: (counter x 8 + add) taken as 16 bits,
// mod 360 unsigned (division at entry + div).
inline uint16_t swing_angle(CpuContext *c, RecompAt at, uint16_t counter, uint16_t add, uint16_t div) {
    c->AX = (uint16_t)(8 * counter + add);
    c->DX = 0;
    div16(c, 360, recomp_image(at, div));
    return c->DX;
}

// sine(angle) / n, the signed quotient (division at entry + div).
inline uint16_t sine_over(CpuContext *c, uint8_t *fl, RecompAt at, uint16_t sine_seg, uint16_t sine_off,
                          uint16_t angle, uint16_t n, uint16_t ret, uint16_t div) {
    call(c, fl, at, sine_seg, sine_off, {angle}, ret);
    cwd(c);
    c->BX = n;
    idiv16(c, n, recomp_image(at, div));
    return c->AX;
}


// ---- steps the fourth- to sixth-stage bosses share ----------------------------

inline void add_to(CpuContext *c, uint16_t word, uint16_t off, uint16_t v) {
    wr(c, word, off, (uint16_t)(rd(c, word, off) + v));
}

// The callees a boss routine shares: the C library's rand, the enemy-bullet
// fire routine and the explosion spawn.
struct Calls {
    uint16_t crt_seg, rand, bullets_seg, fire, boss_seg, spawn;
};
enum : uint16_t { EXPLOSION_FRAME = 8 };

// rand() mod n, the division just after the call.
inline uint16_t r(CpuContext *c, uint8_t *fl, RecompAt at, const Calls &k, uint16_t n, uint16_t ret) {
    return rand_mod(c, fl, at, k.crt_seg, k.rand, n, ret, (uint16_t)(ret + 3));
}

inline void fire(CpuContext *c, uint8_t *fl, RecompAt at, const Calls &k, uint16_t direction, uint16_t kind,
                 uint16_t x, uint16_t y, uint16_t speed, uint16_t ret) {
    call(c, fl, at, k.bullets_seg, k.fire, {direction, kind, x, y, speed}, ret);
}

// An explosion with the first frame 8.
inline void spawn(CpuContext *c, uint8_t *fl, RecompAt at, const Calls &k, uint16_t x, uint16_t y, uint16_t ret) {
    call(c, fl, at, k.boss_seg, k.spawn, {x, y, EXPLOSION_FRAME}, ret);
}

// base + rand mod (n + 1), the divisor formed from the box's edges as
// (base + n) - base + 1.
inline uint16_t offset(CpuContext *c, uint8_t *fl, RecompAt at, const Calls &k, uint16_t base, uint16_t n,
                       uint16_t ret) {
    const uint16_t divisor = (uint16_t)((uint16_t)(base + n) - base + 1);
    return (uint16_t)(base + r(c, fl, at, k, divisor, ret));
}

// A boss's end phase: 3 when its mode byte is not 0, else the end marker 20
// (byte 0042h of its segment) and phase 12.
inline void end_phase(CpuContext *c, uint16_t mode_word, uint16_t mode, uint16_t marker_word, uint16_t phase_word,
                      uint16_t phase) {
    if (rd8(c, mode_word, mode) != 0) {
        wr8(c, phase_word, phase, 3);
    } else {
        wr8(c, marker_word, 0x0042, 20);
        wr8(c, phase_word, phase, 12);
    }
}

// The gate of a boss whose end step runs once before the fight above 1200
// energy and twice a frame, instead of the fight, once the energy is used up;
// outside 1 to 1200 in phase 12 nothing runs. Whether the fight runs.
struct Gate {
    uint16_t boss_word, energy, phase_word, phase, step_seg, step_off;
};
inline bool gate(CpuContext *c, uint8_t *fl, RecompAt at, const Gate &g, uint16_t ret, uint16_t ret2) {
    const int16_t energy = (int16_t)rd(c, g.boss_word, g.energy);
    if (energy > 1200 || energy <= 0) {
        if (rd8(c, g.phase_word, g.phase) == 12) return false;
        call(c, fl, at, g.step_seg, g.step_off, {}, ret);
    }
    if ((int16_t)rd(c, g.boss_word, g.energy) <= 0) {
        call(c, fl, at, g.step_seg, g.step_off, {}, ret2);
        return false;
    }
    return true;
}

// Three bullets of `kind` at y in the directions d + 1, d and d - 1 of the
// aim in the frame word at BP + aim_local (as they stand: the fire routine
// takes 16 as 0 and -1 as 15), each with its own two draws, the speed first
// (rand mod mod[b] + add[b]), then x (x_base + rand mod 21). The calls of
// bullet b return at ret_* + step x b.
struct Three {
    uint16_t mod[3], add[3];
};
inline void aimed_three(CpuContext *c, uint8_t *fl, RecompAt at, const Calls &k, int aim_local, uint16_t kind,
                        uint16_t x_base, uint16_t y, const Three &t, uint16_t ret_speed, uint16_t ret_x,
                        uint16_t ret_fire, uint16_t step) {
    for (int b = 0; b < 3; ++b) {
        const uint16_t d = (uint16_t)(step * b);
        const uint16_t speed = (uint16_t)(r(c, fl, at, k, t.mod[b], (uint16_t)(ret_speed + d)) + t.add[b]);
        const uint16_t x = (uint16_t)(x_base + r(c, fl, at, k, 21, (uint16_t)(ret_x + d)));
        fire(c, fl, at, k, (uint16_t)(rt_bp16(c, aim_local) + 1 - b), kind, x, y, speed, (uint16_t)(ret_fire + d));
    }
}

// The exposed boss of a satellite ring: an aimed volley whenever its frame
// counter is a multiple of 15 + rand mod 6, aimed from (boss x - 20, boss y)
// at the craft, three bullets of kind 4 from (boss x + 10 + rand mod 21,
// boss y) at speeds 4 + rand mod 5; then ramming: the box of bank item
// `item` from the boss's corner clamped at 0 to its unclamped corner plus the
// item's size; a ram hits the craft, explodes inside the box (y drawn first),
// requests the hit effect, marks the boss hit, calls the countdown routine
// and takes 10 off the energy.
struct ExposedBoss {
    uint16_t boss_word, x, y, counter;  // position and frame counter
    uint16_t ram_word, energy, hit_marker;
    uint16_t craft_word, craft_x, craft_y;  // the aim's target
    uint16_t aim_seg, aim_off, countdown_seg, countdown_off;
    uint16_t sprites_word, sprites, item;
    EdgeWords edges;
    CraftBoxOffsets box;
    uint16_t hit_word, craft_hit, effect_word;
};
struct ExposedRets {
    uint16_t period, aim, speed, x, fire, step, ram_y, ram_x, ram_spawn, countdown;
};
inline void exposed_boss(CpuContext *c, uint8_t *fl, RecompAt at, const Calls &k, const ExposedBoss &e,
                         const ExposedRets &t, int aim_local) {
    const uint16_t period = (uint16_t)(r(c, fl, at, k, 6, t.period) + 15);
    if (rem(c, rd8(c, e.boss_word, e.counter), period, recomp_image(at, (uint16_t)(t.period + 0x10))) == 0) {
        const uint16_t dx = (uint16_t)(rd(c, e.craft_word, e.craft_x) - rd(c, e.boss_word, e.x) + 20);
        const uint16_t dy = (uint16_t)(rd(c, e.craft_word, e.craft_y) - rd(c, e.boss_word, e.y));
        call(c, fl, at, e.aim_seg, e.aim_off, {dx, dy}, t.aim);
        rt_bp_wr16(c, aim_local, c->AX);
        static const Three kVolley = {{5, 5, 5}, {4, 4, 4}};
        aimed_three(c, fl, at, k, aim_local, 4, (uint16_t)(rd(c, e.boss_word, e.x) + 10), rd(c, e.boss_word, e.y),
                    kVolley, t.speed, t.x, t.fire, t.step);
    }
    uint16_t w, h;
    bank_item_size(c, e.sprites_word, e.sprites, e.item, &w, &h);
    const int16_t x = (int16_t)rd(c, e.boss_word, e.x), y = (int16_t)rd(c, e.boss_word, e.y);
    const int16_t l = x < 0 ? 0 : x, top = y < 0 ? 0 : y;
    if (!touches_at(c, fl, e.edges, e.box, (uint16_t)l, (uint16_t)top, (uint16_t)(x + w), (uint16_t)(y + h))) return;
    wr8(c, e.hit_word, e.craft_hit, 1);
    const uint16_t ey = offset(c, fl, at, k, (uint16_t)top, h, t.ram_y);
    const uint16_t ex = offset(c, fl, at, k, (uint16_t)l, w, t.ram_x);
    spawn(c, fl, at, k, ex, ey, t.ram_spawn);
    wr8(c, e.effect_word, 0x0045, 1);
    wr8(c, e.ram_word, e.hit_marker, 1);
    call(c, fl, at, e.countdown_seg, e.countdown_off, {}, t.countdown);
    wr(c, e.ram_word, e.energy, (uint16_t)(rd(c, e.ram_word, e.energy) - 10));
}

// The poll at a satellite loop's back edge (none after the last record).
inline void ring_back_edge(CpuContext *c, uint8_t *fl, RecompAt at, int i, uint16_t delta) {
    if (i + 1 < SAT_COUNT) rt_poll_fl(c, fl, recomp_image(at, delta));
}


// The set-up's first pass over a ring: satellite i at direction 2i with `hp`
// hit points (written through `hp_word`) and no flash.
inline void ring_fill(CpuContext *c, uint8_t *fl, RecompAt at, const Ring &r, uint16_t hp_word, uint16_t hp,
                      uint16_t poll) {
    const uint16_t s = rt_seg(r.far_seg);
    for (int i = 0; i < SAT_COUNT; ++i) {
        mem_wr16(s, ring_field(r, i, SAT_DIR), (uint16_t)(2 * i));
        wr(c, hp_word, ring_field(r, i, SAT_HP), hp);
        mem_wr8(s, ring_field(r, i, SAT_FLASH), 0);
        ring_back_edge(c, fl, at, i, poll);
    }
}

// The set-up's second pass: every satellite placed on its circle.
inline void ring_place_all(CpuContext *c, uint8_t *fl, RecompAt at, const Ring &r, int vx_local, int vy_local,
                           uint16_t ret, uint16_t poll) {
    for (int i = 0; i < SAT_COUNT; ++i) {
        ring_place(c, fl, at, r, i, vx_local, vy_local, ret);
        ring_back_edge(c, fl, at, i, poll);
    }
}

}  // namespace boss
