// The fourth stage's second program (st42): a large boss that slides in from
// the right edge to its post, then fires at random every frame (a single shot
// whose direction turns with the frame count, or a three-bullet fan aimed at
// the craft) and costs itself 10 energy in every frame the craft touches its
// body. Above 1200 energy, and once the energy has run out, the blast step
// covers its side of the screen with explosions; the step that finds more
// than 200 blasts counted pays 3000 points and ends the stage.
//
//   setup()  when the stage main's map reaches its end
//   frame()  once per frame from the stage main
//   blast()  one blast step, from the per-frame routine only
//
// The collision explosion lies at the boss position plus a random offset
// within item 1 of the boss bank (height for y, drawn first, width for x).
#include "translated/boss/boss.h"
#include "translated/framework/recomp_decls.h"

namespace {

struct St42BossCopy {
    RecompAt at;
};

enum : uint16_t { CRT_SEG = 0x0EA7, RAND = 0x23B2 };

// Far offsets.
enum : uint16_t {
    ENERGY = 0x09E0,
    TICK = 0x09EA,
    SPARE = 0x09EC,
    HIT_BLINK = 0x09EE,
    END_MODE = 0x09EF,
    BLAST_COUNT = 0x09F0,
    X = 0x09F1,
    Y = 0x09F3,
    DRIFT_X = 0x0A15,
    DRIFT_Y = 0x0A17,
    ARRIVED = 0x0C4B,
    INIT_MARK = 0x0C61,
    PHASE = 0x0DB2,
    SCORE = 0x097A,
    BOSS_SPRITES = 0x1130,
    CRAFT_X = 0x0D4A,
    CRAFT_Y = 0x0D4C,
    CRAFT_FRAME = 0x0D56,
    CRAFT_HIT = 0x0D58,
    CRAFT_SPRITES = 0x0D60,
    EFFECT_REQUEST = 0x0045,
    END_MARKER = 0x0042,
};

// DGROUP words.
enum : uint16_t {
    W_PHASE = 0x0D54,
    W_SETUP_BOSS = 0x0D56,
    W_INIT_MARK = 0x0D58,
    W_BOSS = 0x0D5A,
    W_ARRIVED = 0x0D5C,
    W_CRAFT_AIM = 0x0D5E,
    W_HIT = 0x0D76,
    W_EFFECT = 0x0D78,
    W_BLAST_BOSS = 0x0D7A,
    W_SCORE = 0x0D7C,
    W_END_MARKER = 0x0D7E,
};
const boss::CraftBoxWords kCraftBox = {0x0D60, 0x0D62, 0x0D64, 0x0D66, 0x0D68, 0x0D6A, 0x0D6C, 0x0D6E, 0x0D70};
const boss::CraftFields kCraft = {CRAFT_X, CRAFT_Y, CRAFT_FRAME, CRAFT_SPRITES};
const boss::CraftBoxOffsets kBox = {0x06E4, 0x06E6, 0x0A92, 0x0A94, 0x0A9C, 0x0C20};
enum : uint16_t { W_EDGE_RIGHT = 0x0D72, W_EDGE_LEFT = 0x0D74, W_EDGE_BOTTOM = 0x0D72, W_EDGE_TOP = 0x0D74 };

// Callees.
enum : uint16_t { SEG_BOSS = 0x0840, BLAST = 0x04C4, SPAWN = 0x0724, COUNTDOWN = 0x0581 };
enum : uint16_t { SEG_BULLETS = 0x0473, AIM = 0x24AD, FIRE = 0x0415 };

// The body's fixed rectangle and the fan's source point.
enum : int16_t { BODY_LEFT = 205, BODY_RIGHT = 310, BODY_TOP = 41, BODY_BOTTOM = 137, FAN_X = 263, FAN_Y = 95 };

// Return offsets of the calls, from each routine's entry.
enum : uint16_t {
    RET_FRAME_BLAST = 0x0044,
    RET_FRAME_BLAST2 = 0x0059,
    RET_FRAME_ROLL = 0x0066,
    RET_FRAME_COIN = 0x0082,
    RET_FRAME_SINGLE_SPEED = 0x00A0,
    RET_FRAME_SINGLE_Y = 0x00B4,
    RET_FRAME_SINGLE_X = 0x00C8,
    RET_FRAME_SINGLE = 0x00EA,
    RET_FRAME_AIM = 0x011A,
    RET_FRAME_FAN_SPEED = 0x012E,  // + 0x3C per bullet
    RET_FRAME_FAN_X = 0x0142,      // + 0x3C per bullet
    RET_FRAME_FAN = 0x015A,        // + 0x3C per bullet
    RET_FRAME_RAND_Y = 0x02E0,
    RET_FRAME_RAND_X = 0x0310,
    RET_FRAME_SPAWN = 0x0326,
    RET_FRAME_COUNTDOWN = 0x0340,
    RET_BLAST_RAND_Y = 0x0018,
    RET_BLAST_RAND_X = 0x002F,
    RET_BLAST_SPAWN = 0x0040,
};
enum : uint16_t { FAN_STEP = 0x3C };

const boss::Calls kCalls = {CRT_SEG, RAND, SEG_BULLETS, FIRE, SEG_BOSS, SPAWN};
const boss::Gate kGate = {W_BOSS, ENERGY, W_PHASE, PHASE, SEG_BOSS, BLAST};
const boss::Three kFan = {{6, 7, 3}, {3, 2, 6}};

using boss::rd;
using boss::rd8;
using boss::wr;
using boss::wr8;

uint16_t r(CpuContext *c, uint8_t *fl, RecompAt at, uint16_t n, uint16_t ret) {
    return boss::r(c, fl, at, kCalls, n, ret);
}

void setup_body(CpuContext *c, const St42BossCopy *) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    const uint8_t phase = rd8(c, W_PHASE, PHASE);
    if (phase != 12 && phase != 3 && phase != 4) {
        wr(c, W_SETUP_BOSS, ENERGY, 1300);
        wr8(c, W_SETUP_BOSS, SPARE, 0);
        wr8(c, W_INIT_MARK, INIT_MARK, 1);
        wr(c, W_SETUP_BOSS, X, 320);
        wr(c, W_SETUP_BOSS, DRIFT_Y, 0);
        wr8(c, W_SETUP_BOSS, END_MODE, 1);
        wr(c, W_SETUP_BOSS, Y, 0);
        wr(c, W_SETUP_BOSS, DRIFT_X, (uint16_t)-2);
        wr8(c, W_SETUP_BOSS, HIT_BLINK, 0);
        wr8(c, W_SETUP_BOSS, TICK, 0);
        wr8(c, W_PHASE, PHASE, 2);
    }
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_KEEP_SP);
}

void blast_body(CpuContext *c, const St42BossCopy *k) {
    const RecompAt at = k->at;
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    if (rd8(c, W_PHASE, PHASE) != 4) {
        const uint16_t y = (uint16_t)(r(c, fl, at, 191, RET_BLAST_RAND_Y) + 10);
        const uint16_t x = (uint16_t)(r(c, fl, at, 133, RET_BLAST_RAND_X) + 178);
        boss::spawn(c, fl, at, kCalls, x, y, RET_BLAST_SPAWN);
        if (rd8(c, W_BLAST_BOSS, BLAST_COUNT) > 200) {
            boss::add_score(c, fl, W_SCORE, SCORE, 3000);
            wr(c, W_BLAST_BOSS, ENERGY, 0);
            boss::end_phase(c, W_BLAST_BOSS, END_MODE, W_END_MARKER, W_PHASE, PHASE);
        }
        wr8(c, W_BLAST_BOSS, BLAST_COUNT, (uint8_t)(rd8(c, W_BLAST_BOSS, BLAST_COUNT) + 1));
    }
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_KEEP_SP);
}

void frame_body(CpuContext *c, const St42BossCopy *k) {
    const RecompAt at = k->at;
    uint8_t fl[6];
    rt_flags_get(c, fl);
    enum : int { LOCAL_AIM = -2 };
    rt_enter(c, fl, 2, RT_SAVE_SI_DI);
    auto leave = [&] { rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP); };

    // Entry: 2 pixels left per frame until x is at most 178.
    if ((int16_t)rd(c, W_BOSS, X) > 178) {
        wr(c, W_BOSS, X, (uint16_t)(rd(c, W_BOSS, X) - 2));
        return leave();
    }
    wr8(c, W_ARRIVED, ARRIVED, 1);

    // Above 1200 one blast step beside the fight; used up, two and no fight.
    if (!boss::gate(c, fl, at, kGate, RET_FRAME_BLAST, RET_FRAME_BLAST2)) return leave();

    // Fire: 1 to 90 a coin for the single shot, 91 to 100 the aimed fan.
    const uint16_t roll = (uint16_t)(r(c, fl, at, 100, RET_FRAME_ROLL) + 1);
    if ((int16_t)roll <= 90) {
        if (r(c, fl, at, 2, RET_FRAME_COIN) == 1) {
            const uint16_t speed = (uint16_t)(r(c, fl, at, 8, RET_FRAME_SINGLE_SPEED) + 1);
            const uint16_t y = (uint16_t)(r(c, fl, at, 29, RET_FRAME_SINGLE_Y) + 97);
            const uint16_t x = (uint16_t)(r(c, fl, at, 20, RET_FRAME_SINGLE_X) + 265);
            boss::fire(c, fl, at, kCalls, (uint16_t)(rd8(c, W_BOSS, TICK) % 16), 1, x, y, speed, RET_FRAME_SINGLE);
        }
    } else {
        const uint16_t dx = (uint16_t)(rd(c, W_CRAFT_AIM, CRAFT_X) - FAN_X);
        const uint16_t dy = (uint16_t)(rd(c, W_CRAFT_AIM, CRAFT_Y) - FAN_Y);
        boss::call(c, fl, at, SEG_BULLETS, AIM, {dx, dy}, RET_FRAME_AIM);
        rt_bp_wr16(c, LOCAL_AIM, c->AX);
        boss::aimed_three(c, fl, at, kCalls, LOCAL_AIM, 4, 273, FAN_Y, kFan, RET_FRAME_FAN_SPEED, RET_FRAME_FAN_X,
                          RET_FRAME_FAN, FAN_STEP);
    }
    wr8(c, W_BOSS, TICK, (uint8_t)(rd8(c, W_BOSS, TICK) + 1));
    boss::craft_box_at(c, fl, kCraftBox, kCraft, kBox);

    // The body's fixed rectangle (205, 41) to (310, 137), signed edges.
    int16_t right = (int16_t)rd(c, W_EDGE_RIGHT, kBox.right);
    if (right >= BODY_RIGHT) right = BODY_RIGHT;
    int16_t left = (int16_t)rd(c, W_EDGE_LEFT, kBox.left);
    if (left <= BODY_LEFT) left = BODY_LEFT;
    if (right <= left) return leave();
    int16_t bottom = (int16_t)rd(c, W_EDGE_BOTTOM, kBox.bottom);
    if (bottom >= BODY_BOTTOM) bottom = BODY_BOTTOM;
    int16_t top = (int16_t)rd(c, W_EDGE_TOP, kBox.top);
    if (top <= BODY_TOP) top = BODY_TOP;
    if (bottom <= top) return leave();

    wr8(c, W_HIT, CRAFT_HIT, 1);
    uint16_t w1, h1;
    boss::bank_item_size(c, W_BLAST_BOSS, BOSS_SPRITES, 1, &w1, &h1);
    const uint16_t ey = (uint16_t)(rd(c, W_BLAST_BOSS, Y) + r(c, fl, at, (uint16_t)(h1 + 1), RET_FRAME_RAND_Y));
    boss::bank_item_size(c, W_BLAST_BOSS, BOSS_SPRITES, 1, &w1, &h1);
    const uint16_t ex = (uint16_t)(rd(c, W_BLAST_BOSS, X) + r(c, fl, at, (uint16_t)(w1 + 1), RET_FRAME_RAND_X));
    boss::spawn(c, fl, at, kCalls, ex, ey, RET_FRAME_SPAWN);
    wr8(c, W_EFFECT, EFFECT_REQUEST, 1);
    wr8(c, W_BLAST_BOSS, HIT_BLINK, 1);
    boss::call(c, fl, at, SEG_BOSS, COUNTDOWN, {}, RET_FRAME_COUNTDOWN);
    wr(c, W_BLAST_BOSS, ENERGY, (uint16_t)(rd(c, W_BLAST_BOSS, ENERGY) - 10));
    leave();
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, routine) BOSS_ST42_##routine(prog, seg, off)
#define BOSS_ST42_setup(prog, seg, off) RECOMP_THUNK(St42BossCopy, setup_body, prog, seg, off, )
#define BOSS_ST42_frame(prog, seg, off) RECOMP_THUNK(St42BossCopy, frame_body, prog, seg, off, )
#define BOSS_ST42_blast(prog, seg, off) RECOMP_THUNK(St42BossCopy, blast_body, prog, seg, off, )
#include "translated/boss/boss_st42.inc"
#undef RECOMP_COPY
