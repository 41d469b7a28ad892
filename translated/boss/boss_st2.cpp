// The second stage's first program (st2): the boss set-up and the boss's
// per-frame logic. The boss is a body with two arms of four parts each; the
// end point of arm 0 drifts and bounces across the play field and, in four
// modes, is raised, dropped and sent up towards the craft, the other parts
// lie on the line from the body to it, and arm 1 is arm 0 mirrored about
// x = (x + 215) / 2. The body hovers on an ellipse around (130, 50), fires a
// rotating stream and three-way volleys, and every part of it marks the craft
// as hit on contact.
//
//   setup(ends)   the stage main calls it without pushing `ends`: the low
//                 byte of the word above the return address (the main's
//                 saved DI) becomes ends_stage, read as the guest stack holds it
//   frame()       once per frame from the stage main
#include "translated/boss/boss.h"
#include "translated/framework/recomp_decls.h"

namespace {

struct St2BossCopy {
    RecompAt at;
};

enum : uint16_t { FAR_SEG = 0x1684, CRT_SEG = 0x0EB9, RAND = 0x23BA };

// Far offsets.
enum : uint16_t {
    COUNTDOWN = 0x09E0,
    FRAME_COUNT = 0x09EA,
    MODE = 0x09EC,
    HIT = 0x09EE,
    ENDS_STAGE = 0x09EF,
    X = 0x09F1,
    Y = 0x09F3,
    ARM_X = 0x09F5,  // [arm][part], arm-major, 2-byte entries
    ARM_Y = 0x0A05,
    STEP_X = 0x0A15,
    STEP_Y = 0x0A17,
    PHASE = 0x0DB2,
    SHOT_LEVEL = 0x0D46,
    CRAFT_X = 0x0D4A,
    CRAFT_Y = 0x0D4C,
    CRAFT_FRAME = 0x0D56,
    CRAFT_HIT = 0x0D58,
    CRAFT_SPRITES = 0x0D60,
    BOSS_SPRITES = 0x1130,
    STAGE_END_COUNT = 0x0C43,
    BOSS_FLAG = 0x0C61,
    PLAYFIELD_TOP = 0x0012,
    PLAYFIELD_BOTTOM = 0x0014,
    HOVER_TICK = 0x00D4,  // DGROUP
};

// DGROUP words, one per variable and place of use.
enum : uint16_t {
    W_PHASE = 0x0D84,
    W_SHOT_LEVEL = 0x0D86,
    W_BOSS = 0x0D88,
    W_BOSS_FLAG = 0x0D8A,
    W_SPRITES_HALF = 0x0D8C,
    W_STAGE_END = 0x0D8E,
    W_CRAFT_Y_FIRE = 0x0D90,
    W_PLAYFIELD_BOTTOM = 0x0D92,
    W_CRAFT_X_MODE3 = 0x0D94,
    W_PLAYFIELD_TOP = 0x0D96,
    W_HIT_BODY = 0x0DB2,
    W_SPRITES_PART = 0x0DB8,
    W_HIT_PART = 0x0DC0,
};
const boss::CraftBoxWords kCraftBox = {0x0D98, 0x0D9A, 0x0D9C, 0x0D9E, 0x0DA2, 0x0DA4, 0x0DA8, 0x0DA0, 0x0DA6};
const boss::CraftFields kCraft = {CRAFT_X, CRAFT_Y, CRAFT_FRAME, CRAFT_SPRITES};
const boss::EdgeWords kBodyEdges = {0x0DAC, 0x0DAE, 0x0DA8, 0x0DB0};
const boss::EdgeWords kPartEdges = {0x0DB6, 0x0DBA, 0x0DBC, 0x0DBE};

// Callees.
enum : uint16_t { SEG_BOSS = 0x07B4, FALL = 0x0D17, SPAWN = 0x1123, CONTACT = 0x0F70 };
enum : uint16_t { SEG_FIRE = 0x04E3, FIRE = 0x1F57, SEG_SINE = 0x0DBD, SINE = 0x000E };
enum : uint16_t { FIRE_SPEED = 4 };

// Return offsets of the per-frame routine's calls, from its entry.
enum : uint16_t {
    RET_FALL = 0x00A8,
    RET_RAND_HOVER = 0x00BC,
    RET_SINE_X = 0x00FC,
    RET_SINE_Y = 0x0140,
    RET_FIRE_STREAM = 0x0188,
    RET_RAND_MODE0 = 0x0262,
    RET_FIRE_SPIRAL = 0x0313,
    RET_FIRE_VOLLEY = 0x039E,  // + 0x1E per bullet
    RET_RAND_MODE3 = 0x0418,
    RET_SPAWN_BODY = 0x07C4,
    RET_SPAWN_BODY2 = 0x07E0,
    RET_CONTACT_BODY = 0x07E5,
    RET_SPAWN_PART = 0x0A46,
    RET_CONTACT_PART = 0x0A4B,
};
// Image offsets of the divisions (by constants; they cannot fault).
enum : uint16_t { DIV_RAND = 0x00C4, DIV_ANGLE = 0x00E0, DIV_SINE = 0x0102 };
// Image offsets of the part loops' back edges (parts, then arms).
enum : uint16_t { POLL_PARTS = 0x0A58, POLL_ARMS = 0x0A63 };

using boss::rd;
using boss::rd8;
using boss::wr;
using boss::wr8;
inline uint16_t arm(int a, int p) { return (uint16_t)(2 * (4 * a + p)); }

void setup_body(CpuContext *c, const St2BossCopy *k) {
    (void)k;
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_NONE);
    const uint8_t phase = rd8(c, W_PHASE, PHASE);
    if (phase != 12 && phase != 3 && phase != 4) {
        static const uint16_t kCountdown[3] = {1000, 1300, 1600};
        const uint16_t level = rd(c, W_SHOT_LEVEL, SHOT_LEVEL);
        if (level < 3) wr(c, W_BOSS, COUNTDOWN, kCountdown[level]);
        wr8(c, W_BOSS, MODE, 0);
        wr8(c, W_BOSS_FLAG, BOSS_FLAG, 1);
        wr(c, W_BOSS, X, 130);
        wr(c, W_BOSS, STEP_Y, 3);
        wr8(c, W_BOSS, ENDS_STAGE, rt_bp8(c, 6));
        wr(c, W_BOSS, Y, (uint16_t)-30);
        wr(c, W_BOSS, STEP_X, (uint16_t)-5);
        wr8(c, W_BOSS, HIT, 0);
        wr8(c, W_BOSS, FRAME_COUNT, 0);
        wr8(c, W_PHASE, PHASE, 2);
        const uint16_t x = rd(c, W_BOSS, X);
        for (int p = 0; p < 4; ++p) wr(c, W_BOSS, (uint16_t)(ARM_X + arm(0, p)), x);
        for (int p = 0; p < 4; ++p) wr(c, W_BOSS, (uint16_t)(ARM_X + arm(1, p)), (uint16_t)(x + 100));
        const uint16_t y = rd(c, W_BOSS, Y);
        for (uint16_t at : {arm(0, 0), arm(1, 0), arm(0, 1), arm(0, 3), arm(0, 2)}) wr(c, W_BOSS, (uint16_t)(ARM_Y + at), y);
    }
    rt_leave_far(c, fl, RT_SAVE_NONE, RT_KEEP_SP);
}

// The fire routine: one bullet of `kind` in `direction` from (x, y), speed 4.
void fire(CpuContext *c, uint8_t *fl, RecompAt at, uint16_t direction, uint16_t kind, uint16_t x, uint16_t y,
          uint16_t ret) {
    boss::call(c, fl, at, SEG_FIRE, FIRE, {direction, kind, x, y, FIRE_SPEED}, ret);
}

// r = rand() mod 100 + 1.
uint16_t chance(CpuContext *c, uint8_t *fl, RecompAt at, uint16_t ret) {
    const uint16_t r = boss::rand(c, fl, at, CRT_SEG, RAND, ret);
    return (uint16_t)(boss::rem(c, r, 100, recomp_image(at, DIV_RAND)) + 1);
}

// sine(angle) / divisor, the signed quotient.
uint16_t sine_over(CpuContext *c, uint8_t *fl, RecompAt at, uint16_t angle, uint16_t divisor, uint16_t ret) {
    boss::call(c, fl, at, SEG_SINE, SINE, {angle}, ret);
    cwd(c);
    c->BX = divisor;
    idiv16(c, divisor, recomp_image(at, DIV_SINE));
    return c->AX;
}

// (8 x tick + add) mod 360 on unsigned 16-bit values.
uint16_t hover_angle(CpuContext *c, RecompAt at, uint16_t tick, uint16_t add) {
    c->AX = (uint16_t)(8 * tick + add);
    c->DX = 0;
    div16(c, 360, recomp_image(at, DIV_ANGLE));
    return c->DX;
}

void mode_step(CpuContext *c, uint8_t *fl, RecompAt at, uint16_t half_w, uint16_t half_h) {
    const uint16_t end_x = (uint16_t)(ARM_X + arm(0, 0)), end_y = (uint16_t)(ARM_Y + arm(0, 0));
    switch (rd8(c, W_BOSS, MODE)) {
    case 0:  // drift
        if (rd8(c, W_BOSS, FRAME_COUNT) > 24) {
            if (chance(c, fl, at, RET_RAND_MODE0) <= 50) {
                wr8(c, W_BOSS, MODE, 1);
                wr(c, W_BOSS, STEP_Y, (uint16_t)-13);
                wr8(c, W_BOSS, FRAME_COUNT, 0);
            } else {
                wr8(c, W_BOSS, MODE, 3);
                wr(c, W_BOSS, STEP_Y, (uint16_t)-16);
            }
        }
        break;
    case 1:  // raised, with the spiral
        if ((int16_t)(rd(c, W_BOSS, end_y) - half_h) < 10) {
            wr(c, W_BOSS, end_y, (uint16_t)(half_h + 10));
            wr8(c, W_BOSS, FRAME_COUNT, (uint8_t)(rd8(c, W_BOSS, FRAME_COUNT) + 1));
            if (rd8(c, W_BOSS, FRAME_COUNT) > 50) {
                wr8(c, W_BOSS, MODE, 2);
                wr(c, W_BOSS, STEP_Y, 3);
            }
        }
        if (rd8(c, W_BOSS, FRAME_COUNT) != 0)
            fire(c, fl, at, (uint16_t)(rd8(c, W_BOSS, FRAME_COUNT) % 16), 4, (uint16_t)(rd(c, W_BOSS, X) + 45),
                 rd(c, W_BOSS, Y), RET_FIRE_SPIRAL);
        break;
    case 2:  // dropped, with volleys
        if ((int16_t)(rd(c, W_BOSS, end_y) + half_h) > (int16_t)(rd(c, W_PLAYFIELD_BOTTOM, PLAYFIELD_BOTTOM) + 20)) {
            wr(c, W_BOSS, end_y, (uint16_t)(219 - half_w));
            wr(c, W_BOSS, STEP_Y, (uint16_t)-2);
            wr8(c, W_BOSS, MODE, 0);
            wr8(c, W_BOSS, FRAME_COUNT, 0);
        }
        if (rd8(c, W_BOSS, FRAME_COUNT) % 10 == 0) {
            static const uint16_t kVolley[3] = {16, 1, 15};
            for (int i = 0; i < 3; ++i)
                fire(c, fl, at, kVolley[i], 1, (uint16_t)(rd(c, W_BOSS, X) + 45), (uint16_t)(rd(c, W_BOSS, Y) - 5),
                     (uint16_t)(RET_FIRE_VOLLEY + 0x1E * i));
        }
        break;
    case 3:  // rising towards the craft
        if (chance(c, fl, at, RET_RAND_MODE3) > 10) {
            const int16_t ex = (int16_t)rd(c, W_BOSS, end_x);
            if (ex <= (int16_t)rd(c, W_CRAFT_X_MODE3, CRAFT_X))
                wr(c, W_BOSS, end_x, (uint16_t)(ex + 6));
            else
                wr(c, W_BOSS, end_x, (uint16_t)(ex - 10));
        }
        if ((int16_t)rd(c, W_BOSS, end_y) < (int16_t)rd(c, W_PLAYFIELD_TOP, PLAYFIELD_TOP)) {
            wr(c, W_BOSS, end_y, half_h);
            wr(c, W_BOSS, STEP_Y, 10);
            wr8(c, W_BOSS, FRAME_COUNT, 0);
            wr8(c, W_BOSS, MODE, 2);
        }
        break;
    default:
        break;
    }
}

// Arm 0's inner parts at quarters of the way to its end point, arm 1 its
// mirror image at arm 0's heights.
void arm_layout(CpuContext *c) {
    const uint16_t x = rd(c, W_BOSS, X), y = rd(c, W_BOSS, Y);
    wr(c, W_BOSS, (uint16_t)(ARM_X + arm(1, 0)), (uint16_t)(x + 215 - rd(c, W_BOSS, ARM_X)));
    wr(c, W_BOSS, (uint16_t)(ARM_Y + arm(1, 0)), rd(c, W_BOSS, ARM_Y));
    const int16_t e = (int16_t)((int16_t)(rd(c, W_BOSS, ARM_X) - x) / 4);
    for (int p = 1; p < 4; ++p) wr(c, W_BOSS, (uint16_t)(ARM_X + arm(0, p)), (uint16_t)(x + p * e));
    for (int p = 1; p < 4; ++p)
        wr(c, W_BOSS, (uint16_t)(ARM_X + arm(1, p)), (uint16_t)(x + 215 - rd(c, W_BOSS, (uint16_t)(ARM_X + arm(0, p)))));
    const int16_t d = (int16_t)((int16_t)(rd(c, W_BOSS, ARM_Y) - y) / 4);
    for (int p = 1; p < 4; ++p) wr(c, W_BOSS, (uint16_t)(ARM_Y + arm(0, p)), (uint16_t)(y + p * d));
    for (int p = 1; p < 4; ++p)
        wr(c, W_BOSS, (uint16_t)(ARM_Y + arm(1, p)), rd(c, W_BOSS, (uint16_t)(ARM_Y + arm(0, p))));
}

const boss::ArmContacts kContacts = {
    FAR_SEG,        W_BOSS,          X,          Y,          COUNTDOWN,       ARM_X,          ARM_Y,
    W_SPRITES_PART, BOSS_SPRITES,    W_HIT_BODY, W_HIT_PART, CRAFT_HIT,       kBodyEdges,     kPartEdges,
    SEG_BOSS,       SPAWN,           SEG_BOSS,   CONTACT,    RET_SPAWN_BODY,  RET_SPAWN_BODY2, RET_CONTACT_BODY,
    RET_SPAWN_PART, RET_CONTACT_PART, POLL_PARTS, POLL_ARMS,
};

void frame_body(CpuContext *c, const St2BossCopy *k) {
    const RecompAt at = k->at;
    uint8_t fl[6];
    rt_flags_get(c, fl);
    enum : int { HALF_W = -2, HALF_H = -4 };
    rt_enter(c, fl, 4, RT_SAVE_SI_DI);
    far_es(c, W_SPRITES_HALF);
    {
        const uint16_t off = mem_rd16(c->ES, BOSS_SPRITES), seg = mem_rd16(c->ES, (uint16_t)(BOSS_SPRITES + 2));
        rt_bp_wr16(c, HALF_W, shr16(fl, mem_rd16(seg, off), 1));
        rt_bp_wr16(c, HALF_H, shr16(fl, mem_rd16(seg, (uint16_t)(off + 2)), 1));
    }
    const uint16_t half_w = rt_bp16(c, HALF_W), half_h = rt_bp16(c, HALF_H);

    // Entry: 2 pixels down a frame until y reaches 30.
    if ((int16_t)rd(c, W_BOSS, Y) < 30) {
        for (uint16_t off : {(uint16_t)Y, (uint16_t)(ARM_Y + arm(0, 1)), (uint16_t)(ARM_Y + arm(0, 3)), (uint16_t)(ARM_Y + arm(0, 2)),
                             (uint16_t)(ARM_Y + arm(0, 0)), (uint16_t)(ARM_Y + arm(1, 0))})
            wr(c, W_BOSS, off, (uint16_t)(rd(c, W_BOSS, off) + 2));
        rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
        return;
    }
    // Hand-over to the boss's end.
    const int16_t countdown = (int16_t)rd(c, W_BOSS, COUNTDOWN);
    if (countdown > 1200 || countdown <= 0) {
        if (rd8(c, W_PHASE, PHASE) == 12)
            wr8(c, W_STAGE_END, STAGE_END_COUNT, 0);
        else
            boss::call(c, fl, at, SEG_BOSS, FALL, {}, RET_FALL);
        rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
        return;
    }

    // Hover: 30 frames in 100 one step along the ellipse.
    if (chance(c, fl, at, RET_RAND_HOVER) > 70) {
        const uint16_t tick = (uint16_t)(mem_rd16(c->DS, HOVER_TICK) + 1);
        mem_wr16(c->DS, HOVER_TICK, tick);
        const uint16_t a = hover_angle(c, at, tick, 0);
        wr(c, W_BOSS, X, (uint16_t)(130 - sine_over(c, fl, at, a, 1250, RET_SINE_X)));
        const uint16_t b = hover_angle(c, at, mem_rd16(c->DS, HOVER_TICK), 90);
        wr(c, W_BOSS, Y, (uint16_t)(50 - sine_over(c, fl, at, b, 1000, RET_SINE_Y)));
    }
    // The body's rotating stream while the craft is level with it or above.
    if ((int16_t)rd(c, W_BOSS, Y) >= (int16_t)rd(c, W_CRAFT_Y_FIRE, CRAFT_Y))
        fire(c, fl, at, (uint16_t)(rd8(c, W_BOSS, FRAME_COUNT) % 16), 5, rd(c, W_BOSS, X), rd(c, W_BOSS, Y),
             RET_FIRE_STREAM);
    // Motion of arm 0's end point, and its bounce at the sides.
    const uint16_t end_x = ARM_X, end_y = ARM_Y;
    wr(c, W_BOSS, end_x, (uint16_t)(rd(c, W_BOSS, end_x) + rd(c, W_BOSS, STEP_X)));
    wr(c, W_BOSS, end_y, (uint16_t)(rd(c, W_BOSS, end_y) + rd(c, W_BOSS, STEP_Y)));
    wr8(c, W_BOSS, FRAME_COUNT, (uint8_t)(rd8(c, W_BOSS, FRAME_COUNT) + 1));
    const int16_t step_x = (int16_t)rd(c, W_BOSS, STEP_X), ex = (int16_t)rd(c, W_BOSS, end_x);
    if ((step_x < 0 && ex < (int16_t)half_w) || (step_x > 0 && ex > (int16_t)(320 - half_w)))
        wr(c, W_BOSS, STEP_X, (uint16_t)-step_x);

    mode_step(c, fl, at, half_w, half_h);
    arm_layout(c);
    boss::craft_box(c, fl, kCraftBox, kCraft);

    boss::arm_contacts(c, fl, at, kContacts, half_w, half_h);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, routine) BOSS_ST2_##routine(prog, seg, off)
#define BOSS_ST2_setup(prog, seg, off) RECOMP_THUNK(St2BossCopy, setup_body, prog, seg, off, )
#define BOSS_ST2_frame(prog, seg, off) RECOMP_THUNK(St2BossCopy, frame_body, prog, seg, off, )
#include "translated/boss/boss_st2.inc"
#undef RECOMP_COPY
