// The per-frame craft control: plays the entry after a stage start or a new
// life, moves the craft by the input flags inside the 320 x 200 screen less
// the size of its sprite, chooses the sprite frame, and on every odd tick
// calls the fire and second-button routines while their flags are held and
// the craft is no longer entering. The frame-pacing hook stands in front of
// it in the programs that pace their frame loop here.
#include "translated/craft/craft.h"
#include "translated/framework/recomp_family.h"

namespace {

struct ControlCopy {
    RecompAt at;
    uint16_t rec_word, phase_word, flag_word;
    uint16_t rec, phase;
    uint16_t fire_seg, fire_off, fire_ret;
    uint16_t button2_seg, button2_off, button2_ret;
    ControlBuild build;
    ControlPhase100 phase100;
    uint8_t shield_test;
};

constexpr uint16_t SCREEN_W = 320, SCREEN_H = 200;
constexpr int16_t STEP_UP = 6, STEP_DOWN = 6, STEP_LEFT = 8;

struct Control {
    CpuContext *c;
    uint8_t *fl;
    const ControlCopy *k;
};

uint16_t f(const Control &m, uint16_t field) { return (uint16_t)(m.k->rec + field); }

void es_rec(const Control &m) { m.c->ES = mem_rd16(m.c->DS, m.k->rec_word); }

// AX <- a byte of the record, AH clear, and the test of AX.
bool rec_flag(const Control &m, uint16_t field) {
    es_rec(m);
    m.c->AX = mem_rd8(m.c->ES, f(m, field));
    return m.c->AX != 0;
}

void rec_add16(const Control &m, uint16_t field, int16_t delta) {
    es_rec(m);
    const uint16_t v = mem_rd16(m.c->ES, f(m, field));
    mem_wr16(m.c->ES, f(m, field), add16(m.fl, v, (uint16_t)delta, 0));
}

void frame_wr(const Control &m, uint8_t frame) {
    es_rec(m);
    mem_wr8(m.c->ES, f(m, CRAFT_FRAME), frame);
}

// Width (+0) or height (+2) of the sprite of the current frame.
uint16_t sprite_size(const Control &m, uint16_t which) {
    CpuContext *c = m.c;
    es_rec(m);
    c->AX = mem_rd8(c->ES, f(m, CRAFT_FRAME));
    c->CX = 10;
    mul16(c, m.fl, c->CX);
    c->BX = mem_rd16(c->ES, f(m, CRAFT_SPRITES));
    c->CX = mem_rd16(c->ES, f(m, CRAFT_SPRITES + 2));
    c->BX = add16(m.fl, c->BX, c->AX, 0);
    c->ES = c->CX;
    c->AX = mem_rd16(c->ES, (uint16_t)(c->BX + which));
    return c->AX;
}

// The bottom and right clamps: coordinate + size above the limit (unsigned)
// puts the coordinate at limit - size. The moved coordinate and the limit
// pass through the local word at BP-6.
void clamp_far_edge(const Control &m, uint16_t field, uint16_t which, uint16_t limit) {
    CpuContext *c = m.c;
    es_rec(m);
    c->AX = mem_rd16(c->ES, f(m, field));
    rt_bp_wr16(c, -6, c->AX);
    c->CX = add16(m.fl, rt_bp16(c, -6), sprite_size(m, which), 0);
    cmp16(m.fl, c->CX, limit);
    if (cc_a(m.fl)) {
        c->AX = limit;
        rt_bp_wr16(c, -6, c->AX);
        c->CX = sub16(m.fl, rt_bp16(c, -6), sprite_size(m, which), 0);
        es_rec(m);
        mem_wr16(c->ES, f(m, field), c->CX);
    }
}

// The top and left clamps: a negative coordinate becomes 0.
void clamp_zero(const Control &m, uint16_t field) {
    es_rec(m);
    cmp16(m.fl, mem_rd16(m.c->ES, f(m, field)), 0);
    if (cc_l(m.fl)) mem_wr16(m.c->ES, f(m, field), 0);
}

void call_if_held(const Control &m, uint16_t flag, uint16_t seg, uint16_t off, uint16_t ret) {
    CpuContext *c = m.c;
    if (!rec_flag(m, flag)) return;
    es_rec(m);
    c->AX = and16(m.fl, mem_rd8(c->ES, f(m, CRAFT_TICK)), 1);
    if (!c->AX) return;
    c->ES = mem_rd16(c->DS, m.k->flag_word);
    c->AX = mem_rd8(c->ES, CRAFT_ENTERING);
    cmp16(m.fl, c->AX, 0);
    if (cc_e(m.fl)) rt_call_far_fl(c, m.fl, nullptr, seg, off, recomp_cs(m.k->at), ret);
}

void flame_x_wr(const Control &m, int16_t dx) {
    CpuContext *c = m.c;
    es_rec(m);
    c->AX = add16(m.fl, mem_rd16(c->ES, f(m, CRAFT_X)), (uint16_t)dx, 0);
    mem_wr16(c->ES, f(m, CRAFT_FLAME_X), c->AX);
}

uint8_t game_phase(const Control &m) {
    m.c->ES = mem_rd16(m.c->DS, m.k->phase_word);
    m.c->AX = mem_rd8(m.c->ES, m.k->phase);
    return (uint8_t)m.c->AX;
}

void control_body(CpuContext *c, const ControlCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 6, RT_SAVE_SI_DI);
    const Control m{c, fl, k};
    const bool h = k->build == CONTROL_BUILD_H;
    do {
        cmp16(fl, game_phase(m), PHASE_GAME_OVER);
        if (cc_e(fl)) break;
        if (k->phase100 != CONTROL_100_NONE) {
            cmp16(fl, game_phase(m), PHASE_BOSS_BEATEN);
            if (cc_e(fl)) {
                if (k->phase100 == CONTROL_100_LEFT3) {
                    rec_add16(m, CRAFT_X, -3);
                } else {
                    flame_x_wr(m, 14);
                    rec_add16(m, CRAFT_Y, k->phase100 == CONTROL_100_CLIMB3 ? -3 : -10);
                }
                break;
            }
        }
        if (k->shield_test) {
            es_rec(m);
            cmp16(fl, mem_rd16(c->ES, f(m, CRAFT_SHIELD)), 0);
            if (cc_le(fl)) break;
        }
        es_rec(m);
        c->AX = mem_rd8(c->ES, f(m, CRAFT_ENTRY));
        cmp16(fl, c->AX, CRAFT_ENTRY_END - 1);
        if (cc_be(fl)) {
            c->ES = mem_rd16(c->DS, k->flag_word);
            mem_wr8(c->ES, CRAFT_ENTERING, 0);
        } else {
            // The entry: every tenth tick one pixel up (or right), the
            // counter down by 6. The remainder cannot fault (0..255 by 10).
            es_rec(m);
            const uint16_t tick = mem_rd8(c->ES, f(m, CRAFT_TICK));
            c->CX = 10;
            c->AX = (uint16_t)(tick / 10);
            c->DX = (uint16_t)(tick % 10);
            if (c->DX == 0) rec_add16(m, h ? CRAFT_Y : CRAFT_X, h ? -1 : 1);
            es_rec(m);
            mem_wr8(c->ES, f(m, CRAFT_ENTRY), sub8(fl, mem_rd8(c->ES, f(m, CRAFT_ENTRY)), 6));
            if (h) break;
        }
        // Vertical: up over down; the bottom clamp uses the frame of the
        // previous call.
        if (rec_flag(m, CRAFT_UP)) {
            rec_add16(m, CRAFT_Y, -STEP_UP);
            clamp_zero(m, CRAFT_Y);
            if (!h) frame_wr(m, 0);
        } else if (rec_flag(m, CRAFT_DOWN)) {
            rec_add16(m, CRAFT_Y, STEP_DOWN);
            clamp_far_edge(m, CRAFT_Y, 2, SCREEN_H);
            if (!h) frame_wr(m, 2);
        } else if (!h) {
            frame_wr(m, 1);
        }
        // Horizontal: left over right; the right clamp uses the frame just
        // chosen.
        if (rec_flag(m, CRAFT_LEFT)) {
            rec_add16(m, CRAFT_X, -STEP_LEFT);
            if (h) frame_wr(m, 0);
            clamp_zero(m, CRAFT_X);
        } else if (!rec_flag(m, CRAFT_RIGHT)) {
            if (h) frame_wr(m, 1);
        } else {
            rec_add16(m, CRAFT_X, h ? 6 : 8);
            if (h) frame_wr(m, 2);
            clamp_far_edge(m, CRAFT_X, 0, SCREEN_W);
        }
        call_if_held(m, CRAFT_FIRE, k->fire_seg, k->fire_off, k->fire_ret);
        call_if_held(m, CRAFT_BUTTON2, k->button2_seg, k->button2_off, k->button2_ret);
        es_rec(m);
        mem_wr8(c->ES, f(m, CRAFT_TICK), inc8(fl, mem_rd8(c->ES, f(m, CRAFT_TICK))));
        if (h) {
            es_rec(m);
            c->AX = mem_rd8(c->ES, f(m, CRAFT_FRAME));
            flame_x_wr(m, c->AX == 0 ? 10 : (c->AX == 2 ? 13 : 14));
        }
    } while (false);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(ControlCopy, control_body, prog, seg, off, __VA_ARGS__)
#include "translated/craft/control.inc"
#undef RECOMP_COPY
