// The sixth stage's third program (st63): the last boss, in two forms one
// after the other. The first form slides down into view and attacks by its
// energy band (a fan above 2000, an aimed spread with a stray explosion from
// 1001 to 2000, a turning spiral below); destroyed, it rises off the screen
// under explosions, two steps a frame, and ends in phase 12. The second form
// circles around (90, 5) firing aimed spreads; destroyed, it falls and drifts
// away, one step a frame, and ends in phase 3 with the progress marker 100.
//
//   setup(form)  form 0 the first form, anything else the second
//   frame()      once per frame from the stage main
//   destroy()    one destruction step, from the per-frame routine only
#include "translated/boss/boss.h"
#include "translated/framework/recomp_decls.h"

namespace {

struct St63BossCopy {
    RecompAt at;
};

enum : uint16_t { CRT_SEG = 0x0D8C, RAND = 0x23AE };

// Far offsets.
enum : uint16_t {
    ENERGY = 0x09E6,
    COUNTER = 0x09F0,
    SPARE = 0x09F2,
    HIT_MARKER = 0x09F4,
    FORM_MARKER = 0x09F5,
    X = 0x09F7,
    Y = 0x09F9,
    DRIFT = 0x0A1B,
    VSTEP = 0x0A1D,
    PROGRESS = 0x0C52,
    FLAG = 0x0C69,
    PHASE = 0x103A,
    BOSS_SPRITES = 0x1426,
    CRAFT_X = 0x0D52,
    CRAFT_Y = 0x0D54,
    FALL_LIMIT = 0x0018,
    END_MARKER = 0x0042,
    SWING = 0x00AA,  // DGROUP
};

// DGROUP words.
enum : uint16_t {
    W_PHASE = 0x0D48,
    W_SETUP_BOSS = 0x0D4A,
    W_FLAG = 0x0D4C,
    W_BOSS = 0x0D50,
    W_PROGRESS = 0x0D52,
    W_CRAFT = 0x0D54,
    W_SPRITES = 0x0D56,
    W_END_FIRST = 0x0D58,
    W_SECOND = 0x0D5A,
    W_FALL_LIMIT = 0x0D5C,
    W_END_PROGRESS = 0x0D5E,
    W_END_SECOND = 0x0D60,
    W_FALL = 0x0D62,
};

// Callees.
enum : uint16_t { SEG_BOSS = 0x06E8, DESTROY = 0x060D, SPAWN = 0x0ADD };
enum : uint16_t { SEG_BULLETS = 0x037D, AIM = 0x30F2, FIRE = 0x28EE, SEG_SINE = 0x0C90, SINE = 0x0002 };

// The guns' point and the spreads' aim point.
enum : uint16_t { GUN_X = 156, GUN_Y = 75, AIM_X = 150, AIM_Y = 75 };

// Return offsets of the calls, from each routine's entry.
enum : uint16_t {
    RET_DESTROY = 0x0040,
    RET_DESTROY2 = 0x0045,
    RET_FAN_ROLL = 0x0070,
    RET_FAN_SPEED = 0x008C,  // + 0x24 per bullet
    RET_FAN = 0x009E,        // + 0x24 per bullet
    RET_SPREAD1_ROLL = 0x0110,
    RET_SPREAD1 = 0x0140,  // the aim; the bullets follow (see spread)
    RET_STRAY_Y = 0x0210,
    RET_STRAY_X = 0x0226,
    RET_STRAY = 0x0238,
    RET_SPIRAL_ROLL = 0x0260,
    RET_SPIRAL = 0x0290,
    RET_DESTROY_SECOND = 0x02C0,
    DIV_SWING_X = 0x02E4,
    RET_SINE_X = 0x02FA,
    DIV_SWING_Y = 0x0328,
    RET_SINE_Y = 0x0340,
    RET_SPREAD2_ROLL = 0x0380,
    RET_SPREAD2 = 0x03B0,
    RET_FIRST_RAND_Y = 0x0030,
    RET_FIRST_RAND_X = 0x0068,
    RET_FIRST_SPAWN = 0x0080,
    RET_SECOND_RAND_Y = 0x0130,
    RET_SECOND_RAND_X = 0x0168,
    RET_SECOND_SPAWN = 0x0180,
};
// A spread's bullets after its aim: speed, x and fire per bullet.
enum : uint16_t { SPREAD_SPEED = 0x0014, SPREAD_X = 0x0028, SPREAD_FIRE = 0x0040, SPREAD_STEP = 0x003C };

const boss::Calls kCalls = {CRT_SEG, RAND, SEG_BULLETS, FIRE, SEG_BOSS, SPAWN};
const boss::Three kSpread = {{4, 5, 2}, {3, 1, 2}};

using boss::rd;
using boss::rd8;
using boss::wr;
using boss::wr8;

uint16_t r(CpuContext *c, uint8_t *fl, RecompAt at, uint16_t n, uint16_t ret) {
    return boss::r(c, fl, at, kCalls, n, ret);
}

void setup_body(CpuContext *c, const St63BossCopy *) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    const uint8_t phase = rd8(c, W_PHASE, PHASE);
    if (phase != 12 && phase != 3 && phase != 4) {
        const uint16_t form = rt_bp16(c, 6);
        const bool first = form == 0;
        wr(c, W_SETUP_BOSS, ENERGY, first ? 3100 : 3000);
        wr8(c, W_SETUP_BOSS, SPARE, 0);
        wr8(c, W_FLAG, FLAG, 1);
        wr(c, W_SETUP_BOSS, X, first ? 0 : 160);
        wr(c, W_SETUP_BOSS, VSTEP, 0);
        wr8(c, W_SETUP_BOSS, FORM_MARKER, (uint8_t)form);
        wr(c, W_SETUP_BOSS, Y, first ? (uint16_t)-170 : 100);
        if (first) wr(c, W_SETUP_BOSS, DRIFT, (uint16_t)-2);
        wr8(c, W_SETUP_BOSS, HIT_MARKER, 0);
        wr8(c, W_SETUP_BOSS, COUNTER, 0);
        wr8(c, W_PHASE, PHASE, first ? 2 : 14);
    }
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_KEEP_SP);
}

// The aimed spread from the guns: d = aim at the craft from (150, 75), then
// d + 1, d and d - 1 (as they stand), each its speed drawn before its x.
void spread(CpuContext *c, uint8_t *fl, RecompAt at, uint16_t kind, uint16_t y, uint16_t ret) {
    enum : int { LOCAL_AIM = -2 };
    const uint16_t dx = (uint16_t)(rd(c, W_CRAFT, CRAFT_X) - AIM_X), dy = (uint16_t)(rd(c, W_CRAFT, CRAFT_Y) - AIM_Y);
    boss::call(c, fl, at, SEG_BULLETS, AIM, {dx, dy}, ret);
    rt_bp_wr16(c, LOCAL_AIM, c->AX);
    boss::aimed_three(c, fl, at, kCalls, LOCAL_AIM, kind, 136, y, kSpread, (uint16_t)(ret + SPREAD_SPEED),
                      (uint16_t)(ret + SPREAD_X), (uint16_t)(ret + SPREAD_FIRE), SPREAD_STEP);
}

void first_form(CpuContext *c, uint8_t *fl, RecompAt at) {
    if ((int16_t)rd(c, W_BOSS, ENERGY) > 0 && (int16_t)rd(c, W_BOSS, Y) < 0) {
        wr(c, W_BOSS, Y, (uint16_t)(rd(c, W_BOSS, Y) + 2));
        return;
    }
    if ((int16_t)rd(c, W_BOSS, ENERGY) > 0) wr8(c, W_PROGRESS, PROGRESS, 1);
    const int16_t energy = (int16_t)rd(c, W_BOSS, ENERGY);
    if (energy <= 0) {
        boss::call(c, fl, at, SEG_BOSS, DESTROY, {}, RET_DESTROY);
        boss::call(c, fl, at, SEG_BOSS, DESTROY, {}, RET_DESTROY2);
        return;
    }
    if (energy > 2000) {
        if ((int16_t)(r(c, fl, at, 100, RET_FAN_ROLL) + 1) > 97) {
            static const uint16_t kDir[3] = {1, 0, 15}, kSpeedMod[3] = {4, 3, 4}, kSpeedAdd[3] = {1, 2, 1};
            for (int b = 0; b < 3; ++b) {
                const uint16_t speed =
                    (uint16_t)(r(c, fl, at, kSpeedMod[b], (uint16_t)(RET_FAN_SPEED + 0x24 * b)) + kSpeedAdd[b]);
                boss::fire(c, fl, at, kCalls, kDir[b], 6, GUN_X, GUN_Y, speed, (uint16_t)(RET_FAN + 0x24 * b));
            }
        }
    } else if (energy > 1000) {
        if ((int16_t)(r(c, fl, at, 100, RET_SPREAD1_ROLL) + 1) > 97) {
            spread(c, fl, at, 3, GUN_Y, RET_SPREAD1);
            const uint16_t y = r(c, fl, at, 51, RET_STRAY_Y);
            const uint16_t x = r(c, fl, at, 321, RET_STRAY_X);
            boss::spawn(c, fl, at, kCalls, x, y, RET_STRAY);
        }
    } else {
        if ((int16_t)(r(c, fl, at, 10, RET_SPIRAL_ROLL) + 1) > 6)
            boss::fire(c, fl, at, kCalls, (uint16_t)(rd8(c, W_BOSS, COUNTER) % 16), 4, GUN_X, GUN_Y, 4, RET_SPIRAL);
    }
    wr8(c, W_BOSS, COUNTER, (uint8_t)(rd8(c, W_BOSS, COUNTER) + 1));
}

void second_form(CpuContext *c, uint8_t *fl, RecompAt at) {
    if ((int16_t)rd(c, W_BOSS, ENERGY) <= 0) {
        boss::call(c, fl, at, SEG_BOSS, DESTROY, {}, RET_DESTROY_SECOND);
        return;
    }
    mem_wr16(c->DS, SWING, (uint16_t)(mem_rd16(c->DS, SWING) + 1));
    uint16_t a = boss::swing_angle(c, at, mem_rd16(c->DS, SWING), 0, DIV_SWING_X);
    wr(c, W_BOSS, X, (uint16_t)(90 - boss::sine_over(c, fl, at, SEG_SINE, SINE, a, 1250, RET_SINE_X, RET_SINE_X + 3)));
    a = boss::swing_angle(c, at, mem_rd16(c->DS, SWING), 90, DIV_SWING_Y);
    wr(c, W_BOSS, Y, (uint16_t)(5 - boss::sine_over(c, fl, at, SEG_SINE, SINE, a, 1000, RET_SINE_Y, RET_SINE_Y + 3)));
    if ((int16_t)(r(c, fl, at, 100, RET_SPREAD2_ROLL) + 1) > 95) spread(c, fl, at, 6, 105, RET_SPREAD2);
}

void frame_body(CpuContext *c, const St63BossCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 2, RT_SAVE_SI_DI);
    const uint8_t phase = rd8(c, W_PHASE, PHASE);
    if (phase != 12 && phase != 3 && phase != 4) {
        if (phase == 2)
            first_form(c, fl, k->at);
        else
            second_form(c, fl, k->at);
    }
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

void destroy_body(CpuContext *c, const St63BossCopy *k) {
    const RecompAt at = k->at;
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    const uint8_t phase = rd8(c, W_PHASE, PHASE);
    uint16_t w, h;
    if (phase == 4) {
    } else if (phase == 2) {
        // The first form rises: explosions over its sprite from (x + 133, y + 60).
        boss::bank_item_size(c, W_SPRITES, BOSS_SPRITES, 0, &w, &h);
        const uint16_t y = boss::offset(c, fl, at, kCalls, (uint16_t)(rd(c, W_BOSS, Y) + 60), h, RET_FIRST_RAND_Y);
        boss::bank_item_size(c, W_SPRITES, BOSS_SPRITES, 0, &w, &h);
        const uint16_t x = boss::offset(c, fl, at, kCalls, (uint16_t)(rd(c, W_BOSS, X) + 133), w, RET_FIRST_RAND_X);
        boss::spawn(c, fl, at, kCalls, x, y, RET_FIRST_SPAWN);
        if ((int16_t)(rd(c, W_BOSS, Y) + 180) < 0) {
            wr(c, W_BOSS, ENERGY, 0);
            boss::end_phase(c, W_BOSS, FORM_MARKER, W_END_FIRST, W_PHASE, PHASE);
        }
        wr(c, W_BOSS, Y, (uint16_t)(rd(c, W_BOSS, Y) - 2));
    } else {
        // The second form falls and drifts.
        boss::bank_item_size(c, W_SPRITES, BOSS_SPRITES, 3, &w, &h);
        const uint16_t y = boss::offset(c, fl, at, kCalls, rd(c, W_SECOND, Y), h, RET_SECOND_RAND_Y);
        boss::bank_item_size(c, W_SPRITES, BOSS_SPRITES, 3, &w, &h);
        const uint16_t x = boss::offset(c, fl, at, kCalls, rd(c, W_SECOND, X), w, RET_SECOND_RAND_X);
        boss::spawn(c, fl, at, kCalls, x, y, RET_SECOND_SPAWN);
        if ((int16_t)rd(c, W_SECOND, Y) > (int16_t)rd(c, W_FALL_LIMIT, FALL_LIMIT)) {
            wr8(c, W_END_PROGRESS, PROGRESS, 100);
            wr(c, W_SECOND, ENERGY, 0);
            boss::end_phase(c, W_SECOND, FORM_MARKER, W_END_SECOND, W_PHASE, PHASE);
        }
        wr(c, W_FALL, X, (uint16_t)(rd(c, W_FALL, X) + rd(c, W_FALL, DRIFT)));
        wr(c, W_FALL, Y, (uint16_t)(rd(c, W_FALL, Y) + 5));
        wr(c, W_FALL, VSTEP, (uint16_t)-5);
    }
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_KEEP_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, routine) BOSS_ST63_##routine(prog, seg, off)
#define BOSS_ST63_setup(prog, seg, off) RECOMP_THUNK(St63BossCopy, setup_body, prog, seg, off, )
#define BOSS_ST63_frame(prog, seg, off) RECOMP_THUNK(St63BossCopy, frame_body, prog, seg, off, )
#define BOSS_ST63_destroy(prog, seg, off) RECOMP_THUNK(St63BossCopy, destroy_body, prog, seg, off, )
#include "translated/boss/boss_st63.inc"
#undef RECOMP_COPY
