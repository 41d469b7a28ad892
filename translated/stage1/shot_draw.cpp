// The first stage's shot drawing, in perspective: a world point (X, Y) at
// nearness S lies on the screen at (161 + S(X - 1600)/500,
// 101 + S(Y - 1000)/500), and a picture is drawn S/D of its size plus one
// pixel (D 500 for a shot's body, 1000 for its trail), through the scaled
// sprite blitter, which centres and clips it.
//
// Pass 0 walks the pool: straight shots cycle their pictures 15 to 18, a
// hit shot shows the impact picture 121, a body outside the screen frees
// its slot once its age is above 100, and homing shots older than 5 draw
// five trail pictures over their body. Any other pass draws the homing shot
// of the one slot the caller's DI names, trail (four points, from age 8)
// first, without testing its state; the stage's main loop keeps DI 0.
#include "translated/stage1/st1_vars.h"

namespace {

struct ShotDrawCopy {
    RecompAt at;
    uint16_t crt_seg, ldiv, lmul;
    uint16_t state_word, width_word;  // DGROUP words
    uint16_t blit_seg, blit_off;
};

// Return offsets of one projection and blit, by call site: the body and
// the trail of pass 0, the trail and the body of pass 1.
struct DrawSite {
    uint16_t mul_w, div_w, mul_h, div_h, mul_x, div_x, mul_y, div_y, blit;
};
constexpr DrawSite SITE_BODY0 = {0x0F7, 0x107, 0x14F, 0x15F, 0x194, 0x1A4, 0x1D9, 0x1E9, 0x238};
constexpr DrawSite SITE_TRAIL0 = {0x2FC, 0x30C, 0x354, 0x364, 0x3A1, 0x3B1, 0x3EE, 0x3FE, 0x440};
constexpr DrawSite SITE_TRAIL1 = {0x4FA, 0x50A, 0x552, 0x562, 0x59F, 0x5AF, 0x5EC, 0x5FC, 0x63E};
constexpr DrawSite SITE_BODY1 = {0x6A2, 0x6B2, 0x6FA, 0x70A, 0x73F, 0x74F, 0x784, 0x794, 0x7E3};

enum : uint16_t { TRAIL0_POLL = 0x459, SLOT_POLL = 0x47B, TRAIL1_POLL = 0x657 };
enum : int { PASS = 6, L_W = -2, L_H = -4, L_X = -6, L_Y = -8 };

struct Point {
    uint32_t x, y, s;
};

// Projects picture `n` at `p` with size divisor d into the locals.
void project(CpuContext *c, uint8_t *fl, const ShotDrawCopy *k, const DrawSite &site, Point p, uint16_t n, uint32_t d) {
    const St1Crt crt{k->crt_seg, k->ldiv, k->lmul, 0};
    const uint16_t fs = rt_seg(ST1_FAR);
    const uint16_t width = far_rd16(c, k->width_word, st1_picture(n));
    rt_bp_wr16(c, L_W, (uint16_t)(st1_scale_div(c, fl, k->at, crt, d, width, p.s, site.mul_w, site.div_w) + 1));
    const uint16_t height = mem_rd16(fs, (uint16_t)(st1_picture(n) + 2));
    rt_bp_wr16(c, L_H, (uint16_t)(st1_scale_div(c, fl, k->at, crt, d, height, p.s, site.mul_h, site.div_h) + 1));
    rt_bp_wr16(c, L_X,
               (uint16_t)(st1_scale_div(c, fl, k->at, crt, 500, p.x - 1600u, p.s, site.mul_x, site.div_x) + 161));
    rt_bp_wr16(c, L_Y,
               (uint16_t)(st1_scale_div(c, fl, k->at, crt, 500, p.y - 1000u, p.s, site.mul_y, site.div_y) + 101));
}

void blit(CpuContext *c, uint8_t *fl, const ShotDrawCopy *k, const DrawSite &site, uint16_t n) {
    push16(c, rt_seg(ST1_FAR));
    push16(c, st1_picture(n));
    push16(c, rt_bp16(c, L_H));
    push16(c, rt_bp16(c, L_W));
    push16(c, rt_bp16(c, L_Y));
    push16(c, rt_bp16(c, L_X));
    st1_call(c, fl, k->at, k->blit_seg, k->blit_off, site.blit);
    rt_add_sp(c, fl, 12);
}

bool on_screen(const CpuContext *c) {
    const int16_t x = (int16_t)rt_bp16(c, L_X), y = (int16_t)rt_bp16(c, L_Y);
    return x >= 1 && x <= 320 && y >= 1 && y <= 200;
}

Point body(uint16_t fs, uint16_t slot) {
    return {mem_rd32(fs, st1_shot(slot, ST1_SHOT_X)), mem_rd32(fs, st1_shot(slot, ST1_SHOT_Y)),
            mem_rd32(fs, st1_shot(slot, ST1_SHOT_SCALE))};
}

Point trail_point(uint16_t fs, uint16_t slot, uint16_t s) {
    return {mem_rd32(fs, st1_shot(slot, (uint16_t)(ST1_SHOT_TRAIL_X + 4 * s))),
            mem_rd32(fs, st1_shot(slot, (uint16_t)(ST1_SHOT_TRAIL_Y + 4 * s))),
            mem_rd32(fs, st1_shot(slot, (uint16_t)(ST1_SHOT_TRAIL_SCALE + 4 * s)))};
}

// The body at its frame; out of view it frees an old slot instead.
void draw_body(CpuContext *c, uint8_t *fl, const ShotDrawCopy *k, const DrawSite &site, uint16_t slot) {
    const uint16_t fs = rt_seg(ST1_FAR);
    const uint16_t n = mem_rd8(fs, st1_shot(slot, ST1_SHOT_FRAME));
    project(c, fl, k, site, body(fs, slot), n, 500);
    if (on_screen(c))
        blit(c, fl, k, site, n);
    else if ((int16_t)mem_rd16(fs, st1_shot(slot, ST1_SHOT_AGE)) > 100)
        far_wr8(c, k->state_word, st1_shot(slot, ST1_SHOT_STATE), 0);
}

void draw_trail(CpuContext *c, uint8_t *fl, const ShotDrawCopy *k, const DrawSite &site, uint16_t slot, uint16_t points,
                uint16_t poll) {
    const uint16_t fs = rt_seg(ST1_FAR);
    for (c->DI = 0;;) {
        const uint16_t n = c->DI == 0 ? 199 : (uint16_t)(115 + c->DI);
        project(c, fl, k, site, trail_point(fs, slot, c->DI), n, 1000);
        blit(c, fl, k, site, n);
        if (!st1_loop_next(c, fl, c->DI, points, recomp_image(k->at, poll))) break;
    }
}

void shot_draw_body(CpuContext *c, const ShotDrawCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    const uint16_t slot1 = c->DI;  // pass 1 draws the slot its caller's DI names
    rt_enter(c, fl, 8, RT_SAVE_SI_DI);
    const uint16_t fs = rt_seg(ST1_FAR);
    if (rt_bp16(c, PASS) != 0) {
        c->SI = slot1;
        if (mem_rd8(fs, st1_shot(c->SI, ST1_SHOT_KIND)) == 24) {
            if ((int16_t)mem_rd16(fs, st1_shot(c->SI, ST1_SHOT_AGE)) > 7)
                draw_trail(c, fl, k, SITE_TRAIL1, c->SI, 4, TRAIL1_POLL);
            draw_body(c, fl, k, SITE_BODY1, c->SI);
        }
        rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
        return;
    }
    for (c->SI = 0;;) {
        if (far_rd8(c, k->state_word, st1_shot(c->SI, ST1_SHOT_STATE)) == 1) {
            const uint16_t frame = st1_shot(c->SI, ST1_SHOT_FRAME);
            if (mem_rd8(fs, st1_shot(c->SI, ST1_SHOT_KIND)) == 15) {
                const uint8_t f = mem_rd8(fs, frame);
                mem_wr8(fs, frame, f < 18 ? (uint8_t)(f + 1) : 15);
            }
            if (mem_rd8(fs, st1_shot(c->SI, ST1_SHOT_COUNTDOWN)) <= 2) mem_wr8(fs, frame, 121);
            draw_body(c, fl, k, SITE_BODY0, c->SI);
            if (mem_rd8(fs, st1_shot(c->SI, ST1_SHOT_KIND)) == 24 &&
                (int16_t)mem_rd16(fs, st1_shot(c->SI, ST1_SHOT_AGE)) > 5)
                draw_trail(c, fl, k, SITE_TRAIL0, c->SI, 5, TRAIL0_POLL);
        }
        if (!st1_loop_next(c, fl, c->SI, ST1_SHOT_COUNT, recomp_image(k->at, SLOT_POLL))) break;
    }
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(ShotDrawCopy, shot_draw_body, prog, seg, off, __VA_ARGS__)
#include "translated/stage1/shot_draw.inc"
#undef RECOMP_COPY
