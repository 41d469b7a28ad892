// The third stage's horizon band background.
//
// Above the horizon row the upper picture (item 0 of the background bank) is
// copied four times side by side, each row slid left the more the nearer it
// lies to the top; below it six bands of heights 1 : 2 : ... : 6 of the rest
// (the last band takes what the divisions leave), band i the picture of item
// 6 - i, each slid left at its own speed. Nothing is drawn in the game-over
// phase 4.
//
//   s       = (8 clock mod 65536) mod (116 w0), an unsigned remainder (an
//             upper picture 0 pixels wide ends the run naming its bank,
//             loader_require_size)
//   h_i     = (i + 1)(200 - horizon) / 21 for i < 5, signed
//   shift_i = ((10 speed_i / 60 + 2) clock mod 65536) mod 320
#include "translated/framework/far_vars.h"
#include "translated/framework/recomp_family.h"
#include "translated/loader/loader.h"

namespace {

struct BandCopy {
    RecompAt at;
    uint16_t phase_word, phase, items_word, items;
    uint16_t skew_seg, skew_off, scroll_seg, scroll_off;  // the skewed and the scrolled wrap copies
};

enum : uint16_t {
    HORIZON = 0x004A, CLOCK = 0x004C, SPEEDS = 0x005A,  // DGROUP
    GAME_OVER = 4, UPPER_ROWS = 116, SCREEN_W = 320, SCREEN_H = 200, QUARTER = 80, BANDS = 6, ITEM = 10,
};
// Return offsets of the calls and image offsets of the divisions, from the entry.
enum : uint16_t { DIV_UPPER = 0x003A, RET_SKEW = 0x006B, DIV_HEIGHT = 0x00B2, DIV_SPEED = 0x00CA, DIV_SHIFT = 0x00E0, RET_SCROLL = 0x0114 };

void item_ptr(CpuContext *c, uint8_t *fl, const BandCopy *k, uint16_t n) {
    far_es(c, k->items_word);
    c->BX = add16(fl, mem_rd16(c->ES, k->items), imul16_2(fl, n, ITEM), 0);
    c->ES = mem_rd16(c->ES, (uint16_t)(k->items + 2));
}

void band_body(CpuContext *c, const BandCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    cmp8(fl, far_rd8(c, k->phase_word, k->phase), GAME_OVER);
    if (cc_e(fl)) {
        rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_KEEP_SP);
        return;
    }
    item_ptr(c, fl, k, 0);
    const uint16_t w0 = mem_rd16(c->ES, c->BX);
    loader_require_size(c->ES, c->BX, 0, w0);
    const uint16_t m = imul16_2(fl, UPPER_ROWS, w0);
    c->AX = shl16(fl, mem_rd16(c->DS, CLOCK), 3);
    c->DX = 0;
    rt_flags_put(c, fl);
    div16(c, m, recomp_image(k->at, DIV_UPPER));
    c->DI = c->DX;  // s
    for (c->SI = 0;; c->SI = add16(fl, c->SI, QUARTER, 0)) {
        cmp16(fl, c->SI, SCREEN_W);
        if (!cc_l(fl)) break;
        item_ptr(c, fl, k, 0);
        push16(c, c->ES);
        push16(c, c->BX);
        push16(c, mem_rd8(c->DS, HORIZON));
        push16(c, c->DI);
        c->AX = 0;
        push16(c, c->AX);
        push16(c, c->SI);
        rt_call_far_fl(c, fl, nullptr, k->skew_seg, k->skew_off, recomp_cs(k->at), recomp_off(k->at, RET_SKEW));
        rt_add_sp(c, fl, 12);
    }
    c->DI = mem_rd8(c->DS, HORIZON);  // y
    for (c->SI = 0; c->SI < BANDS; c->SI = inc16(fl, c->SI)) {
        uint16_t h;
        if (c->SI < BANDS - 1) {
            c->AX = imul16_2(fl, inc16(fl, c->SI), sub16(fl, SCREEN_H, mem_rd8(c->DS, HORIZON), 0));
            cwd(c);
            rt_flags_put(c, fl);
            idiv16(c, 21, recomp_image(k->at, DIV_HEIGHT));
            h = c->AX;
        } else {
            h = sub16(fl, SCREEN_H, c->DI, 0);
        }
        c->AX = imul16_2(fl, 10, mem_rd16(c->DS, (uint16_t)(SPEEDS + 2 * c->SI)));
        cwd(c);
        rt_flags_put(c, fl);
        idiv16(c, 60, recomp_image(k->at, DIV_SPEED));
        c->AX = imul16_2(fl, add16(fl, c->AX, 2, 0), mem_rd16(c->DS, CLOCK));
        c->DX = 0;
        rt_flags_put(c, fl);
        div16(c, SCREEN_W, recomp_image(k->at, DIV_SHIFT));
        const uint16_t shift = c->DX;
        item_ptr(c, fl, k, (uint16_t)(BANDS - c->SI));
        push16(c, c->ES);
        push16(c, c->BX);
        push16(c, h);
        push16(c, c->DI);
        c->AX = 0;
        push16(c, c->AX);
        push16(c, c->AX);
        push16(c, shift);
        rt_call_far_fl(c, fl, nullptr, k->scroll_seg, k->scroll_off, recomp_cs(k->at), recomp_off(k->at, RET_SCROLL));
        rt_add_sp(c, fl, 14);
        c->DI = add16(fl, c->DI, h, 0);
    }
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_KEEP_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(BandCopy, band_body, prog, seg, off, __VA_ARGS__)
#include "translated/stage_fx/horizon_band.inc"
#undef RECOMP_COPY
