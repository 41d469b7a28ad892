// The third stage's boss (st3): four fixed body sections on the right edge
// that carry the hit points, and two jointed arms. Arm 0 reaches from its
// root (210, 135) to the free head, which moves in four modes and fires aimed
// spreads; arm 1 reaches from (188, 157) to an end 20 pixels left of the
// head, reflected vertically. Touching a section costs it 10 hit points and
// explodes; touching an arm piece marks the craft as hit. Once every section
// is down the arms sink out of the screen, 3000 points are paid and the stage
// ends.
//
//   setup()  when the palette has faded in
//   frame()  once per frame from the stage main
//   fall()   one step of the fall, from the per-frame routine only
#include "translated/boss/boss.h"
#include "translated/framework/recomp_decls.h"

namespace {

struct St3BossCopy {
    RecompAt at;
};

enum : uint16_t { FAR_SEG = 0x1649, CRT_SEG = 0x0E85, RAND = 0x23B8 };

// Far offsets.
enum : uint16_t {
    ALIVE = 0x09DE,
    PART_HP = 0x09E0,  // four i16, sections 1 to 4
    TIMER = 0x09E8,
    MODE = 0x09EA,
    HIT_PART = 0x09EC,
    ENDING = 0x09ED,
    ANCHOR_X = 0x09EF,
    ANCHOR_Y = 0x09F1,
    ARM_X = 0x09F3,  // + 8a + 2k
    ARM_Y = 0x0A03,
    HEAD_VX = 0x0A13,
    HEAD_VY = 0x0A15,
    INIT_MARK = 0x0C5F,
    PHASE = 0x0DB6,
    FADE_LEVEL = 0x0C43,
    SCORE = 0x0978,
    BOSS_SPRITES = 0x1132,
    CRAFT_X = 0x0D4E,
    CRAFT_Y = 0x0D50,
    CRAFT_FRAME = 0x0D5A,
    CRAFT_HIT = 0x0D5C,
    CRAFT_SPRITES = 0x0D64,
    CLIP_LEFT = 0x000C,  // in the drawing library's code segment
    CLIP_RIGHT = 0x000E,
    CLIP_BOTTOM = 0x0012,
    HIT_EFFECT = 0x0045,  // DGROUP
    END_MARKER = 0x0042,  // DGROUP
    TICK_LOW = 0x00A6,    // DGROUP: the second tick counter's low word
};
enum : uint16_t { HEAD_ITEM = 10, PIECE_ITEM = 2, ROOT1_X = 188, ROOT1_Y = 157 };

// DGROUP words, one per variable and place of use.
enum : uint16_t {
    W_BOSS = 0x0C50,
    W_INIT_MARK = 0x0C52,
    W_INIT_PHASE = 0x0C54,
    W_PHASE = 0x0C56,
    W_SPRITES_HEAD = 0x0C58,
    W_SPRITES_PIECE = 0x0C5A,
    W_CRAFT_AIM = 0x0C5C,
    W_CLIP_RIGHT = 0x0C5E,
    W_FADE = 0x0C60,
    W_CLIP_LEFT = 0x0C62,
    W_HIT_EFFECT = 0x0C7C,
    W_CRAFT_HIT = 0x0C86,
    W_CRAFT_Y_MODE3 = 0x0C88,
    W_FALL_PHASE = 0x0C8C,
    W_FALL_TICK = 0x0C8E,
    W_FALL_CLIP = 0x0C90,
    W_FALL_SCORE = 0x0C92,
    W_FALL_PHASE_WR = 0x0C94,
    W_FALL_MARKER = 0x0C96,
};
const boss::CraftBoxFar kBox = {0x06E0, 0x06E2, 0x0A92, 0x0A94, 0x0A9C, 0x0C20};
const boss::CraftBoxWords kCraftBox = {0x0C64, 0x0C66, 0x0C68, 0x0C6A, 0x0C6C, 0x0C6E, 0x0C70, 0x0C72, 0x0C74};
const boss::CraftFields kCraft = {CRAFT_X, CRAFT_Y, CRAFT_FRAME, CRAFT_SPRITES};
const boss::EdgeWords kSectionEdges = {0x0C76, 0x0C78, 0x0C7A, 0x0C8A};
const boss::EdgeWords kArmEdges = {0x0C7E, 0x0C80, 0x0C82, 0x0C84};

// Callees.
enum : uint16_t { SEG_LOGIC = 0x02E1, FALL = 0x0D2B, SPAWN = 0x1186, SEG_BULLETS = 0x040F, AIM = 0x27E3, FIRE = 0x0411 };
enum : uint16_t { EXPLOSION_FRAME = 8, SPREAD_KIND = 2 };

// Return offsets of the calls, image offsets of the divisions and of the
// backward jumps, from each routine's entry.
enum : uint16_t {
    RET_FRAME_FALL = 0x0072,
    RET_RAND_DECIDE = 0x00F4,
    RET_RAND_ROLL = 0x0150,
    RET_AIM = 0x0190,
    RET_RAND_SPEED = 0x01A6,  // + 0x44 per bullet
    RET_RAND_X = 0x01B8,      // + 0x44 per bullet
    RET_FIRE = 0x01CE,        // + 0x44 per bullet
    RET_RAND_LINE1 = 0x02AA,
    RET_RAND_LINE2 = 0x0328,
    RET_RAND_MODE3 = 0x03B2,
    RET_SECTION_Y = 0x0700,  // + 0x70 per section
    RET_SECTION_X = 0x0716,  // + 0x70 per section
    RET_SECTION_SPAWN = 0x072C,  // + 0x70 per section
    RET_ARM_SPAWN = 0x0B64,
    DIV_REM = 0x00FA,
    DIV_QUARTER = 0x0420,
    POLL_MODE = 0x00E8,
    POLL_PIECES = 0x0BA2,
    POLL_ARMS = 0x0BAE,
    RET_FALL_ARM_RAND = 0x0034,   // + 0x2C per arm explosion
    RET_FALL_ARM_SPAWN = 0x0046,  // + 0x2C per arm explosion
    RET_FALL_BODY_Y = 0x0190,
    RET_FALL_BODY_X = 0x01A4,
    RET_FALL_BODY_SPAWN = 0x01BA,
    DIV_FALL_TICK = 0x0022,
    DIV_FALL_REM = 0x003A,
};

using boss::rd;
using boss::rd8;
using boss::wr;
using boss::wr8;
inline uint16_t ax(int a, int k) { return (uint16_t)(ARM_X + 8 * a + 2 * k); }
inline uint16_t ay(int a, int k) { return (uint16_t)(ARM_Y + 8 * a + 2 * k); }

uint16_t r(CpuContext *c, uint8_t *fl, RecompAt at, uint16_t n, uint16_t ret, uint16_t div = DIV_REM) {
    return boss::rem(c, boss::rand(c, fl, at, CRT_SEG, RAND, ret), n, recomp_image(at, div));
}

void spawn(CpuContext *c, uint8_t *fl, RecompAt at, uint16_t x, uint16_t y, uint16_t ret) {
    boss::call(c, fl, at, SEG_LOGIC, SPAWN, {x, y, EXPLOSION_FRAME}, ret);
}

void item_size(CpuContext *c, uint16_t word, uint16_t item, uint16_t *w, uint16_t *h) {
    far_es(c, word);
    const uint16_t off = mem_rd16(c->ES, BOSS_SPRITES), s = mem_rd16(c->ES, (uint16_t)(BOSS_SPRITES + 2));
    *w = mem_rd16(s, (uint16_t)(off + 10 * item));
    far_es(c, word);
    *h = mem_rd16(s, (uint16_t)(off + 10 * item + 2));
}

void setup_body(CpuContext *c, const St3BossCopy *k) {
    (void)k;
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_NONE);
    wr(c, W_BOSS, ALIVE, 600);
    static const uint16_t kHp[4] = {600, 600, 600, 700};
    for (int s = 0; s < 4; ++s) wr(c, W_BOSS, (uint16_t)(PART_HP + 2 * s), kHp[s]);
    wr8(c, W_BOSS, MODE, 0);
    wr8(c, W_INIT_MARK, INIT_MARK, 1);
    wr8(c, W_BOSS, ANCHOR_X, 210);
    wr8(c, W_BOSS, (uint16_t)(ANCHOR_X + 1), 0);
    wr(c, W_BOSS, HEAD_VY, (uint16_t)-1);
    wr8(c, W_BOSS, ENDING, 0);
    wr(c, W_BOSS, ANCHOR_Y, 135);
    wr(c, W_BOSS, HEAD_VX, (uint16_t)-3);
    wr8(c, W_BOSS, HIT_PART, 0);
    wr8(c, W_BOSS, TIMER, 0);
    wr8(c, W_INIT_PHASE, PHASE, 2);
    wr(c, W_BOSS, ax(0, 0), 231);
    wr(c, W_BOSS, ay(0, 0), 140);
    wr(c, W_BOSS, ax(1, 0), 208);
    wr(c, W_BOSS, ay(1, 0), 169);
    rt_leave_far(c, fl, RT_SAVE_NONE, RT_KEEP_SP);
}

// Joints at one, two and three quarters from `root` to `end`: the quarter
// truncated toward zero, then doubled, then one and a half times that.
void joints(CpuContext *c, RecompAt at, uint16_t root, uint16_t end_at, uint16_t first_joint) {
    c->AX = (uint16_t)(rd(c, W_BOSS, end_at) - root);
    cwd(c);
    c->BX = 4;
    idiv16(c, 4, recomp_image(at, DIV_QUARTER));
    int16_t q = (int16_t)c->AX;
    wr(c, W_BOSS, first_joint, (uint16_t)(root + q));
    q = (int16_t)(2 * q);
    wr(c, W_BOSS, (uint16_t)(first_joint + 2), (uint16_t)(root + q));
    q = (int16_t)(q + q / 2);
    wr(c, W_BOSS, (uint16_t)(first_joint + 4), (uint16_t)(root + q));
}

// The head's movement step; returns nothing, draws its random numbers in the
// order the modes take them.
void mode_step(CpuContext *c, uint8_t *fl, RecompAt at, uint16_t hw) {
    const uint8_t mode = rd8(c, W_BOSS, MODE);
    if (mode > 3) return;
    rt_poll_fl(c, fl, recomp_image(at, POLL_MODE));  // the jump into the mode's case
    const uint16_t hx = ax(0, 0), hy = ay(0, 0);
    switch (mode) {
    case 0:
        if (rd8(c, W_BOSS, TIMER) > 24) {
            if ((int16_t)(r(c, fl, at, 100, RET_RAND_DECIDE) + 1) > 40) {
                wr8(c, W_BOSS, MODE, 3);
                wr(c, W_BOSS, HEAD_VX, (uint16_t)-16);
                return;
            }
            wr8(c, W_BOSS, MODE, 1);
            wr(c, W_BOSS, HEAD_VX, (uint16_t)-4);
            wr8(c, W_BOSS, TIMER, 0);
        }
        if ((int16_t)(r(c, fl, at, 100, RET_RAND_ROLL) + 1) > 86) {
            const uint16_t dx = (uint16_t)(rd(c, W_CRAFT_AIM, CRAFT_X) - 150), dy = (uint16_t)(rd(c, W_CRAFT_AIM, CRAFT_Y) - 75);
            boss::call(c, fl, at, SEG_BULLETS, AIM, {dx, dy}, RET_AIM);
            const uint16_t d = c->AX;
            const uint16_t dirs[3] = {(uint16_t)(d + 1), d, (uint16_t)(d - 1)};
            static const uint16_t kSpeedRange[3] = {4, 5, 2}, kSpeedBase[3] = {3, 1, 2};
            for (int b = 0; b < 3; ++b) {
                const uint16_t speed =
                    (uint16_t)(r(c, fl, at, kSpeedRange[b], (uint16_t)(RET_RAND_SPEED + 0x44 * b)) + kSpeedBase[b]);
                const uint16_t x = (uint16_t)(r(c, fl, at, 21, (uint16_t)(RET_RAND_X + 0x44 * b)) + 306);
                boss::call(c, fl, at, SEG_BULLETS, FIRE, {dirs[b], SPREAD_KIND, x, 75, speed},
                           (uint16_t)(RET_FIRE + 0x44 * b));
            }
        }
        break;
    case 1: {
        const uint16_t line = (uint16_t)(r(c, fl, at, 21, RET_RAND_LINE1) + 80);
        if ((int16_t)(rd(c, W_BOSS, hx) - hw) < (int16_t)line) {
            wr(c, W_BOSS, hx, (uint16_t)(line + hw));
            wr8(c, W_BOSS, TIMER, (uint8_t)(rd8(c, W_BOSS, TIMER) + 1));
            if (rd8(c, W_BOSS, TIMER) > 50) {
                wr8(c, W_BOSS, MODE, 2);
                wr(c, W_BOSS, HEAD_VX, 4);
            }
        }
        break;
    }
    case 2: {
        const uint16_t line = (uint16_t)(r(c, fl, at, 11, RET_RAND_LINE2) + 110);
        if ((int16_t)(rd(c, W_BOSS, hx) + hw) > (int16_t)(rd(c, W_CLIP_RIGHT, CLIP_RIGHT) - line)) {
            wr(c, W_BOSS, hx, (uint16_t)(320 - line - hw));
            wr8(c, W_BOSS, MODE, 0);
            wr8(c, W_BOSS, TIMER, 0);
            wr(c, W_BOSS, HEAD_VX, 0);
        }
        break;
    }
    case 3:
        if ((int16_t)(r(c, fl, at, 100, RET_RAND_MODE3) + 1) > 30) {
            const int16_t y = (int16_t)rd(c, W_BOSS, hy);
            wr(c, W_BOSS, hy, (uint16_t)(y > (int16_t)rd(c, W_CRAFT_Y_MODE3, CRAFT_Y) ? y - 10 : y + 5));
        }
        if ((int16_t)rd(c, W_BOSS, hx) < (int16_t)rd(c, W_CLIP_LEFT, CLIP_LEFT)) {
            wr(c, W_BOSS, hx, hw);
            wr(c, W_BOSS, HEAD_VX, 10);
            wr8(c, W_BOSS, TIMER, 0);
            wr8(c, W_BOSS, MODE, 2);
        }
        break;
    }
}

// The craft against a body section: min(right, x2) > max(left, x1) and
// min(bottom, y2) > max(top, y1), all signed.
bool section_touches(CpuContext *c, int16_t x1, int16_t x2, int16_t y1, int16_t y2) {
    const int16_t right = (int16_t)far_rd16(c, kSectionEdges.right, kBox.right);
    const int16_t left = (int16_t)far_rd16(c, kSectionEdges.left, kBox.left);
    const int16_t bottom = (int16_t)far_rd16(c, kSectionEdges.bottom, kBox.bottom);
    const int16_t top = (int16_t)far_rd16(c, kSectionEdges.top, kBox.top);
    return (right < x2 ? right : x2) > (left > x1 ? left : x1) && (bottom < y2 ? bottom : y2) > (top > y1 ? top : y1);
}

void frame_body(CpuContext *c, const St3BossCopy *k) {
    const RecompAt at = k->at;
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 72, RT_SAVE_SI_DI);
    uint16_t hw, hh;
    item_size(c, W_SPRITES_HEAD, HEAD_ITEM, &hw, &hh);
    hw = shr16(fl, hw, 1);
    hh = shr16(fl, hh, 1);
    if (rd8(c, W_PHASE, PHASE) == 4) {
        rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
        return;
    }
    bool all_down = true;
    for (int s = 0; s < 4 && all_down; ++s) all_down = (int16_t)rd(c, W_BOSS, (uint16_t)(PART_HP + 2 * s)) <= 0;
    if (all_down) {
        if (rd8(c, W_PHASE, PHASE) == 12)
            wr8(c, W_FADE, FADE_LEVEL, 0);
        else
            boss::call(c, fl, at, SEG_LOGIC, FALL, {}, RET_FRAME_FALL);
        rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
        return;
    }
    if (rd(c, W_BOSS, ALIVE) == 0) {
        rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
        return;
    }

    // The head's motion and its bounce between hh and 200 - hh.
    wr(c, W_BOSS, ax(0, 0), (uint16_t)(rd(c, W_BOSS, ax(0, 0)) + rd(c, W_BOSS, HEAD_VX)));
    wr(c, W_BOSS, ay(0, 0), (uint16_t)(rd(c, W_BOSS, ay(0, 0)) + rd(c, W_BOSS, HEAD_VY)));
    wr8(c, W_BOSS, TIMER, (uint8_t)(rd8(c, W_BOSS, TIMER) + 1));
    {
        const int16_t vy = (int16_t)rd(c, W_BOSS, HEAD_VY), y = (int16_t)rd(c, W_BOSS, ay(0, 0));
        if ((vy < 0 && y < (int16_t)hh) || (vy > 0 && y > (int16_t)(200 - hh)))
            wr(c, W_BOSS, HEAD_VY, (uint16_t)(-1 * vy));
    }
    mode_step(c, fl, at, hw);

    // The arms: arm 1's end follows the head, then the joints of both.
    wr(c, W_BOSS, ax(1, 0), (uint16_t)(rd(c, W_BOSS, ax(0, 0)) - 20));
    wr(c, W_BOSS, ay(1, 0), (uint16_t)(rd(c, W_BOSS, ANCHOR_Y) + 50 - rd(c, W_BOSS, ay(0, 0))));
    joints(c, at, rd(c, W_BOSS, ANCHOR_Y), ay(0, 0), ay(0, 1));
    joints(c, at, ROOT1_Y, ay(1, 0), ay(1, 1));
    joints(c, at, rd(c, W_BOSS, ANCHOR_X), ax(0, 0), ax(0, 1));
    joints(c, at, ROOT1_X, ax(1, 0), ax(1, 1));

    boss::craft_box(c, fl, kCraftBox, kCraft, kBox);

    // The four sections, each whatever its hit points.
    static const struct {
        int16_t x1, x2, y1, y2;
        uint16_t ry, y0, rx;
    } kSections[4] = {{257, 310, 5, 54, 54, 5, 54}, {260, 310, 57, 133, 77, 57, 51},
                      {230, 310, 137, 167, 31, 137, 81}, {208, 310, 167, 197, 31, 167, 103}};
    for (int s = 0; s < 4; ++s) {
        const auto &sec = kSections[s];
        if (!section_touches(c, sec.x1, sec.x2, sec.y1, sec.y2)) continue;
        const uint16_t y = (uint16_t)(r(c, fl, at, sec.ry, (uint16_t)(RET_SECTION_Y + 0x70 * s)) + sec.y0);
        const uint16_t x = (uint16_t)(r(c, fl, at, sec.rx, (uint16_t)(RET_SECTION_X + 0x70 * s)) + sec.x1);
        spawn(c, fl, at, x, y, (uint16_t)(RET_SECTION_SPAWN + 0x70 * s));
        wr8(c, W_HIT_EFFECT, HIT_EFFECT, 1);
        wr(c, W_BOSS, (uint16_t)(PART_HP + 2 * s), (uint16_t)(rd(c, W_BOSS, (uint16_t)(PART_HP + 2 * s)) - 10));
        wr8(c, W_BOSS, HIT_PART, (uint8_t)(s + 1));
    }

    // The eight arm pieces, each with the size of item 2.
    const uint16_t seg = rt_seg(FAR_SEG);
    for (c->SI = 0; c->SI < 2; ++c->SI) {
        for (c->DI = 0; c->DI < 4; ++c->DI) {
            uint16_t w2, h2;
            item_size(c, W_SPRITES_PIECE, PIECE_ITEM, &w2, &h2);
            const uint16_t px = mem_rd16(seg, ax((int)c->SI, (int)c->DI)), py = mem_rd16(seg, ay((int)c->SI, (int)c->DI));
            if (boss::touches(c, fl, kArmEdges, px, py, (uint16_t)(px + w2), (uint16_t)(py + h2), kBox)) {
                wr8(c, W_CRAFT_HIT, CRAFT_HIT, 1);
                spawn(c, fl, at, px, py, RET_ARM_SPAWN);
                wr8(c, W_HIT_EFFECT, HIT_EFFECT, 1);
                wr8(c, W_BOSS, HIT_PART, 1);
            }
            if (c->DI + 1 < 4) rt_poll_fl(c, fl, recomp_image(at, POLL_PIECES));
        }
        if (c->SI + 1 < 2) rt_poll_fl(c, fl, recomp_image(at, POLL_ARMS));
    }
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

void fall_body(CpuContext *c, const St3BossCopy *k) {
    const RecompAt at = k->at;
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    if (rd8(c, W_FALL_PHASE, PHASE) != 4) {
        c->AX = rd(c, W_FALL_TICK, TICK_LOW);
        c->DX = 0;
        div16(c, 2, recomp_image(at, DIV_FALL_TICK));
        if (c->DX == 1) {
            // Eight explosions along the arms: which coordinate is shifted and by how much.
            static const struct {
                int a, k;
                bool along_x;
                uint16_t n;
            } kArm[8] = {{0, 0, true, 31}, {1, 0, false, 21}, {0, 3, false, 11}, {1, 3, true, 21},
                         {0, 2, true, 11}, {1, 2, false, 11}, {0, 1, true, 11},  {1, 1, false, 11}};
            for (int i = 0; i < 8; ++i) {
                const auto &e = kArm[i];
                const uint16_t x = rd(c, W_BOSS, ax(e.a, e.k)), y = rd(c, W_BOSS, ay(e.a, e.k));
                const uint16_t v = e.along_x ? x : y;
                const uint16_t n = (uint16_t)((uint16_t)(v + e.n - 1) - v + 1);
                const uint16_t shift = r(c, fl, at, n, (uint16_t)(RET_FALL_ARM_RAND + 0x2C * i), DIV_FALL_REM);
                spawn(c, fl, at, e.along_x ? (uint16_t)(x + shift) : x, e.along_x ? y : (uint16_t)(y + shift),
                      (uint16_t)(RET_FALL_ARM_SPAWN + 0x2C * i));
            }
        }
        const uint16_t by = (uint16_t)(r(c, fl, at, 186, RET_FALL_BODY_Y, DIV_FALL_REM) + 5);
        const uint16_t bx = (uint16_t)(r(c, fl, at, 91, RET_FALL_BODY_X, DIV_FALL_REM) + 210);
        spawn(c, fl, at, bx, by, RET_FALL_BODY_SPAWN);
        if ((int16_t)rd(c, W_BOSS, ay(0, 1)) > (int16_t)rd(c, W_FALL_CLIP, CLIP_BOTTOM)) {
            far_es(c, W_FALL_SCORE);
            const uint32_t score = mem_rd16(c->ES, SCORE) | (uint32_t)mem_rd16(c->ES, (uint16_t)(SCORE + 2)) << 16;
            const uint32_t paid = score + 3000;
            mem_wr16(c->ES, SCORE, (uint16_t)paid);
            mem_wr16(c->ES, (uint16_t)(SCORE + 2), (uint16_t)(paid >> 16));
            wr(c, W_BOSS, ALIVE, 0);
            if (rd8(c, W_BOSS, ENDING) != 0) {
                wr8(c, W_FALL_PHASE_WR, PHASE, 3);
            } else {
                wr8(c, W_FALL_MARKER, END_MARKER, 20);
                wr8(c, W_FALL_PHASE_WR, PHASE, 12);
            }
        }
        static const uint16_t kSinking[8][2] = {{0, 1}, {0, 3}, {0, 2}, {0, 0}, {1, 0}, {1, 1}, {1, 3}, {1, 2}};
        for (const auto &p : kSinking)
            wr(c, W_BOSS, ay(p[0], p[1]), (uint16_t)(rd(c, W_BOSS, ay(p[0], p[1])) + 2));
    }
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, routine) BOSS_ST3_##routine(prog, seg, off)
#define BOSS_ST3_setup(prog, seg, off) RECOMP_THUNK(St3BossCopy, setup_body, prog, seg, off, )
#define BOSS_ST3_frame(prog, seg, off) RECOMP_THUNK(St3BossCopy, frame_body, prog, seg, off, )
#define BOSS_ST3_fall(prog, seg, off) RECOMP_THUNK(St3BossCopy, fall_body, prog, seg, off, )
#include "translated/boss/boss_st3.inc"
#undef RECOMP_COPY
