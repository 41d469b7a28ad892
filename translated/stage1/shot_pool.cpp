// The first stage's pool of 30 player shots: the clear at stage start, the
// random live-enemy pick and the spawn the craft control calls (1 straight
// shot from the craft, 2 and 3 homing shots beside it).
//
// A homing shot takes its target from a second pick after the first one
// has found a live enemy; that second result may be -1 (the shot update
// then leaves its steps alone). A straight shot's depth step is
// (500 / 10 + 1) x -1 = -51, computed through the C library as the update
// computes it.
#include "translated/stage1/st1_vars.h"

namespace {

// ---- pool clear ------------------------------------------------------------------

struct ShotClearCopy {
    RecompAt at;
    uint16_t state_word;  // DGROUP word of the state bytes' segment
};

enum : uint16_t { CLEAR_POLL = 0x2C };

// Zeroing the state byte is what frees a slot, since the spawn looks for a zero state. The picture
// goes back to 15, the first of the straight shot's cycle; the other fields keep their old values
// until a spawn writes them.
void shot_clear_body(CpuContext *c, const ShotClearCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    for (c->SI = 0;;) {
        far_wr8(c, k->state_word, st1_shot(c->SI, ST1_SHOT_STATE), 0);
        c->ES = rt_seg(ST1_FAR);
        mem_wr8(c->ES, st1_shot(c->SI, ST1_SHOT_FRAME), 15);
        if (!st1_loop_next(c, fl, c->SI, ST1_SHOT_COUNT, recomp_image(k->at, CLEAR_POLL))) break;
    }
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

// ---- random live enemy -----------------------------------------------------------

struct ShotPickCopy {
    RecompAt at;
    uint16_t crt_seg, rand;
};

// PICK_TRIES serves twice, as the modulus of the random index and as the limit on draws, so
// changing it alters both which enemies can be drawn and how often.
enum : uint16_t { PICK_RET_RAND = 0x0F, PICK_IDIV = 0x14, PICK_POLL = 0x37, PICK_TRIES = 7 };

// Draws an index from 0 to 6 up to seven times and returns in AX the first whose enemy state is
// nonzero, else FFFFh. Draws may repeat, so FFFFh does not prove that no enemy lives: with one of
// seven alive and even draws, (6/7)^7, about 34% of calls, miss it. SI and DI are saved and
// restored, which the spawn relies on, as it holds its slot and shot type there across the call.
void shot_pick_body(CpuContext *c, const ShotPickCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    const St1Crt crt{k->crt_seg, 0, 0, k->rand};
    for (c->DI = 0;;) {
        c->SI = (uint16_t)st1_rand_mod(c, fl, k->at, crt, PICK_TRIES, PICK_RET_RAND, recomp_image(k->at, PICK_IDIV));
        c->ES = rt_seg(ST1_FAR);
        test8(fl, mem_rd8(c->ES, st1_enemy(c->SI, ST1_ENEMY_STATE)), 0xFF);
        if (cc_ne(fl)) {
            c->AX = c->SI;
            rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
            return;
        }
        if (!st1_loop_next(c, fl, c->DI, PICK_TRIES, recomp_image(k->at, PICK_POLL))) break;
    }
    c->AX = 0xFFFF;
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

// ---- spawn --------------------------------------------------------------------------

struct ShotSpawnCopy {
    RecompAt at;
    uint16_t crt_seg, ldiv, lmul;
    uint16_t state_word, craft_word, flag_word;  // DGROUP words
    uint16_t pick_seg, pick_off;
};

enum : uint16_t {
    SPAWN_RET_PICK1 = 0x3B,
    SPAWN_RET_PICK2 = 0x10F,
    SPAWN_RET_LDIV = 0x1B6,
    SPAWN_RET_LMUL = 0x1C6,
    SPAWN_POLL = 0x234,
    // Offset from BP of the type argument, past the saved BP (2 bytes) and the far return address
    // (4 bytes).
    SPAWN_TYPE = 6,
};

uint16_t shot_far() { return rt_seg(ST1_FAR); }

void shot_wr32(uint16_t slot, uint16_t field, uint32_t v) { mem_wr32(shot_far(), st1_shot(slot, field), v); }

// The craft's x or y plus a signed offset, 32-bit.
uint32_t craft_plus(CpuContext *c, const ShotSpawnCopy *k, uint16_t field, int32_t add) {
    // The read below goes through ES, so this load must come first. A negative offset works by
    // 32-bit wrap: -20 is added as FFFFFFECh, giving the coordinate less 20.
    far_es(c, k->craft_word);
    return mem_rd32(c->ES, field) + (uint32_t)add;
}

// Fills the first slot whose state is zero and stops, so one call makes at most one shot; a full
// pool makes none. A type other than 1, 2 or 3 runs through the whole pool, zeroing the age of
// each free slot but taking none.
void shot_spawn_body(CpuContext *c, const ShotSpawnCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    const St1Crt crt{k->crt_seg, k->ldiv, k->lmul, 0};
    const uint16_t fs = shot_far();
    for (c->SI = 0;;) {
        far_es(c, k->state_word);
        test8(fl, mem_rd8(c->ES, st1_shot(c->SI, ST1_SHOT_STATE)), 0xFF);
        if (cc_e(fl)) {
            mem_wr16(fs, st1_shot(c->SI, ST1_SHOT_AGE), 0);
            c->DI = rt_bp16(c, SPAWN_TYPE);
            if (c->DI == 2 || c->DI == 3) {
                st1_call(c, fl, k->at, k->pick_seg, k->pick_off, SPAWN_RET_PICK1);
                mem_wr16(fs, st1_shot(c->SI, ST1_SHOT_TARGET), c->AX);
                cmp16(fl, c->AX, 0xFFFF);
                // The state byte is set only further down, so leaving here keeps the slot free,
                // with just its age and target changed.
                if (cc_e(fl)) break;
                mem_wr8(fs, st1_shot(c->SI, ST1_SHOT_KIND), 24);
                far_wr8(c, k->state_word, st1_shot(c->SI, ST1_SHOT_STATE), 1);
                // The drawing shows the impact picture once this count is 2 or less, so a fresh
                // shot must start above that.
                mem_wr8(fs, st1_shot(c->SI, ST1_SHOT_COUNTDOWN), 3);
                shot_wr32(c->SI, ST1_SHOT_Y, craft_plus(c, k, ST1_CRAFT_Y, 10));
                // 500 equals the drawing's divisor for a body, so the shot starts at its picture's
                // own size plus one pixel, with one world unit to a screen pixel.
                shot_wr32(c->SI, ST1_SHOT_SCALE, 500);
                shot_wr32(c->SI, ST1_SHOT_X, craft_plus(c, k, ST1_CRAFT_X, c->DI == 2 ? 20 : -20));
                mem_wr16(fs, st1_shot(c->SI, ST1_SHOT_STEP_SCALE), 14);
                mem_wr16(fs, st1_shot(c->SI, ST1_SHOT_STEP_X), 0);
                mem_wr16(fs, st1_shot(c->SI, ST1_SHOT_STEP_Y), 0);
                st1_call(c, fl, k->at, k->pick_seg, k->pick_off, SPAWN_RET_PICK2);
                mem_wr16(fs, st1_shot(c->SI, ST1_SHOT_TARGET), c->AX);
                mem_wr8(fs, st1_shot(c->SI, ST1_SHOT_FRAME), 24);
                break;
            }
            if (c->DI == 1) {
                far_wr8(c, k->state_word, st1_shot(c->SI, ST1_SHOT_STATE), 1);
                mem_wr8(fs, st1_shot(c->SI, ST1_SHOT_KIND), 15);
                mem_wr8(fs, st1_shot(c->SI, ST1_SHOT_COUNTDOWN), 3);
                shot_wr32(c->SI, ST1_SHOT_X, craft_plus(c, k, ST1_CRAFT_X, 0));
                shot_wr32(c->SI, ST1_SHOT_Y, craft_plus(c, k, ST1_CRAFT_Y, 0));
                shot_wr32(c->SI, ST1_SHOT_SCALE, 500);
                mem_wr16(fs, st1_shot(c->SI, ST1_SHOT_STEP_X), 0);
                mem_wr16(fs, st1_shot(c->SI, ST1_SHOT_STEP_Y), 0);
                // The scale is read back from the slot, so the write of 500 above must come first.
                // The result, -51, is stored below as its low 16 bits, FFCDh.
                const uint32_t step = st1_tenth_step(c, fl, k->at, crt, mem_rd32(fs, st1_shot(c->SI, ST1_SHOT_SCALE)),
                                                     0xFFFFFFFFu, SPAWN_RET_LDIV, SPAWN_RET_LMUL);
                mem_wr16(fs, st1_shot(c->SI, ST1_SHOT_STEP_SCALE), (uint16_t)step);
                mem_wr8(fs, st1_shot(c->SI, ST1_SHOT_FRAME), 15);
                // Only the straight shot raises this flag; the homing branch leaves it as it was.
                far_wr8(c, k->flag_word, ST1_SOUND_SHOT, 1);
                break;
            }
        }
        if (!st1_loop_next(c, fl, c->SI, ST1_SHOT_COUNT, recomp_image(k->at, SPAWN_POLL))) break;
    }
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

}  // namespace

// RECOMP_COPY is defined anew around each include so that each list binds to its own body and
// struct; the isr argument is accepted but dropped.
#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(ShotClearCopy, shot_clear_body, prog, seg, off, __VA_ARGS__)
#include "translated/stage1/shot_clear.inc"
#undef RECOMP_COPY
#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(ShotPickCopy, shot_pick_body, prog, seg, off, __VA_ARGS__)
#include "translated/stage1/shot_pick.inc"
#undef RECOMP_COPY
#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(ShotSpawnCopy, shot_spawn_body, prog, seg, off, __VA_ARGS__)
#include "translated/stage1/shot_spawn.inc"
#undef RECOMP_COPY
