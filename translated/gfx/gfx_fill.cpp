// The graphics library's rectangle fills: width x height pixels of one colour
// at (x, y), one _fmemset call per row, the rows 320 bytes apart, nothing
// clipped.
//
//   fill(int x, int y, unsigned width, int height, int colour)
//
// Two builds. The scene build (vis4, vis5) draws through the drawing
// library's destination pointer and polls after each row; the stage build
// (the ten stage programs) reads g_draw_buffer and polls before each row,
// the first included. Both keep the colour in SI and write it back to its
// argument slot before they return.
//
// Frame: 6 bytes of locals: [BP-6] offset and [BP-4] segment of the current
// row; DI counts the rows.
#include "translated/framework/far_vars.h"
#include "translated/framework/recomp_family.h"

namespace {

struct FillCopy {
    RecompAt at;
    uint16_t crt_seg, fmemset;
    uint16_t dgroup_word;  // paragraph of the destination pointer's segment
    uint16_t dest_far;     // offset of the destination pointer there
};

enum : int { ARG_X = 6, ARG_Y = 8, ARG_WIDTH = 0x0A, ARG_HEIGHT = 0x0C, ARG_COLOUR = 0x0E };
enum : int { ROW_OFF = -6, ROW_SEG = -4, LOCALS = 6 };
enum : uint16_t { ROW = 320 };

// Scene build: return entry + 54h, poll entry + 57h after the row.
enum : uint16_t { SCENE_RET = 0x54, SCENE_POLL = 0x57 };
// Stage build: return entry + 41h, poll entry + 4Dh before the row.
enum : uint16_t { STAGE_RET = 0x41, STAGE_POLL = 0x4D };

void fill_row(CpuContext *c, uint8_t *fl, const FillCopy *k, uint16_t ret) {
    push16(c, rt_bp16(c, ARG_WIDTH));
    push16(c, c->SI);
    push16(c, rt_bp16(c, ROW_SEG));
    push16(c, rt_bp16(c, ROW_OFF));
    rt_call_far_fl(c, fl, nullptr, k->crt_seg, k->fmemset, recomp_cs(k->at), recomp_off(k->at, ret));
    rt_add_sp(c, fl, 8);
}

void fill_scene_body(CpuContext *c, const FillCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, LOCALS, RT_SAVE_SI_DI);
    c->SI = rt_bp16(c, ARG_COLOUR);
    far_es(c, k->dgroup_word);
    c->BX = mem_rd16(c->ES, k->dest_far);
    c->CX = mem_rd16(c->ES, (uint16_t)(k->dest_far + 2));
    c->AX = ROW;
    imul16(c, fl, rt_bp16(c, ARG_Y));
    c->AX = add16(fl, c->AX, c->BX, 0);
    c->AX = add16(fl, c->AX, rt_bp16(c, ARG_X), 0);
    rt_bp_wr16(c, ROW_OFF, c->AX);
    rt_bp_wr16(c, ROW_SEG, c->CX);
    for (c->DI = 0;; c->DI = inc16(fl, c->DI)) {
        cmp16(fl, c->DI, rt_bp16(c, ARG_HEIGHT));
        if (!cc_l(fl)) break;
        fill_row(c, fl, k, SCENE_RET);
        rt_poll_fl(c, fl, recomp_image(k->at, SCENE_POLL));
        rt_bp_wr16(c, ROW_OFF, add16(fl, rt_bp16(c, ROW_OFF), ROW, 0));
    }
    rt_bp_wr16(c, ARG_COLOUR, c->SI);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

void fill_stage_body(CpuContext *c, const FillCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, LOCALS, RT_SAVE_SI_DI);
    c->SI = rt_bp16(c, ARG_COLOUR);
    c->AX = ROW;
    imul16(c, fl, rt_bp16(c, ARG_Y));
    far_es(c, k->dgroup_word);
    c->CX = mem_rd16(c->ES, k->dest_far);
    c->DX = mem_rd16(c->ES, (uint16_t)(k->dest_far + 2));
    c->CX = add16(fl, c->CX, c->AX, 0);
    c->CX = add16(fl, c->CX, rt_bp16(c, ARG_X), 0);
    rt_bp_wr16(c, ROW_OFF, c->CX);
    rt_bp_wr16(c, ROW_SEG, c->DX);
    c->AX = rt_bp16(c, ARG_X);  // what AX holds when no row is filled
    for (c->DI = 0;; c->DI = inc16(fl, c->DI)) {
        cmp16(fl, c->DI, rt_bp16(c, ARG_HEIGHT));
        if (!cc_l(fl)) break;
        rt_poll_fl(c, fl, recomp_image(k->at, STAGE_POLL));
        fill_row(c, fl, k, STAGE_RET);
        rt_bp_wr16(c, ROW_OFF, add16(fl, rt_bp16(c, ROW_OFF), ROW, 0));
    }
    rt_bp_wr16(c, ARG_COLOUR, c->SI);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(FillCopy, fill_scene_body, prog, seg, off, __VA_ARGS__)
#include "translated/gfx/gfx_fill_scene.inc"
#undef RECOMP_COPY
#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(FillCopy, fill_stage_body, prog, seg, off, __VA_ARGS__)
#include "translated/gfx/gfx_fill_stage.inc"
#undef RECOMP_COPY
