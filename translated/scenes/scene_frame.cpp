// Show-frame: item n of the loaded picture bank with its top-left corner at
// (x, y) into the drawing buffer through the corner blit (colour 0
// transparent), then, on a nonzero copy word, the whole buffer to A000:0000
// and a pause of ticks.
//
// The copies differ in two steps, each a variant of the row:
//   clip form   FRAME_CLIP_SET: the ClipWindow top edge is 0 during the blit
//               and 140 after it (the text box below row 140 stays
//               clipped for the dialogue); FRAME_CLIP_KEPT: the window the
//               script set is left alone.
//   wait rule   after a copy c >= 2: FRAME_WAIT_LESS_ONE waits c - 1 ticks,
//               FRAME_WAIT_COPY waits c ticks; FRAME_WAIT_ONE_AT_TWO waits one
//               tick for c = 2 and none for any other c.
// Every copy sets g_line_colour to 1 after the blit. The item index is not
// checked: the scripts pass items of the loaded bank, and the blit only
// reads through the item's record.
#include "translated/framework/far_vars.h"
#include "translated/framework/recomp_family.h"

namespace {

enum FrameClip : uint8_t { FRAME_CLIP_SET, FRAME_CLIP_KEPT };
enum FrameWait : uint8_t { FRAME_WAIT_LESS_ONE, FRAME_WAIT_COPY, FRAME_WAIT_ONE_AT_TWO };

struct SceneFrameCopy {
    RecompAt at;
    uint16_t crt_seg, fmemcpy;
    uint16_t clip_word, clip_top;
    uint16_t items_word;
    uint16_t colour_word, colour;
    uint16_t buffer_word, buffer;
    uint16_t blit_seg, blit_off;
    uint16_t wait_off;  // the tick wait, in code segment 0000h
    FrameClip clip;
    FrameWait wait;
};

enum : uint16_t {
    ITEMS = 0x0004,
    CLIP_AFTER = 140,
    SCREEN_SEG = 0xA000,
    SCREEN_BYTES = 64000,
    // Return offsets: the blit and the copy, by clip form; the wait after the copy.
    RET_BLIT_SET = 0x40, RET_COPY_SET = 0x80,
    RET_BLIT_KEPT = 0x35, RET_COPY_KEPT = 0x6A,
    WAIT_AFTER_COPY = 0x14, WAIT_AFTER_COPY_PLAIN = 0x11,
};
enum : int { ARG_X = 6, ARG_Y = 8, ARG_N = 10, ARG_COPY = 12 };

void scene_frame_body(CpuContext *c, const SceneFrameCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    c->SI = rt_bp16(c, ARG_COPY);
    c->DI = rt_bp16(c, ARG_N);
    const bool set = k->clip == FRAME_CLIP_SET;
    const uint16_t cs = recomp_cs(k->at);
    if (set) far_wr16(c, k->clip_word, k->clip_top, 0);
    push16(c, 0);
    c->AX = imul16_2(fl, c->DI, 10);
    far_es(c, k->items_word);
    c->DX = mem_rd16(c->ES, (uint16_t)(ITEMS + 2));
    c->BX = add16(fl, mem_rd16(c->ES, ITEMS), c->AX, 0);
    push16(c, c->DX);
    push16(c, c->BX);
    push16(c, rt_bp16(c, ARG_Y));
    push16(c, rt_bp16(c, ARG_X));
    const uint16_t ret_copy = set ? RET_COPY_SET : RET_COPY_KEPT;
    rt_call_far_fl(c, fl, nullptr, k->blit_seg, k->blit_off, cs, recomp_off(k->at, set ? RET_BLIT_SET : RET_BLIT_KEPT));
    rt_add_sp(c, fl, 10);
    if (set) far_wr16(c, k->clip_word, k->clip_top, CLIP_AFTER);
    far_wr16(c, k->colour_word, k->colour, 1);
    test16(fl, c->SI, c->SI);
    if (!cc_e(fl)) {
        push16(c, SCREEN_BYTES);
        far_es(c, k->buffer_word);
        push16(c, mem_rd16(c->ES, (uint16_t)(k->buffer + 2)));
        push16(c, mem_rd16(c->ES, k->buffer));
        push16(c, SCREEN_SEG);
        push16(c, 0);
        rt_call_far_fl(c, fl, nullptr, k->crt_seg, k->fmemcpy, cs, recomp_off(k->at, ret_copy));
        rt_add_sp(c, fl, 10);
    }
    cmp16(fl, c->SI, 2);
    const bool waits = k->wait == FRAME_WAIT_ONE_AT_TWO ? cc_e(fl) : cc_ge(fl);
    if (waits) {
        switch (k->wait) {
        case FRAME_WAIT_LESS_ONE: c->AX = dec16(fl, c->SI); push16(c, c->AX); break;
        case FRAME_WAIT_COPY: push16(c, c->SI); break;
        case FRAME_WAIT_ONE_AT_TWO: push16(c, 1); break;
        }
        const uint16_t after = k->wait == FRAME_WAIT_COPY ? WAIT_AFTER_COPY_PLAIN : WAIT_AFTER_COPY;
        rt_call_far_fl(c, fl, nullptr, 0x0000, k->wait_off, cs, recomp_off(k->at, (uint16_t)(ret_copy + after)));
        rt_add_sp(c, fl, 2);
    }
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_KEEP_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(SceneFrameCopy, scene_frame_body, prog, seg, off, __VA_ARGS__)
#include "translated/scenes/scene_frame.inc"
#undef RECOMP_COPY
