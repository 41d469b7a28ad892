// The sixth stage's scenery: a starfield of 80 single-pixel stars falling at
// their own speeds, and up to 10 decoration pictures drifting down.
//
// Stars, 8 bytes: +0 speed, +2 colour (240-253), +4 x, +6 y. The set-up gives
// every star x = rand mod 320, y = rand mod 200, colour = rand mod 14 + 240
// and speed = rand mod 3 + 2 (the fast set-up rand mod 5 + 6, and it clears
// the stage sequence byte afterwards). The move adds the speed to y and
// sends a star at row 200 or below back to row 0; the halting build first
// stops every star (speed 0) while the stage sequence byte is not 0, for
// good. The draw puts one pixel per star.
//
// Decorations, 11 bytes: +0 active word, +2 kind byte (bank item), +3 x,
// +5 y, +9 speed. The search counts the free records and keeps the highest
// free index (255 when none); the spawn fills that record with x = rand mod
// 291, y = -30, kind = rand mod 11 and speed = rand mod 6 + 1 (the
// phase-dependent build: rand mod 10 + 6 outside the game phase 2). The move
// lets the records in use fall and frees those below row 230; the draw hands
// each record in use to the corner sprite entry.
//
// The records are reached through the far data's paragraph as a constant.
// Every remainder is a signed division of rand's 0-32767.
#include "translated/framework/far_vars.h"
#include "translated/framework/recomp_family.h"

namespace {

enum : uint16_t {
    STARS = 80, STAR = 8, S_SPEED = 0, S_COLOUR = 2, S_X = 4, S_Y = 6, SCREEN_W = 320, SCREEN_H = 200,
    DECORATIONS = 10, DECORATION = 11, D_KIND = 2, D_X = 3, D_Y = 5, D_SPEED = 9, KINDS = 11, D_TOP = 0xFFE2,
    D_BOTTOM = 230, NONE = 255, ITEM = 10, PLAY_PHASE = 2,
};

struct StarSetupCopy {
    RecompAt at;
    uint16_t far_seg, stars, crt_seg, rand;
    uint16_t sequence;  // the fast set-up: far offset of the stage sequence byte it clears; 0: the stage-start set-up
};
struct StarMoveCopy {
    RecompAt at;
    uint16_t far_seg, stars;
    uint16_t sequence;  // far offset of the stage sequence byte that halts the stars; 0: no halt
};
struct StarDrawCopy {
    RecompAt at;
    uint16_t far_seg, stars, pixel_seg, pixel_off;
};
struct SearchCopy {
    RecompAt at;
    uint16_t far_seg, table, count, size, free_count, free_index;
};
struct DecoSpawnCopy {
    RecompAt at;
    uint16_t far_seg, table, free_index, search, crt_seg, rand;
    uint16_t phase;  // far offset of g_game_phase for the phase-dependent speed; 0: always rand mod 6 + 1
};
struct DecoMoveCopy {
    RecompAt at;
    uint16_t far_seg, table;
};
struct DecoDrawCopy {
    RecompAt at;
    uint16_t far_seg, table, sprites, entry_seg, entry_off;
};

// Return offsets of the calls, from the entry.
const uint16_t kStarRets[4] = {0x0016, 0x002E, 0x0046, 0x0060};
const uint16_t kDecoRets[4] = {0x000A, 0x0030, 0x0052, 0x0078};  // search, x, kind, speed
enum : uint16_t { RET_PIXEL = 0x0056, RET_DECO_DRAW = 0x0050 };

// rand() mod `m` + `add`.
uint16_t rand_mod(CpuContext *c, uint8_t *fl, RecompAt at, uint16_t crt_seg, uint16_t rand, uint16_t ret, uint16_t m,
                  uint16_t add) {
    rt_call_far_fl(c, fl, nullptr, crt_seg, rand, recomp_cs(at), recomp_off(at, ret));
    cwd(c);
    rt_flags_put(c, fl);
    idiv16(c, m, recomp_image(at, (uint16_t)(ret + 4)));
    return add16(fl, c->DX, add, 0);
}

void star_setup_body(CpuContext *c, const StarSetupCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    const uint16_t fs = rt_seg(k->far_seg);
    for (c->SI = 0; c->SI < STARS; c->SI = inc16(fl, c->SI)) {
        const uint16_t r = (uint16_t)(k->stars + STAR * c->SI);
        const uint16_t x = rand_mod(c, fl, k->at, k->crt_seg, k->rand, kStarRets[0], SCREEN_W, 0);
        mem_wr16(fs, (uint16_t)(r + S_X), x);
        mem_wr16(fs, (uint16_t)(r + S_Y), rand_mod(c, fl, k->at, k->crt_seg, k->rand, kStarRets[1], SCREEN_H, 0));
        mem_wr16(fs, (uint16_t)(r + S_COLOUR), rand_mod(c, fl, k->at, k->crt_seg, k->rand, kStarRets[2], 14, 240));
        const uint16_t speed = k->sequence ? rand_mod(c, fl, k->at, k->crt_seg, k->rand, kStarRets[3], 5, 6)
                                           : rand_mod(c, fl, k->at, k->crt_seg, k->rand, kStarRets[3], 3, 2);
        mem_wr16(fs, (uint16_t)(r + S_SPEED), speed);
    }
    if (k->sequence) mem_wr8(fs, k->sequence, 0);
    c->ES = fs;
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_KEEP_SP);
}

void star_move_body(CpuContext *c, const StarMoveCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    const uint16_t fs = rt_seg(k->far_seg);
    c->ES = fs;
    for (c->SI = 0; c->SI < STARS; c->SI = inc16(fl, c->SI)) {
        const uint16_t r = (uint16_t)(k->stars + STAR * c->SI);
        if (k->sequence) {
            cmp8(fl, mem_rd8(fs, k->sequence), 0);
            if (cc_ne(fl)) mem_wr16(fs, (uint16_t)(r + S_SPEED), 0);
        }
        const uint16_t y = add16(fl, mem_rd16(fs, (uint16_t)(r + S_Y)), mem_rd16(fs, (uint16_t)(r + S_SPEED)), 0);
        mem_wr16(fs, (uint16_t)(r + S_Y), y);
        cmp16(fl, y, SCREEN_H);
        if (cc_ge(fl)) mem_wr16(fs, (uint16_t)(r + S_Y), 0);
    }
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_KEEP_SP);
}

void star_draw_body(CpuContext *c, const StarDrawCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    const uint16_t fs = rt_seg(k->far_seg);
    for (c->SI = 0; c->SI < STARS; c->SI = inc16(fl, c->SI)) {
        const uint16_t r = (uint16_t)(k->stars + STAR * c->SI);
        c->ES = fs;
        push16(c, mem_rd16(fs, (uint16_t)(r + S_COLOUR)));
        push16(c, mem_rd16(fs, (uint16_t)(r + S_Y)));
        push16(c, mem_rd16(fs, (uint16_t)(r + S_X)));
        rt_call_far_fl(c, fl, nullptr, k->pixel_seg, k->pixel_off, recomp_cs(k->at), recomp_off(k->at, RET_PIXEL));
        rt_add_sp(c, fl, 6);
    }
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_KEEP_SP);
}

void search_body(CpuContext *c, const SearchCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    const uint16_t fs = rt_seg(k->far_seg);
    c->ES = fs;
    mem_wr8(fs, k->free_count, 0);
    for (c->SI = 0; c->SI < k->count; c->SI = inc16(fl, c->SI)) {
        cmp16(fl, mem_rd16(fs, (uint16_t)(k->table + k->size * c->SI)), 0);
        if (cc_e(fl)) {
            mem_wr8(fs, k->free_count, inc8(fl, mem_rd8(fs, k->free_count)));
            mem_wr8(fs, k->free_index, (uint8_t)c->SI);
        }
    }
    cmp8(fl, mem_rd8(fs, k->free_count), 0);
    if (cc_e(fl)) mem_wr8(fs, k->free_index, NONE);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_KEEP_SP);
}

void deco_spawn_body(CpuContext *c, const DecoSpawnCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    rt_call_far_fl(c, fl, nullptr, k->at.seg, k->search, recomp_cs(k->at), recomp_off(k->at, kDecoRets[0]));
    const uint16_t fs = rt_seg(k->far_seg);
    cmp8(fl, mem_rd8(fs, k->free_index), NONE);
    if (cc_e(fl)) {
        rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_KEEP_SP);
        return;
    }
    c->SI = mem_rd8(fs, k->free_index);
    const uint16_t r = (uint16_t)(k->table + DECORATION * c->SI);
    const uint16_t x = rand_mod(c, fl, k->at, k->crt_seg, k->rand, kDecoRets[1], 291, 0);
    mem_wr16(fs, (uint16_t)(r + D_X), x);
    mem_wr16(fs, (uint16_t)(r + D_Y), D_TOP);
    mem_wr16(fs, r, 1);
    mem_wr8(fs, (uint16_t)(r + D_KIND), (uint8_t)rand_mod(c, fl, k->at, k->crt_seg, k->rand, kDecoRets[2], KINDS, 0));
    bool slow = true;
    if (k->phase) {
        cmp8(fl, mem_rd8(fs, k->phase), PLAY_PHASE);
        slow = cc_e(fl);
    }
    const uint16_t speed = slow ? rand_mod(c, fl, k->at, k->crt_seg, k->rand, kDecoRets[3], 6, 1)
                                : rand_mod(c, fl, k->at, k->crt_seg, k->rand, (uint16_t)(kDecoRets[3] + 0x20), 10, 6);
    mem_wr16(fs, (uint16_t)(r + D_SPEED), speed);
    c->ES = fs;
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_KEEP_SP);
}

void deco_move_body(CpuContext *c, const DecoMoveCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    const uint16_t fs = rt_seg(k->far_seg);
    c->ES = fs;
    for (c->SI = 0; c->SI < DECORATIONS; c->SI = inc16(fl, c->SI)) {
        const uint16_t r = (uint16_t)(k->table + DECORATION * c->SI);
        cmp16(fl, mem_rd16(fs, r), 0);
        if (cc_e(fl)) continue;
        const uint16_t y = add16(fl, mem_rd16(fs, (uint16_t)(r + D_Y)), mem_rd16(fs, (uint16_t)(r + D_SPEED)), 0);
        mem_wr16(fs, (uint16_t)(r + D_Y), y);
        cmp16(fl, y, D_BOTTOM);
        if (cc_g(fl)) mem_wr16(fs, r, 0);
    }
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_KEEP_SP);
}

void deco_draw_body(CpuContext *c, const DecoDrawCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    const uint16_t fs = rt_seg(k->far_seg);
    for (c->SI = 0; c->SI < DECORATIONS; c->SI = inc16(fl, c->SI)) {
        const uint16_t r = (uint16_t)(k->table + DECORATION * c->SI);
        c->ES = fs;
        cmp16(fl, mem_rd16(fs, r), 0);
        if (cc_e(fl)) continue;
        c->AX = 0;
        push16(c, c->AX);
        const uint16_t item = add16(fl, mem_rd16(fs, k->sprites), imul16_2(fl, mem_rd8(fs, (uint16_t)(r + D_KIND)), ITEM), 0);
        push16(c, mem_rd16(fs, (uint16_t)(k->sprites + 2)));
        push16(c, item);
        push16(c, mem_rd16(fs, (uint16_t)(r + D_Y)));
        push16(c, mem_rd16(fs, (uint16_t)(r + D_X)));
        rt_call_far_fl(c, fl, nullptr, k->entry_seg, k->entry_off, recomp_cs(k->at), recomp_off(k->at, RET_DECO_DRAW));
        rt_add_sp(c, fl, 10);
    }
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_KEEP_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(StarSetupCopy, star_setup_body, prog, seg, off, __VA_ARGS__)
#include "translated/stage_fx/star_setup.inc"
#undef RECOMP_COPY
#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(StarMoveCopy, star_move_body, prog, seg, off, __VA_ARGS__)
#include "translated/stage_fx/star_move.inc"
#undef RECOMP_COPY
#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(StarDrawCopy, star_draw_body, prog, seg, off, __VA_ARGS__)
#include "translated/stage_fx/star_draw.inc"
#undef RECOMP_COPY
#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(SearchCopy, search_body, prog, seg, off, __VA_ARGS__)
#include "translated/stage_fx/free_search.inc"
#undef RECOMP_COPY
#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(DecoSpawnCopy, deco_spawn_body, prog, seg, off, __VA_ARGS__)
#include "translated/stage_fx/deco_spawn.inc"
#undef RECOMP_COPY
#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(DecoMoveCopy, deco_move_body, prog, seg, off, __VA_ARGS__)
#include "translated/stage_fx/deco_move.inc"
#undef RECOMP_COPY
#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(DecoDrawCopy, deco_draw_body, prog, seg, off, __VA_ARGS__)
#include "translated/stage_fx/deco_draw.inc"
#undef RECOMP_COPY
