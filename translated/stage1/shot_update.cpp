// The first stage's per-frame shot update: every shot in flight is shifted
// against the steering input, aged, given its depth step (straight shots
// recede by a tenth of their nearness plus one, twice per update; homing
// shots first come nearer for four updates, then recede), steered toward
// its target enemy and trailed when it is a homing shot, moved, and freed
// by its ending rules: the impact countdown run out, a straight shot
// farther than 100, any shot nearer than 1000, an age above 100.
//
// A homing shot whose target is -1 (the spawn's second pick found no live
// enemy) has no enemy record to steer by: its steps stay as they are; its
// depth step, trail, motion and ending rules are those of every homing shot.
#include <initializer_list>

#include "translated/stage1/st1_vars.h"

namespace {

struct ShotUpdateCopy {
    RecompAt at;
    uint16_t crt_seg, ldiv, lmul;
    uint16_t state_word, input_word;  // DGROUP words
};

enum : uint16_t {
    RET_STRAIGHT_DIV = 0x0CA,
    RET_STRAIGHT_MUL = 0x0DA,
    RET_NEAR_DIV = 0x13E,
    RET_FAR_DIV = 0x17A,
    RET_FAR_MUL = 0x18A,
    TRAIL_IDIV = 0x33C,
    TRAIL_POLL = 0x39E,
    SHIFT_POLL = 0x47C,
    SLOT_POLL = 0x5A8,
    STEER_STEP = 3,
    STEER_LIMIT = 14,
    SHIFT = 14,
};

constexpr int TRAIL_POINTS = 5;

inline int32_t rd32s(uint16_t seg, uint16_t off) { return (int32_t)mem_rd32(seg, off); }

void add32(uint16_t seg, uint16_t off, int32_t v) { mem_wr32(seg, off, mem_rd32(seg, off) + (uint32_t)v); }

// step += 3 toward the target coordinate, then clamped to -14..14.
void steer(uint16_t fs, uint16_t slot, uint16_t pos, uint16_t step, int32_t target) {
    const int32_t p = rd32s(fs, st1_shot(slot, pos));
    int16_t s = (int16_t)mem_rd16(fs, st1_shot(slot, step));
    if (p > target) s = (int16_t)(s - STEER_STEP);
    if (p < target) s = (int16_t)(s + STEER_STEP);
    if (s > STEER_LIMIT) s = STEER_LIMIT;
    if (s < -STEER_LIMIT) s = -STEER_LIMIT;
    mem_wr16(fs, st1_shot(slot, step), (uint16_t)s);
}

void trail(CpuContext *c, uint8_t *fl, const ShotUpdateCopy *k, uint16_t fs, uint16_t slot) {
    const int16_t age = (int16_t)mem_rd16(fs, st1_shot(slot, ST1_SHOT_AGE));
    if (age < 7) {
        // Extend from entry 0: each point one step further, the depth by a third of the step.
        for (c->DI = 0;;) {
            const uint16_t j = c->DI;
            const int16_t sx = (int16_t)mem_rd16(fs, st1_shot(slot, ST1_SHOT_STEP_X));
            const int16_t sy = (int16_t)mem_rd16(fs, st1_shot(slot, ST1_SHOT_STEP_Y));
            mem_wr32(fs, st1_shot(slot, (uint16_t)(ST1_SHOT_TRAIL_X + 4 * (j + 1))),
                     mem_rd32(fs, st1_shot(slot, (uint16_t)(ST1_SHOT_TRAIL_X + 4 * j))) + (uint32_t)(int32_t)sx);
            mem_wr32(fs, st1_shot(slot, (uint16_t)(ST1_SHOT_TRAIL_Y + 4 * (j + 1))),
                     mem_rd32(fs, st1_shot(slot, (uint16_t)(ST1_SHOT_TRAIL_Y + 4 * j))) + (uint32_t)(int32_t)sy);
            c->AX = mem_rd16(fs, st1_shot(slot, ST1_SHOT_STEP_SCALE));
            cwd(c);
            c->BX = 3;
            idiv16(c, c->BX, recomp_image(k->at, TRAIL_IDIV));
            mem_wr32(fs, st1_shot(slot, (uint16_t)(ST1_SHOT_TRAIL_SCALE + 4 * (j + 1))),
                     mem_rd32(fs, st1_shot(slot, (uint16_t)(ST1_SHOT_TRAIL_SCALE + 4 * j))) -
                         (uint32_t)(int32_t)(int16_t)c->AX);
            if (!st1_loop_next(c, fl, c->DI, TRAIL_POINTS - 1, recomp_image(k->at, TRAIL_POLL))) break;
        }
        return;
    }
    // Push the points one place toward entry 4, then the position before this frame's motion in at 0.
    for (c->DI = TRAIL_POINTS - 1;;) {
        for (uint16_t a : {ST1_SHOT_TRAIL_X, ST1_SHOT_TRAIL_Y, ST1_SHOT_TRAIL_SCALE})
            mem_wr32(fs, st1_shot(slot, (uint16_t)(a + 4 * c->DI)),
                     mem_rd32(fs, st1_shot(slot, (uint16_t)(a + 4 * (c->DI - 1)))));
        c->DI = dec16(fl, c->DI);
        cmp16(fl, c->DI, 0);
        if (!cc_g(fl)) break;
        rt_poll_fl(c, fl, recomp_image(k->at, SHIFT_POLL));
    }
    mem_wr32(fs, st1_shot(slot, ST1_SHOT_TRAIL_X), mem_rd32(fs, st1_shot(slot, ST1_SHOT_X)));
    mem_wr32(fs, st1_shot(slot, ST1_SHOT_TRAIL_Y), mem_rd32(fs, st1_shot(slot, ST1_SHOT_Y)));
    mem_wr32(fs, st1_shot(slot, ST1_SHOT_TRAIL_SCALE), mem_rd32(fs, st1_shot(slot, ST1_SHOT_SCALE)));
}

void update_one(CpuContext *c, uint8_t *fl, const ShotUpdateCopy *k, uint16_t fs, uint16_t slot) {
    const St1Crt crt{k->crt_seg, k->ldiv, k->lmul, 0};
    // Steering shift, against the craft's motion.
    uint16_t input = far_rd16(c, k->input_word, ST1_INPUT);
    if (input & 0x02)
        add32(fs, st1_shot(slot, ST1_SHOT_X), -SHIFT);
    else if (input & 0x01)
        add32(fs, st1_shot(slot, ST1_SHOT_X), SHIFT);
    input = far_rd16(c, k->input_word, ST1_INPUT);
    if (input & 0x08)
        add32(fs, st1_shot(slot, ST1_SHOT_Y), -SHIFT);
    else if (input & 0x04)
        add32(fs, st1_shot(slot, ST1_SHOT_Y), SHIFT);

    mem_wr16(fs, st1_shot(slot, ST1_SHOT_AGE), (uint16_t)(mem_rd16(fs, st1_shot(slot, ST1_SHOT_AGE)) + 1));
    const uint8_t kind = mem_rd8(fs, st1_shot(slot, ST1_SHOT_KIND));
    if (kind == 15) {
        const uint32_t step = st1_tenth_step(c, fl, k->at, crt, mem_rd32(fs, st1_shot(slot, ST1_SHOT_SCALE)),
                                             0xFFFFFFFFu, RET_STRAIGHT_DIV, RET_STRAIGHT_MUL);
        mem_wr16(fs, st1_shot(slot, ST1_SHOT_STEP_SCALE), (uint16_t)step);
        add32(fs, st1_shot(slot, ST1_SHOT_SCALE), (int16_t)step);
    } else if (kind == 24) {
        uint32_t step;
        if ((int16_t)mem_rd16(fs, st1_shot(slot, ST1_SHOT_AGE)) < 5) {
            st1_push32(c, 10);
            st1_push32(c, mem_rd32(fs, st1_shot(slot, ST1_SHOT_SCALE)));
            step = st1_long_op(c, fl, k->at, crt.seg, crt.ldiv, RET_NEAR_DIV) + 1u;
        } else {
            step = st1_tenth_step(c, fl, k->at, crt, mem_rd32(fs, st1_shot(slot, ST1_SHOT_SCALE)), 0xFFFFFFFFu,
                                  RET_FAR_DIV, RET_FAR_MUL);
        }
        mem_wr16(fs, st1_shot(slot, ST1_SHOT_STEP_SCALE), (uint16_t)step);
        const int16_t target = (int16_t)mem_rd16(fs, st1_shot(slot, ST1_SHOT_TARGET));
        if (target != -1) {
            const uint16_t e = (uint16_t)target;
            steer(fs, slot, ST1_SHOT_X, ST1_SHOT_STEP_X, rd32s(fs, st1_enemy(e, ST1_ENEMY_X)));
            steer(fs, slot, ST1_SHOT_Y, ST1_SHOT_STEP_Y, rd32s(fs, st1_enemy(e, ST1_ENEMY_Y)));
        }
        trail(c, fl, k, fs, slot);
    }

    add32(fs, st1_shot(slot, ST1_SHOT_X), (int16_t)mem_rd16(fs, st1_shot(slot, ST1_SHOT_STEP_X)));
    add32(fs, st1_shot(slot, ST1_SHOT_Y), (int16_t)mem_rd16(fs, st1_shot(slot, ST1_SHOT_STEP_Y)));
    add32(fs, st1_shot(slot, ST1_SHOT_SCALE), (int16_t)mem_rd16(fs, st1_shot(slot, ST1_SHOT_STEP_SCALE)));

    // Ending rules; each runs even when an earlier one has freed the slot.
    const uint8_t countdown = mem_rd8(fs, st1_shot(slot, ST1_SHOT_COUNTDOWN));
    if (countdown == 0) far_wr8(c, k->state_word, st1_shot(slot, ST1_SHOT_STATE), 0);
    if (countdown <= 2) mem_wr8(fs, st1_shot(slot, ST1_SHOT_COUNTDOWN), (uint8_t)(countdown - 1));
    const int32_t scale = rd32s(fs, st1_shot(slot, ST1_SHOT_SCALE));
    if (kind == 15 && scale < 100) far_wr8(c, k->state_word, st1_shot(slot, ST1_SHOT_STATE), 0);
    if (scale > 1000) far_wr8(c, k->state_word, st1_shot(slot, ST1_SHOT_STATE), 0);
    if ((int16_t)mem_rd16(fs, st1_shot(slot, ST1_SHOT_AGE)) > 100)
        far_wr8(c, k->state_word, st1_shot(slot, ST1_SHOT_STATE), 0);
}

void shot_update_body(CpuContext *c, const ShotUpdateCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    const uint16_t fs = rt_seg(ST1_FAR);
    for (c->SI = 0;;) {
        if (far_rd8(c, k->state_word, st1_shot(c->SI, ST1_SHOT_STATE)) == 1) update_one(c, fl, k, fs, c->SI);
        if (!st1_loop_next(c, fl, c->SI, ST1_SHOT_COUNT, recomp_image(k->at, SLOT_POLL))) break;
    }
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) \
    RECOMP_THUNK(ShotUpdateCopy, shot_update_body, prog, seg, off, __VA_ARGS__)
#include "translated/stage1/shot_update.inc"
#undef RECOMP_COPY
