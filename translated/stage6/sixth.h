// Shared pieces of the sixth-stage programs' own routines: the stage loader
// (stage_loader.cpp) and the main programs of the second and third parts,
// st62 and st63 (st62_main.cpp, st63_main.cpp), which come from one template.
//
// The two mains are the same code, with other offsets, from the start-up to
// the decoration draw of the frame; the status display and the craft
// stretch are also the same code at other offsets. Those stretches are
// written once here (sixth_main.cpp) and take the program's record; the
// boss drawing and the end of the frame are each program's own.
//
// Far variables are reached through the DGROUP word of each access where
// the program's layout names it; a word of 0 stands for an access that
// takes the segment's paragraph as an immediate.
#pragma once

#include <cstdint>

#include "translated/framework/far_vars.h"
#include "translated/framework/recomp_decls.h"

// A far routine of the program: segment relative to the load segment, offset.
struct SixthAddr {
    uint16_t seg, off;
};

// The copy record of a main program: its entry alone; each main's values
// are its own records below.
struct SixthMainCopy {
    RecompAt at;
};

// The C-library entries the mains call, offsets in the C-library segment.
struct SixthCrt {
    uint16_t seg, exit, rand, fmemset, fmemcpy, lrem, lmul, ldiv, ulrem;
};

// The start-up and frame steps 1 to 11 of the template.
struct SixthHead {
    RecompAt at;
    const SixthCrt *crt;
    uint8_t route;                     // the route letter argument 3 must begin with
    uint16_t far_seg, lib_seg;         // far data and drawing library segments (relative)
    uint16_t draw_buffer;              // offset of g_draw_buffer in the drawing library
    SixthAddr loader, ref_load, craft_setup, sound_setup, play, star_setup, deco_clear;
    SixthAddr cycle, deco_spawn, star_move, deco_move, craft_control, bullet_update, object_logic,
        explosion_update, deco_draw;
    uint16_t ref, midi_out, midi_block, song_repeat, song;    // far offsets
    uint16_t w_ref, w_midi_block, w_midi_out, w_repeat, w_song, w_buffer;  // DGROUP words
};

// The status display.
struct SixthPanel {
    RecompAt at;
    const SixthCrt *crt;
    uint16_t far_seg;
    SixthAddr corner;
    uint16_t ret;  // return offset of the top bar's draw; the others follow at fixed distances
    uint16_t lives, shot_level, shield, counter, owned, selected, score;  // far offsets
    uint16_t items, gauge, digits;                                       // bank table pointers
    uint16_t w_score;                                                    // DGROUP word of g_score
};

// The craft drawing, the hit and its blinking, the craft loss and the side
// sprites.
struct SixthCraftRets {
    uint16_t zoom, craft, ulrem, flame0, flame1, hit, blink_flash, blink_plain, destroyed, side_left, side_right;
};

struct SixthCraft {
    RecompAt at;
    const SixthCrt *crt;
    uint16_t far_seg;
    SixthAddr corner, centred, silhouette, scaled, destroyed;
    uint16_t shield, x, y, flame_x, blink, frame, side, hit, counter, scale, zoom;  // far offsets
    uint16_t sprite_craft, sprite_flame, brightest;                                 // far offsets
    uint16_t tick32, tick16;                    // DGROUP offsets of the tick counters
    int16_t flame1_dx, flame1_dy;               // where flame item 1 sits from item 0's place
    uint16_t w_zoom, w_craft, w_tick32, w_tick16, w_bright;  // DGROUP words
    SixthCraftRets ret;
};

// The sound messages for an external MIDI device at the end of a frame.
struct SixthMidi {
    RecompAt at;
    uint16_t far_seg;
    uint16_t ref, midi_out;   // far offsets
    uint16_t w_ref, w_midi;   // DGROUP words
    uint16_t ret;             // return offset of the first byte's call
};

// DGROUP variables common to both mains.
enum : uint16_t {
    SIXTH_SOUND_REQUESTS = 0x0044,
    SIXTH_INTRO_COUNTER = 0x0048,
    SIXTH_BLINK_END = 0x004A,
    SIXTH_INTRO_STEP = 0x0002,  // far
    SIXTH_GAMEOVER_FADE = 0x0004,  // far
    SIXTH_INTRO_END = 114,
};

// The main's frame: the shield unit tables and the frame step counter.
enum : int {
    SIXTH_STEP = -0x02,
    SIXTH_SCORE = -0x06,
    SIXTH_UNIT_X = -0x0E,
    SIXTH_UNIT_Y = -0x16,
    SIXTH_BAR_X = -0x18,
    SIXTH_LOCALS = 0x18,
};

void sixth_start(CpuContext *c, uint8_t *fl, const SixthHead *k);
void sixth_frame_head(CpuContext *c, uint8_t *fl, const SixthHead *k);
void sixth_panel(CpuContext *c, uint8_t *fl, const SixthPanel *k);
void sixth_craft(CpuContext *c, uint8_t *fl, const SixthCraft *k);
void sixth_midi(CpuContext *c, uint8_t *fl, const SixthMidi *k);
// g_intro_counter one step on towards 114 (every 8th frame), the step word
// at far 0002h reached through `w_step`.
void sixth_intro(CpuContext *c, uint8_t *fl, uint16_t w_step, uint16_t far_seg, uint32_t idiv_addr);

// ES for a far variable: from the DGROUP word, or `seg` (relative) as an
// immediate when the word is 0.
inline void sixth_es(CpuContext *c, uint16_t word, uint16_t seg) { c->ES = word ? mem_rd16(c->DS, word) : rt_seg(seg); }

// ES for a DGROUP variable: from the DGROUP word, or DS when the word is 0.
inline void sixth_dgroup(CpuContext *c, uint16_t word) { c->ES = word ? mem_rd16(c->DS, word) : c->DS; }

inline void sixth_call(CpuContext *c, uint8_t *fl, RecompAt at, SixthAddr to, uint16_t ret) {
    rt_call_far_fl(c, fl, nullptr, to.seg, to.off, recomp_cs(at), recomp_off(at, ret));
}

inline void sixth_crt(CpuContext *c, uint8_t *fl, RecompAt at, const SixthCrt *crt, uint16_t fn, uint16_t ret) {
    rt_call_far_fl(c, fl, nullptr, crt->seg, fn, recomp_cs(at), recomp_off(at, ret));
}

// A bank item's far address: the table pointer at far +table (reached
// through `word`, or the far data's paragraph when it is 0), plus 10 * item.
inline void sixth_push_item(CpuContext *c, uint16_t word, uint16_t far_seg, uint16_t table, uint16_t item) {
    sixth_es(c, word, far_seg);
    const uint16_t off = mem_rd16(c->ES, table), seg = mem_rd16(c->ES, (uint16_t)(table + 2));
    push16(c, seg);
    push16(c, (uint16_t)(off + 10 * item));
}

// The remainder of a signed 16-bit division (CWD / IDIV), the quotient in AX.
inline int16_t sixth_rem16(CpuContext *c, uint16_t v, uint16_t d, uint32_t addr) {
    c->AX = v;
    cwd(c);
    c->BX = d;
    idiv16(c, c->BX, addr);
    return (int16_t)c->DX;
}

// _aFulrem(v, 2), the dividend pushed last; the result in DX:AX.
inline uint16_t sixth_parity(CpuContext *c, uint8_t *fl, RecompAt at, const SixthCrt *crt, uint32_t v, uint16_t ret) {
    push16(c, 0);
    push16(c, 2);
    push16(c, (uint16_t)(v >> 16));
    push16(c, (uint16_t)v);
    sixth_crt(c, fl, at, crt, crt->ulrem, ret);
    return (uint16_t)(c->AX | c->DX);
}
