// The sixth stage's first program (st6): a body with two arms of three
// segments and a hand. The left hand flies its own course, bouncing off the
// screen's sides and following a four-state script (wait, rise with a
// spiral, drop with a triple shot, rise tracking the craft); the right arm
// mirrors the left. The body slides down into view, then sways at random
// moments and shoots while the craft is level with it or above. Touching the
// body costs it 10 energy; touching any of the eight arm pieces hurts the
// craft only. A used-up boss is handed to the destruction sequence (one step
// a frame); once that has ended in phase 12 only the fade step is held at 0.
//
//   setup()  when the stage main's map reaches its end
//   frame()  once per frame from the stage main
#include "translated/boss/boss.h"
#include "translated/framework/recomp_decls.h"

namespace {

struct St6BossCopy {
    RecompAt at;
};

enum : uint16_t { FAR_SEG = 0x14FE, CRT_SEG = 0x0D34, RAND = 0x23B4 };

// Far offsets.
enum : uint16_t {
    ENERGY = 0x09E6,
    COUNTER = 0x09F0,
    HAND_STATE = 0x09F2,
    HIT_MARKER = 0x09F4,
    END_MODE = 0x09F5,
    X = 0x09F7,
    Y = 0x09F9,
    ARM_X = 0x09FB,      // + 8 x arm + 2 x piece; piece 0 the hand
    HAND_Y = 0x0A0B,     // the left hand; the right hand's at + 8
    SEGMENT_Y = 0x0A0D,  // segments 1 to 3 of both arms, + 2 per segment
    RIGHT_HAND_Y = 0x0A13,
    HAND_VX = 0x0A1B,
    HAND_VY = 0x0A1D,
    INIT_MARK = 0x0C67,
    FADE_STEP = 0x0C49,
    PHASE = 0x1038,
    BOSS_SPRITES = 0x1424,
    CRAFT_X = 0x0D50,
    CRAFT_Y = 0x0D52,
    CRAFT_FRAME = 0x0D5C,
    CRAFT_HIT = 0x0D5E,
    CRAFT_SPRITES = 0x0D66,
    CLIP_TOP = 0x000C,
    CLIP_BOTTOM = 0x000E,
    EFFECT_REQUEST = 0x0045,
    SWING = 0x00AA,  // DGROUP
};

// DGROUP words.
enum : uint16_t {
    W_PHASE = 0x0CE8,
    W_ENTRY_BOSS = 0x0CEA,
    W_INIT_MARK = 0x0CEC,
    W_HALVES = 0x0CEE,
    W_FADE = 0x0CF0,
    W_BOSS = 0x0CF2,
    W_CRAFT_SHOT = 0x0CF4,
    W_CLIP_BOTTOM = 0x0CF6,
    W_CRAFT_TRACK = 0x0CF8,
    W_CLIP_TOP = 0x0CFA,
    W_BODY_SPRITES = 0x0D0E,
    W_BODY_HIT = 0x0D16,
    W_BODY_EFFECT = 0x0D18,
    W_ARM_SPRITES = 0x0D1C,
    W_ARM_HIT = 0x0D24,
    W_ARM_EFFECT = 0x0D26,
};
const boss::CraftBoxWords kCraftBox = {0x0CFC, 0x0CFE, 0x0D00, 0x0D02, 0x0D06, 0x0D08, 0x0D0C, 0x0D04, 0x0D0A};
const boss::CraftFields kCraft = {CRAFT_X, CRAFT_Y, CRAFT_FRAME, CRAFT_SPRITES};
const boss::CraftBoxOffsets kBox = {0x06E4, 0x06E6, 0x0A98, 0x0A9A, 0x0AA0, 0x0C24};
const boss::EdgeWords kBodyEdges = {0x0D10, 0x0D12, 0x0D0C, 0x0D14};
const boss::EdgeWords kArmEdges = {0x0D1A, 0x0D1E, 0x0D20, 0x0D22};

// Callees.
enum : uint16_t { SEG_BOSS = 0x0635, DESTROY = 0x0CD2, SPAWN = 0x10BD, COUNTDOWN = 0x0F1A };
enum : uint16_t { SEG_BULLETS = 0x0366, FIRE = 0x1F36, SEG_SINE = 0x0C38, SINE = 0x0008 };

// Return offsets of the calls and the loops' back edges, from the entry.
enum : uint16_t {
    RET_DESTROY = 0x0080,
    RET_SWAY = 0x00A8,
    DIV_SWAY_X = 0x00D0,
    RET_SINE_X = 0x00E6,
    DIV_SWAY_Y = 0x0108,
    RET_SINE_Y = 0x0120,
    RET_BODY_SHOT = 0x0170,
    RET_STATE0 = 0x0290,
    RET_SPIRAL = 0x0380,
    RET_TRIPLE_SPEED = 0x0420,  // + 0x30 per bullet
    RET_TRIPLE = 0x0440,        // + 0x30 per bullet
    RET_TRACK = 0x0500,
    RET_BODY_SPAWN = 0x0900,
    RET_BODY_SPAWN2 = 0x0920,
    RET_BODY_COUNTDOWN = 0x0940,
    RET_ARM_SPAWN = 0x0A60,
    RET_ARM_COUNTDOWN = 0x0A80,
    POLL_PIECE = 0x0AB0,
    POLL_ARM = 0x0AC0,
};
enum : uint16_t { TRIPLE_STEP = 0x30 };

const boss::Calls kCalls = {CRT_SEG, RAND, SEG_BULLETS, FIRE, SEG_BOSS, SPAWN};

using boss::add_to;
using boss::rd;
using boss::rd8;
using boss::wr;
using boss::wr8;

uint16_t r(CpuContext *c, uint8_t *fl, RecompAt at, uint16_t n, uint16_t ret) {
    return boss::r(c, fl, at, kCalls, n, ret);
}

// The y words that move with the body, in their order.
const uint16_t kArmY[5] = {SEGMENT_Y, SEGMENT_Y + 4, SEGMENT_Y + 2, HAND_Y, RIGHT_HAND_Y};

void setup_body(CpuContext *c, const St6BossCopy *) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    const uint8_t phase = rd8(c, W_PHASE, PHASE);
    if (phase != 12 && phase != 3) {
        wr(c, W_ENTRY_BOSS, ENERGY, 2230);
        wr8(c, W_ENTRY_BOSS, HAND_STATE, 0);
        wr8(c, W_INIT_MARK, INIT_MARK, 1);
        wr(c, W_ENTRY_BOSS, X, 120);
        wr(c, W_ENTRY_BOSS, HAND_VY, 3);
        wr8(c, W_ENTRY_BOSS, END_MODE, 0);
        wr(c, W_ENTRY_BOSS, Y, (uint16_t)-30);
        wr(c, W_ENTRY_BOSS, HAND_VX, (uint16_t)-5);
        wr8(c, W_ENTRY_BOSS, HIT_MARKER, 0);
        wr8(c, W_ENTRY_BOSS, COUNTER, 0);
        wr8(c, W_PHASE, PHASE, 2);
        for (int p = 0; p < 4; ++p) wr(c, W_ENTRY_BOSS, (uint16_t)(ARM_X + 2 * p), rd(c, W_ENTRY_BOSS, X));
        for (int p = 0; p < 4; ++p)
            wr(c, W_ENTRY_BOSS, (uint16_t)(ARM_X + 8 + 2 * p), (uint16_t)(rd(c, W_ENTRY_BOSS, X) + 90));
        static const uint16_t kY[5] = {HAND_Y, RIGHT_HAND_Y, SEGMENT_Y, SEGMENT_Y + 4, SEGMENT_Y + 2};
        for (uint16_t y : kY) wr(c, W_ENTRY_BOSS, y, rd(c, W_ENTRY_BOSS, Y));
    }
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_KEEP_SP);
}

// v / 4, signed and truncating toward zero.
inline uint16_t quarter(uint16_t v) { return (uint16_t)((int16_t)v / 4); }

// The hand's four-state script (w and h half item 0's width and height).
void hand_script(CpuContext *c, uint8_t *fl, RecompAt at, uint16_t w, uint16_t h) {
    switch (rd8(c, W_BOSS, HAND_STATE)) {
    case 0:  // wait
        if (rd8(c, W_BOSS, COUNTER) > 24) {
            if ((int16_t)(r(c, fl, at, 100, RET_STATE0) + 1) <= 50) {
                wr8(c, W_BOSS, HAND_STATE, 1);
                wr(c, W_BOSS, HAND_VY, (uint16_t)-16);
                wr8(c, W_BOSS, COUNTER, 0);
            } else {
                wr8(c, W_BOSS, HAND_STATE, 3);
                wr(c, W_BOSS, HAND_VY, (uint16_t)-20);
            }
        }
        break;
    case 1:  // rise and spiral
        if ((int16_t)(rd(c, W_BOSS, HAND_Y) - h) < 10) {
            wr(c, W_BOSS, HAND_Y, (uint16_t)(h + 10));
            wr8(c, W_BOSS, COUNTER, (uint8_t)(rd8(c, W_BOSS, COUNTER) + 1));
            if (rd8(c, W_BOSS, COUNTER) > 50) {
                wr8(c, W_BOSS, HAND_STATE, 2);
                wr(c, W_BOSS, HAND_VY, 13);
            }
        }
        if (rd8(c, W_BOSS, COUNTER) != 0)
            boss::fire(c, fl, at, kCalls, (uint16_t)(rd8(c, W_BOSS, COUNTER) % 16), 4,
                       (uint16_t)(rd(c, W_BOSS, X) + 45), rd(c, W_BOSS, Y), 4, RET_SPIRAL);
        break;
    case 2:  // drop and triple shot
        if ((int16_t)(rd(c, W_BOSS, HAND_Y) + h) > (int16_t)(rd(c, W_CLIP_BOTTOM, CLIP_BOTTOM) + 20)) {
            wr(c, W_BOSS, HAND_Y, (uint16_t)(219 - w));
            wr(c, W_BOSS, HAND_VY, (uint16_t)-2);
            wr8(c, W_BOSS, HAND_STATE, 0);
            wr8(c, W_BOSS, COUNTER, 0);
        }
        if (rd8(c, W_BOSS, COUNTER) % 10 == 0) {
            static const uint16_t kDir[3] = {16, 1, 15};
            for (int b = 0; b < 3; ++b) {
                const uint16_t step = (uint16_t)(TRIPLE_STEP * b);
                const uint16_t speed = (uint16_t)(r(c, fl, at, 5, (uint16_t)(RET_TRIPLE_SPEED + step)) + 4);
                boss::fire(c, fl, at, kCalls, kDir[b], 1, (uint16_t)(rd(c, W_BOSS, X) + 45),
                           (uint16_t)(rd(c, W_BOSS, Y) - 5), speed, (uint16_t)(RET_TRIPLE + step));
            }
        }
        break;
    case 3:  // rise tracking the craft
        if ((int16_t)(r(c, fl, at, 100, RET_TRACK) + 1) > 10) {
            if ((int16_t)rd(c, W_BOSS, ARM_X) <= (int16_t)rd(c, W_CRAFT_TRACK, CRAFT_X))
                add_to(c, W_BOSS, ARM_X, 6);
            else
                add_to(c, W_BOSS, ARM_X, (uint16_t)-10);
        }
        if ((int16_t)rd(c, W_BOSS, HAND_Y) < (int16_t)rd(c, W_CLIP_TOP, CLIP_TOP)) {
            wr(c, W_BOSS, HAND_Y, h);
            wr(c, W_BOSS, HAND_VY, 20);
            wr8(c, W_BOSS, COUNTER, 0);
            wr8(c, W_BOSS, HAND_STATE, 2);
        }
        break;
    default:
        break;
    }
}

// The segments a quarter, a half and three quarters of the way from the body
// to the left hand; the right arm mirrored about x = body x + 102.5.
void lay_out_arms(CpuContext *c) {
    const uint16_t bx = rd(c, W_BOSS, X), by = rd(c, W_BOSS, Y);
    const uint16_t hx = rd(c, W_BOSS, ARM_X), hy = rd(c, W_BOSS, HAND_Y);
    wr(c, W_BOSS, ARM_X + 8, (uint16_t)-hx);
    wr(c, W_BOSS, RIGHT_HAND_Y, hy);
    const uint16_t q = quarter((uint16_t)(hx - bx)), q2 = (uint16_t)(2 * q);
    const uint16_t x1 = (uint16_t)(bx + q), x2 = (uint16_t)(bx + q2), x3 = (uint16_t)(bx + q2 + (int16_t)q2 / 2);
    wr(c, W_BOSS, ARM_X + 2, x1);
    wr(c, W_BOSS, ARM_X + 10, (uint16_t)-x1);
    wr(c, W_BOSS, ARM_X + 4, x2);
    wr(c, W_BOSS, ARM_X + 12, (uint16_t)-x2);
    wr(c, W_BOSS, ARM_X + 6, x3);
    wr(c, W_BOSS, ARM_X + 14, (uint16_t)-x3);
    const uint16_t p = quarter((uint16_t)(hy - by)), p2 = (uint16_t)(2 * p);
    wr(c, W_BOSS, SEGMENT_Y, (uint16_t)(by + p));
    wr(c, W_BOSS, SEGMENT_Y + 2, (uint16_t)(by + p2));
    wr(c, W_BOSS, SEGMENT_Y + 4, (uint16_t)(by + p2 + (int16_t)p2 / 2));
    static const uint16_t kMirrored[4] = {ARM_X + 10, ARM_X + 12, ARM_X + 14, ARM_X + 8};
    for (uint16_t m : kMirrored) add_to(c, W_BOSS, m, (uint16_t)(rd(c, W_BOSS, X) + 205));
}

void frame_body(CpuContext *c, const St6BossCopy *k) {
    const RecompAt at = k->at;
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    auto leave = [&] { rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_KEEP_SP); };
    uint16_t w, h;
    boss::bank_item_size(c, W_HALVES, BOSS_SPRITES, 0, &w, &h);
    w = shr16(fl, w, 1);
    h = shr16(fl, h, 1);

    // Descent: the body and every y word 2 down until y reaches 30.
    if ((int16_t)rd(c, W_ENTRY_BOSS, Y) < 30) {
        add_to(c, W_ENTRY_BOSS, Y, 2);
        for (uint16_t y : kArmY) add_to(c, W_ENTRY_BOSS, y, 2);
        return leave();
    }
    // Used up: the destruction sequence, or after its end only the fade held.
    if ((int16_t)rd(c, W_ENTRY_BOSS, ENERGY) <= 0) {
        if (rd8(c, W_PHASE, PHASE) == 12)
            wr8(c, W_FADE, FADE_STEP, 0);
        else
            boss::call(c, fl, at, SEG_BOSS, DESTROY, {}, RET_DESTROY);
        return leave();
    }

    // The sway, 30 frames in 100: the next point of the ellipse around (120, 50).
    if ((int16_t)(r(c, fl, at, 100, RET_SWAY) + 1) > 70) {
        mem_wr16(c->DS, SWING, (uint16_t)(mem_rd16(c->DS, SWING) + 1));
        uint16_t a = boss::swing_angle(c, at, mem_rd16(c->DS, SWING), 0, DIV_SWAY_X);
        wr(c, W_BOSS, X,
           (uint16_t)(120 - boss::sine_over(c, fl, at, SEG_SINE, SINE, a, 1250, RET_SINE_X, RET_SINE_X + 3)));
        a = boss::swing_angle(c, at, mem_rd16(c->DS, SWING), 90, DIV_SWAY_Y);
        wr(c, W_BOSS, Y,
           (uint16_t)(50 - boss::sine_over(c, fl, at, SEG_SINE, SINE, a, 1000, RET_SINE_Y, RET_SINE_Y + 3)));
    }
    if ((int16_t)rd(c, W_BOSS, Y) >= (int16_t)rd(c, W_CRAFT_SHOT, CRAFT_Y))
        boss::fire(c, fl, at, kCalls, (uint16_t)(rd8(c, W_BOSS, COUNTER) % 16), 5, rd(c, W_BOSS, X), rd(c, W_BOSS, Y),
                   4, RET_BODY_SHOT);

    // The hand: its motion, the bounce at the sides, its script.
    add_to(c, W_BOSS, ARM_X, rd(c, W_BOSS, HAND_VX));
    add_to(c, W_BOSS, HAND_Y, rd(c, W_BOSS, HAND_VY));
    wr8(c, W_BOSS, COUNTER, (uint8_t)(rd8(c, W_BOSS, COUNTER) + 1));
    {
        const int16_t vx = (int16_t)rd(c, W_BOSS, HAND_VX), hx = (int16_t)rd(c, W_BOSS, ARM_X);
        if ((vx < 0 && hx < (int16_t)w) || (vx > 0 && hx > (int16_t)(320 - w)))
            wr(c, W_BOSS, HAND_VX, neg16(fl, (uint16_t)vx));
    }
    hand_script(c, fl, at, w, h);
    lay_out_arms(c);
    boss::craft_box_at(c, fl, kCraftBox, kCraft, kBox);

    // The body: from (x - W, y - H), corner clamped at 0, to (x + W + 91, y + H).
    {
        uint16_t bw, bh;
        boss::bank_item_size(c, W_BODY_SPRITES, BOSS_SPRITES, 0, &bw, &bh);
        bw = shr16(fl, bw, 1);
        bh = shr16(fl, bh, 1);
        const uint16_t bx = rd(c, W_BOSS, X), by = rd(c, W_BOSS, Y);
        int16_t l = (int16_t)(bx - bw), t = (int16_t)(by - bh);
        if (l < 0) l = 0;
        if (t < 0) t = 0;
        if (boss::touches_at(c, fl, kBodyEdges, kBox, (uint16_t)l, (uint16_t)t, (uint16_t)(bx + bw + 91),
                             (uint16_t)(by + bh))) {
            wr8(c, W_BODY_HIT, CRAFT_HIT, 1);
            boss::spawn(c, fl, at, kCalls, rd(c, W_BOSS, X), rd(c, W_BOSS, Y), RET_BODY_SPAWN);
            boss::spawn(c, fl, at, kCalls, (uint16_t)(rd(c, W_BOSS, X) + 91), (uint16_t)(rd(c, W_BOSS, Y) - 10),
                        RET_BODY_SPAWN2);
            wr8(c, W_BODY_EFFECT, EFFECT_REQUEST, 1);
            wr8(c, W_BOSS, HIT_MARKER, 1);
            boss::call(c, fl, at, SEG_BOSS, COUNTDOWN, {}, RET_BODY_COUNTDOWN);
            add_to(c, W_BOSS, ENERGY, (uint16_t)-10);
        }
    }

    // The eight arm pieces, each a box of item 2's size from its corner.
    const uint16_t s = rt_seg(FAR_SEG);
    for (int arm = 0; arm < 2; ++arm) {
        for (int piece = 0; piece < 4; ++piece) {
            const uint16_t x = mem_rd16(s, (uint16_t)(ARM_X + 8 * arm + 2 * piece));
            const uint16_t y_off = piece == 0 ? (uint16_t)(HAND_Y + 8 * arm) : (uint16_t)(SEGMENT_Y + 2 * (piece - 1));
            const uint16_t y = mem_rd16(s, y_off);
            uint16_t w2, h2;
            boss::bank_item_size(c, W_ARM_SPRITES, BOSS_SPRITES, 2, &w2, &h2);
            if (boss::touches_at(c, fl, kArmEdges, kBox, x, y, (uint16_t)(x + w2), (uint16_t)(y + h2))) {
                wr8(c, W_ARM_HIT, CRAFT_HIT, 1);
                boss::spawn(c, fl, at, kCalls, x, y, RET_ARM_SPAWN);
                wr8(c, W_ARM_EFFECT, EFFECT_REQUEST, 1);
                boss::call(c, fl, at, SEG_BOSS, COUNTDOWN, {}, RET_ARM_COUNTDOWN);
                wr8(c, W_BOSS, HIT_MARKER, 1);
            }
            if (piece < 3) rt_poll_fl(c, fl, recomp_image(at, POLL_PIECE));
        }
        if (arm < 1) rt_poll_fl(c, fl, recomp_image(at, POLL_ARM));
    }
    leave();
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, routine) BOSS_ST6_##routine(prog, seg, off)
#define BOSS_ST6_setup(prog, seg, off) RECOMP_THUNK(St6BossCopy, setup_body, prog, seg, off, )
#define BOSS_ST6_frame(prog, seg, off) RECOMP_THUNK(St6BossCopy, frame_body, prog, seg, off, )
#include "translated/boss/boss_st6.inc"
#undef RECOMP_COPY
