// The first stage's far data as its main loop, craft, shots, particles and
// large objects share it, and the call forms its routines use for the C
// library's 32-bit arithmetic and random numbers.
//
// Nearly all of the stage's state lives in one far data segment (St1FarData,
// load segment + 1B09h); DGROUP (load segment + 2020h) holds the strings, the
// segment words through which each routine reaches the far data, and a few
// bytes (pad enable, sound requests). The routines name each access by the
// DGROUP word they load ES from, so the offsets below go with the words each
// routine's copy row lists.
#pragma once

#include <cstdint>

#include "translated/framework/far_vars.h"
#include "translated/framework/recomp_family.h"

// Paragraphs relative to the load segment.
enum : uint16_t { ST1_FAR = 0x1B09, ST1_DGROUP = 0x2020 };

// St1FarData offsets.
enum : uint16_t {
    ST1_ENEMIES = 0x0001,        // 7 enemy records of 87 bytes
    ST1_ENEMY_SIZE = 87,
    ST1_ENEMY_STATE = 0x01,      // nonzero: alive
    ST1_ENEMY_X = 0x04,          // i32
    ST1_ENEMY_Y = 0x08,          // i32
    ST1_SHOTS = 0x0C80,          // 30 shot records of 88 bytes
    ST1_FILE = 0x16D0,           // the far FILE pointer all the stage's file routines share
    ST1_FRAME = 0x20F4,          // frame counter (i16)
    ST1_SONG = 0x20F8,           // far pointer to the song buffer
    ST1_PALETTE = 0x263E,        // far pointer to the 768-byte palette buffer
    ST1_SONG_REPEAT = 0x2642,    // u8: the music tick restarts an ended song
    ST1_MARKS = 0x2648,          // i16: marks of the status display
    ST1_PICTURES = 0x264C,       // 200 picture entries of 11 bytes
    ST1_PICTURE_SIZE = 11,
    ST1_REF = 0x2EE6,            // the stage's copy of the 42-byte game-state record
    ST1_DEVICE = 0x2EE6,         // record +00h: music device code
    ST1_VOICE = 0x2EE7,          // record +01h: voice mode
    ST1_SCORE = 0x2EFC,          // record +16h: i32 score
    ST1_PARTICLES = 0x2F6C,      // 20 particle records of 12 bytes
    ST1_INPUT = 0x3068,          // input word: bits 0-3 steering, 4 and 5 the fire inputs
    ST1_CRAFT_X = 0x306F,        // i32
    ST1_CRAFT_Y = 0x3073,        // i32
    ST1_CRAFT_SCALE = 0x3077,    // i32, 500 natural size
    ST1_CRAFT_HITTABLE = 0x3083, // u8
    ST1_SHIELD = 0x3086,         // u8: 6 intact, 1-5 falling, 0 lost
    ST1_LIVES = 0x30C5,          // i16
    ST1_ICONS = 0x30E0,          // 3 bytes: picture entries of the top-row icons
    ST1_KEEP_BLUE = 0x30F4,      // u8 keep bytes of the palette fade
    ST1_PACING = 0x30FA,         // u8: the tick handler clears it
    ST1_MIDI_OUT = 0x30FE,       // far pointer to the music player's MIDI byte output
    ST1_KEEP_GREEN = 0x3102,
    ST1_SINE = 0x3104,           // 360 x i32, 100 x sine
    ST1_COSINE = 0x36A6,         // 360 x i32, 100 x cosine
    ST1_CLIPS = 0x3C46,          // far pointer to the table of far clip pointers
    ST1_STAGE_STATE = 0x4F52,    // u8: 200 ends the stage after the frame
    ST1_COOLDOWN = 0x4F8E,       // i16 fire cooldown
    ST1_KEEP_RED = 0x4F90,
    ST1_LARGE = 0x4F9C,          // 2 large-object records of 86 bytes
    ST1_SEQ_X = 0x5052,          // i32 position of the scripted sequence
    ST1_SEQ_Y = 0x5056,
    ST1_SEQ_Z = 0x505A,
    ST1_CORNER = 0x5126,         // u8: bottom-left picture is entry 131 + this
    ST1_CRAFT_SPRITE = 0x5128,   // u16 picture entry of the craft's pose
};

// DGROUP bytes.
enum : uint16_t {
    ST1_PAD_ENABLE = 0x00A4,
    ST1_SOUND_SHOT = 0x00A6,
    ST1_SOUND_THIRD = 0x00A7,
    ST1_SOUND_HIT = 0x00A8,
    ST1_CLIP_GATE = 0x00B6,
};

// The stage's shot record (88 bytes).
enum : uint16_t {
    ST1_SHOT_SIZE = 88,
    ST1_SHOT_COUNT = 30,
    ST1_SHOT_STATE = 0x00,
    ST1_SHOT_X = 0x01,
    ST1_SHOT_Y = 0x05,
    ST1_SHOT_SCALE = 0x09,
    ST1_SHOT_STEP_X = 0x0D,
    ST1_SHOT_STEP_Y = 0x0F,
    ST1_SHOT_STEP_SCALE = 0x11,
    ST1_SHOT_FRAME = 0x13,
    ST1_SHOT_TARGET = 0x16,
    ST1_SHOT_COUNTDOWN = 0x18,
    ST1_SHOT_KIND = 0x19,
    ST1_SHOT_AGE = 0x1A,
    ST1_SHOT_TRAIL_X = 0x1C,
    ST1_SHOT_TRAIL_Y = 0x30,
    ST1_SHOT_TRAIL_SCALE = 0x44,
};

inline uint16_t st1_shot(uint16_t slot, uint16_t field) { return (uint16_t)(ST1_SHOTS + ST1_SHOT_SIZE * slot + field); }
inline uint16_t st1_picture(uint16_t n) { return (uint16_t)(ST1_PICTURES + ST1_PICTURE_SIZE * n); }
inline uint16_t st1_enemy(uint16_t slot, uint16_t field) {
    return (uint16_t)(ST1_ENEMIES + ST1_ENEMY_SIZE * slot + field);
}

// ---- calls ----------------------------------------------------------------------

// The C library's routines of the first stage (segment and offsets), as the
// copy rows carry them.
struct St1Crt {
    uint16_t seg, ldiv, lmul, rand;
};

inline void st1_push32(CpuContext *c, uint32_t v) {
    push16(c, (uint16_t)(v >> 16));
    push16(c, (uint16_t)v);
}

inline uint32_t st1_dxax(const CpuContext *c) { return ((uint32_t)c->DX << 16) | c->AX; }

// A far call from the copy's code segment returning to entry + ret.
inline void st1_call(CpuContext *c, uint8_t *fl, RecompAt at, uint16_t seg, uint16_t off, uint16_t ret) {
    rt_call_far_fl(c, fl, nullptr, seg, off, recomp_cs(at), recomp_off(at, ret));
}

// _aFldiv or _aFlmul on the two operands that lie on the stack (the
// operand pushed last is the dividend); the routine removes them. DX:AX.
inline uint32_t st1_long_op(CpuContext *c, uint8_t *fl, RecompAt at, uint16_t seg, uint16_t fn, uint16_t ret) {
    st1_call(c, fl, at, seg, fn, ret);
    return st1_dxax(c);
}

// (s x v) / d the way the stage's projections compute it: d pushed first,
// then v, then s; _aFlmul multiplies the last two, its product is pushed
// and _aFldiv divides it by d.
inline uint32_t st1_scale_div(CpuContext *c, uint8_t *fl, RecompAt at, const St1Crt &crt, uint32_t d, uint32_t v,
                              uint32_t s, uint16_t ret_mul, uint16_t ret_div) {
    st1_push32(c, d);
    st1_push32(c, v);
    st1_push32(c, s);
    st1_push32(c, st1_long_op(c, fl, at, crt.seg, crt.lmul, ret_mul));
    return st1_long_op(c, fl, at, crt.seg, crt.ldiv, ret_div);
}

// (q / 10 + 1) x m: m pushed first, then 10 and q for _aFldiv, the quotient
// plus one pushed for _aFlmul.
inline uint32_t st1_tenth_step(CpuContext *c, uint8_t *fl, RecompAt at, const St1Crt &crt, uint32_t q, uint32_t m,
                               uint16_t ret_div, uint16_t ret_mul) {
    st1_push32(c, m);
    st1_push32(c, 10);
    st1_push32(c, q);
    st1_push32(c, st1_long_op(c, fl, at, crt.seg, crt.ldiv, ret_div) + 1u);
    return st1_long_op(c, fl, at, crt.seg, crt.lmul, ret_mul);
}

// The tail of a loop counting SI or DI up to n: INC, CMP and JL back, with
// the poll at the back-edge. False when the loop ends.
inline bool st1_loop_next(CpuContext *c, uint8_t *fl, uint16_t &reg, uint16_t n, uint32_t poll_image) {
    reg = inc16(fl, reg);
    cmp16(fl, reg, n);
    if (!cc_l(fl)) return false;
    rt_poll_fl(c, fl, poll_image);
    return true;
}

// rand() % n, the remainder of a signed 16-bit division (CWD / IDIV), in DX.
inline int16_t st1_rand_mod(CpuContext *c, uint8_t *fl, RecompAt at, const St1Crt &crt, uint16_t n, uint16_t ret,
                            uint32_t idiv_image) {
    st1_call(c, fl, at, crt.seg, crt.rand, ret);
    cwd(c);
    c->BX = n;
    idiv16(c, c->BX, idiv_image);
    return (int16_t)c->DX;
}
