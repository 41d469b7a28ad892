// What the first stage's enemy, effect, contact and sequence routines share:
// the layout of the stage's far data, the C-library calls they make and the
// zoom projection by which they place sprites on the planar screen.
//
// The far data is reached either through its paragraph as a constant
// (load segment + 1B09h) or through a DGROUP word that holds a paragraph;
// st1_es takes the word, 0 standing for the constant.
#pragma once

#include "translated/framework/far_vars.h"
#include "translated/framework/recomp_family.h"
#include "translated/stage1/st1_vars.h"

enum : uint16_t {
    ST1_FAR_SEG = 0x1B09,  // the far data, relative

    ST1_CRT_SEG = 0x0DBD,  // the C library and the offsets used here
    ST1_RAND = 0x09C0,
    ST1_LDIV = 0x0A6A,
    ST1_LMUL = 0x0B04,

    ST1_BLIT_SEG = 0x05FC,  // the scaled, centred, clipped sprite blit
    ST1_BLIT_SCALED = 0x0048,

    ST1_ENEMY_POOL = 0x0001, ST1_ENEMY_SLOTS = 7,  // records of ST1_ENEMY_SIZE bytes
    ST1_EFFECT_POOL = 0x0268, ST1_EFFECT_SIZE = 86, ST1_EFFECT_SLOTS = 30,
    ST1_SHOT_POOL = 0x0C80, ST1_SHOT_SLOTS = 30,  // records of ST1_SHOT_SIZE bytes
    ST1_SPRITES = 0x264C, ST1_SPRITE_SIZE = 11,

    ST1_PROGRESS = 0x20F4,    // frame counter, i16
    ST1_VOICE_MODE = 0x2EE7,  // byte 1 of the game-state record's copy
    ST1_CRAFT_Z = 0x3077,  // after ST1_CRAFT_X and ST1_CRAFT_Y
    ST1_CRAFT_STATE = 0x3083,
    ST1_CRAFT_BOX_SPRITE = 0x3084,  // the collision sprite word: the sprite whose size is the craft's box
    ST1_CRAFT_SHIELD = 0x3086,
    ST1_SIN = 0x3104, ST1_COS = 0x36A6,  // 360 x i32, 100 x sine and cosine of a degree
    ST1_CLIP_TABLE = 0x3C46,             // far pointer to the table of clip far pointers

    ST1_HIT_SOUND = 0x00A8,    // DGROUP word, the hit-sound request
    ST1_VOICE_STATUS = 0x00B6, // DGROUP word, nonzero while a clip plays
};

// Enemy record fields.
enum : uint16_t {
    EN_KIND = 0x00, EN_STATE = 0x01, EN_ANGLE = 0x02, EN_X = 0x04, EN_Y = 0x08, EN_Z = 0x0C,
    EN_VX = 0x10, EN_VY = 0x12, EN_VZ = 0x14, EN_SPRITE = 0x16, EN_COUNTDOWN = 0x18, EN_AGE = 0x19,
    EN_TRAIL_X = 0x1B, EN_TRAIL_Y = 0x2F, EN_TRAIL_Z = 0x43,
};

// Effect record fields.
enum : uint16_t {
    EF_STATE = 0x00, EF_KIND = 0x01, EF_ANGLE = 0x02, EF_X = 0x04, EF_Y = 0x08, EF_Z = 0x0C,
    EF_VX = 0x10, EF_VY = 0x12, EF_VZ = 0x14, EF_SPRITE = 0x16, EF_COUNTDOWN = 0x17, EF_AGE = 0x18,
    EF_TRAIL_X = 0x1A, EF_TRAIL_Y = 0x2E, EF_TRAIL_Z = 0x42,
};

// Shot record fields the contact tests read.
enum : uint16_t { SH_STATE = 0x00, SH_X = 0x01, SH_Y = 0x05, SH_Z = 0x09, SH_STEP = 0x11, SH_SPRITE = 0x13, SH_COUNTDOWN = 0x18 };

inline uint16_t st1_enemy_field(uint16_t i, uint16_t field) { return (uint16_t)(ST1_ENEMY_POOL + ST1_ENEMY_SIZE * i + field); }
inline uint16_t st1_effect(uint16_t n, uint16_t field) { return (uint16_t)(ST1_EFFECT_POOL + ST1_EFFECT_SIZE * n + field); }
inline uint16_t st1_shot_field(uint16_t j, uint16_t field) { return (uint16_t)(ST1_SHOT_POOL + ST1_SHOT_SIZE * j + field); }
// The sprite record of index s: a 16-bit product, so an index of 200 or more
// reads past the table as the game does (it only reads there).
inline uint16_t st1_sprite(uint16_t s) { return (uint16_t)(ST1_SPRITES + ST1_SPRITE_SIZE * s); }

// ES for an access: through the DGROUP word `word`, or the constant paragraph when it is 0.
inline void st1_es(CpuContext *c, uint16_t word) {
    if (word)
        far_es(c, word);
    else
        c->ES = rt_seg(ST1_FAR_SEG);
}
inline uint8_t st1_get8(CpuContext *c, uint16_t word, uint16_t off) { st1_es(c, word); return mem_rd8(c->ES, off); }
inline uint16_t st1_get16(CpuContext *c, uint16_t word, uint16_t off) { st1_es(c, word); return mem_rd16(c->ES, off); }
inline uint32_t st1_get32(CpuContext *c, uint16_t word, uint16_t off) { st1_es(c, word); return mem_rd32(c->ES, off); }
inline void st1_put8(CpuContext *c, uint16_t word, uint16_t off, uint8_t v) { st1_es(c, word); mem_wr8(c->ES, off, v); }
inline void st1_put16(CpuContext *c, uint16_t word, uint16_t off, uint16_t v) { st1_es(c, word); mem_wr16(c->ES, off, v); }
inline void st1_put32(CpuContext *c, uint16_t word, uint16_t off, uint32_t v) { st1_es(c, word); mem_wr32(c->ES, off, v); }

// A 32-bit addition of a sign-extended word, as ADD and ADC of the halves.
inline uint32_t st1_add32(uint8_t *fl, uint32_t a, uint32_t b) {
    const uint16_t lo = add16(fl, a & 0xFFFF, b & 0xFFFF, 0);
    const uint16_t hi = add16(fl, a >> 16, b >> 16, fl[FG_CF]);
    return (uint32_t)hi << 16 | lo;
}
inline uint32_t st1_sub32(uint8_t *fl, uint32_t a, uint32_t b) {
    const uint16_t lo = sub16(fl, a & 0xFFFF, b & 0xFFFF, 0);
    const uint16_t hi = sub16(fl, a >> 16, b >> 16, fl[FG_CF]);
    return (uint32_t)hi << 16 | lo;
}
inline uint32_t st1_sext(uint16_t v) { return (uint32_t)(int32_t)(int16_t)v; }

// A signed 32-bit comparison as the compiler makes it: high words signed,
// then low words unsigned. Returns -1, 0 or 1.
inline int st1_cmp32(uint8_t *fl, uint32_t a, uint32_t b) {
    cmp16(fl, a >> 16, b >> 16);
    if (cc_l(fl)) return -1;
    if (cc_g(fl)) return 1;
    cmp16(fl, a & 0xFFFF, b & 0xFFFF);
    if (cc_b(fl)) return -1;
    return cc_a(fl) ? 1 : 0;
}

// A signed comparison of a word with a constant: -1, 0 or 1.
inline int st1_cmp16s(uint8_t *fl, uint16_t v, int16_t k) {
    cmp16(fl, v, (uint16_t)k);
    return cc_l(fl) ? -1 : cc_e(fl) ? 0 : 1;
}

// One record of a pool at work: the routine's flags and entry, the slot and
// the record's far offset; its fields through the far data's paragraph.
struct St1Rec {
    CpuContext *c;
    uint8_t *fl;
    RecompAt at;
    uint16_t slot, rec;
};
inline uint16_t fld(const St1Rec &r, uint16_t field) { return (uint16_t)(r.rec + field); }
inline uint8_t rd8(const St1Rec &r, uint16_t field) { return st1_get8(r.c, 0, fld(r, field)); }
inline uint16_t rd16(const St1Rec &r, uint16_t field) { return st1_get16(r.c, 0, fld(r, field)); }
inline uint32_t rd32(const St1Rec &r, uint16_t field) { return st1_get32(r.c, 0, fld(r, field)); }
inline void wr8(const St1Rec &r, uint16_t field, uint8_t v) { st1_put8(r.c, 0, fld(r, field), v); }
inline void wr16(const St1Rec &r, uint16_t field, uint16_t v) { st1_put16(r.c, 0, fld(r, field), v); }
inline void wr32(const St1Rec &r, uint16_t field, uint32_t v) { st1_put32(r.c, 0, fld(r, field), v); }
inline int cmp16s(const St1Rec &r, uint16_t v, int16_t k) { return st1_cmp16s(r.fl, v, k); }


// A far call into the C library that returns to entry + ret.
inline void st1_crt(CpuContext *c, uint8_t *fl, RecompAt at, uint16_t fn, uint16_t ret) {
    rt_call_far_fl(c, fl, nullptr, ST1_CRT_SEG, fn, recomp_cs(at), recomp_off(at, ret));
}

inline uint16_t st1_rand(CpuContext *c, uint8_t *fl, RecompAt at, uint16_t ret) {
    st1_crt(c, fl, at, ST1_RAND, ret);
    return c->AX;
}

// rand() % n, the remainder of the signed division (cwd / idiv).
inline uint16_t st1_rand_rem(CpuContext *c, uint8_t *fl, RecompAt at, uint16_t ret, uint16_t n) {
    st1_rand(c, fl, at, ret);
    cwd(c);
    c->BX = n;
    idiv16(c, c->BX, recomp_image(at, ret + 4));
    return c->DX;
}

// a / d with _aFldiv: the divisor pushed first, then the dividend.
inline uint32_t st1_ldiv(CpuContext *c, uint8_t *fl, RecompAt at, uint32_t a, uint32_t d, uint16_t ret) {
    st1_push32(c, d);
    st1_push32(c, a);
    st1_crt(c, fl, at, ST1_LDIV, ret);
    return st1_dxax(c);
}

// a * b with _aFlmul: b pushed first, then the first factor a.
inline uint32_t st1_lmul(CpuContext *c, uint8_t *fl, RecompAt at, uint32_t a, uint32_t b, uint16_t ret) {
    st1_push32(c, b);
    st1_push32(c, a);
    st1_crt(c, fl, at, ST1_LMUL, ret);
    return st1_dxax(c);
}

// a * b / d as the compiler builds it: the divisor pushed first, then the
// factors; the product (DX, then AX) pushed as the dividend. The division's
// return follows the product's by 7 bytes (push dx / push ax / call far).
enum : uint16_t { ST1_MULDIV_GAP = 7 };
inline uint32_t st1_muldiv(CpuContext *c, uint8_t *fl, RecompAt at, uint32_t a, uint32_t b, uint32_t d,
                           uint16_t ret) {
    st1_push32(c, d);
    st1_push32(c, b);
    st1_push32(c, a);
    st1_crt(c, fl, at, ST1_LMUL, ret);
    push16(c, c->DX);
    push16(c, c->AX);
    st1_crt(c, fl, at, ST1_LDIV, (uint16_t)(ret + ST1_MULDIV_GAP));
    return st1_dxax(c);
}

// The zoom projection of a part at (x, y) of depth z with the sprite record at
// `rec`: drawn width z * W / d + 1, height z * H / d + 1, screen x
// (x - 1600) * z / 500 + 161, screen y (y - 1000) * z / 500 + 101, in this
// order, each the low 16 bits. `width_word` is the segment word of the width's
// read (0: the constant paragraph); the height is read through the paragraph.
// The eight calls return at ret, ret + 7, then every ST1_PROJECT_STEP bytes.
struct St1Screen {
    uint16_t sx, sy, sw, sh;
};
enum : uint16_t { ST1_PROJECT_STEP = 0x1C, ST1_PROJECT_SPAN = 4 * ST1_PROJECT_STEP };
inline St1Screen st1_project(CpuContext *c, uint8_t *fl, RecompAt at, uint32_t x, uint32_t y, uint32_t z,
                             uint16_t rec, uint16_t width_word, uint16_t d, uint16_t ret) {
    St1Screen s;
    const uint16_t w = st1_get16(c, width_word, rec);
    s.sw = (uint16_t)(st1_muldiv(c, fl, at, z, w, d, ret) + 1);
    const uint16_t h = st1_get16(c, 0, (uint16_t)(rec + 2));
    s.sh = (uint16_t)(st1_muldiv(c, fl, at, z, h, d, (uint16_t)(ret + ST1_PROJECT_STEP)) + 1);
    s.sx = (uint16_t)(st1_muldiv(c, fl, at, x - 1600u, z, 500, (uint16_t)(ret + 2 * ST1_PROJECT_STEP)) + 161);
    s.sy = (uint16_t)(st1_muldiv(c, fl, at, y - 1000u, z, 500, (uint16_t)(ret + 3 * ST1_PROJECT_STEP)) + 101);
    return s;
}

// The scaled blit of the sprite record at `rec` (its segment the far data)
// centred on (sx, sy) at sw x sh; the caller removes the 12 bytes.
inline void st1_blit(CpuContext *c, uint8_t *fl, RecompAt at, const St1Screen &s, uint16_t rec, uint16_t ret) {
    push16(c, rt_seg(ST1_FAR_SEG));
    push16(c, rec);
    push16(c, s.sh);
    push16(c, s.sw);
    push16(c, s.sy);
    push16(c, s.sx);
    rt_call_far_fl(c, fl, nullptr, ST1_BLIT_SEG, ST1_BLIT_SCALED, recomp_cs(at), recomp_off(at, ret));
    rt_add_sp(c, fl, 12);
}

// ---- the enemy and effect drawing ------------------------------------------------------------------
//
// An enemy and an effect are drawn alike: a main sprite and a trail of five
// points, the trail under the main sprite while the object approaches (its
// z step zero or positive) and over it while it recedes. The main sprite
// frees the slot when its centre is out of view (0 <= x <= 320, y <= 200
// unsigned) and its age is past 200 (approaching) or 400 (receding), or
// when its z leaves 0..1000; it is drawn in every case. Trail point 0 takes
// sprite 111 on an even rand and 110 on an odd one, point k 115 + k; the
// points have no test of their own.
struct St1Drawn {
    uint16_t rec;                           // far offset of the record
    uint16_t state, x, y, z, vz, age;       // field offsets
    uint16_t trail_x, trail_y, trail_z;     // field offsets of the five-entry arrays
    uint16_t state_word;                    // segment word of the state byte's writes (0: the paragraph)
    uint16_t width_word;                    // segment word of the sprite widths
    uint16_t trail_scale;                   // divisor of the trail's sizes: 500 or 1000
};

void st1_draw_object(CpuContext *c, uint8_t *fl, RecompAt at, const St1Drawn &o, uint16_t sprite, bool trail);

// One depth pass over a pool: slot i is drawn by `draw_off` (in the pass's
// own segment, with i pushed) while its state byte is nonzero and its z is
// below 500 for a pass word of 0, at 500 or more for any other.
struct St1Pool {
    uint16_t base, size, slots;
    uint16_t state_word;  // segment word of the state test (0: the paragraph)
    uint16_t state, z;    // field offsets
};

void st1_draw_pass(CpuContext *c, RecompAt at, const St1Pool &p, uint16_t draw_off);

// ---- slot walks and motion -------------------------------------------------------------------------

// x += vx, y += vy, z += vz, each step sign-extended, for a record whose x, y
// and z are consecutive dwords from `x` and vx, vy, vz consecutive words from `vx`.
inline void st1_move(CpuContext *c, uint8_t *fl, uint16_t rec, uint16_t x, uint16_t vx) {
    for (uint16_t a = 0; a < 3; ++a) {
        const uint16_t p = (uint16_t)(rec + x + 4 * a), v = (uint16_t)(rec + vx + 2 * a);
        st1_put32(c, 0, p, st1_add32(fl, st1_get32(c, 0, p), st1_sext(st1_get16(c, 0, v))));
    }
}

// A routine that walks slots 0 .. count - 1 in SI, its poll at the loop's
// back edge (entry + poll), inside the frame push bp / mov bp, sp /
// [sub sp, locals] / push si / push di.
typedef void (*St1SlotFn)(CpuContext *c, uint8_t *fl, RecompAt at, uint16_t slot);
inline void st1_slot_routine(CpuContext *c, RecompAt at, uint16_t locals, uint16_t count, uint16_t poll,
                             St1SlotFn each) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, locals, RT_SAVE_SI_DI);
    c->SI = 0;
    do {
        each(c, fl, at, c->SI);
    } while (c->SI = inc16(fl, c->SI), cmp16(fl, c->SI, count), rt_poll_fl(c, fl, recomp_image(at, poll)), cc_l(fl));
    rt_leave_far(c, fl, RT_SAVE_SI_DI, locals ? RT_RESET_SP : RT_KEEP_SP);
}
