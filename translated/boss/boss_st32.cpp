// The third stage's second program (st32): the boss set-up and the per-frame
// stage logic of its fight. The body slides in from the right, then hangs
// near the top and bobs on the vertical component of a turning velocity; the
// end point of arm 0 sweeps the play field in four attack modes, the other
// parts lie on the line from the root (x, y + 10) to it, and arm 1 is arm 0
// reflected about y = (y + 155) / 2 at arm 0's x positions. The body and all
// eight parts mark the craft as hit on contact.
//
//   setup()  when the stage main's script reaches the boss
//   frame()  once per frame from the stage main
#include "translated/boss/boss.h"
#include "translated/framework/recomp_decls.h"

namespace {

struct St32BossCopy {
    RecompAt at;
};

enum : uint16_t { FAR_SEG = 0x1789, CRT_SEG = 0x0FBF, RAND = 0x23AC };

// Far offsets.
enum : uint16_t {
    COUNTDOWN = 0x09E0,
    FRAME_COUNT = 0x09EA,
    MODE = 0x09EC,
    HIT = 0x09EE,
    ENDS_STAGE = 0x09EF,
    BOB_STEP = 0x09F0,
    X = 0x09F1,
    Y = 0x09F3,
    ARM_X = 0x09F5,  // [arm][part], arm-major, 2-byte entries
    ARM_Y = 0x0A05,
    STEP_X = 0x0A15,
    STEP_Y = 0x0A17,
    PHASE = 0x0DB2,
    INIT_MARK = 0x0C61,
    STAGE_END_COUNT = 0x0C43,
    CRAFT_X = 0x0D4A,
    CRAFT_Y = 0x0D4C,
    CRAFT_FRAME = 0x0D56,
    CRAFT_HIT = 0x0D58,
    CRAFT_SPRITES = 0x0D60,
    BOSS_SPRITES = 0x1130,
    PLAYFIELD_LEFT = 0x0010,
    PLAYFIELD_RIGHT = 0x0012,
};

// DGROUP words, one per variable and place of use.
enum : uint16_t {
    W_SETUP_PHASE = 0x0D6A,
    W_SETUP_BOSS = 0x0D6C,
    W_SETUP_MARK = 0x0D6E,
    W_PHASE = 0x0D6A,
    W_END_COUNT = 0x0D6C,
    W_SPRITES_HALF = 0x0D70,
    W_CRAFT_X_FIRE = 0x0D72,
    W_BOSS = 0x0D74,
    W_CRAFT_Y_MODE3 = 0x0D76,
    W_LEFT = 0x0D78,
    W_RIGHT = 0x0D7A,
    W_Y_POINTER = 0x0D7C,
    W_LEFT_MODE3 = 0x0D7E,
    W_SPRITES_BODY = 0x0D9A,
    W_SPRITES_PART = 0x0DA4,
    W_HIT_BODY = 0x0DA6,
    W_HIT_PART = 0x0DA8,
};
const boss::CraftBoxWords kCraftBox = {0x0D80, 0x0D82, 0x0D84, 0x0D86, 0x0D88, 0x0D8A, 0x0D8C, 0x0D8E, 0x0D90};
const boss::CraftFields kCraft = {CRAFT_X, CRAFT_Y, CRAFT_FRAME, CRAFT_SPRITES};
const boss::EdgeWords kBodyEdges = {0x0D92, 0x0D94, 0x0D96, 0x0D98};
const boss::EdgeWords kPartEdges = {0x0D9C, 0x0D9E, 0x0DA0, 0x0DA2};

// Callees.
enum : uint16_t { SEG_LOGIC = 0x08AC, END = 0x0DFD, SPAWN = 0x1209, CONTACT = 0x1056 };
enum : uint16_t { SEG_BULLETS = 0x04D4, VELOCITY = 0x23D9, FIRE = 0x040D, FIRE_SPEED = 4 };

// Return offsets of the calls and image offsets of the divisions and the
// part loops' back edges, from the per-frame routine's entry.
enum : uint16_t {
    RET_END = 0x0072,
    RET_VELOCITY = 0x00A2,
    RET_FIRE_BODY = 0x0100,
    RET_RAND_MODE0 = 0x0272,
    RET_FIRE_SPIRAL = 0x0336,
    RET_RAND_VOLLEY = 0x03B6,  // + 0x26 per bullet
    RET_FIRE_VOLLEY = 0x03D0,  // + 0x26 per bullet
    RET_RAND_MODE3 = 0x0444,
    RET_SPAWN_BODY = 0x07F4,
    RET_SPAWN_BODY2 = 0x0810,
    RET_CONTACT_BODY = 0x0815,
    RET_SPAWN_PART = 0x0A76,
    RET_CONTACT_PART = 0x0A7B,
    DIV_BOB = 0x00C2,
    DIV_REM = 0x0278,
    POLL_PARTS = 0x0A88,
    POLL_ARMS = 0x0A93,
};

using boss::rd;
using boss::rd8;
using boss::wr;
using boss::wr8;
inline uint16_t arm(int a, int p) { return (uint16_t)(2 * (4 * a + p)); }

void setup_body(CpuContext *c, const St32BossCopy *k) {
    (void)k;
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_NONE);
    if (rd8(c, W_SETUP_PHASE, PHASE) != 12 && rd8(c, W_SETUP_PHASE, PHASE) != 3 && rd8(c, W_SETUP_PHASE, PHASE) != 4) {
        wr(c, W_SETUP_BOSS, COUNTDOWN, 990);
        wr8(c, W_SETUP_BOSS, MODE, 0);
        wr8(c, W_SETUP_MARK, INIT_MARK, 1);
        wr(c, W_SETUP_BOSS, X, 340);
        wr(c, W_SETUP_BOSS, STEP_Y, 1);
        wr8(c, W_SETUP_BOSS, ENDS_STAGE, 0);
        wr(c, W_SETUP_BOSS, Y, 30);
        wr(c, W_SETUP_BOSS, STEP_X, (uint16_t)-3);
        wr8(c, W_SETUP_BOSS, HIT, 0);
        wr8(c, W_SETUP_BOSS, FRAME_COUNT, 0);
        wr8(c, W_SETUP_PHASE, PHASE, 2);
        for (int p = 0; p < 8; ++p)
            wr(c, W_SETUP_BOSS, (uint16_t)(ARM_X + 2 * p), (uint16_t)(rd(c, W_SETUP_BOSS, X) + (p == 0 ? 20 : 0)));
        for (int p = 0; p < 8; ++p)
            wr(c, W_SETUP_BOSS, (uint16_t)(ARM_Y + 2 * p), (uint16_t)(rd(c, W_SETUP_BOSS, Y) + (p < 4 ? 0 : 50)));
    }
    rt_leave_far(c, fl, RT_SAVE_NONE, RT_KEEP_SP);
}

void fire(CpuContext *c, uint8_t *fl, RecompAt at, uint16_t direction, uint16_t kind, uint16_t x, uint16_t y,
          uint16_t ret) {
    boss::call(c, fl, at, SEG_BULLETS, FIRE, {direction, kind, x, y, FIRE_SPEED}, ret);
}

uint16_t rand_rem(CpuContext *c, uint8_t *fl, RecompAt at, uint16_t n, uint16_t ret) {
    return boss::rem(c, boss::rand(c, fl, at, CRT_SEG, RAND, ret), n, recomp_image(at, DIV_REM));
}

void mode_step(CpuContext *c, uint8_t *fl, RecompAt at, uint16_t half_w) {
    const uint16_t end_x = ARM_X, end_y = ARM_Y;
    switch (rd8(c, W_BOSS, MODE)) {
    case 0:  // approach
        if (rd8(c, W_BOSS, FRAME_COUNT) > 24) {
            if ((int16_t)(rand_rem(c, fl, at, 100, RET_RAND_MODE0) + 1) > 40) {
                wr8(c, W_BOSS, MODE, 3);
                wr(c, W_BOSS, STEP_X, (uint16_t)-16);
            } else {
                wr8(c, W_BOSS, MODE, 1);
                wr(c, W_BOSS, STEP_X, (uint16_t)-4);
                wr8(c, W_BOSS, FRAME_COUNT, 0);
            }
        }
        break;
    case 1:  // hold at the left line, with the spiral
        if ((int16_t)(rd(c, W_BOSS, end_x) - half_w) < 90) {
            wr(c, W_BOSS, end_x, (uint16_t)(half_w + 90));
            wr8(c, W_BOSS, FRAME_COUNT, (uint8_t)(rd8(c, W_BOSS, FRAME_COUNT) + 1));
            if (rd8(c, W_BOSS, FRAME_COUNT) > 50) {
                wr8(c, W_BOSS, MODE, 2);
                wr(c, W_BOSS, STEP_Y, 4);
            }
        }
        if (rd8(c, W_BOSS, FRAME_COUNT) != 0)
            fire(c, fl, at, (uint16_t)(rd8(c, W_BOSS, FRAME_COUNT) % 16), 4, (uint16_t)(rd(c, W_BOSS, X) + 45),
                 (uint16_t)(rd(c, W_BOSS, Y) + 40), RET_FIRE_SPIRAL);
        break;
    case 2:  // return, with volleys
        if ((int16_t)(rd(c, W_BOSS, end_x) + half_w) > (int16_t)(rd(c, W_RIGHT, PLAYFIELD_RIGHT) + 30)) {
            wr(c, W_BOSS, end_x, (uint16_t)(349 - half_w));
            wr8(c, W_BOSS, MODE, 0);
            wr8(c, W_BOSS, FRAME_COUNT, 0);
            wr(c, W_BOSS, STEP_Y, 0);
        }
        if (rd8(c, W_BOSS, FRAME_COUNT) % 6 == 0)
            for (int b = 0; b < 3; ++b) {
                const uint16_t direction = (uint16_t)(rand_rem(c, fl, at, 6, (uint16_t)(RET_RAND_VOLLEY + 0x26 * b)) + 1);
                fire(c, fl, at, direction, 1, (uint16_t)(rd(c, W_BOSS, X) + 45), (uint16_t)(rd(c, W_BOSS, Y) + 55),
                     (uint16_t)(RET_FIRE_VOLLEY + 0x26 * b));
            }
        break;
    case 3:  // fast sweep, tracking the craft's height
        if ((int16_t)(rand_rem(c, fl, at, 100, RET_RAND_MODE3) + 1) > 50) {
            const int16_t ey = (int16_t)rd(c, W_BOSS, end_y);
            wr(c, W_BOSS, end_y, (uint16_t)(ey > (int16_t)rd(c, W_CRAFT_Y_MODE3, CRAFT_Y) ? ey - 5 : ey + 5));
        }
        if ((int16_t)rd(c, W_BOSS, end_x) < (int16_t)rd(c, W_LEFT_MODE3, PLAYFIELD_LEFT)) {
            wr(c, W_BOSS, end_x, half_w);
            wr(c, W_BOSS, STEP_X, 10);
            wr8(c, W_BOSS, FRAME_COUNT, 0);
            wr8(c, W_BOSS, MODE, 2);
        }
        break;
    default:
        break;
    }
}

// Arm 0's inner parts at quarters of the way from the root (x, y + 10) to
// its end point; arm 1 its reflection to y + 155 at the same x positions.
void arm_layout(CpuContext *c) {
    const uint16_t x = rd(c, W_BOSS, X), y = rd(c, W_BOSS, Y), root_y = (uint16_t)(y + 10);
    const int16_t d = (int16_t)((int16_t)(rd(c, W_BOSS, ARM_Y) - root_y) / 4);
    for (int p = 1; p < 4; ++p) wr(c, W_BOSS, (uint16_t)(ARM_Y + arm(0, p)), (uint16_t)(root_y + p * d));
    const int16_t e = (int16_t)((int16_t)(rd(c, W_BOSS, ARM_X) - x) / 4);
    for (int p = 1; p < 4; ++p) wr(c, W_BOSS, (uint16_t)(ARM_X + arm(0, p)), (uint16_t)(x + p * e));
    for (int p = 0; p < 4; ++p)
        wr(c, W_BOSS, (uint16_t)(ARM_Y + arm(1, p)), (uint16_t)(y + 155 - rd(c, W_BOSS, (uint16_t)(ARM_Y + arm(0, p)))));
    for (int p = 0; p < 4; ++p)
        wr(c, W_BOSS, (uint16_t)(ARM_X + arm(1, p)), rd(c, W_BOSS, (uint16_t)(ARM_X + arm(0, p))));
}

const boss::ArmContacts kContacts = {
    FAR_SEG,        W_BOSS,          X,          Y,          COUNTDOWN,       ARM_X,          ARM_Y,
    W_SPRITES_PART, BOSS_SPRITES,    W_HIT_BODY, W_HIT_PART, CRAFT_HIT,       kBodyEdges,     kPartEdges,
    SEG_LOGIC,      SPAWN,           SEG_LOGIC,  CONTACT,    RET_SPAWN_BODY,  RET_SPAWN_BODY2, RET_CONTACT_BODY,
    RET_SPAWN_PART, RET_CONTACT_PART, POLL_PARTS, POLL_ARMS,
};

// The craft box, then the contacts with the body's half sizes read again.
void contacts(CpuContext *c, uint8_t *fl, RecompAt at) {
    boss::craft_box(c, fl, kCraftBox, kCraft);
    uint16_t bw, bh;
    boss::sprite_size(c, W_SPRITES_BODY, BOSS_SPRITES, 0, &bw, &bh);
    boss::arm_contacts(c, fl, at, kContacts, shr16(fl, bw, 1), shr16(fl, bh, 1));
}

void frame_body(CpuContext *c, const St32BossCopy *k) {
    const RecompAt at = k->at;
    uint8_t fl[6];
    rt_flags_get(c, fl);
    enum : int { HALF_W = -2, HALF_H = -4 };
    rt_enter(c, fl, 4, RT_SAVE_SI_DI);
    {
        uint16_t w, h;
        boss::sprite_size(c, W_SPRITES_HALF, BOSS_SPRITES, 0, &w, &h);
        rt_bp_wr16(c, HALF_W, shr16(fl, w, 1));
        rt_bp_wr16(c, HALF_H, shr16(fl, h, 1));
    }
    const uint16_t half_w = rt_bp16(c, HALF_W), half_h = rt_bp16(c, HALF_H);

    // Entry: the body slides in 5 pixels a frame, the arms 2.
    if ((int16_t)rd(c, W_BOSS, X) > 200) {
        wr(c, W_BOSS, X, (uint16_t)(rd(c, W_BOSS, X) - 5));
        for (int p = 0; p < 8; ++p)
            wr(c, W_BOSS, (uint16_t)(ARM_X + 2 * p), (uint16_t)(rd(c, W_BOSS, (uint16_t)(ARM_X + 2 * p)) - 2));
        rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
        return;
    }
    const int16_t countdown = (int16_t)rd(c, W_BOSS, COUNTDOWN);
    if (countdown > 1200 || countdown <= 0) {
        if (rd8(c, W_PHASE, PHASE) == 12)
            wr8(c, W_END_COUNT, STAGE_END_COUNT, 0);
        else
            boss::call(c, fl, at, SEG_LOGIC, END, {}, RET_END);
        rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
        return;
    }

    // The bob: y is the vertical component of direction bob_step mod 16,
    // scaled down by 10 in modes 0 and 1 and by 20 otherwise.
    far_es(c, W_Y_POINTER);
    const uint16_t y_seg = c->ES;
    boss::call(c, fl, at, SEG_BULLETS, VELOCITY, {(uint16_t)(rd8(c, W_BOSS, BOB_STEP) % 16), Y, y_seg, Y, y_seg},
               RET_VELOCITY);
    {
        const uint8_t mode = rd8(c, W_BOSS, MODE);
        const uint16_t divisor = mode == 0 || mode == 1 ? 10 : 20;
        c->AX = rd(c, W_BOSS, Y);
        cwd(c);
        c->BX = divisor;
        idiv16(c, divisor, recomp_image(at, DIV_BOB));
        wr(c, W_BOSS, Y, c->AX);
    }
    wr8(c, W_BOSS, BOB_STEP, (uint8_t)(rd8(c, W_BOSS, BOB_STEP) + 1));
    if ((int16_t)rd(c, W_BOSS, X) <= (int16_t)rd(c, W_CRAFT_X_FIRE, CRAFT_X))
        fire(c, fl, at, (uint16_t)(rd8(c, W_BOSS, FRAME_COUNT) % 16), 5, rd(c, W_BOSS, X), rd(c, W_BOSS, Y),
             RET_FIRE_BODY);

    // Motion of the body's y and both arm ends, and the bounds.
    wr(c, W_BOSS, Y, (uint16_t)(rd(c, W_BOSS, Y) + rd(c, W_BOSS, STEP_Y)));
    wr(c, W_BOSS, ARM_X, (uint16_t)(rd(c, W_BOSS, ARM_X) + rd(c, W_BOSS, STEP_X)));
    wr(c, W_BOSS, ARM_Y, (uint16_t)(rd(c, W_BOSS, ARM_Y) + rd(c, W_BOSS, STEP_Y)));
    wr(c, W_BOSS, (uint16_t)(ARM_X + arm(1, 0)), (uint16_t)(rd(c, W_BOSS, (uint16_t)(ARM_X + arm(1, 0))) + rd(c, W_BOSS, STEP_X)));
    wr(c, W_BOSS, (uint16_t)(ARM_Y + arm(1, 0)), (uint16_t)(rd(c, W_BOSS, (uint16_t)(ARM_Y + arm(1, 0))) + rd(c, W_BOSS, STEP_Y)));
    wr8(c, W_BOSS, FRAME_COUNT, (uint8_t)(rd8(c, W_BOSS, FRAME_COUNT) + 1));
    {
        const int16_t step_y = (int16_t)rd(c, W_BOSS, STEP_Y), ey = (int16_t)rd(c, W_BOSS, ARM_Y);
        if ((step_y < 0 && ey < (int16_t)half_h) || (step_y > 0 && ey > (int16_t)(200 - half_h)))
            wr(c, W_BOSS, STEP_Y, (uint16_t)-step_y);
        const int16_t left = (int16_t)rd(c, W_LEFT, PLAYFIELD_LEFT), right = (int16_t)rd(c, W_RIGHT, PLAYFIELD_RIGHT);
        const int16_t e0 = (int16_t)rd(c, W_BOSS, ARM_X), e1 = (int16_t)rd(c, W_BOSS, (uint16_t)(ARM_X + arm(1, 0)));
        if (e0 < left || e1 < left)
            wr(c, W_BOSS, STEP_X, 16);
        else if (e0 > (int16_t)(right + 10) || e1 > (int16_t)(right + 10))
            wr(c, W_BOSS, STEP_X, (uint16_t)-16);
    }
    mode_step(c, fl, at, half_w);
    arm_layout(c);
    contacts(c, fl, at);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, routine) BOSS_ST32_##routine(prog, seg, off)
#define BOSS_ST32_setup(prog, seg, off) RECOMP_THUNK(St32BossCopy, setup_body, prog, seg, off, )
#define BOSS_ST32_frame(prog, seg, off) RECOMP_THUNK(St32BossCopy, frame_body, prog, seg, off, )
#include "translated/boss/boss_st32.inc"
#undef RECOMP_COPY
