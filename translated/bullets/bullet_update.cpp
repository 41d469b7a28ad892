// The per-frame enemy-bullet update: every bullet in use moves by its
// velocity in hundredths of a pixel, takes the box of half its picture's
// size to each side of its pixel position, and is removed when that box
// lies wholly outside the drawing library's clip window, or when it overlaps
// the craft's picture, which also raises the craft's hit flag. The third-
// and fourth-stage build first speeds up along x every bullet whose motion
// byte is 1, until its x velocity reaches 800 hundredths a frame.
#include "translated/bullets/bullets.h"
#include "translated/framework/recomp_family.h"

namespace {

struct BulletUpdateCopy {
    RecompAt at;
    uint16_t build, words, effects, half_w, box_left, box_right, box_bottom, craft_x, clip_seg, clip_left, far_para,
        crt_seg, abs;
};

constexpr uint16_t HALF_HEIGHT = 2;                          // from g_half_width
constexpr uint16_t BOX_TOP = 2;                              // from g_box_left
constexpr uint16_t CRAFT_Y = 2, CRAFT_FRAME = 0x0C, CRAFT_HIT = 0x0E, CRAFT_BANK = 0x16;  // from the craft's x
constexpr uint16_t CLIP_RIGHT = 2, CLIP_TOP = 4, CLIP_BOTTOM = 6;  // from the clip window's left

// The DGROUP words the routine loads ES from, by use.
enum : uint16_t {
    W_STATE, W_EFFECTS, W_HALF_W_STORE, W_HALF_H, W_HALF_W, W_LEFT_STORE, W_RIGHT_STORE, W_TOP_STORE, W_BOTTOM,
    W_CLIP_RIGHT, W_LEFT, W_CLIP_LEFT, W_RIGHT, W_CLIP_BOTTOM, W_TOP, W_CLIP_TOP, W_CRAFT, W_COUNT
};

// Per build: each word's distance from the state test's word, and the
// offsets in the routine that follow the speed-up step.
struct BulletUpdateBuild {
    int16_t word[W_COUNT];
    uint16_t remove, ret_outside, ret_hit, poll, div_x, div_y;
};
constexpr uint16_t SPEED_UP = 0x85;  // the size of the speed-up step
constexpr BulletUpdateBuild kBuilds[2] = {
    {{0x00, 0x02, 0x04, 0x06, 0x08, 0x0A, 0x0C, 0x0E, 0x10, 0x12, 0x14, 0x16, 0x18, 0x1A, 0x1C, 0x1E, 0x20},
     0x3ED, 0x247, 0x3CF, 0x3E4, 0x97, 0xC9},
    {{0x00, 0x02, 0x04, 0x06, 0x08, 0x0A, 0x0C, -0x06, 0x0E, 0x10, 0x12, 0x14, 0x16, 0x18, 0x1A, 0x1C, 0x1E},
     0x3ED + SPEED_UP, 0x247 + SPEED_UP, 0x3CF + SPEED_UP, 0x3E4 + SPEED_UP, 0x97 + SPEED_UP, 0xC9 + SPEED_UP},
};
constexpr uint16_t ABS_RET = 0x5E;
constexpr uint16_t SPEED_LIMIT = 800, SPEED_STEP = 60;

const BulletUpdateBuild &build_of(const BulletUpdateCopy *k) { return kBuilds[k->build]; }

uint16_t seg_of(const CpuContext *c, const BulletUpdateCopy *k, uint16_t w) {
    return mem_rd16(c->DS, (uint16_t)(k->words + build_of(k).word[w]));
}
uint16_t rd(CpuContext *c, const BulletUpdateCopy *k, uint16_t w, uint16_t off) {
    c->ES = seg_of(c, k, w);
    return mem_rd16(c->ES, off);
}
void wr(CpuContext *c, const BulletUpdateCopy *k, uint16_t w, uint16_t off, uint16_t v) {
    c->ES = seg_of(c, k, w);
    mem_wr16(c->ES, off, v);
}

// BX <- the record of SI; ES <- the far data segment.
void record(CpuContext *c, uint8_t *fl, const BulletUpdateCopy *k) {
    bullet_offset(c, fl);
    c->ES = rt_seg(k->far_para);
}

void remove(CpuContext *c, uint8_t *fl, const BulletUpdateCopy *k, uint16_t ret) {
    push16(c, c->SI);
    rt_call_far_fl(c, fl, nullptr, k->at.seg, recomp_off(k->at, build_of(k).remove), recomp_cs(k->at), recomp_off(k->at, ret));
    rt_add_sp(c, fl, 2);
}

// A bullet of motion 1 below the speed limit: vx 60 further from zero.
void speed_up(CpuContext *c, uint8_t *fl, const BulletUpdateCopy *k) {
    record(c, fl, k);
    cmp8(fl, mem_rd8(c->ES, (uint16_t)(c->BX + BULLET_TABLE + BULLET_ACCEL)), 1);
    if (cc_ne(fl)) return;
    record(c, fl, k);
    push16(c, mem_rd16(c->ES, (uint16_t)(c->BX + BULLET_TABLE + BULLET_VEL_X)));
    rt_call_far_fl(c, fl, nullptr, k->crt_seg, k->abs, recomp_cs(k->at), recomp_off(k->at, ABS_RET));
    rt_add_sp(c, fl, 2);
    cmp16(fl, c->AX, SPEED_LIMIT);
    if (cc_ge(fl)) return;
    record(c, fl, k);
    const uint16_t vx = mem_rd16(c->ES, (uint16_t)(c->BX + BULLET_TABLE + BULLET_VEL_X));
    test16(fl, vx, vx);
    c->AX = cc_s(fl) ? sub16(fl, vx, SPEED_STEP, 0) : add16(fl, vx, SPEED_STEP, 0);
    mem_wr16(c->ES, (uint16_t)(c->BX + BULLET_TABLE + BULLET_VEL_X), c->AX);
}

// fine += velocity; pixel <- fine / 100.
void move_axis(CpuContext *c, uint8_t *fl, const BulletUpdateCopy *k, uint16_t vel, uint16_t fine, uint16_t pixel,
               uint16_t div_at) {
    record(c, fl, k);
    c->AX = add16(fl, mem_rd16(c->ES, (uint16_t)(c->BX + BULLET_TABLE + fine)),
                  mem_rd16(c->ES, (uint16_t)(c->BX + BULLET_TABLE + vel)), 0);
    mem_wr16(c->ES, (uint16_t)(c->BX + BULLET_TABLE + fine), c->AX);
    cwd(c);
    c->CX = 100;
    idiv16(c, c->CX, recomp_image(k->at, div_at));
    rt_bp_wr16(c, -6, c->AX);
    record(c, fl, k);
    mem_wr16(c->ES, (uint16_t)(c->BX + BULLET_TABLE + pixel), rt_bp16(c, -6));
}

// The overlap test of one axis: the nearer far edge (unsigned) against the
// farther near edge (signed); true when they leave no room.
bool apart(uint8_t *fl, uint16_t box_lo, uint16_t box_hi, uint16_t craft_lo, uint16_t craft_hi) {
    cmp16(fl, box_hi, craft_hi);
    const uint16_t hi = cc_b(fl) ? box_hi : craft_hi;
    cmp16(fl, box_lo, craft_lo);
    const uint16_t lo = cc_le(fl) ? craft_lo : box_lo;
    cmp16(fl, lo, hi);
    return cc_ae(fl);
}

void bullet_update_body(CpuContext *c, const BulletUpdateCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 8, RT_SAVE_SI_DI);
    const BulletUpdateBuild &b = build_of(k);
    const uint16_t top = (uint16_t)(k->box_left + BOX_TOP), bottom = k->box_bottom;
    const uint16_t half_h = (uint16_t)(k->half_w + HALF_HEIGHT);
    c->SI = 0;
    do {
        rt_poll_fl(c, fl, recomp_image(k->at, b.poll));
        bullet_offset(c, fl);
        cmp16(fl, rd(c, k, W_STATE, (uint16_t)(c->BX + BULLET_TABLE + BULLET_STATE)), 0);
        if (cc_e(fl)) goto next;
        if (k->build == 1) speed_up(c, fl, k);
        move_axis(c, fl, k, BULLET_VEL_X, BULLET_FINE_X, BULLET_X, b.div_x);
        move_axis(c, fl, k, BULLET_VEL_Y, BULLET_FINE_Y, BULLET_Y, b.div_y);
        {
            // Half the picture's size.
            record(c, fl, k);
            const uint16_t kind = mem_rd8(c->ES, (uint16_t)(c->BX + BULLET_TABLE + BULLET_SPRITE));
            const uint16_t item = (uint16_t)(rd(c, k, W_EFFECTS, k->effects) + kind * 10);
            const uint16_t bank = rd(c, k, W_EFFECTS, (uint16_t)(k->effects + 2));
            wr(c, k, W_HALF_W_STORE, k->half_w, shr16(fl, mem_rd16(bank, item), 1));
            wr(c, k, W_HALF_H, half_h, shr16(fl, mem_rd16(bank, (uint16_t)(item + 2)), 1));
            record(c, fl, k);
            const uint16_t x = mem_rd16(c->ES, (uint16_t)(c->BX + BULLET_TABLE + BULLET_X));
            const uint16_t y = mem_rd16(c->ES, (uint16_t)(c->BX + BULLET_TABLE + BULLET_Y));
            wr(c, k, W_LEFT_STORE, k->box_left, sub16(fl, x, rd(c, k, W_HALF_W, k->half_w), 0));
            wr(c, k, W_RIGHT_STORE, k->box_right, add16(fl, x, rd(c, k, W_HALF_W, k->half_w), 0));
            wr(c, k, W_TOP_STORE, top, sub16(fl, y, rd(c, k, W_HALF_H, half_h), 0));
            wr(c, k, W_BOTTOM, bottom, add16(fl, y, rd(c, k, W_HALF_H, half_h), 0));
        }
        {
            // Wholly outside the clip window: removed.
            struct Edge {
                uint16_t box_word, box, clip_word, clip;
                bool above;  // removed when the box edge is greater
            };
            const Edge edges[4] = {
                {W_LEFT, k->box_left, W_CLIP_RIGHT, (uint16_t)(k->clip_left + CLIP_RIGHT), true},
                {W_RIGHT, k->box_right, W_CLIP_LEFT, k->clip_left, false},
                {W_TOP, top, W_CLIP_BOTTOM, (uint16_t)(k->clip_left + CLIP_BOTTOM), true},
                {W_BOTTOM, bottom, W_CLIP_TOP, (uint16_t)(k->clip_left + CLIP_TOP), false},
            };
            for (const Edge &e : edges) {
                const uint16_t edge = rd(c, k, e.box_word, e.box);
                cmp16(fl, edge, rd(c, k, e.clip_word, e.clip));
                if (e.above ? cc_g(fl) : cc_l(fl)) {
                    remove(c, fl, k, b.ret_outside);
                    goto next;
                }
            }
        }
        {
            // On the craft's picture: removed, and the craft is hit.
            const uint16_t cx = rd(c, k, W_CRAFT, k->craft_x);
            const uint16_t cy = rd(c, k, W_CRAFT, (uint16_t)(k->craft_x + CRAFT_Y));
            const uint16_t frame = mem_rd8(c->ES, (uint16_t)(k->craft_x + CRAFT_FRAME));
            const uint16_t item = (uint16_t)(mem_rd16(c->ES, (uint16_t)(k->craft_x + CRAFT_BANK)) + frame * 10);
            const uint16_t bank = mem_rd16(c->ES, (uint16_t)(k->craft_x + CRAFT_BANK + 2));
            const uint16_t w = mem_rd16(bank, item), h = mem_rd16(bank, (uint16_t)(item + 2));
            rt_bp_wr16(c, -2, (uint16_t)(cx + w));
            if (apart(fl, rd(c, k, W_LEFT, k->box_left), rd(c, k, W_RIGHT, k->box_right), cx, rt_bp16(c, -2))) goto next;
            rt_bp_wr16(c, -4, (uint16_t)(cy + h));
            if (apart(fl, rd(c, k, W_TOP, top), rd(c, k, W_BOTTOM, bottom), cy, rt_bp16(c, -4))) goto next;
            remove(c, fl, k, b.ret_hit);
            c->ES = seg_of(c, k, W_CRAFT);
            mem_wr8(c->ES, (uint16_t)(k->craft_x + CRAFT_HIT), 1);
        }
    next:
        c->SI = inc16(fl, c->SI);
        cmp16(fl, c->SI, BULLET_SLOTS);
    } while (cc_l(fl));
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(BulletUpdateCopy, bullet_update_body, prog, seg, off, __VA_ARGS__)
#include "translated/bullets/bullet_update.inc"
#undef RECOMP_COPY
