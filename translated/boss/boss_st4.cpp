// The fourth stage's first program (st4): a boss that swings on a fixed
// ellipse spraying a turning spiral whenever it is left of the craft, ringed
// by eight satellites that circle it and fire three-bullet fans to the left.
// Ramming a satellite costs it 5 points a frame and flashes it; once none is
// left the boss fires aimed volleys and can be rammed itself (10 a frame).
// Above 1200 energy the burn step runs before the fight each frame; used up,
// it runs twice a frame with no fight: the boss sinks under explosions, the
// satellites fall, and the step that finds the boss below the clip window
// pays 3000 points and ends the stage.
//
//   setup()  when the stage main's map reaches its end
//   frame()  once per frame from the stage main
//   burn()   one burn and fall step, from the per-frame routine only
#include "translated/boss/boss.h"
#include "translated/framework/recomp_decls.h"

namespace {

struct St4BossCopy {
    RecompAt at;
};

enum : uint16_t { FAR_SEG = 0x16F5, CRT_SEG = 0x0F2B, RAND = 0x23AC };

// Far offsets.
enum : uint16_t {
    ENERGY = 0x09E0,
    TICK = 0x09EA,
    EXPOSED = 0x09EB,
    SPARE = 0x09EC,
    HIT_BLINK = 0x09EE,
    END_MODE = 0x09EF,
    X = 0x09F1,
    Y = 0x09F3,
    DRIFT_X = 0x0A15,
    DRIFT_Y = 0x0A17,
    INIT_MARK = 0x0C61,
    PHASE = 0x0DB2,
    SCORE = 0x097A,
    BOSS_SPRITES = 0x1130,
    SATELLITES = 0x1134,
    FLASH_COLOUR = 0x11D6,
    CRAFT_X = 0x0D4A,
    CRAFT_Y = 0x0D4C,
    CRAFT_FRAME = 0x0D56,
    CRAFT_HIT = 0x0D58,
    CRAFT_SPRITES = 0x0D60,
    CLIP_BOTTOM = 0x0016,
    EFFECT_REQUEST = 0x0045,
    END_MARKER = 0x0042,
    SWING = 0x00D4,  // DGROUP
};

// DGROUP words.
enum : uint16_t {
    W_PHASE = 0x0D5A,
    W_SAT_HP = 0x0D5C,
    W_BOSS = 0x0D5E,
    W_INIT_MARK = 0x0D60,
    W_SETUP_CLIP = 0x0D62,
    W_SPRITES = 0x0D64,
    W_CRAFT_FIRE = 0x0D66,
    W_HIT = 0x0D82,
    W_EFFECT = 0x0D84,
    W_COLOUR = 0x0D86,
    W_CRAFT_AIM = 0x0D88,
    W_RAM_BOSS = 0x0D8E,
    W_BURN_CLIP = 0x0D96,
    W_BURN_SPRITES = 0x0D7A,
    W_SCORE = 0x0D98,
    W_PHASE_WR = 0x0D9A,
    W_END_MARKER = 0x0D9C,
    W_FALL_CLIP = 0x0D9E,
    W_FALL_HP = 0x0DA0,
    W_FALL_MARKER = 0x0DA2,
};
const boss::CraftBoxWords kCraftBox = {0x0D68, 0x0D6A, 0x0D6C, 0x0D6E, 0x0D70, 0x0D72, 0x0D74, 0x0D76, 0x0D78};
const boss::CraftFields kCraft = {CRAFT_X, CRAFT_Y, CRAFT_FRAME, CRAFT_SPRITES};
const boss::CraftBoxOffsets kBox = boss::kCraftBoxFar;
const boss::EdgeWords kSatelliteEdges = {0x0D7A, 0x0D7C, 0x0D7E, 0x0D80};
const boss::EdgeWords kBossEdges = {0x0D8A, 0x0D8C, 0x0D90, 0x0D92};

// Callees.
enum : uint16_t { SEG_BOSS = 0x083B, BURN = 0x0B78, SPAWN = 0x0FAE, COUNTDOWN = 0x0E0B };
enum : uint16_t { SEG_BULLETS = 0x0466, FIRE = 0x0413, VELOCITY = 0x23A8, AIM = 0x2525 };
enum : uint16_t { SEG_SINE = 0x0E2F, SINE = 0x0000, SEG_DRAW = 0x0D75, SILHOUETTE = 0x0A05 };

const boss::Ring kRing = {FAR_SEG, SATELLITES, W_BOSS, X, Y, 30, 20, SEG_BULLETS, VELOCITY};

// Return offsets of the calls and the loops' back edges, from each routine's entry.
enum : uint16_t {
    RET_SETUP_VELOCITY = 0x017C,
    POLL_SETUP_FILL = 0x0078,
    POLL_SETUP_PLACE = 0x01A0,
    RET_FRAME_BURN = 0x0030,
    RET_FRAME_BURN2 = 0x0045,
    DIV_PATH_X = 0x0070,
    RET_SINE_X = 0x0086,
    DIV_PATH_Y = 0x00A8,
    RET_SINE_Y = 0x00C0,
    RET_SPIRAL = 0x0110,
    RET_VELOCITY = 0x0170,
    RET_SAT_ROLL = 0x01E0,
    RET_FAN_SPEED = 0x0220,  // + 0x40 per bullet
    RET_FAN = 0x0240,        // + 0x40 per bullet
    POLL_ORBIT = 0x02F0,
    RET_SAT_RAND_Y = 0x0480,
    RET_SAT_RAND_X = 0x04B0,
    RET_SAT_SPAWN = 0x04C6,
    RET_SILHOUETTE = 0x0520,
    POLL_RAM = 0x0540,
    RET_PERIOD = 0x0570,
    RET_AIM = 0x05B0,
    RET_VOLLEY_SPEED = 0x05C8,  // + 0x40 per bullet
    RET_VOLLEY_X = 0x05E0,      // + 0x40 per bullet
    RET_VOLLEY = 0x05FA,        // + 0x40 per bullet
    RET_BOSS_RAND_Y = 0x0850,
    RET_BOSS_RAND_X = 0x0880,
    RET_BOSS_SPAWN = 0x0896,
    RET_COUNTDOWN = 0x08A8,
    RET_BURN_RAND_Y = 0x0028,
    RET_BURN_RAND_X = 0x0060,
    RET_BURN_SPAWN = 0x0097,
    POLL_BURN = 0x0120,
};
enum : uint16_t { BULLET_STEP = 0x40 };

inline uint16_t sat(int i, uint16_t field) { return boss::ring_field(kRing, i, field); }
inline uint16_t seg() { return rt_seg(FAR_SEG); }

const boss::Calls kCalls = {CRT_SEG, RAND, SEG_BULLETS, FIRE, SEG_BOSS, SPAWN};
const boss::Gate kGate = {W_BOSS, ENERGY, W_PHASE, PHASE, SEG_BOSS, BURN};
const boss::ExposedBoss kExposed = {W_BOSS,    X,           Y,         TICK,         W_RAM_BOSS,  ENERGY,
                                    HIT_BLINK, W_CRAFT_AIM, CRAFT_X,   CRAFT_Y,      SEG_BULLETS, AIM,
                                    SEG_BOSS,  COUNTDOWN,   W_SPRITES, BOSS_SPRITES, 0,           kBossEdges,
                                    kBox,      W_HIT,       CRAFT_HIT, W_EFFECT};
const boss::ExposedRets kExposedRets = {RET_PERIOD,  RET_AIM,         RET_VOLLEY_SPEED, RET_VOLLEY_X,   RET_VOLLEY,
                                        BULLET_STEP, RET_BOSS_RAND_Y, RET_BOSS_RAND_X,  RET_BOSS_SPAWN, RET_COUNTDOWN};

using boss::rd;
using boss::rd8;
using boss::wr;
using boss::wr8;

enum : int { LOCAL_VY = -2, LOCAL_VX = -4, LOCAL_AIM = -6 };

void setup_body(CpuContext *c, const St4BossCopy *k) {
    const RecompAt at = k->at;
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 6, RT_SAVE_SI_DI);
    const uint8_t phase = rd8(c, W_PHASE, PHASE);
    if (phase != 12 && phase != 3 && phase != 4) {
        boss::ring_fill(c, fl, at, kRing, W_SAT_HP, 1300, POLL_SETUP_FILL);
        wr(c, W_BOSS, ENERGY, 1300);
        wr8(c, W_BOSS, SPARE, 0);
        wr8(c, W_INIT_MARK, INIT_MARK, 1);
        wr(c, W_BOSS, X, 260);
        uint16_t w0, h0;
        const uint16_t bottom = rd(c, W_SETUP_CLIP, CLIP_BOTTOM);
        boss::bank_item_size(c, W_SPRITES, BOSS_SPRITES, 0, &w0, &h0);
        wr(c, W_BOSS, Y, shr16(fl, add16(fl, bottom, h0, 0), 1));
        wr8(c, W_BOSS, END_MODE, 1);
        wr(c, W_BOSS, DRIFT_X, 0);
        wr(c, W_BOSS, DRIFT_Y, (uint16_t)-10);
        wr8(c, W_BOSS, HIT_BLINK, 0);
        wr8(c, W_BOSS, TICK, 0);
        wr8(c, W_PHASE, PHASE, 2);
        boss::ring_place_all(c, fl, at, kRing, LOCAL_VX, LOCAL_VY, RET_SETUP_VELOCITY, POLL_SETUP_PLACE);
    }
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

void burn_body(CpuContext *c, const St4BossCopy *k) {
    const RecompAt at = k->at;
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    if (rd8(c, W_PHASE, PHASE) != 4) {
        // The explosion's frame goes on the stack first, y after the first
        // rand, x after the second.
        uint16_t w0, h0;
        push16(c, boss::EXPLOSION_FRAME);
        boss::bank_item_size(c, W_BURN_SPRITES, BOSS_SPRITES, 0, &w0, &h0);
        push16(c, boss::offset(c, fl, at, kCalls, rd(c, W_RAM_BOSS, Y), h0, RET_BURN_RAND_Y));
        boss::bank_item_size(c, W_BURN_SPRITES, BOSS_SPRITES, 0, &w0, &h0);
        push16(c, boss::offset(c, fl, at, kCalls, rd(c, W_RAM_BOSS, X), w0, RET_BURN_RAND_X));
        boss::call(c, fl, at, SEG_BOSS, SPAWN, {}, RET_BURN_SPAWN);
        rt_add_sp(c, fl, 6);

        if ((int16_t)rd(c, W_RAM_BOSS, Y) > (int16_t)rd(c, W_BURN_CLIP, CLIP_BOTTOM)) {
            boss::add_score(c, fl, W_SCORE, SCORE, 3000);
            wr(c, W_RAM_BOSS, ENERGY, 0);
            boss::end_phase(c, W_RAM_BOSS, END_MODE, W_END_MARKER, W_PHASE_WR, PHASE);
        }
        wr(c, W_RAM_BOSS, Y, (uint16_t)(rd(c, W_RAM_BOSS, Y) + 2));
        const uint16_t s = seg();
        for (int i = 0; i < boss::SAT_COUNT; ++i) {
            if ((int16_t)mem_rd16(s, sat(i, boss::SAT_Y)) <= (int16_t)rd(c, W_FALL_CLIP, CLIP_BOTTOM)) {
                mem_wr16(s, sat(i, boss::SAT_X),
                         (uint16_t)(mem_rd16(s, sat(i, boss::SAT_X)) + rd(c, W_RAM_BOSS, DRIFT_X)));
                mem_wr16(s, sat(i, boss::SAT_Y), (uint16_t)(mem_rd16(s, sat(i, boss::SAT_Y)) + 5));
                wr8(c, W_FALL_MARKER, END_MARKER, 20);
            } else {
                wr(c, W_FALL_HP, sat(i, boss::SAT_HP), 0);
            }
            boss::ring_back_edge(c, fl, at, i, POLL_BURN);
        }
    }
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_KEEP_SP);
}

void frame_body(CpuContext *c, const St4BossCopy *k) {
    const RecompAt at = k->at;
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 6, RT_SAVE_SI_DI);
    auto leave = [&] { rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP); };
    const uint16_t s = seg();

    // Above 1200 one burn step before the fight; used up, two and no fight.
    if (!boss::gate(c, fl, at, kGate, RET_FRAME_BURN, RET_FRAME_BURN2)) return leave();

    // The path: (130 - sine(a) / 1250, 50 - sine(a + 90) / 1000), 8 degrees a frame.
    mem_wr16(c->DS, SWING, (uint16_t)(mem_rd16(c->DS, SWING) + 1));
    uint16_t a = boss::swing_angle(c, at, mem_rd16(c->DS, SWING), 0, DIV_PATH_X);
    wr(c, W_BOSS, X, (uint16_t)(130 - boss::sine_over(c, fl, at, SEG_SINE, SINE, a, 1250, RET_SINE_X, RET_SINE_X + 3)));
    a = boss::swing_angle(c, at, mem_rd16(c->DS, SWING), 90, DIV_PATH_Y);
    wr(c, W_BOSS, Y, (uint16_t)(50 - boss::sine_over(c, fl, at, SEG_SINE, SINE, a, 1000, RET_SINE_Y, RET_SINE_Y + 3)));

    // The spiral while the boss is left of the craft or level with it.
    if ((int16_t)rd(c, W_BOSS, X) <= (int16_t)rd(c, W_CRAFT_FIRE, CRAFT_X))
        boss::fire(c, fl, at, kCalls, (uint16_t)(rd8(c, W_BOSS, TICK) % 16), 5, rd(c, W_BOSS, X), rd(c, W_BOSS, Y), 4,
                   RET_SPIRAL);

    // The satellites on their circle; a fan to the left 3 times in 100 while
    // their advanced direction lies in 3 to 13.
    for (int i = 0; i < boss::SAT_COUNT; ++i) {
        if (rd(c, W_SAT_HP, sat(i, boss::SAT_HP)) != 0) {
            boss::ring_place(c, fl, at, kRing, i, LOCAL_VX, LOCAL_VY, RET_VELOCITY);
            const uint16_t roll = (uint16_t)(boss::r(c, fl, at, kCalls, 100, RET_SAT_ROLL) + 1);
            const uint16_t direction = mem_rd16(s, sat(i, boss::SAT_DIR));
            if ((int16_t)roll > 97 && direction >= 3 && direction <= 13) {
                static const uint16_t kSpeedMod[3] = {6, 8, 6};
                for (int b = 0; b < 3; ++b) {
                    const uint16_t step = (uint16_t)(BULLET_STEP * b);
                    const uint16_t speed =
                        (uint16_t)(boss::r(c, fl, at, kCalls, kSpeedMod[b], (uint16_t)(RET_FAN_SPEED + step)) + 1);
                    boss::fire(c, fl, at, kCalls, (uint16_t)(3 + b), 2,
                               (uint16_t)(mem_rd16(s, sat(i, boss::SAT_X)) + 10),
                               (uint16_t)(mem_rd16(s, sat(i, boss::SAT_Y)) + 5), speed, (uint16_t)(RET_FAN + step));
                }
            }
        }
        boss::ring_back_edge(c, fl, at, i, POLL_ORBIT);
    }
    boss::craft_box_at(c, fl, kCraftBox, kCraft, kBox);

    // Ramming a satellite: its box the boss body's size from its clamped
    // corner, the explosion within the satellite sprite, 5 off, a flash.
    wr8(c, W_BOSS, EXPOSED, 1);
    for (int i = 0; i < boss::SAT_COUNT; ++i) {
        if (rd(c, W_SAT_HP, sat(i, boss::SAT_HP)) != 0) {
            wr8(c, W_BOSS, EXPOSED, 0);
            int16_t l = (int16_t)mem_rd16(s, sat(i, boss::SAT_X)), t = (int16_t)mem_rd16(s, sat(i, boss::SAT_Y));
            if (l < 0) l = 0;
            if (t < 0) t = 0;
            uint16_t w0, h0;
            boss::bank_item_size(c, W_SPRITES, BOSS_SPRITES, 0, &w0, &h0);
            if (boss::touches_at(c, fl, kSatelliteEdges, kBox, (uint16_t)l, (uint16_t)t, (uint16_t)(l + w0),
                                 (uint16_t)(t + h0))) {
                wr8(c, W_HIT, CRAFT_HIT, 1);
                uint16_t w1, h1;
                boss::bank_item_size(c, W_SPRITES, BOSS_SPRITES, 1, &w1, &h1);
                const uint16_t ey = boss::offset(c, fl, at, kCalls, (uint16_t)t, h1, RET_SAT_RAND_Y);
                boss::bank_item_size(c, W_SPRITES, BOSS_SPRITES, 1, &w1, &h1);
                const uint16_t ex = boss::offset(c, fl, at, kCalls, (uint16_t)l, w1, RET_SAT_RAND_X);
                boss::spawn(c, fl, at, kCalls, ex, ey, RET_SAT_SPAWN);
                wr8(c, W_EFFECT, EFFECT_REQUEST, 1);
                mem_wr8(s, sat(i, boss::SAT_FLASH), 1);
                wr(c, W_SAT_HP, sat(i, boss::SAT_HP), (uint16_t)(rd(c, W_SAT_HP, sat(i, boss::SAT_HP)) - 5));
                far_es(c, W_SPRITES);
                const uint16_t item = (uint16_t)(mem_rd16(c->ES, BOSS_SPRITES) + 10);
                const uint16_t bank_seg = mem_rd16(c->ES, (uint16_t)(BOSS_SPRITES + 2));
                boss::call(c, fl, at, SEG_DRAW, SILHOUETTE,
                           {mem_rd16(s, sat(i, boss::SAT_X)), mem_rd16(s, sat(i, boss::SAT_Y)), item, bank_seg, 0,
                            rd(c, W_COLOUR, FLASH_COLOUR)},
                           RET_SILHOUETTE);
            }
        }
        boss::ring_back_edge(c, fl, at, i, POLL_RAM);
    }

    // The exposed boss: aimed volleys and ramming.
    if (rd8(c, W_BOSS, EXPOSED) == 1) boss::exposed_boss(c, fl, at, kCalls, kExposed, kExposedRets, LOCAL_AIM);
    wr8(c, W_BOSS, TICK, (uint8_t)(rd8(c, W_BOSS, TICK) + 1));
    leave();
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, routine) BOSS_ST4_##routine(prog, seg, off)
#define BOSS_ST4_setup(prog, seg, off) RECOMP_THUNK(St4BossCopy, setup_body, prog, seg, off, )
#define BOSS_ST4_frame(prog, seg, off) RECOMP_THUNK(St4BossCopy, frame_body, prog, seg, off, )
#define BOSS_ST4_burn(prog, seg, off) RECOMP_THUNK(St4BossCopy, burn_body, prog, seg, off, )
#include "translated/boss/boss_st4.inc"
#undef RECOMP_COPY
