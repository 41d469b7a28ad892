// The sixth stage's second program (st62): the boss and its ring of eight
// satellites. The boss comes down into view, then circles around (120, 20)
// leaning 2 pixels toward the craft and fires a turning spiral whenever the
// craft is level with it or above; the satellites circle it, fire three-way
// fans at random and hurt the craft on contact. Once all eight are gone the
// boss fires aimed spreads and can be rammed. Above 1200 energy the fall step
// runs before the fight (an explosion on the boss); used up, it runs twice a
// frame: the boss falls and drifts until it passes the fall limit and ends.
//
//   setup()  when the stage main's map reaches its end
//   frame()  once per frame from the stage main
//   fall()   one burning and falling step, from the per-frame routine only
//
// The swing sign is a frame word that the routine negates before every use
// and never sets otherwise; the routine stores -1 there on entry, so every
// fighting frame uses +1: the even circle, and no negative angle reaches the
// sine.
#include "translated/boss/boss.h"
#include "translated/framework/recomp_decls.h"

namespace {

struct St62BossCopy {
    RecompAt at;
};

enum : uint16_t { FAR_SEG = 0x156D, CRT_SEG = 0x0DA3, RAND = 0x23B4 };

// Far offsets.
enum : uint16_t {
    ENERGY = 0x09E6,
    COUNTER = 0x09F0,
    EXPOSED = 0x09F1,
    SPARE = 0x09F2,
    HIT_MARKER = 0x09F4,
    END_MODE = 0x09F5,
    X = 0x09F7,
    Y = 0x09F9,
    DRIFT = 0x0A1B,
    VSTEP = 0x0A1D,
    FLAG = 0x0C67,
    PHASE = 0x1038,
    BOSS_SPRITES = 0x1424,
    SATELLITES = 0x1428,
    CRAFT_X = 0x0D50,
    CRAFT_Y = 0x0D52,
    CRAFT_FRAME = 0x0D5C,
    CRAFT_HIT = 0x0D5E,
    CRAFT_SPRITES = 0x0D66,
    FALL_LIMIT = 0x000E,
    EFFECT_REQUEST = 0x0045,
    END_MARKER = 0x0042,
    SWING = 0x00D4,  // DGROUP
};

// DGROUP words.
enum : uint16_t {
    W_PHASE = 0x0D66,
    W_SAT_ENERGY = 0x0D68,
    W_BOSS = 0x0D6A,
    W_FLAG = 0x0D6C,
    W_SAT_SPRITES = 0x0D6E,
    W_CRAFT_FIRE = 0x0D70,
    W_BOSS_SPRITES = 0x0D84,
    W_EFFECT = 0x0D8E,
    W_HIT = 0x0D90,
    W_CRAFT_AIM = 0x0D92,
    W_FALL_LIMIT = 0x0D9A,
    W_END_MARKER = 0x0D9C,
};
const boss::CraftBoxWords kCraftBox = {0x0D72, 0x0D74, 0x0D76, 0x0D78, 0x0D7A, 0x0D7C, 0x0D7E, 0x0D80, 0x0D82};
const boss::CraftFields kCraft = {CRAFT_X, CRAFT_Y, CRAFT_FRAME, CRAFT_SPRITES};
const boss::CraftBoxOffsets kBox = {0x06E4, 0x06E6, 0x0A98, 0x0A9A, 0x0AA0, 0x0C24};
const boss::EdgeWords kSatelliteEdges = {0x0D86, 0x0D88, 0x0D8A, 0x0D8C};
const boss::EdgeWords kBossEdges = {0x0D94, 0x0D96, 0x0D8A, 0x0D8C};

// Callees.
enum : uint16_t { SEG_BOSS = 0x06B0, FALL = 0x0C10, SPAWN = 0x0FD2, COUNTDOWN = 0x0E2F };
enum : uint16_t { SEG_BULLETS = 0x033C, FIRE = 0x2981, VELOCITY = 0x3008, AIM = 0x3185 };
enum : uint16_t { SEG_SINE = 0x0CA7, SINE = 0x0008 };

const boss::Ring kRing = {FAR_SEG, SATELLITES, W_BOSS, X, Y, 10, 20, SEG_BULLETS, VELOCITY};

// Return offsets of the calls and the loops' back edges, from each routine's entry.
enum : uint16_t {
    POLL_SETUP_FILL = 0x0060,
    RET_SETUP_VELOCITY = 0x0150,
    POLL_SETUP_PLACE = 0x01A0,
    POLL_ENTRY = 0x0040,
    RET_FRAME_FALL = 0x0070,
    RET_FRAME_FALL2 = 0x0085,
    DIV_SWING_X = 0x00B0,
    RET_SINE_X = 0x00D0,
    DIV_SWING_Y = 0x0100,
    RET_SINE_Y = 0x0120,
    RET_SPIRAL = 0x01D0,
    RET_VELOCITY = 0x0210,
    RET_SAT_ROLL = 0x0270,
    RET_FAN = 0x02B8,  // + 0x1E per bullet
    POLL_ORBIT = 0x0320,
    RET_SAT_RAND_Y = 0x04D4,
    RET_SAT_RAND_X = 0x04EE,
    RET_SAT_SPAWN = 0x0502,
    POLL_RAM = 0x0540,
    RET_PERIOD = 0x056C,
    RET_AIM = 0x05A6,
    RET_SPREAD_SPEED = 0x05C2,  // + 0x3A per bullet
    RET_SPREAD_X = 0x05D6,      // + 0x3A per bullet
    RET_SPREAD = 0x05F8,        // + 0x3A per bullet
    RET_BOSS_RAND_Y = 0x0800,
    RET_BOSS_RAND_X = 0x081A,
    RET_BOSS_SPAWN = 0x082E,
    RET_COUNTDOWN = 0x0840,
    RET_FALL_RAND_Y = 0x0023,
    RET_FALL_RAND_X = 0x003E,
    RET_FALL_SPAWN = 0x0052,
};
enum : uint16_t { FAN_STEP = 0x1E, SPREAD_STEP = 0x3A };

inline uint16_t sat(int i, uint16_t field) { return boss::ring_field(kRing, i, field); }
inline uint16_t seg() { return rt_seg(FAR_SEG); }

const boss::Calls kCalls = {CRT_SEG, RAND, SEG_BULLETS, FIRE, SEG_BOSS, SPAWN};
const boss::Gate kGate = {W_BOSS, ENERGY, W_PHASE, PHASE, SEG_BOSS, FALL};
const boss::ExposedBoss kExposed = {
    W_BOSS,  X,          Y,           COUNTER, W_BOSS,    ENERGY,    HIT_MARKER,     W_CRAFT_AIM,
    CRAFT_X, CRAFT_Y,    SEG_BULLETS, AIM,     SEG_BOSS,  COUNTDOWN, W_BOSS_SPRITES, BOSS_SPRITES,
    1,       kBossEdges, kBox,        W_HIT,   CRAFT_HIT, W_EFFECT};
const boss::ExposedRets kExposedRets = {RET_PERIOD,  RET_AIM,         RET_SPREAD_SPEED, RET_SPREAD_X,   RET_SPREAD,
                                        SPREAD_STEP, RET_BOSS_RAND_Y, RET_BOSS_RAND_X,  RET_BOSS_SPAWN, RET_COUNTDOWN};

using boss::rd;
using boss::rd8;
using boss::wr;
using boss::wr8;

enum : int { LOCAL_VY = -2, LOCAL_VX = -4, LOCAL_SIGN = -6, LOCAL_AIM = -8 };

void setup_body(CpuContext *c, const St62BossCopy *k) {
    const RecompAt at = k->at;
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 4, RT_SAVE_SI_DI);
    const uint8_t phase = rd8(c, W_PHASE, PHASE);
    if (phase != 12 && phase != 3 && phase != 4) {
        boss::ring_fill(c, fl, at, kRing, W_SAT_ENERGY, 300, POLL_SETUP_FILL);
        wr(c, W_BOSS, ENERGY, 3000);
        wr8(c, W_BOSS, SPARE, 0);
        wr8(c, W_FLAG, FLAG, 1);
        wr(c, W_BOSS, X, 120);
        wr(c, W_BOSS, VSTEP, 0);
        wr8(c, W_BOSS, END_MODE, 1);
        wr(c, W_BOSS, Y, (uint16_t)-40);
        wr(c, W_BOSS, DRIFT, (uint16_t)-2);
        wr8(c, W_BOSS, HIT_MARKER, 0);
        wr8(c, W_BOSS, COUNTER, 0);
        wr8(c, W_PHASE, PHASE, 2);
        boss::ring_place_all(c, fl, at, kRing, LOCAL_VX, LOCAL_VY, RET_SETUP_VELOCITY, POLL_SETUP_PLACE);
    }
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

void fall_body(CpuContext *c, const St62BossCopy *k) {
    const RecompAt at = k->at;
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    if (rd8(c, W_PHASE, PHASE) != 4) {
        uint16_t w0, h0;
        boss::bank_item_size(c, W_BOSS_SPRITES, BOSS_SPRITES, 0, &w0, &h0);
        const uint16_t y = boss::offset(c, fl, at, kCalls, rd(c, W_BOSS, Y), h0, RET_FALL_RAND_Y);
        boss::bank_item_size(c, W_BOSS_SPRITES, BOSS_SPRITES, 0, &w0, &h0);
        const uint16_t x = boss::offset(c, fl, at, kCalls, rd(c, W_BOSS, X), w0, RET_FALL_RAND_X);
        boss::spawn(c, fl, at, kCalls, x, y, RET_FALL_SPAWN);
        if ((int16_t)rd(c, W_BOSS, Y) > (int16_t)rd(c, W_FALL_LIMIT, FALL_LIMIT)) {
            wr(c, W_BOSS, ENERGY, 0);
            boss::end_phase(c, W_BOSS, END_MODE, W_END_MARKER, W_PHASE, PHASE);
        }
        wr(c, W_BOSS, X, (uint16_t)(rd(c, W_BOSS, X) + rd(c, W_BOSS, DRIFT)));
        wr(c, W_BOSS, Y, (uint16_t)(rd(c, W_BOSS, Y) + 5));
        wr(c, W_BOSS, VSTEP, (uint16_t)-5);
    }
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_KEEP_SP);
}

// 120 - sine(angle x sign) / 1250 or its y twin, the product 16-bit.
uint16_t swing(CpuContext *c, uint8_t *fl, RecompAt at, uint16_t add, uint16_t div, uint16_t ret) {
    const uint16_t a = boss::swing_angle(c, at, mem_rd16(c->DS, SWING), add, div);
    const uint16_t angle = imul16_2(fl, a, rt_bp16(c, LOCAL_SIGN));
    return boss::sine_over(c, fl, at, SEG_SINE, SINE, angle, 1250, ret, (uint16_t)(ret + 3));
}

void frame_body(CpuContext *c, const St62BossCopy *k) {
    const RecompAt at = k->at;
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 8, RT_SAVE_SI_DI);
    rt_bp_wr16(c, LOCAL_SIGN, 0xFFFF);
    auto leave = [&] { rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP); };
    const uint16_t s = seg();

    // Entry: the boss and every satellite 2 pixels down until y reaches -2.
    if ((int16_t)rd(c, W_BOSS, Y) < -2) {
        wr(c, W_BOSS, Y, (uint16_t)(rd(c, W_BOSS, Y) + 2));
        for (int i = 0; i < boss::SAT_COUNT; ++i) {
            mem_wr16(s, sat(i, boss::SAT_Y), (uint16_t)(mem_rd16(s, sat(i, boss::SAT_Y)) + 2));
            boss::ring_back_edge(c, fl, at, i, POLL_ENTRY);
        }
        return leave();
    }
    // Burning (above 1200) takes one fall step; a used-up boss two and nothing else.
    if (!boss::gate(c, fl, at, kGate, RET_FRAME_FALL, RET_FRAME_FALL2)) return leave();

    // The swing around (120, 20) plus the drift and the vertical step, the
    // lean toward the craft, x held within 10 to 260.
    mem_wr16(c->DS, SWING, (uint16_t)(mem_rd16(c->DS, SWING) + 1));
    rt_bp_wr16(c, LOCAL_SIGN, neg16(fl, rt_bp16(c, LOCAL_SIGN)));
    wr(c, W_BOSS, X, (uint16_t)(120 - swing(c, fl, at, 0, DIV_SWING_X, RET_SINE_X)));
    wr(c, W_BOSS, Y, (uint16_t)(20 - swing(c, fl, at, 90, DIV_SWING_Y, RET_SINE_Y)));
    wr(c, W_BOSS, X, (uint16_t)(rd(c, W_BOSS, X) + rd(c, W_BOSS, DRIFT)));
    wr(c, W_BOSS, Y, (uint16_t)(rd(c, W_BOSS, Y) + rd(c, W_BOSS, VSTEP)));
    {
        const int16_t x = (int16_t)rd(c, W_BOSS, X), craft_x = (int16_t)rd(c, W_CRAFT_FIRE, CRAFT_X);
        if (x < 50 || x < craft_x)
            wr(c, W_BOSS, DRIFT, 2);
        else if (x > 260 || x > craft_x)
            wr(c, W_BOSS, DRIFT, (uint16_t)-2);
        if ((int16_t)rd(c, W_BOSS, X) < 10) wr(c, W_BOSS, X, 10);
        if ((int16_t)rd(c, W_BOSS, X) > 260) wr(c, W_BOSS, X, 260);
    }
    if ((int16_t)rd(c, W_BOSS, Y) >= (int16_t)rd(c, W_CRAFT_FIRE, CRAFT_Y))
        boss::fire(c, fl, at, kCalls, (uint16_t)(rd8(c, W_BOSS, COUNTER) % 16), 5, rd(c, W_BOSS, X), rd(c, W_BOSS, Y),
                   4, RET_SPIRAL);

    // The satellites on their circle; a fan 3 times in 100 while their
    // advanced direction lies in 3 to 13.
    for (int i = 0; i < boss::SAT_COUNT; ++i) {
        if (rd(c, W_SAT_ENERGY, sat(i, boss::SAT_HP)) != 0) {
            boss::ring_place(c, fl, at, kRing, i, LOCAL_VX, LOCAL_VY, RET_VELOCITY);
            const uint16_t roll = (uint16_t)(boss::r(c, fl, at, kCalls, 100, RET_SAT_ROLL) + 1);
            const uint16_t direction = mem_rd16(s, sat(i, boss::SAT_DIR));
            if ((int16_t)roll > 97 && direction >= 3 && direction <= 13) {
                static const uint16_t kFan[3] = {1, 0, 15};
                for (int b = 0; b < 3; ++b)
                    boss::fire(c, fl, at, kCalls, kFan[b], 2, (uint16_t)(mem_rd16(s, sat(i, boss::SAT_X)) + 10),
                               (uint16_t)(mem_rd16(s, sat(i, boss::SAT_Y)) + 5), 4, (uint16_t)(RET_FAN + FAN_STEP * b));
            }
        }
        boss::ring_back_edge(c, fl, at, i, POLL_ORBIT);
    }
    boss::craft_box_at(c, fl, kCraftBox, kCraft, kBox);

    // Satellite contact: 5 of the satellite's energy per frame of contact.
    wr8(c, W_BOSS, EXPOSED, 1);
    for (int i = 0; i < boss::SAT_COUNT; ++i) {
        if (rd(c, W_SAT_ENERGY, sat(i, boss::SAT_HP)) != 0) {
            wr8(c, W_BOSS, EXPOSED, 0);
            uint16_t w2, h2;
            boss::bank_item_size(c, W_SAT_SPRITES, BOSS_SPRITES, 2, &w2, &h2);
            int16_t l = (int16_t)mem_rd16(s, sat(i, boss::SAT_X)), t = (int16_t)mem_rd16(s, sat(i, boss::SAT_Y));
            if (l < 0) l = 0;
            if (t < 0) t = 0;
            if (boss::touches_at(c, fl, kSatelliteEdges, kBox, (uint16_t)l, (uint16_t)t, (uint16_t)(l + w2),
                                 (uint16_t)(t + h2))) {
                wr8(c, W_HIT, CRAFT_HIT, 1);
                const uint16_t ey = boss::offset(c, fl, at, kCalls, (uint16_t)t, h2, RET_SAT_RAND_Y);
                const uint16_t ex = boss::offset(c, fl, at, kCalls, (uint16_t)l, w2, RET_SAT_RAND_X);
                boss::spawn(c, fl, at, kCalls, ex, ey, RET_SAT_SPAWN);
                wr8(c, W_EFFECT, EFFECT_REQUEST, 1);
                mem_wr8(s, sat(i, boss::SAT_FLASH), 1);
                wr(c, W_SAT_ENERGY, sat(i, boss::SAT_HP), (uint16_t)(rd(c, W_SAT_ENERGY, sat(i, boss::SAT_HP)) - 5));
            }
        }
        boss::ring_back_edge(c, fl, at, i, POLL_RAM);
    }

    // The exposed boss: aimed spreads and contact.
    if (rd8(c, W_BOSS, EXPOSED) == 1) boss::exposed_boss(c, fl, at, kCalls, kExposed, kExposedRets, LOCAL_AIM);
    wr8(c, W_BOSS, COUNTER, (uint8_t)(rd8(c, W_BOSS, COUNTER) + 1));
    leave();
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, routine) BOSS_ST62_##routine(prog, seg, off)
#define BOSS_ST62_setup(prog, seg, off) RECOMP_THUNK(St62BossCopy, setup_body, prog, seg, off, )
#define BOSS_ST62_frame(prog, seg, off) RECOMP_THUNK(St62BossCopy, frame_body, prog, seg, off, )
#define BOSS_ST62_fall(prog, seg, off) RECOMP_THUNK(St62BossCopy, fall_body, prog, seg, off, )
#include "translated/boss/boss_st62.inc"
#undef RECOMP_COPY
