// Shared pieces of the stage programs' per-frame shot and bomb logic: the
// hit box the shots and bombs are tested with, its clip-window test and the
// box overlap decision of the hit tests.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "runtime/insn.h"
#include "translated/framework/recomp_family.h"

// The hit box of the current shot or bomb: half sizes of its sprite (at a
// program's own offset), then its edges (far offsets; the bottom edge's
// offset is the program's).
constexpr uint16_t OL_BOX_LEFT = 0x0A92, OL_BOX_TOP = 0x0A94, OL_BOX_RIGHT = 0x0A9C;

// DGROUP byte every shot or bomb hit sets; the stage main sounds the hit.
constexpr uint16_t OL_HIT_FLAG = 0x0045;

// A far call from the routine at `at` with word arguments (pushed last
// first, removed after the return); it returns to the entry + `ret`.
inline void ol_call(CpuContext *c, uint8_t *fl, RecompAt at, uint16_t seg, uint16_t off, uint16_t ret,
                    std::initializer_list<uint16_t> args) {
    for (size_t i = args.size(); i-- > 0;) push16(c, args.begin()[i]);
    rt_call_far_fl(c, fl, nullptr, seg, off, recomp_cs(at), recomp_off(at, ret));
    if (args.size()) rt_add_sp(c, fl, (uint16_t)(2 * args.size()));
}

// An edge of the current box.
struct OlBox {
    uint16_t seg, half, bottom;  // the box's segment, the half width's offset (the height's follows), the bottom's
    uint16_t left_at = OL_BOX_LEFT, top_at = OL_BOX_TOP, right_at = OL_BOX_RIGHT;  // where a program keeps the others
    uint16_t left() const { return mem_rd16(seg, left_at); }
    uint16_t right() const { return mem_rd16(seg, right_at); }
    uint16_t top() const { return mem_rd16(seg, top_at); }
    uint16_t bot() const { return mem_rd16(seg, bottom); }
};

// The box around a centre (x, y) from the stored half sizes, stored in the
// order left, right, top, bottom.
inline void ol_box_at(uint8_t *fl, const OlBox &b, uint16_t x, uint16_t y) {
    const uint16_t hw = mem_rd16(b.seg, b.half), hh = mem_rd16(b.seg, (uint16_t)(b.half + 2));
    mem_wr16(b.seg, b.left_at, sub16(fl, x, hw, 0));
    mem_wr16(b.seg, b.right_at, add16(fl, x, hw, 0));
    mem_wr16(b.seg, b.top_at, sub16(fl, y, hh, 0));
    mem_wr16(b.seg, b.bottom, add16(fl, y, hh, 0));
}

// The half sizes of entry `n` of the BankItem table whose far pointer lies
// at seg:table.
inline void ol_half_size(uint8_t *fl, const OlBox &b, uint16_t seg, uint16_t table, uint16_t n) {
    const uint16_t item = (uint16_t)(mem_rd16(seg, table) + 10 * n);
    const uint16_t iseg = mem_rd16(seg, (uint16_t)(table + 2));
    mem_wr16(b.seg, b.half, shr16(fl, mem_rd16(iseg, item), 1));
    mem_wr16(b.seg, (uint16_t)(b.half + 2), shr16(fl, mem_rd16(iseg, (uint16_t)(item + 2)), 1));
}

// The clip-window test: true when the box lies outside the window (right
// below its left, left past its right, bottom above its top or top below
// its bottom, each compared signed, in this order).
inline bool ol_clip_out(uint8_t *fl, const OlBox &b, uint16_t clip_seg, uint16_t clip_left) {
    cmp16(fl, b.right(), mem_rd16(clip_seg, clip_left));
    if (cc_l(fl)) return true;
    cmp16(fl, b.left(), mem_rd16(clip_seg, (uint16_t)(clip_left + 2)));
    if (cc_g(fl)) return true;
    cmp16(fl, b.bot(), mem_rd16(clip_seg, (uint16_t)(clip_left + 4)));
    if (cc_l(fl)) return true;
    cmp16(fl, b.top(), mem_rd16(clip_seg, (uint16_t)(clip_left + 6)));
    return cc_g(fl);
}

// The box overlap of the hit tests against the rectangle (xl, xr, yt, yb):
// the nearer far edges by unsigned comparisons, the farther near edges by
// signed ones, then left < right and top < bottom unsigned.
inline bool ol_overlap(uint8_t *fl, const OlBox &b, uint16_t xl, uint16_t xr, uint16_t yt, uint16_t yb) {
    cmp16(fl, b.right(), xr);
    const uint16_t r = cc_b(fl) ? b.right() : xr;
    cmp16(fl, b.left(), xl);
    const uint16_t l = cc_g(fl) ? b.left() : xl;
    cmp16(fl, l, r);
    if (!cc_b(fl)) return false;
    cmp16(fl, b.bot(), yb);
    const uint16_t bo = cc_b(fl) ? b.bot() : yb;
    cmp16(fl, b.top(), yt);
    const uint16_t t = cc_g(fl) ? b.top() : yt;
    cmp16(fl, t, bo);
    return cc_b(fl);
}

// The hold countdown of a shot's or bomb's state word at seg:off: above
// 1200 it counts down by one, 1200 frees the record; true when the record
// is active afterwards (neither holding nor free).
inline bool ol_countdown(uint8_t *fl, uint16_t seg, uint16_t off) {
    constexpr uint16_t HOLD = 1200;
    const uint16_t s = mem_rd16(seg, off);
    cmp16(fl, s, HOLD);
    if (cc_g(fl)) {
        mem_wr16(seg, off, dec16(fl, s));
        return false;
    }
    if (cc_e(fl)) mem_wr16(seg, off, 0);
    return mem_rd16(seg, off) != 0;
}

// A shot's flight at far offset `rec` of seg: x and y move by their steps,
// the picture cycles 0..3.
inline void ol_shot_step(uint8_t *fl, uint16_t seg, uint16_t rec) {
    constexpr uint16_t X = 7, Y = 9, STEP_X = 11, STEP_Y = 13, SPRITE = 4;
    mem_wr16(seg, (uint16_t)(rec + X), add16(fl, mem_rd16(seg, (uint16_t)(rec + X)), mem_rd16(seg, (uint16_t)(rec + STEP_X)), 0));
    mem_wr16(seg, (uint16_t)(rec + Y), add16(fl, mem_rd16(seg, (uint16_t)(rec + Y)), mem_rd16(seg, (uint16_t)(rec + STEP_Y)), 0));
    mem_wr8(seg, (uint16_t)(rec + SPRITE), and8(fl, inc8(fl, mem_rd8(seg, (uint16_t)(rec + SPRITE))), 3));
}

// The two programs of the third stage's shot and bomb logic.
enum ThirdBuild : uint8_t {
    THIRD_BUILD_PARTS,  // shots hit the boss's four parts in the boss section of play; an object
                        // brought to 0 or below is freed with its item drop
    THIRD_BUILD_BOSS,   // shots hit the boss in game phase 2; a shot drops an object's item at
                        // exactly 0, a bomb at 0 or below, and neither frees a negative one; a
                        // timed weapon is checked at every pass of the bomb's object scan
};

// The two programs of the shot and bomb logic of the second stage's first
// program and the sixth stage's first.
enum SecondBuild : uint8_t {
    SECOND_BUILD_AWARD,  // an object a shot brings to 0 pays 100 to 500 points; a bomb's hit shows the hit marker
    SECOND_BUILD_PLAIN,  // no points; a bomb's hit leaves its picture
};

// The programs of the sixth stage's second and third shot and bomb logic.
enum SixthBuild : uint8_t {
    SIXTH_BUILD_PARTS,  // the boss fight is game phase 2: the body 20 rows short and eight parts; an object
                        // shot walk tests the window at every live object
    SIXTH_BUILD_READY,  // the boss fight is phase 2 or 14 with energy above 0: a fixed box once the boss is
                        // ready (phase 2) or boss picture 3 at its corner (phase 14); missiles steer at a fixed
                        // point; a shot outside the window tests no object
};

// The two programs of the fourth stage's shot and bomb logic, by what a shot
// hits in game phase 2.
enum FourthBuild : uint8_t {
    FOURTH_BUILD_BOSS_BOX,   // a fixed box, compared signed; the explosion at a random point of it
    FOURTH_BUILD_BOSS_BODY,  // the boss picture at the boss's corner; 300 points a hit
};

// ---- the boss of the second stage and of the third stage's second program --------

// BossRecord fields (far offsets).
constexpr uint16_t OL_BOSS_HP = 0x09E0, OL_BOSS_MARK = 0x09EE, OL_BOSS_X = 0x09F1, OL_BOSS_Y = 0x09F3;
constexpr uint8_t OL_BOSS_PHASE = 2;  // the game phase in which shots hit the boss

struct OlRect {
    uint16_t xl, xr, yt, yb;
};

// The boss rectangle: half its picture (the BankItem whose far pointer lies
// at far:boss_item) to each side of its centre, the near edges raised to 0,
// the right edge 91 further on. `boss` moves the BossRecord fields by that
// many bytes (a program whose record lies further on).
OlRect ol_boss_rect(uint8_t *fl, uint16_t far, uint16_t boss_item, uint16_t boss = 0);

// A shot (its record at far:rec) on the boss: ended, an explosion at the
// boss's centre (the spawn returning to the entry + ret), its picture the
// hit marker, the hit flag raised, 10 hit points off, the boss-hit mark
// 201. Nothing when the box misses.
void ol_shot_on_boss(CpuContext *c, uint8_t *fl, RecompAt at, const OlBox &box, uint16_t boss_item, uint16_t rec,
                     uint16_t explode_seg, uint16_t explode_off, uint16_t ret, uint16_t boss = 0);

// ---- the bombs' motion -------------------------------------------------------------

// Where a program's bomb motion returns, polls and divides (from its entry).
struct OlMotionAt {
    uint16_t aim_target, div_heading_x, div_heading_y, aim_heading, direction, poll_trail, div_move_x, div_move_y;
};

// One bomb of the bomb loop (its index in SI) and what its motion needs.
struct OlBomb {
    CpuContext *c;
    uint8_t *fl;
    RecompAt at;
    uint16_t far;                // the far data segment (absolute)
    uint16_t aim, direction;     // the aim and direction-to-velocity routines in the routine's segment
    const OlMotionAt *rets;
    bool to_boss;                // a steering missile heads for the boss's corner, not its target object
    int16_t target_local = -2;   // the frame word that keeps the target direction
    int16_t heading_local = -4;  // the frame word that keeps the turned heading; 0: DI keeps it
    uint16_t boss_x = OL_BOSS_X, boss_y = OL_BOSS_Y;  // far offsets of the corner `to_boss` steers at
    bool to_point = false;                            // steer at a fixed point of the screen instead
    uint16_t point_x = 0, point_y = 0;
    uint16_t field(uint16_t f) const;  // far offset of field f of bomb SI
};

// Modes of a bomb.
enum : uint8_t { OL_MODE_HOMING = 0, OL_MODE_SWEEP = 1, OL_MODE_TIMED = 2 };

// A homing missile (the bomb record at box.seg:rec) whose box lies outside
// the clip window ends; other kinds stay.
inline void ol_end_homing_outside(uint8_t *fl, const OlBox &b, uint16_t rec, uint16_t clip_seg, uint16_t clip_left) {
    constexpr uint16_t KIND = 5;  // the bomb record's kind byte
    if (mem_rd8(b.seg, (uint16_t)(rec + KIND)) == OL_MODE_HOMING && ol_clip_out(fl, b, clip_seg, clip_left))
        mem_wr16(b.seg, rec, 0);
}

// A homing missile: steers one direction step toward its target object
// (or the boss, `to_boss`; either only while its target word is not 100),
// moves its trail one place back and flies on in hundredths of a pixel.
void ol_homing(const OlBomb &b);
// A sweeping bomb: ages, moves by (dx, dy) and grows every fourth frame
// until its picture 18, then ends.
void ol_sweep(const OlBomb &b, int16_t dx, int16_t dy);
// A timed weapon: ages and ends past 100, clearing the craft's byte.
void ol_timed(const OlBomb &b, uint16_t weapon_byte);
// The motion of bomb SI by its mode; other modes do not move.
void ol_motion(const OlBomb &b, int16_t sweep_dx, int16_t sweep_dy, uint16_t weapon_byte);
