// The later interludes' mains: the start-up in the program's own order and
// one fixed script of shots, played by one small engine from the program's
// step list (interlude_script_steps.inc). Each step is one guest call with
// its arguments, a direct guest write, or a counted loop or a conditional
// block over the steps that follow it; every call carries the return offset
// of its call site and every loop polls at its head, as the DOS main does.
//
// The engine works on the guest stack and registers as the main does: the
// prologue builds the frame with the position tables the shots read, DI is
// the counter of every loop and SI the talk phase.
//
// The port's rule for the route check: a null argv[3] is a mismatch (the
// guest would read its letter from the interrupt table).
#include "translated/scenes/interlude_script_types.h"
#include "translated/scenes/scene.h"

namespace {

#include "translated/scenes/interlude_script_steps.inc"

struct InterludeCopy {
    RecompAt at;
    const ScriptStep *steps;
    uint16_t count;
    const ScriptLocal *locals;
    uint16_t local_count;
    uint16_t frame;
    uint8_t letter;
    uint16_t crt, exit, fmemset, fmemcpy;
    uint16_t record_load, init, print, show_frame, wait, scene_exit;  // segment 0000h
    uint16_t bank_seg, bank, palette_seg, palette, fill_seg, fill, free_seg, free;
    uint16_t buffer_word, buffer_off;
    uint16_t tick_off;
    uint16_t colour_word, music_word;
    uint16_t clip_word, clip_off;
    uint16_t items_seg;
};

enum : uint16_t {
    COLOUR = 0x051A, MUSIC_ON = 0x04D2, PALETTE_PTR = 0x002E, ITEMS = 0x0004,
    DIALOGUE = 0x0042, ROUTE_ARG = 12,
};

struct Script {
    const InterludeCopy *k;
    int16_t n;  // the row number of the current talk step
};

void call(CpuContext *c, uint8_t *fl, const InterludeCopy *k, uint16_t seg, uint16_t off, uint16_t ret) {
    scene_call(c, fl, k->at, seg, off, ret);
}

uint16_t operand(const CpuContext *c, ScriptOp o) {
    const int16_t di = (int16_t)c->DI;
    switch (o.form) {
    case OP_DI_PLUS: return (uint16_t)(di + o.v);
    case OP_MINUS_DI: return (uint16_t)(o.v - di);
    case OP_DI_MOD2_PLUS: return (uint16_t)(o.v + di % 2);
    case OP_LOCAL: return mem_rd16(c->DS, (uint16_t)(c->BP + o.v + 2 * di));
    case OP_CONST: break;
    }
    return (uint16_t)o.v;
}

bool holds(CpuContext *c, uint8_t *fl, const Script *s, const ScriptStep *p) {
    const int16_t di = (int16_t)c->DI;
    switch (p->cond) {
    case C_ALWAYS: return true;
    case C_DI_IN: return di >= p->cond_v && di < p->cond_w;
    case C_DI_EQ: cmp16(fl, c->DI, (uint16_t)p->cond_v); return cc_e(fl);
    case C_DI_NE: cmp16(fl, c->DI, (uint16_t)p->cond_v); return cc_ne(fl);
    case C_DI_MOD0: return di % p->cond_v == 0;
    case C_N_EQ: cmp16(fl, (uint16_t)s->n, (uint16_t)p->cond_v); return cc_e(fl);
    case C_SI_EQ: cmp16(fl, c->SI, (uint16_t)p->cond_v); return cc_e(fl);
    case C_SI_NE: cmp16(fl, c->SI, (uint16_t)p->cond_v); return cc_ne(fl);
    case C_DI_LT: cmp16(fl, c->DI, (uint16_t)p->cond_v); return cc_l(fl);
    case C_DI_LE: cmp16(fl, c->DI, (uint16_t)p->cond_v); return cc_le(fl);
    }
    return false;
}

// argv[3][0] against the program's letter; exit(0) when it differs.
void route_check(CpuContext *c, uint8_t *fl, const InterludeCopy *k, uint16_t ret) {
    scene_argv(c, ROUTE_ARG);
    const bool given = c->ES != 0 || c->BX != 0;
    if (given) {
        cmp8(fl, mem_rd8(c->ES, c->BX), k->letter);
        if (cc_e(fl)) return;
    }
    push16(c, 0);
    call(c, fl, k, k->crt, k->exit, ret);
    rt_add_sp(c, fl, 2);
}

void print_line(CpuContext *c, uint8_t *fl, const InterludeCopy *k, const ScriptStep *p) {
    const uint16_t count = sub16(fl, (uint16_t)((int16_t)c->DI / 2), (uint16_t)p->c, 0);
    push16(c, count);
    const uint16_t slot = (uint16_t)(DIALOGUE + 4 * p->b);
    push16(c, mem_rd16(c->DS, (uint16_t)(slot + 2)));
    push16(c, mem_rd16(c->DS, slot));
    push16(c, far_rd16(c, k->colour_word, COLOUR));
    push16(c, (uint16_t)p->a);
    push16(c, 0);
    call(c, fl, k, 0x0000, k->print, p->ret);
    rt_add_sp(c, fl, 12);
}

void run(CpuContext *c, uint8_t *fl, Script *s, const ScriptStep *steps, int count);

void step(CpuContext *c, uint8_t *fl, Script *s, const ScriptStep *p) {
    const InterludeCopy *k = s->k;
    switch (p->kind) {
    case SK_ROUTE: route_check(c, fl, k, p->ret); break;
    case SK_MUSIC_ON: far_wr16(c, k->music_word, MUSIC_ON, 1); break;
    case SK_RECORD: call(c, fl, k, 0x0000, k->record_load, p->ret); break;
    case SK_INIT: call(c, fl, k, 0x0000, k->init, p->ret); break;
    case SK_BANK:
        push16(c, rt_seg(k->items_seg));
        push16(c, ITEMS);
        push16(c, c->DS);
        push16(c, (uint16_t)p->a);
        call(c, fl, k, k->bank_seg, k->bank, p->ret);
        rt_add_sp(c, fl, 8);
        break;
    case SK_CLEAR: scene_clear(c, fl, k->at, k->crt, k->fmemset, k->buffer_word, k->buffer_off, p->ret); break;
    case SK_SHOW: scene_show(c, fl, k->at, k->crt, k->fmemcpy, k->buffer_word, k->buffer_off, p->ret); break;
    case SK_PALETTE:
        scene_push_far(c, (uint16_t)p->b, PALETTE_PTR);
        push16(c, c->DS);
        push16(c, (uint16_t)p->a);
        call(c, fl, k, k->palette_seg, k->palette, p->ret);
        rt_add_sp(c, fl, 8);
        break;
    case SK_COLOUR: far_wr16(c, k->colour_word, COLOUR, 1); break;
    case SK_SET_SI: c->SI = (uint16_t)p->a; break;
    case SK_NEG_SI: c->SI = neg16(fl, c->SI); break;
    case SK_TAKE:
        s->n = (int16_t)c->SI;
        c->SI = inc16(fl, c->SI);
        break;
    case SK_LOOP:
        for (c->DI = xor16(fl, c->DI, c->DI); holds(c, fl, s, p); c->DI = inc16(fl, c->DI)) {
            rt_poll_fl(c, fl, p->poll);
            run(c, fl, s, p + 1, p->c);
            if (p->a) c->DI = add16(fl, c->DI, (uint16_t)((int16_t)c->DI / p->a), 0);
        }
        break;
    case SK_BLOCK: run(c, fl, s, p + 1, p->c); break;
    case SK_BOX:
        push16(c, 0);
        push16(c, 70);
        push16(c, 320);
        push16(c, 130);
        push16(c, 0);
        call(c, fl, k, k->fill_seg, k->fill, p->ret);
        rt_add_sp(c, fl, 10);
        break;
    case SK_CLIP: far_wr16(c, k->clip_word, k->clip_off, (uint16_t)p->a); break;
    case SK_PRINT: print_line(c, fl, k, p); break;
    case SK_FRAME:
        for (int i = 3; i >= 0; --i) push16(c, operand(c, p->op[i]));
        call(c, fl, k, 0x0000, k->show_frame, p->ret);
        rt_add_sp(c, fl, 8);
        break;
    case SK_TICK: prog_wait_tick(c, fl, (uint16_t)p->a, k->tick_off, p->poll); break;
    case SK_HOLD:
        push16(c, (uint16_t)p->a);
        call(c, fl, k, 0x0000, k->wait, p->ret);
        rt_add_sp(c, fl, 2);
        break;
    case SK_RELEASE:
        push16(c, (uint16_t)p->a);
        push16(c, rt_seg(k->items_seg));
        push16(c, ITEMS);
        call(c, fl, k, k->free_seg, k->free, p->ret);
        rt_add_sp(c, fl, 6);
        break;
    case SK_EXIT: call(c, fl, k, 0x0000, k->scene_exit, p->ret); break;
    }
}

// The steps [0, count) in order; a loop or block takes the steps it
// covers, so the walk skips them.
void run(CpuContext *c, uint8_t *fl, Script *s, const ScriptStep *steps, int count) {
    for (int i = 0; i < count; ++i) {
        const ScriptStep *p = &steps[i];
        if (p->kind == SK_LOOP) {
            step(c, fl, s, p);
        } else if (holds(c, fl, s, p)) {
            if (p->poll && p->kind != SK_TICK) rt_poll_fl(c, fl, p->poll);
            step(c, fl, s, p);
        }
        if (p->kind == SK_LOOP || p->kind == SK_BLOCK) i += p->c;
    }
}

void interlude_main_body(CpuContext *c, const InterludeCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, k->frame, RT_SAVE_SI_DI);
    for (uint16_t i = 0; i < k->local_count; ++i) rt_bp_wr16(c, k->locals[i].bp, (uint16_t)k->locals[i].value);
    Script s = {k, 0};
    run(c, fl, &s, k->steps, k->count);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(InterludeCopy, interlude_main_body, prog, seg, off, __VA_ARGS__)
#include "translated/scenes/interlude_script.inc"
#undef RECOMP_COPY
