// The stage-end whiteout step: one notch towards white per call.
//
//   whiteout_step(int first, int last)
//
// Raises the fade level by the copy's step (never past 63), builds in a
// palette on its own frame the larger of the level and every component of
// the stage palette for colours first to last (the rest of the local palette
// 0), and hands colours first to last to the DAC range writer. At level 63 a
// call does nothing at all. The stage palette is only read.
//
// Frame: [BP-300h] the local palette (768 bytes, reached through DS and
// passed to the callees with SS; the stack lies in DGROUP), [BP-302h] the
// level while the colours are computed. SI counts the colours, DI the
// components.
#include "translated/framework/far_vars.h"
#include "translated/framework/recomp_family.h"

namespace {

struct WhiteoutCopy {
    RecompAt at;
    uint16_t level_word, level;      // g_whiteout_level: DGROUP word, far offset
    uint16_t palette_word, palette;  // the stage palette's far pointer: DGROUP word, far offset
    uint16_t crt_seg, fmemset;
    uint16_t dac_seg, dac_off;       // the DAC range writer
    uint16_t step;
};

enum : int { ARG_FIRST = 6, ARG_LAST = 8, LOCAL_PALETTE = -0x300, LOCAL_LEVEL = -0x302, LOCALS = 0x302 };
enum : uint16_t { WHITE = 63, PALETTE_BYTES = 768, RET_FMEMSET = 0x3A, RET_DAC = 0xD9 };

// Pushes the local palette's far address: SS, then BP - 300h.
void push_local(CpuContext *c, uint8_t *fl) {
    push16(c, c->SS);
    c->AX = add16(fl, c->BP, (uint16_t)LOCAL_PALETTE, 0);
    push16(c, c->AX);
}

void whiteout_body(CpuContext *c, const WhiteoutCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, LOCALS, RT_SAVE_SI_DI);
    cmp8(fl, far_rd8(c, k->level_word, k->level), WHITE);
    if (cc_ae(fl)) {
        rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
        return;
    }
    uint8_t level = add8(fl, mem_rd8(c->ES, k->level), (uint8_t)k->step);
    cmp8(fl, level, WHITE);
    if (cc_a(fl)) level = WHITE;
    mem_wr8(c->ES, k->level, level);

    c->AX = PALETTE_BYTES;
    push16(c, c->AX);
    c->AX = 0;
    push16(c, c->AX);
    push_local(c, fl);
    rt_call_far_fl(c, fl, nullptr, k->crt_seg, k->fmemset, recomp_cs(k->at), recomp_off(k->at, RET_FMEMSET));
    rt_add_sp(c, fl, 8);

    for (c->SI = rt_bp16(c, ARG_FIRST);; c->SI = inc16(fl, c->SI)) {
        cmp16(fl, c->SI, rt_bp16(c, ARG_LAST));
        if (cc_g(fl)) break;
        for (c->DI = 0; c->DI < 3; c->DI = inc16(fl, c->DI)) {
            rt_bp_wr16(c, LOCAL_LEVEL, far_rd8(c, k->level_word, k->level));
            const uint16_t at = add16(fl, imul16_2(fl, c->SI, 3), c->DI, 0);
            far_es(c, k->palette_word);
            c->BX = mem_rd16(c->ES, k->palette);
            c->ES = mem_rd16(c->ES, (uint16_t)(k->palette + 2));
            const uint16_t s = mem_rd8(c->ES, (uint16_t)(c->BX + at));
            cmp16(fl, rt_bp16(c, LOCAL_LEVEL), s);
            const uint8_t v = cc_l(fl) ? (uint8_t)s : (uint8_t)rt_bp16(c, LOCAL_LEVEL);
            mem_wr8(c->DS, (uint16_t)(c->BP + LOCAL_PALETTE + at), v);
        }
    }

    push16(c, rt_bp16(c, ARG_LAST));
    push16(c, rt_bp16(c, ARG_FIRST));
    push_local(c, fl);
    rt_call_far_fl(c, fl, nullptr, k->dac_seg, k->dac_off, recomp_cs(k->at), recomp_off(k->at, RET_DAC));
    rt_add_sp(c, fl, 8);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(WhiteoutCopy, whiteout_body, prog, seg, off, __VA_ARGS__)
#include "translated/stage_fx/whiteout.inc"
#undef RECOMP_COPY
