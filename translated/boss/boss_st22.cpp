// The second stage's second program (st22): the boss and its ring of eight
// satellites. The boss descends into the play field, hovers near the top
// while it follows the craft sideways and fires a turning stream whenever the
// craft is level with it or above; the satellites circle it, fire three-way
// bursts at random and hurt the craft on contact. Once all eight are gone the
// boss fires aimed volleys and can be rammed. A used-up countdown makes it
// sink out of the play field in a trail of explosions, pay 3000 points and
// end the stage.
//
//   setup()  when the stage main's script reaches the boss
//   frame()  once per frame from the stage main
//   fall()   one step of the fall, from the per-frame routine only
//
// The hover sign is a frame word that the routine negates before every use
// and never sets otherwise; the routine stores -1 there on entry, so every
// hover frame uses +1 and the boss hovers on its even path.
#include "translated/boss/boss.h"
#include "translated/framework/recomp_decls.h"

namespace {

struct St22BossCopy {
    RecompAt at;
};

enum : uint16_t { FAR_SEG = 0x16FA, CRT_SEG = 0x0F30, RAND = 0x23AE };

// Far offsets.
enum : uint16_t {
    COUNTDOWN = 0x09E0,
    FRAME_COUNT = 0x09EA,
    UNGUARDED = 0x09EB,
    CLEARED = 0x09EC,
    HIT = 0x09EE,
    ENDS_STAGE = 0x09EF,
    X = 0x09F1,
    Y = 0x09F3,
    STEP_X = 0x0A15,
    STEP_Y = 0x0A17,
    SATELLITES = 0x1130,
    BOSS_SPRITES = 0x112C,
    PHASE = 0x0DB0,
    SCORE = 0x097A,
    BOSS_FLAG = 0x0C5F,
    SHOT_LEVEL = 0x0D44,
    CRAFT_X = 0x0D48,
    CRAFT_Y = 0x0D4A,
    CRAFT_FRAME = 0x0D54,
    CRAFT_HIT = 0x0D56,
    CRAFT_SPRITES = 0x0D5E,
    EFFECT_REQUEST = 0x0045,
    PLAYFIELD_BOTTOM = 0x0018,
    FALL_EFFECT = 0x0042,
    HOVER_TICK = 0x00D4,  // DGROUP
};
// SatelliteRecord fields.
enum : uint16_t { SAT_BYTES = 19, SAT_ENERGY = 0, SAT_HIT = 6, SAT_X = 9, SAT_Y = 11, SAT_DIRECTION = 17, SATS = 8 };

// DGROUP words, one per variable and place of use.
enum : uint16_t {
    W_PHASE = 0x0DD6,
    W_SHOT_LEVEL = 0x0DD8,
    W_BOSS = 0x0DDA,
    W_BOSS_FLAG = 0x0DDC,
    W_SPRITES = 0x0DE0,
    W_CRAFT_FIRE = 0x0E10,
    W_SCORE = 0x0E06,
    W_HIT_SATELLITE = 0x0E0A,
    W_HIT_BOSS = 0x0E0E,
    W_EFFECT_SATELLITE = 0x0E00,
    W_EFFECT_BOSS = 0x0E08,
    W_PLAYFIELD = 0x0E0C,
    W_FALL_EFFECT = 0x0E12,
};
const boss::CraftBoxWords kCraftBox = {0x0DE2, 0x0DE4, 0x0DE6, 0x0DE8, 0x0DEA, 0x0DEC, 0x0DEE, 0x0DF0, 0x0DF2};
const boss::CraftFields kCraft = {CRAFT_X, CRAFT_Y, CRAFT_FRAME, CRAFT_SPRITES};
const boss::EdgeWords kSatelliteEdges = {0x0DF4, 0x0DF6, 0x0DF8, 0x0DFA};
const boss::EdgeWords kBossEdges = {0x0DFC, 0x0DFE, 0x0E02, 0x0E04};

// Callees.
enum : uint16_t { SEG_BOSS = 0x0831, FALL = 0x0CAA, SPAWN = 0x108D, CONTACT = 0x0EDA };
enum : uint16_t { SEG_BULLETS = 0x04BB, VELOCITY = 0x3023, AIM = 0x31A0, FIRE = 0x299C };
enum : uint16_t { SEG_SINE = 0x0E34, SINE = 0x0002, FIRE_SPEED = 4, EXPLOSION_FRAME = 8 };

// Return offsets of the calls, from each routine's entry.
enum : uint16_t {
    RET_INIT_VELOCITY = 0x0228,
    RET_FRAME_FALL = 0x0060,
    RET_FRAME_FALL2 = 0x0075,
    RET_FRAME_SINE_X = 0x00CE,
    RET_FRAME_SINE_Y = 0x011A,
    RET_FRAME_STREAM = 0x01CC,
    RET_FRAME_VELOCITY = 0x0214,
    RET_FRAME_RAND_SAT = 0x0270,
    RET_FRAME_BURST = 0x02B8,  // + 0x1E per bullet
    RET_FRAME_RAND_SAT_Y = 0x04D4,
    RET_FRAME_RAND_SAT_X = 0x04EE,
    RET_FRAME_SPAWN_SAT = 0x0502,
    RET_FRAME_RAND_PERIOD = 0x056C,
    RET_FRAME_AIM = 0x05A6,
    RET_FRAME_RAND_SPEED = 0x05C2,  // + 0x3A per bullet
    RET_FRAME_RAND_X = 0x05D6,      // + 0x3A per bullet
    RET_FRAME_VOLLEY = 0x05F8,      // + 0x3A per bullet
    RET_FRAME_RAND_BOSS_Y = 0x0800,
    RET_FRAME_RAND_BOSS_X = 0x081A,
    RET_FRAME_SPAWN_BOSS = 0x082E,
    RET_FRAME_CONTACT = 0x0840,
    RET_FALL_RAND_Y = 0x0023,
    RET_FALL_RAND_X = 0x003E,
    RET_FALL_SPAWN = 0x0052,
};
// Image offsets of the divisions (all by constants or sizes + 1).
enum : uint16_t { DIV_REM = 0x0030, DIV_ANGLE = 0x00A8, DIV_SINE = 0x00D4 };
// Image offsets of the satellite loops' back edges.
enum : uint16_t {
    POLL_INIT_VALUES = 0x0160,
    POLL_INIT_PLACE = 0x0236,
    POLL_ENTRY = 0x0048,
    POLL_HOVER = 0x02EC,
    POLL_UNGUARDED = 0x0462,
    POLL_CONTACT = 0x0528,
};

// The back edge of a loop over the eight satellites, taken when one follows.
inline void next_satellite(CpuContext *c, uint8_t *fl, RecompAt at, int i, uint16_t poll) {
    if (i + 1 < 8) rt_poll_fl(c, fl, recomp_image(at, poll));
}

using boss::rd;
using boss::rd8;
using boss::wr;
using boss::wr8;
inline uint16_t sat(int i, uint16_t field) { return (uint16_t)(SATELLITES + SAT_BYTES * i + field); }
inline uint16_t seg() { return rt_seg(FAR_SEG); }

uint16_t rand_rem(CpuContext *c, uint8_t *fl, RecompAt at, uint16_t n, uint16_t ret) {
    return boss::rem(c, boss::rand(c, fl, at, CRT_SEG, RAND, ret), n, recomp_image(at, DIV_REM));
}

// The width and height of entry `entry` of the boss's sprite table.
void sprite_size(CpuContext *c, int entry, uint16_t *w, uint16_t *h) {
    boss::sprite_size(c, W_SPRITES, BOSS_SPRITES, entry, w, h);
}

void spawn(CpuContext *c, uint8_t *fl, RecompAt at, uint16_t x, uint16_t y, uint16_t ret) {
    boss::call(c, fl, at, SEG_BOSS, SPAWN, {x, y, EXPLOSION_FRAME}, ret);
}

void fire(CpuContext *c, uint8_t *fl, RecompAt at, uint16_t direction, uint16_t kind, uint16_t x, uint16_t y,
          uint16_t speed, uint16_t ret) {
    boss::call(c, fl, at, SEG_BULLETS, FIRE, {direction, kind, x, y, speed}, ret);
}

// Satellite i on its circle: direction reduced to 0 above 15, the velocity
// of the direction (radius 300) shifted right by 2, around (x + 10, y + 20)
// of the boss, the direction advanced. vx and vy live at BP-4 and BP-2.
enum : int { LOCAL_VY = -2, LOCAL_VX = -4 };
void place(CpuContext *c, uint8_t *fl, RecompAt at, int i, uint16_t ret) {
    const uint16_t s = seg();
    if (mem_rd16(s, sat(i, SAT_DIRECTION)) > 15) mem_wr16(s, sat(i, SAT_DIRECTION), 0);
    boss::call(c, fl, at, SEG_BULLETS, VELOCITY,
               {mem_rd16(s, sat(i, SAT_DIRECTION)), (uint16_t)(c->BP + LOCAL_VX), c->SS, (uint16_t)(c->BP + LOCAL_VY),
                c->SS},
               ret);
    const uint16_t vx = sar16(fl, rt_bp16(c, LOCAL_VX), 2), vy = sar16(fl, rt_bp16(c, LOCAL_VY), 2);
    mem_wr16(s, sat(i, SAT_X), (uint16_t)(rd(c, W_BOSS, X) + 10 + vx));
    mem_wr16(s, sat(i, SAT_Y), (uint16_t)(rd(c, W_BOSS, Y) + 20 + vy));
    mem_wr16(s, sat(i, SAT_DIRECTION), (uint16_t)(mem_rd16(s, sat(i, SAT_DIRECTION)) + 1));
}

void setup_body(CpuContext *c, const St22BossCopy *k) {
    const RecompAt at = k->at;
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 4, RT_SAVE_SI_DI);
    const uint8_t phase = rd8(c, W_PHASE, PHASE);
    if (phase != 12 && phase != 3 && phase != 4) {
        static const uint16_t kEnergy[3] = {280, 330, 400}, kCountdown[3] = {1100, 1400, 1700};
        const uint16_t s = seg();
        for (int i = 0; i < SATS; ++i) {
            mem_wr16(s, sat(i, SAT_DIRECTION), (uint16_t)(2 * i));
            const uint16_t level = rd(c, W_SHOT_LEVEL, SHOT_LEVEL);
            if (level < 3) mem_wr16(s, sat(i, SAT_ENERGY), kEnergy[level]);
            mem_wr8(s, sat(i, SAT_HIT), 0);
            next_satellite(c, fl, at, i, POLL_INIT_VALUES);
        }
        const uint16_t level = rd(c, W_SHOT_LEVEL, SHOT_LEVEL);
        if (level < 3) wr(c, W_BOSS, COUNTDOWN, kCountdown[level]);
        wr8(c, W_BOSS, CLEARED, 0);
        wr8(c, W_BOSS_FLAG, BOSS_FLAG, 1);
        wr(c, W_BOSS, X, 120);
        wr(c, W_BOSS, STEP_Y, 0);
        wr8(c, W_BOSS, ENDS_STAGE, 1);
        wr(c, W_BOSS, Y, (uint16_t)-40);
        wr(c, W_BOSS, STEP_X, (uint16_t)-2);
        wr8(c, W_BOSS, HIT, 0);
        wr8(c, W_BOSS, FRAME_COUNT, 0);
        wr8(c, W_PHASE, PHASE, 2);
        for (int i = 0; i < SATS; ++i) {
            place(c, fl, at, i, RET_INIT_VELOCITY);
            next_satellite(c, fl, at, i, POLL_INIT_PLACE);
        }
    }
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

void fall_body(CpuContext *c, const St22BossCopy *k) {
    const RecompAt at = k->at;
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    if (rd8(c, W_PHASE, PHASE) != 4) {
        uint16_t w0, h0;
        sprite_size(c, 0, &w0, &h0);
        const uint16_t ry = rand_rem(c, fl, at, (uint16_t)(h0 + 1), RET_FALL_RAND_Y);
        sprite_size(c, 0, &w0, &h0);
        const uint16_t rx = rand_rem(c, fl, at, (uint16_t)(w0 + 1), RET_FALL_RAND_X);
        spawn(c, fl, at, (uint16_t)(rd(c, W_BOSS, X) + rx), (uint16_t)(rd(c, W_BOSS, Y) + ry), RET_FALL_SPAWN);
        if ((int16_t)rd(c, W_BOSS, Y) > (int16_t)rd(c, W_PLAYFIELD, PLAYFIELD_BOTTOM)) {
            far_es(c, W_SCORE);
            const uint32_t score = mem_rd16(c->ES, SCORE) | (uint32_t)mem_rd16(c->ES, (uint16_t)(SCORE + 2)) << 16;
            const uint32_t paid = score + 3000;
            mem_wr16(c->ES, SCORE, (uint16_t)paid);
            mem_wr16(c->ES, (uint16_t)(SCORE + 2), (uint16_t)(paid >> 16));
            wr(c, W_BOSS, COUNTDOWN, 0);
            if (rd8(c, W_BOSS, ENDS_STAGE) != 0) {
                wr8(c, W_PHASE, PHASE, 3);
            } else {
                wr8(c, W_FALL_EFFECT, FALL_EFFECT, 20);
                wr8(c, W_PHASE, PHASE, 12);
            }
        }
        wr(c, W_BOSS, X, (uint16_t)(rd(c, W_BOSS, X) + rd(c, W_BOSS, STEP_X)));
        wr(c, W_BOSS, Y, (uint16_t)(rd(c, W_BOSS, Y) + 5));
        wr(c, W_BOSS, STEP_Y, (uint16_t)-5);
    }
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

// sine(angle x sign) / 1250, the signed quotient.
uint16_t hover_offset(CpuContext *c, uint8_t *fl, RecompAt at, uint16_t add, uint16_t ret) {
    enum : int { LOCAL_SIGN = -6 };
    c->AX = (uint16_t)(8 * mem_rd16(c->DS, HOVER_TICK) + add);
    c->DX = 0;
    div16(c, 360, recomp_image(at, DIV_ANGLE));
    const uint16_t angle = imul16_2(fl, c->DX, rt_bp16(c, LOCAL_SIGN));
    boss::call(c, fl, at, SEG_SINE, SINE, {angle}, ret);
    cwd(c);
    c->BX = 1250;
    idiv16(c, 1250, recomp_image(at, DIV_SINE));
    return c->AX;
}

void frame_body(CpuContext *c, const St22BossCopy *k) {
    const RecompAt at = k->at;
    uint8_t fl[6];
    rt_flags_get(c, fl);
    enum : int { LOCAL_SIGN = -6 };
    rt_enter(c, fl, 6, RT_SAVE_SI_DI);
    rt_bp_wr16(c, LOCAL_SIGN, 0xFFFF);
    const uint16_t s = seg();

    // Entry: the boss and every satellite 2 pixels down until y reaches -2.
    if ((int16_t)rd(c, W_BOSS, Y) < -2) {
        wr(c, W_BOSS, Y, (uint16_t)(rd(c, W_BOSS, Y) + 2));
        for (int i = 0; i < SATS; ++i) {
            mem_wr16(s, sat(i, SAT_Y), (uint16_t)(mem_rd16(s, sat(i, SAT_Y)) + 2));
            next_satellite(c, fl, at, i, POLL_ENTRY);
        }
        rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
        return;
    }
    // Burning (above 1200) takes one fall step; a used-up boss two and nothing else.
    const int16_t countdown = (int16_t)rd(c, W_BOSS, COUNTDOWN);
    if (countdown > 1200 || countdown <= 0) {
        if (rd8(c, W_PHASE, PHASE) == 12) {
            rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
            return;
        }
        boss::call(c, fl, at, SEG_BOSS, FALL, {}, RET_FRAME_FALL);
    }
    if ((int16_t)rd(c, W_BOSS, COUNTDOWN) <= 0) {
        boss::call(c, fl, at, SEG_BOSS, FALL, {}, RET_FRAME_FALL2);
        rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
        return;
    }

    // Hover around (120, 20) plus the steps, tracking the craft sideways.
    mem_wr16(c->DS, HOVER_TICK, (uint16_t)(mem_rd16(c->DS, HOVER_TICK) + 1));
    rt_bp_wr16(c, LOCAL_SIGN, neg16(fl, rt_bp16(c, LOCAL_SIGN)));
    wr(c, W_BOSS, X, (uint16_t)(120 - hover_offset(c, fl, at, 0, RET_FRAME_SINE_X)));
    wr(c, W_BOSS, Y, (uint16_t)(20 - hover_offset(c, fl, at, 90, RET_FRAME_SINE_Y)));
    wr(c, W_BOSS, X, (uint16_t)(rd(c, W_BOSS, X) + rd(c, W_BOSS, STEP_X)));
    wr(c, W_BOSS, Y, (uint16_t)(rd(c, W_BOSS, Y) + rd(c, W_BOSS, STEP_Y)));
    {
        const int16_t x = (int16_t)rd(c, W_BOSS, X), craft_x = (int16_t)rd(c, kCraftBox.craft, CRAFT_X);
        if (x < 50 || x < craft_x)
            wr(c, W_BOSS, STEP_X, 2);
        else if (x > 260 || x > craft_x)
            wr(c, W_BOSS, STEP_X, (uint16_t)-2);
        if ((int16_t)rd(c, W_BOSS, X) < 10) wr(c, W_BOSS, X, 10);
        if ((int16_t)rd(c, W_BOSS, X) > 260) wr(c, W_BOSS, X, 260);
    }
    if ((int16_t)rd(c, W_BOSS, Y) >= (int16_t)rd(c, W_CRAFT_FIRE, CRAFT_Y))
        fire(c, fl, at, (uint16_t)(rd8(c, W_BOSS, FRAME_COUNT) % 16), 5, rd(c, W_BOSS, X), rd(c, W_BOSS, Y),
             FIRE_SPEED, RET_FRAME_STREAM);

    // The satellites: placed on the circle, a burst 3 times in 100 while
    // their place lies at directions 3 to 13.
    for (int i = 0; i < SATS; next_satellite(c, fl, at, i, POLL_HOVER), ++i) {
        if (mem_rd16(s, sat(i, SAT_ENERGY)) == 0) continue;
        place(c, fl, at, i, RET_FRAME_VELOCITY);
        const uint16_t r = rand_rem(c, fl, at, 100, RET_FRAME_RAND_SAT);
        const uint16_t direction = mem_rd16(s, sat(i, SAT_DIRECTION));
        if ((int16_t)r >= 97 && direction >= 3 && direction <= 13) {
            static const uint16_t kBurst[3] = {1, 0, 15};
            for (int b = 0; b < 3; ++b)
                fire(c, fl, at, kBurst[b], 2, (uint16_t)(mem_rd16(s, sat(i, SAT_X)) + 10),
                     (uint16_t)(mem_rd16(s, sat(i, SAT_Y)) + 5), FIRE_SPEED, (uint16_t)(RET_FRAME_BURST + 0x1E * b));
        }
    }
    boss::craft_box(c, fl, kCraftBox, kCraft);
    uint8_t unguarded = 1;
    for (int i = 0; i < SATS; ++i) {
        if (mem_rd16(s, sat(i, SAT_ENERGY)) != 0) unguarded = 0;
        next_satellite(c, fl, at, i, POLL_UNGUARDED);
    }
    wr8(c, W_BOSS, UNGUARDED, unguarded);

    // Satellite contact: 5 of the satellite's energy per frame of contact.
    for (int i = 0; i < SATS; next_satellite(c, fl, at, i, POLL_CONTACT), ++i) {
        if (mem_rd16(s, sat(i, SAT_ENERGY)) == 0) continue;
        uint16_t w2, h2;
        sprite_size(c, 2, &w2, &h2);
        int16_t sx = (int16_t)mem_rd16(s, sat(i, SAT_X)), sy = (int16_t)mem_rd16(s, sat(i, SAT_Y));
        if (sx < 0) sx = 0;
        if (sy < 0) sy = 0;
        if (!boss::touches(c, fl, kSatelliteEdges, (uint16_t)sx, (uint16_t)sy, (uint16_t)(sx + w2), (uint16_t)(sy + h2)))
            continue;
        wr8(c, W_HIT_SATELLITE, CRAFT_HIT, 1);
        const uint16_t ry = rand_rem(c, fl, at, (uint16_t)(h2 + 1), RET_FRAME_RAND_SAT_Y);
        const uint16_t rx = rand_rem(c, fl, at, (uint16_t)(w2 + 1), RET_FRAME_RAND_SAT_X);
        spawn(c, fl, at, (uint16_t)(sx + rx), (uint16_t)(sy + ry), RET_FRAME_SPAWN_SAT);
        wr8(c, W_EFFECT_SATELLITE, EFFECT_REQUEST, 1);
        mem_wr8(s, sat(i, SAT_HIT), 1);
        mem_wr16(s, sat(i, SAT_ENERGY), (uint16_t)(mem_rd16(s, sat(i, SAT_ENERGY)) - 5));
    }

    // The unguarded boss: aimed volleys and contact.
    if (rd8(c, W_BOSS, UNGUARDED) == 1) {
        const uint16_t period = (uint16_t)(15 + rand_rem(c, fl, at, 6, RET_FRAME_RAND_PERIOD));
        if (boss::rem(c, rd8(c, W_BOSS, FRAME_COUNT), period, recomp_image(at, DIV_REM)) == 0) {
            const uint16_t dx = (uint16_t)(rd(c, kCraftBox.craft, CRAFT_X) - rd(c, W_BOSS, X) + 20);
            const uint16_t dy = (uint16_t)(rd(c, kCraftBox.craft, CRAFT_Y) - rd(c, W_BOSS, Y));
            boss::call(c, fl, at, SEG_BULLETS, AIM, {dx, dy}, RET_FRAME_AIM);
            const uint16_t d = c->AX;
            const uint16_t dirs[3] = {(uint16_t)(d + 1), d, (uint16_t)((d - 1) & 15)};
            for (int b = 0; b < 3; ++b) {
                const uint16_t speed = (uint16_t)(4 + rand_rem(c, fl, at, 5, (uint16_t)(RET_FRAME_RAND_SPEED + 0x3A * b)));
                const uint16_t ox = rand_rem(c, fl, at, 21, (uint16_t)(RET_FRAME_RAND_X + 0x3A * b));
                fire(c, fl, at, dirs[b], 4, (uint16_t)(rd(c, W_BOSS, X) + 10 + ox), rd(c, W_BOSS, Y), speed,
                     (uint16_t)(RET_FRAME_VOLLEY + 0x3A * b));
            }
        }
        uint16_t w1, h1;
        sprite_size(c, 1, &w1, &h1);
        const int16_t x = (int16_t)rd(c, W_BOSS, X), y = (int16_t)rd(c, W_BOSS, Y);
        const int16_t bx = x < 0 ? 0 : x, by = y < 0 ? 0 : y;
        if (boss::touches(c, fl, kBossEdges, (uint16_t)bx, (uint16_t)by, (uint16_t)(x + w1), (uint16_t)(y + h1))) {
            wr8(c, W_HIT_BOSS, CRAFT_HIT, 1);
            const uint16_t ry = rand_rem(c, fl, at, (uint16_t)(h1 + 1), RET_FRAME_RAND_BOSS_Y);
            const uint16_t rx = rand_rem(c, fl, at, (uint16_t)(w1 + 1), RET_FRAME_RAND_BOSS_X);
            spawn(c, fl, at, (uint16_t)(bx + rx), (uint16_t)(by + ry), RET_FRAME_SPAWN_BOSS);
            wr8(c, W_EFFECT_BOSS, EFFECT_REQUEST, 1);
            wr8(c, W_BOSS, HIT, 1);
            boss::call(c, fl, at, SEG_BOSS, CONTACT, {}, RET_FRAME_CONTACT);
            wr(c, W_BOSS, COUNTDOWN, (uint16_t)(rd(c, W_BOSS, COUNTDOWN) - 10));
        }
    }
    wr8(c, W_BOSS, FRAME_COUNT, (uint8_t)(rd8(c, W_BOSS, FRAME_COUNT) + 1));
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, routine) BOSS_ST22_##routine(prog, seg, off)
#define BOSS_ST22_setup(prog, seg, off) RECOMP_THUNK(St22BossCopy, setup_body, prog, seg, off, )
#define BOSS_ST22_frame(prog, seg, off) RECOMP_THUNK(St22BossCopy, frame_body, prog, seg, off, )
#define BOSS_ST22_fall(prog, seg, off) RECOMP_THUNK(St22BossCopy, fall_body, prog, seg, off, )
#include "translated/boss/boss_st22.inc"
#undef RECOMP_COPY
