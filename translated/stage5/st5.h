// What the fifth stage's own routines share: where its variables lie, the
// C library's entries, and far calls with word arguments.
//
// The fifth stage (st5) runs on an engine of its own. Its far data segment
// lies at load segment + 0x10CD and its DGROUP at + 0x11AC; variables are
// known by their far offset. The main program addresses the far data with the
// segment constant; the loader, the craft module and the object routines
// reach most variables through DGROUP words of their own (their copy rows).
#pragma once

#include <initializer_list>

#include "translated/framework/far_vars.h"
#include "translated/framework/recomp_family.h"

namespace st5 {

// Segments, relative to the load segment.
constexpr uint16_t FAR_REL = 0x10CD, DRAWLIB_REL = 0x075E, CRT = 0x0913;

// C-library entries (segment CRT).
enum : uint16_t {
    CRT_EXIT = 0x01E1, CRT_FCLOSE = 0x06A8, CRT_FOPEN = 0x07A2, CRT_FREAD = 0x07BE, CRT_FMALLOC = 0x18C0,
    CRT_FMEMMOVE = 0x20B6, CRT_FMEMCPY = 0x2180, CRT_RAND = 0x22AA, CRT_LDIV = 0x2DAE, CRT_LMUL = 0x2E48,
    CRT_LREM = 0x2E7A, CRT_ULREM = 0x2F32,
};

// Far data.
enum : uint16_t {
    F_LIVES = 0x09C8,          // the craft record, PlayerRecord (translated/craft/craft.h fields)
    F_SHOT_LEVEL = 0x09CC,
    F_SHIELD = 0x09CE,
    F_CRAFT_X = 0x09D0,
    F_CRAFT_Y = 0x09D2,
    F_BLAST_SCALE = 0x09D8,    // i16 scale of the destruction pictures
    F_EXPLOSION_STEP = 0x09DB, // u8 destruction picture 0..5
    F_CRAFT_FRAME = 0x09DC,
    F_CARRIED = 0x09DD,
    F_HIT = 0x09DE,
    F_CRAFT_COUNTER = 0x09DF,
    F_RESPAWN = 0x09E0,
    F_OWNED = 0x09E1,          // u8[3]
    F_WEAPON = 0x09E4,
    F_CARRIED2 = 0x09E5,
    F_SPRITE_CRAFT = 0x09E6,
    F_UP = 0x09EA, F_DOWN = 0x09EB, F_LEFT = 0x09EC, F_RIGHT = 0x09ED,
    F_REF = 0x061A,            // RefRecord
    F_SCORE = 0x0630,          // RefRecord +0x16
    F_GAME_PHASE = 0x0A0E,
    F_LAST_SCAN = 0x03D8,
    F_SONG_REPEAT = 0x03C8,
    F_STAGE_SONG = 0x0A80,
    F_MIDI_BLOCK = 0x08FC,
    F_MIDI_OUT = 0x08F0,
    F_FLASH_LEVEL = 0x0A7F,
    F_FADE_LEVEL = 0x08D6,
    F_OBJECTS = 0x0D84,        // six St5ObjectRecords of 13 bytes
    F_SPRITE_OBJECTS = 0x0DD6,
    F_SPRITE_BACKDROP = 0x03CE,
    F_SPRITE_CRAFT_LOSS = 0x0614,
    F_SPRITE_ITEMS = 0x0738,
    F_SPRITE_DIGITS = 0x03BE,
    F_SPRITE_GAUGE = 0x0A18,
    F_SPRITE_MIRRORED = 0x0644,
    F_SPRITE_FLICKER = 0x08EC,
    F_SPRITE_EFFECTS = 0x06E8,
    F_MIRRORED_X = 0x06FE,
    F_MIRRORED_Y = 0x0700,
    F_PALETTE = 0x03C4,        // g_palette_buffer
    F_LOADER_STREAM = 0x03A0,
    F_DATA_BANK = 0x0DDA,
    F_BACKDROP_COUNT = 0x02A6,
    F_BRIGHTEST = 0x0DE2,
    F_OBJECT_SLOT = 0x03AE,
    F_OBJECT_FREE = 0x0DDE,
    F_CRAFT_WIDTH = 0x039C, F_CRAFT_HEIGHT = 0x039E,
    F_CRAFT_LEFT = 0x072C, F_CRAFT_RIGHT = 0x0736, F_CRAFT_TOP = 0x072E, F_CRAFT_BOTTOM = 0x08B8,
};

// DGROUP variables.
enum : uint16_t {
    D_SOUND_REQUEST = 0x0044,  // g_sound_requests byte 0
    D_FRAME_COUNT = 0x0048,    // g_stage_frame_count
    D_TICKS = 0x0052,          // u32 tick count
    D_TICKS16 = 0x0056,        // u16 tick count
    D_TICK_FLAG = 0x0058,      // g_tick_flag
    DRAW_BUFFER = 0x0004,      // g_draw_buffer in the drawing library's variables
};

// The object record.
enum : uint16_t { OBJECTS = 6, OBJECT_BYTES = 13, O_STATE = 0, O_FRAME = 2, O_X = 3, O_Y = 5, O_SCALE = 7, O_SPEED = 11 };

// Callees, relative segment and offset.
struct Addr {
    uint16_t seg, off;
};
constexpr Addr SCALED_BLIT = {0x03A9, 0x2C1C}, CORNER_BLIT = {DRAWLIB_REL, 0x01CF}, OPAQUE_BLIT = {DRAWLIB_REL, 0x0366},
               CENTRED_BLIT = {DRAWLIB_REL, 0x0033}, SILHOUETTE_BLIT = {DRAWLIB_REL, 0x0A01},
               EXPLOSION_SPAWN = {0x0341, 0x0163}, DAC_WRITE = {0x06B5, 0x0178};

inline uint16_t far_seg() { return rt_seg(FAR_REL); }

// Far call of (seg:off) with the words of `args` pushed last first, removed
// after the return to entry + ret.
inline void call(CpuContext *c, uint8_t *fl, RecompAt at, Addr to, std::initializer_list<uint16_t> args, uint16_t ret) {
    for (auto it = args.end(); it != args.begin();) push16(c, *--it);
    rt_call_far_fl(c, fl, nullptr, to.seg, to.off, recomp_cs(at), recomp_off(at, ret));
    if (args.size() != 0) rt_add_sp(c, fl, (uint16_t)(2 * args.size()));
}

// A C-library 32-bit routine with operands a and b (a the left one): both
// pushed high word first, b before a; the routine removes its 8 bytes.
// Result in DX:AX.
inline uint32_t crt_long(CpuContext *c, uint8_t *fl, RecompAt at, uint16_t off, uint32_t a, uint32_t b, uint16_t ret) {
    push16(c, (uint16_t)(b >> 16));
    push16(c, (uint16_t)b);
    push16(c, (uint16_t)(a >> 16));
    push16(c, (uint16_t)a);
    rt_call_far_fl(c, fl, nullptr, CRT, off, recomp_cs(at), recomp_off(at, ret));
    return (uint32_t)c->DX << 16 | c->AX;
}

// rand() % n as the compiled C takes it: CWD, IDIV; the remainder in DX.
inline int16_t rand_mod(CpuContext *c, uint8_t *fl, RecompAt at, uint16_t n, uint16_t ret) {
    call(c, fl, at, {CRT, CRT_RAND}, {}, ret);
    cwd(c);
    c->BX = n;
    idiv16(c, n, recomp_image(at, (uint16_t)(ret + 4)));
    return (int16_t)c->DX;
}

// The far pointer at ES:off (offset word, segment word).
inline void far_ptr(uint16_t seg, uint16_t off, uint16_t *p_off, uint16_t *p_seg) {
    *p_off = mem_rd16(seg, off);
    *p_seg = mem_rd16(seg, (uint16_t)(off + 2));
}

}  // namespace st5
