// The bombs' motion shared by the stage programs' shot and bomb logic.
#include "translated/object_logic/object_logic.h"

#include <initializer_list>

#include "translated/framework/recomp_family.h"
#include "translated/shots/shots.h"
#include "translated/stage_objects/stage_objects.h"

namespace {

// Moves one bomb record per call, the one SI selects, and applies a shot's hit to a boss. A homing
// bomb is steered first, then its old position is saved in the trail, and only then is it moved,
// so the order of these calls matters. The two other kinds use the target word as an age counter
// instead. All state lives in emulated memory, registers and flags, which the helpers update as
// they go.
constexpr uint16_t FINE = 100;           // hundredths of a pixel
constexpr uint16_t STEER_SPEED = 5;      // the steered velocity's factor
constexpr uint8_t SWEEP_LAST_SPRITE = 18;
constexpr uint16_t TIMED_LIFE = 100;

uint16_t rd(const OlBomb &b, uint16_t f) { return mem_rd16(b.far, b.field(f)); }
void wr(const OlBomb &b, uint16_t f, uint16_t v) { mem_wr16(b.far, b.field(f), v); }

// The callee lies in the routine's own segment, so an offset is enough to name it; an aim result
// comes back in AX.
void call(const OlBomb &b, uint16_t off, uint16_t ret, std::initializer_list<uint16_t> args) {
    ol_call(b.c, b.fl, b.at, b.at.seg, off, ret, args);
}

// AX <- signed word / 100, through IDIV at the entry + `div`.
uint16_t per_fine(const OlBomb &b, uint16_t v, uint16_t div) {
    // The signed division truncates toward zero, so 450 gives 4 and -450 gives -4. CX and DX are
    // overwritten too.
    b.c->AX = v;
    cwd(b.c);
    b.c->CX = FINE;
    idiv16(b.c, b.c->CX, recomp_image(b.at, div));
    return b.c->AX;
}

// One direction step toward the target (object or boss), compared as plain numbers 0..15
// (no wrap between 15 and 0), then five times the direction's velocity.
void steer(const OlBomb &b) {
    CpuContext *c = b.c;
    const uint16_t t = rd(b, WEAPON_TARGET);
    // Without a target the velocity stays untouched and the missile flies straight on, even when
    // steering at the boss or a fixed point.
    if (t == TARGET_NONE) return;
    const uint16_t obj = (uint16_t)(STAGE_OBJECTS + STAGE_OBJECT_SIZE * t);
    const uint16_t tx = b.to_boss ? b.boss_x : (uint16_t)(obj + OBJ_X);
    const uint16_t ty = b.to_boss ? b.boss_y : (uint16_t)(obj + OBJ_Y);
    const uint16_t px = b.to_point ? b.point_x : mem_rd16(b.far, tx), py = b.to_point ? b.point_y : mem_rd16(b.far, ty);
    const uint16_t dx = sub16(b.fl, px, rd(b, WEAPON_X), 0);
    const uint16_t dy = sub16(b.fl, py, rd(b, WEAPON_Y), 0);
    call(b, b.aim, b.rets->aim_target, {dx, dy});
    // The second aim call overwrites AX, so the wanted direction waits in a frame word.
    rt_bp_wr16(c, b.target_local, c->AX);
    // The present heading is not stored anywhere; it is recovered by aiming along the current
    // velocity.
    const uint16_t hx = per_fine(b, rd(b, WEAPON_VEL_X), b.rets->div_heading_x);
    const uint16_t hy = per_fine(b, rd(b, WEAPON_VEL_Y), b.rets->div_heading_y);
    call(b, b.aim, b.rets->aim_heading, {hx, hy});
    uint16_t cur = c->AX;
    cmp16(b.fl, cur, rt_bp16(c, b.target_local));
    // Heading 15 with target 1 becomes 14, not 0; equal directions leave the heading alone.
    if (cc_g(b.fl))
        cur = dec16(b.fl, cur);
    else if (cc_l(b.fl))
        cur = inc16(b.fl, cur);
    if (b.heading_local)
        rt_bp_wr16(c, b.heading_local, cur);
    else
        c->DI = cur;
    // The routine receives far pointers to both velocity words, and the scaling below works on
    // what it leaves there.
    call(b, b.direction, b.rets->direction, {cur, b.field(WEAPON_VEL_X), b.far, b.field(WEAPON_VEL_Y), b.far});
    wr(b, WEAPON_VEL_X, imul16_2(b.fl, rd(b, WEAPON_VEL_X), STEER_SPEED));
    wr(b, WEAPON_VEL_Y, imul16_2(b.fl, rd(b, WEAPON_VEL_Y), STEER_SPEED));
}

// The trail grows to five points; every point moves one place back.
void trail(const OlBomb &b) {
    CpuContext *c = b.c;
    uint8_t n = mem_rd8(b.far, b.field(WEAPON_TRAIL_COUNT));
    // The cap keeps the highest index written at the last history slot.
    cmp8(b.fl, n, WEAPON_HISTORY - 1);
    if (cc_b(b.fl)) {
        n = inc8(b.fl, n);
        mem_wr8(b.far, b.field(WEAPON_TRAIL_COUNT), n);
    }
    // Copying runs from the oldest point down so that no point is overwritten before it is read.
    // With n = 2, point 1 goes to 2, then the current position, point 0, goes to 1.
    for (c->DI = n; c->DI >= 1;) {
        rt_poll_fl(c, b.fl, recomp_image(b.at, b.rets->poll_trail));
        const uint16_t i = c->DI;
        wr(b, (uint16_t)(WEAPON_X + 2 * i), rd(b, (uint16_t)(WEAPON_X + 2 * (i - 1))));
        wr(b, (uint16_t)(WEAPON_Y + 2 * i), rd(b, (uint16_t)(WEAPON_Y + 2 * (i - 1))));
        c->DI = dec16(b.fl, c->DI);
    }
}

// The fine position keeps the fraction between frames: 1234 plus a velocity of 450 is 1684, pixel
// 16, and the next frame gives 2134, pixel 21.
void fly(const OlBomb &b) {
    wr(b, WEAPON_FINE_X, add16(b.fl, rd(b, WEAPON_FINE_X), rd(b, WEAPON_VEL_X), 0));
    wr(b, WEAPON_FINE_Y, add16(b.fl, rd(b, WEAPON_FINE_Y), rd(b, WEAPON_VEL_Y), 0));
    wr(b, WEAPON_X, per_fine(b, rd(b, WEAPON_FINE_X), b.rets->div_move_x));
    wr(b, WEAPON_Y, per_fine(b, rd(b, WEAPON_FINE_Y), b.rets->div_move_y));
}

}  // namespace

// The offset is worked out from SI at each use, so SI must keep the bomb's index throughout the
// motion.
uint16_t OlBomb::field(uint16_t f) const { return (uint16_t)(WEAPON_TABLE + WEAPON_SIZE * c->SI + f); }

void ol_homing(const OlBomb &b) {
    steer(b);
    trail(b);
    fly(b);
}

void ol_sweep(const OlBomb &b, int16_t dx, int16_t dy) {
    wr(b, WEAPON_TARGET, inc16(b.fl, rd(b, WEAPON_TARGET)));
    if (dx) wr(b, WEAPON_X, add16(b.fl, rd(b, WEAPON_X), (uint16_t)dx, 0));
    if (dy) wr(b, WEAPON_Y, add16(b.fl, rd(b, WEAPON_Y), (uint16_t)dy, 0));
    // Only ages divisible by four go on, such as 4, 8 and 12. Picture 17 grows to 18, and the next
    // such age ends the bomb.
    test16(b.fl, rd(b, WEAPON_TARGET), 3);
    if (!cc_e(b.fl)) return;
    const uint8_t sprite = mem_rd8(b.far, b.field(WEAPON_SPRITE));
    cmp8(b.fl, sprite, SWEEP_LAST_SPRITE);
    if (cc_b(b.fl))
        mem_wr8(b.far, b.field(WEAPON_SPRITE), inc8(b.fl, sprite));
    else
        wr(b, WEAPON_STATE, 0);
}

void ol_timed(const OlBomb &b, uint16_t weapon_byte) {
    const uint16_t age = inc16(b.fl, rd(b, WEAPON_TARGET));
    wr(b, WEAPON_TARGET, age);
    cmp16(b.fl, age, TIMED_LIFE);
    // Age 100 still lives; 101 ends the weapon.
    if (cc_g(b.fl)) {
        wr(b, WEAPON_STATE, 0);
        mem_wr8(b.far, weapon_byte, 0);
    }
}

void ol_motion(const OlBomb &b, int16_t sweep_dx, int16_t sweep_dy, uint16_t weapon_byte) {
    switch (mem_rd8(b.far, b.field(WEAPON_KIND))) {
    case OL_MODE_HOMING: ol_homing(b); break;
    case OL_MODE_SWEEP: ol_sweep(b, sweep_dx, sweep_dy); break;
    case OL_MODE_TIMED: ol_timed(b, weapon_byte); break;
    default: break;
    }
}

OlRect ol_boss_rect(uint8_t *fl, uint16_t far, uint16_t boss_item, uint16_t boss) {
    constexpr uint16_t REACH = 91;
    const uint16_t item = mem_rd16(far, boss_item), iseg = mem_rd16(far, (uint16_t)(boss_item + 2));
    const uint16_t w = shr16(fl, mem_rd16(iseg, item), 1), h = shr16(fl, mem_rd16(iseg, (uint16_t)(item + 2)), 1);
    const uint16_t bx = mem_rd16(far, (uint16_t)(OL_BOSS_X + boss)), by = mem_rd16(far, (uint16_t)(OL_BOSS_Y + boss));
    OlRect r;
    r.xl = sub16(fl, bx, w, 0);
    // The overlap test compares near edges signed but the final left and right unsigned, so a
    // negative edge would look huge. A picture 80 wide centred at 30 gets left edge 0 instead of
    // -10, and right edge 30 + 40 + 91 = 161.
    if (cc_s(fl)) r.xl = 0;
    r.yt = sub16(fl, by, h, 0);
    if (cc_s(fl)) r.yt = 0;
    r.xr = add16(fl, add16(fl, bx, w, 0), REACH, 0);
    r.yb = add16(fl, by, h, 0);
    return r;
}

void ol_shot_on_boss(CpuContext *c, uint8_t *fl, RecompAt at, const OlBox &box, uint16_t boss_item, uint16_t rec,
                     uint16_t explode_seg, uint16_t explode_off, uint16_t ret, uint16_t boss) {
    constexpr uint16_t DAMAGE = 10, FRAME = 8;
    constexpr uint8_t MARK = 201;
    const uint16_t far = box.seg;
    const uint16_t hp = (uint16_t)(OL_BOSS_HP + boss);
    const OlRect r = ol_boss_rect(fl, far, boss_item, boss);
    if (!ol_overlap(fl, box, r.xl, r.xr, r.yt, r.yb)) return;
    mem_wr16(far, (uint16_t)(rec + SHOT_STATE), 0);
    ol_call(c, fl, at, explode_seg, explode_off, ret,
            {mem_rd16(far, (uint16_t)(OL_BOSS_X + boss)), mem_rd16(far, (uint16_t)(OL_BOSS_Y + boss)), FRAME});
    mem_wr8(far, (uint16_t)(rec + SHOT_SPRITE), SHOT_HIT_MARKER);
    mem_wr8(c->DS, OL_HIT_FLAG, 1);
    // No floor is applied and defeat is not handled here: 4 hit points become 65530, which is -6
    // as a signed word.
    mem_wr16(far, hp, sub16(fl, mem_rd16(far, hp), DAMAGE, 0));
    mem_wr8(far, (uint16_t)(OL_BOSS_MARK + boss), MARK);
}
