// Shared pieces of the bonus stage program's own routines
// (translated/bonus/bonus_*.cpp and line_edit.cpp): the segments, C-library
// entries and far variables they name, and the call and push idioms they
// repeat.
#pragma once

#include "translated/framework/far_vars.h"
#include "translated/framework/recomp_decls.h"

namespace bonus {

// Segments relative to the load segment.
enum : uint16_t {
    SEG_KEYBOARD = 0x0000,
    SEG_MAIN = 0x014F,
    SEG_BLIT = 0x0214,
    SEG_SCREEN = 0x033E,
    SEG_GAME = 0x040D,
    SEG_FLI2 = 0x04E2,
    SEG_MUSIC = 0x0E61,
    SEG_TICK = 0x0130,
    SEG_RES = 0x0092,
    SEG_BANK = 0x04C2,
    SEG_FLI_OPEN = 0x0FFC,
    SEG_FLI_FRAME = 0x0FED,
    SEG_GRAPH = 0x129B,
    SEG_CRT = 0x061A,
    SEG_FAR = 0x15B9,  // the far data segment, named by its constant
};

// C-library entries in the C-library segment.
enum : uint16_t {
    CRT_FCLOSE = 0x08B8,
    CRT_FOPEN = 0x09B2,
    CRT_FREAD = 0x09CE,
    CRT_FMALLOC = 0x1A46,
    CRT_FSTRLEN = 0x1D88,
    CRT_SPRINTF = 0x223A,
    CRT_INP = 0x22A6,
    CRT_OUTP = 0x22B4,
    CRT_FMEMCPY = 0x242E,
    CRT_RAND = 0x254A,
    CRT_LDIV = 0x3088,
    CRT_LMUL = 0x3122,
};

// Far variables (offsets in the far data segment).
enum : uint16_t {
    FAR_FRAME_COUNTER = 0x0A70,
    FAR_SONG = 0x0A7A,
    FAR_PLAYING = 0x0A78,
    FAR_PALETTE = 0x0FBE,
    FAR_REPEAT = 0x0FC3,
    FAR_SPRITES = 0x0FCB,
    FAR_LAST_SCAN = 0x10DE,
    FAR_REF = 0x1160,
    FAR_HEADING = 0x118B,
    FAR_TURN = 0x118D,
    FAR_X = 0x118F,
    FAR_Y = 0x1193,
    FAR_Z = 0x1197,
    FAR_VX = 0x119B,
    FAR_VY = 0x119D,
    FAR_VZ = 0x119F,
    FAR_SPRITE_INDEX = 0x11A1,
    FAR_TICKS = 0x11A5,
    FAR_LOCK_TIMER = 0x1218,
    FAR_KEYS = 0x1220,
    FAR_BACKUP = 0x123C,
    FAR_TICK_FLAG = 0x1241,
    FAR_SINE = 0x125A,
    FAR_COSINE = 0x17FC,
    FAR_PAD = 0x1D9C,
    FAR_MARKER_X = 0x1D9E,
    FAR_MARKER_Y = 0x1DA0,
    FAR_CLIPS = 0x1DA2,
    FAR_FLI_HEADER = 0x30FE,
    FAR_FLI2_BUFFER = 0x30FA,
};

// DGROUP variables.
enum : uint16_t {
    DS_SIGHTS = 0x00D8,
    DS_HITS = 0x00DA,
    DS_SHOTS = 0x00DC,
    DS_HANDLE = 0x00DE,
};

// The blitter library's words in its own code segment.
enum : uint16_t {
    BLIT_DEST = 0x0010,
    CLIP_LEFT = 0x0012,
    CLIP_RIGHT = 0x0014,
    CLIP_TOP = 0x0016,
    CLIP_BOTTOM = 0x0018,
};

// The default clip window the overlays write back.
enum : uint16_t { CLIP_DEFAULT_LEFT = 0, CLIP_DEFAULT_RIGHT = 319, CLIP_DEFAULT_TOP = 0, CLIP_DEFAULT_BOTTOM = 199 };

// The background page.
constexpr uint16_t PAGE_BACKGROUND = 0xA800;

// One sprite record is 11 bytes.
constexpr uint16_t SPRITE_BYTES = 11;
inline constexpr uint16_t sprite(uint16_t k) { return (uint16_t)(FAR_SPRITES + SPRITE_BYTES * k); }

// The four background pictures: record, x, y, in drawing order.
struct Picture {
    uint16_t record, x, y;
};
constexpr Picture BACKGROUND[4] = {{21, 0, 20}, {22, 0, 13}, {5, 241, 22}, {9, 249, 118}};

inline void push_far(CpuContext *c, uint16_t seg, uint16_t off) {
    push16(c, seg);
    push16(c, off);
}

// A signed 32-bit value as the compiler pushes it: high word, then low word.
inline void push32(CpuContext *c, uint32_t v) {
    push16(c, (uint16_t)(v >> 16));
    push16(c, (uint16_t)v);
}

// A record of the sprite table as a far-pointer argument.
inline void push_sprite(CpuContext *c, uint16_t k) { push_far(c, rt_seg(SEG_FAR), sprite(k)); }

// Far call from the routine at `at`; the return offset is entry + ret.
inline void call(CpuContext *c, uint8_t *fl, FarFn fn, uint16_t seg, uint16_t off, RecompAt at, uint16_t ret) {
    rt_call_far_fl(c, fl, fn, seg, off, recomp_cs(at), recomp_off(at, ret));
}

// Far call into the C library: the program's shim answers.
inline void crt(CpuContext *c, uint8_t *fl, uint16_t fn, RecompAt at, uint16_t ret) {
    call(c, fl, nullptr, SEG_CRT, fn, at, ret);
}

// The 32-bit value at far +off through the DGROUP word.
inline uint32_t far_rd32(CpuContext *c, uint16_t word, uint16_t off) {
    far_es(c, word);
    return mem_rd32(c->ES, off);
}
inline void far_wr32(CpuContext *c, uint16_t word, uint16_t off, uint32_t v) {
    far_es(c, word);
    mem_wr32(c->ES, off, v);
}

// DX:AX as one signed 32-bit value.
inline uint32_t dx_ax(const CpuContext *c) { return (uint32_t)c->DX << 16 | c->AX; }

// The remainder of a signed 16-bit division of v by d (CWD / IDIV), the
// quotient left in AX; `addr` is the image address of the IDIV.
inline int16_t rem16(CpuContext *c, uint16_t v, uint16_t d, uint32_t addr) {
    c->AX = v;
    cwd(c);
    c->BX = d;
    idiv16(c, c->BX, addr);
    return (int16_t)c->DX;
}

// The projection of one target coordinate, as the game-loop step, the target
// draw and the aiming marker each compute it:
//   s = z * 50 / 500 + 1;  result = ((coord - centre) * s + bias) / 100
// with 100, 500, 50 and z pushed in that order, then the scale and the
// coordinate; z, the coordinate (32-bit each) are read through the DGROUP
// word `word`. The four C-library calls (multiply, divide, multiply,
// divide) return to entry + ret, then PROJECT_CALL_STEP further each. DX:AX
// hold the result.
constexpr uint16_t PROJECT_CALL_STEP = 0x10;
void project(CpuContext *c, uint8_t *fl, RecompAt at, uint16_t word, uint16_t coord, uint16_t centre, uint16_t bias,
             uint16_t ret);

}  // namespace bonus

// The four background pictures drawn onto the page at A800h with the corner
// blitter, the blitters' destination word (reached through `dest_word`)
// kept in the frame slot [BP + saved] meanwhile and stored back afterwards.
// The draws return to entry + ret, + ret + ret_step, ...
void bonus_draw_background(CpuContext *c, uint8_t *fl, RecompAt at, uint16_t dest_word, int saved, uint16_t ret,
                           uint16_t ret_step);
