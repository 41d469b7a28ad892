// The bonus stage's two cut-scenes, played back to back on every shot: the
// shot scene (one of three animations chosen by the frame counter, its voice
// clip before the animation opens) and the outcome scene (a hit, counted,
// with one of two animations chosen by rand(), when the sights are on the
// target, else the miss animation; its clip at a fixed frame).
//
// Each saves the game palette into the second buffer, leaves the planar
// screen for mode 13h, plays its animation frame by frame with a wait after
// every frame, then restores the planar mode, the palette (buffer and all
// 256 DAC colours) and the four background pictures of the page at A800h.
// One body serves both; the scene record holds what differs.
//
// After the frame loop the animation is closed when the stored handle is a
// handle (positive): without it every shot would keep one more DOS handle
// open until the opens fail. A frame counter that has turned negative
// still picks one of the three shot animations (its remainder plus 3).
#include "translated/bonus/bonus.h"

using namespace bonus;

namespace {

enum : uint16_t {
    W_SCENE_COUNTER = 0x11F0,
    W_SCENE_PALETTE = 0x11F2,
    W_SCENE_CLIPS = 0x11F6,
};

enum SceneKindCode : uint8_t { SCENE_SHOT, SCENE_OUTCOME };

struct Scene {
    RecompAt at;
    uint8_t kind;
    uint16_t names[3], frames[3];
    uint16_t clip_frame[3];           // outcome: the frame before which clip 0 starts
    uint16_t backup_word, dest_word;  // DGROUP words of the backup pointer and the destination word
    uint16_t wait;                    // argument of the delay after every frame
    uint16_t clip_entry;              // entry of the clip table
};

constexpr uint16_t NO_CLIP_FRAME = 0xFFFF;

constexpr Scene SHOT = {{SEG_MAIN, 0x025B}, SCENE_SHOT,
                        {0x11D2, 0x11DC, 0x11E6}, {17, 15, 15}, {NO_CLIP_FRAME, NO_CLIP_FRAME, NO_CLIP_FRAME},
                        0x11F4, 0x11F8, 100, 1};
constexpr Scene OUTCOME = {{SEG_MAIN, 0x043F}, SCENE_OUTCOME,
                           {0x11FA, 0x1204, 0x120F}, {16, 13, 21}, {7, 8, 5},
                           0x121A, 0x121C, 120, 0};

// Frame slots: the name and frame tables, the chosen name, the variant, the
// frame number, the saved destination word.
enum : int { S_NAMES = -0x0C, S_FRAMES = -0x12, S_NAME = -0x16, S_V = -0x18, S_I = -0x1A, S_SAVED = -0x1C };
constexpr uint16_t SCENE_LOCALS = 0x1C;

// Return offsets, divide and poll addresses, in code order (the same code
// layout in both routines).
enum : uint16_t {
    SC_IDIV_VARIANT = 0x0048,
    SC_RET_RAND = 0x0062,
    SC_IDIV_RAND = 0x0069,
    SC_RET_SAVE = 0x0092,
    SC_RET_MODE = 0x009F,
    SC_RET_MODE13 = 0x00AA,
    SC_RET_CLIP_OPEN = 0x00C4,
    SC_RET_OPEN = 0x00DE,
    SC_RET_CLIP_FRAME = 0x0118,
    SC_RET_FRAME = 0x0127,
    SC_RET_WAIT = 0x0132,
    SC_POLL_FRAMES = 0x013D,
    SC_RET_CLOSE = 0x0150,
    SC_RET_PLANAR = 0x0158,
    SC_RET_RESTORE = 0x017C,
    SC_RET_DAC = 0x0196,
    SC_RET_BACKGROUND = 0x01B2,  // four draws, 0x13 apart
};

enum : uint16_t { MODE_13H = 0x13, MODE_TEXT = 0x03, SET_VIDEO_MODE = 0x2EDD, PALETTE_BYTES = 768 };

// _fmemcpy(to, from, 768) with each pointer read from its far variable.
void palette_copy(CpuContext *c, uint8_t *fl, const Scene &s, uint16_t to_word, uint16_t to_off, uint16_t from_word,
                  uint16_t from_off, uint16_t ret) {
    push16(c, PALETTE_BYTES);
    far_es(c, from_word);
    push_far(c, mem_rd16(c->ES, (uint16_t)(from_off + 2)), mem_rd16(c->ES, from_off));
    far_es(c, to_word);
    push_far(c, mem_rd16(c->ES, (uint16_t)(to_off + 2)), mem_rd16(c->ES, to_off));
    crt(c, fl, CRT_FMEMCPY, s.at, ret);
    rt_add_sp(c, fl, 10);
}

// The voice clip of the table entry, the table pointer read afresh.
void start_clip(CpuContext *c, uint8_t *fl, const Scene &s, uint16_t ret) {
    far_es(c, W_SCENE_CLIPS);
    const uint16_t t_off = mem_rd16(c->ES, FAR_CLIPS), t_seg = mem_rd16(c->ES, FAR_CLIPS + 2);
    const uint16_t e = (uint16_t)(t_off + 4 * s.clip_entry);
    push_far(c, mem_rd16(t_seg, (uint16_t)(e + 2)), mem_rd16(t_seg, e));
    call(c, fl, f_jex2b_0E61_1848, SEG_MUSIC, 0x1848, s.at, ret);
    rt_add_sp(c, fl, 4);
}

void scene_body(CpuContext *c, const Scene &s) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, SCENE_LOCALS, RT_SAVE_SI_DI);
    for (int v = 0; v < 3; ++v) {
        rt_bp_wr16(c, S_NAMES + 4 * v, s.names[v]);
        rt_bp_wr16(c, S_NAMES + 4 * v + 2, c->DS);
        rt_bp_wr16(c, S_FRAMES + 2 * v, s.frames[v]);
    }

    int16_t v;
    if (s.kind == SCENE_SHOT) {
        v = rem16(c, far_rd16(c, W_SCENE_COUNTER, FAR_FRAME_COUNTER), 3, recomp_image(s.at, SC_IDIV_VARIANT));
        if (v < 0) v = (int16_t)(v + 3);
    } else if (mem_rd16(c->DS, DS_SIGHTS) == 0) {
        v = 2;
    } else {
        mem_wr16(c->DS, DS_HITS, (uint16_t)(mem_rd16(c->DS, DS_HITS) + 1));
        crt(c, fl, CRT_RAND, s.at, SC_RET_RAND);
        v = rem16(c, c->AX, 2, recomp_image(s.at, SC_IDIV_RAND));
    }
    rt_bp_wr16(c, S_V, (uint16_t)v);
    rt_bp_wr16(c, S_NAME, rt_bp16(c, S_NAMES + 4 * v));
    rt_bp_wr16(c, S_NAME + 2, rt_bp16(c, S_NAMES + 4 * v + 2));

    palette_copy(c, fl, s, s.backup_word, FAR_BACKUP, W_SCENE_PALETTE, FAR_PALETTE, SC_RET_SAVE);
    if (s.kind == SCENE_SHOT) {
        push16(c, MODE_13H);
        call(c, fl, f_jex2b_033E_0130, SEG_SCREEN, 0x0130, s.at, SC_RET_MODE);
        rt_add_sp(c, fl, 2);
        start_clip(c, fl, s, SC_RET_CLIP_OPEN);
    } else {
        push16(c, MODE_TEXT);
        call(c, fl, f_jex2b_033E_0130, SEG_SCREEN, 0x0130, s.at, SC_RET_MODE);
        rt_add_sp(c, fl, 2);
        push16(c, MODE_13H);
        call(c, fl, nullptr, SEG_GRAPH, SET_VIDEO_MODE, s.at, SC_RET_MODE13);
        rt_add_sp(c, fl, 2);
    }

    push_far(c, rt_seg(SEG_FAR), FAR_FLI_HEADER);
    push_far(c, rt_bp16(c, S_NAME + 2), rt_bp16(c, S_NAME));
    call(c, fl, f_jex2b_0FFC_000D, SEG_FLI_OPEN, 0x000D, s.at, SC_RET_OPEN);
    rt_add_sp(c, fl, 8);
    mem_wr16(c->DS, DS_HANDLE, c->AX);

    for (rt_bp_wr16(c, S_I, 0);;) {
        const int16_t i = (int16_t)rt_bp16(c, S_I);
        if (i >= (int16_t)rt_bp16(c, S_FRAMES + 2 * rt_bp16(c, S_V))) break;
        if (s.kind == SCENE_OUTCOME && (uint16_t)i == s.clip_frame[rt_bp16(c, S_V)]) start_clip(c, fl, s, SC_RET_CLIP_FRAME);
        push16(c, mem_rd16(c->DS, DS_HANDLE));
        call(c, fl, f_jex2b_0FED_00E6, SEG_FLI_FRAME, 0x00E6, s.at, SC_RET_FRAME);
        rt_add_sp(c, fl, 2);
        push16(c, s.wait);
        call(c, fl, f_jex2b_0130_0184, SEG_TICK, 0x0184, s.at, SC_RET_WAIT);
        rt_add_sp(c, fl, 2);
        rt_bp_wr16(c, S_I, (uint16_t)(rt_bp16(c, S_I) + 1));
        rt_poll_fl(c, fl, recomp_image(s.at, SC_POLL_FRAMES));
    }
    if ((int16_t)mem_rd16(c->DS, DS_HANDLE) > 0) {
        push16(c, mem_rd16(c->DS, DS_HANDLE));
        call(c, fl, f_jex2b_1004_000E, 0x1004, 0x000E, s.at, SC_RET_CLOSE);
        rt_add_sp(c, fl, 2);
    }

    call(c, fl, f_jex2b_033E_0032, SEG_SCREEN, 0x0032, s.at, SC_RET_PLANAR);
    palette_copy(c, fl, s, W_SCENE_PALETTE, FAR_PALETTE, s.backup_word, FAR_BACKUP, SC_RET_RESTORE);
    push16(c, 255);
    push16(c, 0);
    far_es(c, W_SCENE_PALETTE);
    push_far(c, mem_rd16(c->ES, FAR_PALETTE + 2), mem_rd16(c->ES, FAR_PALETTE));
    call(c, fl, f_jex2b_033E_0094, SEG_SCREEN, 0x0094, s.at, SC_RET_DAC);
    rt_add_sp(c, fl, 8);
    bonus_draw_background(c, fl, s.at, s.dest_word, S_SAVED, SC_RET_BACKGROUND, 0x13);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

}  // namespace

void f_jex2b_014F_025B(CpuContext *c) { scene_body(c, SHOT); }
void f_jex2b_014F_043F(CpuContext *c) { scene_body(c, OUTCOME); }
