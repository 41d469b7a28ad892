// The drawing that the first stage's enemies and effects share
// (translated/stage1/st1_world.h).
#include "translated/stage1/st1_world.h"

namespace {

// Each stretch of the drawing: its first call's return delta. The main
// sprite is drawn from one of two places, the trail upward or downward.
enum : uint16_t {
    MAIN_FIRST = 0x0040, TRAIL_UP = 0x0200, TRAIL_DOWN = 0x0400, MAIN_LAST = 0x0600,
    // Return deltas counted from a stretch's base. A trail point at TRAIL_UP projects from 0x0210,
    // and its blit follows ST1_PROJECT_SPAN + 0x10 later, so stretches must not overlap.
    TRAIL_RAND = 0x0000, TRAIL_PROJECT = 0x0010, BLIT_AFTER = ST1_PROJECT_SPAN + 0x10, TRAIL_POLL = 0x0140,
};


// Draws the sprite and applies the object's ending rules. Clearing the state byte does not stop
// the blit below, so a record freed here is still drawn once more in this pass.
void draw_main(CpuContext *c, uint8_t *fl, RecompAt at, const St1Drawn &o, uint16_t sprite, uint16_t base,
               int16_t age_limit) {
    const uint16_t rec = st1_sprite(sprite);
    const uint32_t z = st1_get32(c, 0, (uint16_t)(o.rec + o.z));
    const St1Screen s = st1_project(c, fl, at, st1_get32(c, 0, (uint16_t)(o.rec + o.x)),
                                    st1_get32(c, 0, (uint16_t)(o.rec + o.y)), z, rec, o.width_word, 500, base);
    const bool seen = st1_cmp16s(fl, s.sx, 0) >= 0 && st1_cmp16s(fl, s.sx, 320) <= 0 && s.sy <= 200;
    // Being off screen frees only an object older than age_limit, so one that starts outside the
    // view has time to enter it. There is no test for a position above the top edge.
    if (!seen && st1_cmp16s(fl, st1_get16(c, 0, (uint16_t)(o.rec + o.age)), age_limit) > 0) st1_put8(c, o.state_word, (uint16_t)(o.rec + o.state), 0);
    // Depth outside 0..1000 frees the record at any age, on screen or not.
    if (st1_cmp32(fl, z, 1000) > 0 || st1_cmp32(fl, z, 0) < 0) st1_put8(c, o.state_word, (uint16_t)(o.rec + o.state), 0);
    st1_blit(c, fl, at, s, rec, (uint16_t)(base + BLIT_AFTER));
}

void draw_point(CpuContext *c, uint8_t *fl, RecompAt at, const St1Drawn &o, uint16_t base, uint16_t k) {
    // Points 1 to 4 take entries 116 to 119; point 0 flickers at random between 110 and 111, so
    // 115 is never drawn.
    uint16_t spr = (uint16_t)(115 + k);
    if (k == 0) spr = st1_rand_rem(c, fl, at, (uint16_t)(base + TRAIL_RAND), 2) == 0 ? 111 : 110;
    const uint16_t rec = st1_sprite(spr);
    // Trail coordinates are arrays of 32-bit values: point 3 reads 12 bytes past each array's
    // start.
    const uint16_t e = (uint16_t)(o.rec + 4 * k);
    const St1Screen s = st1_project(c, fl, at, st1_get32(c, 0, (uint16_t)(e + o.trail_x)),
                                    st1_get32(c, 0, (uint16_t)(e + o.trail_y)), st1_get32(c, 0, (uint16_t)(e + o.trail_z)),
                                    rec, o.width_word, o.trail_scale, (uint16_t)(base + TRAIL_PROJECT));
    st1_blit(c, fl, at, s, rec, (uint16_t)(base + TRAIL_PROJECT + BLIT_AFTER));
}

}  // namespace

// The sign of the depth step sets the drawing order. When it is negative, the sprite goes first
// and points 0 to 4 over it; otherwise points 4 to 0 go first and the sprite last, on top.
void st1_draw_object(CpuContext *c, uint8_t *fl, RecompAt at, const St1Drawn &o, uint16_t sprite, bool trail) {
    if (st1_cmp16s(fl, st1_get16(c, 0, (uint16_t)(o.rec + o.vz)), 0) < 0) {
        draw_main(c, fl, at, o, sprite, MAIN_FIRST, 400);
        if (!trail) return;
        c->DI = 0;
        do {
            draw_point(c, fl, at, o, TRAIL_UP, c->DI);
        } while (c->DI = inc16(fl, c->DI), cmp16(fl, c->DI, 5),
                 rt_poll_fl(c, fl, recomp_image(at, TRAIL_UP + TRAIL_POLL)), cc_l(fl));
        return;
    }
    if (trail) {
        c->DI = 4;
        do {
            draw_point(c, fl, at, o, TRAIL_DOWN, c->DI);
        } while (c->DI = dec16(fl, c->DI), cmp16(fl, c->DI, 0),
                 rt_poll_fl(c, fl, recomp_image(at, TRAIL_DOWN + TRAIL_POLL)), cc_ge(fl));
    }
    draw_main(c, fl, at, o, sprite, MAIN_LAST, 200);
}

enum : uint16_t { PASS_RET_FAR = 0x0047, PASS_RET_NEAR = 0x0078, PASS_POLL = 0x0086 };

void st1_draw_pass(CpuContext *c, RecompAt at, const St1Pool &p, uint16_t draw_off) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    c->SI = 0;
    do {
        const uint16_t rec = (uint16_t)(p.base + p.size * c->SI);
        // In a do-while, continue jumps to the condition, so skipped slots still advance SI and
        // poll.
        if (st1_get8(c, p.state_word, (uint16_t)(rec + p.state)) == 0) continue;
        const int side = st1_cmp32(fl, st1_get32(c, 0, (uint16_t)(rec + p.z)), 500);
        const bool near_pass = rt_bp16(c, 6) != 0;
        // A nonzero argument word draws depths of 500 and above, zero those below; a depth of
        // exactly 500 belongs to the near pass.
        if (near_pass ? side < 0 : side >= 0) continue;
        // The slot index is the routine's one argument, removed here after the call. SI must
        // survive the call, as it also counts the loop.
        push16(c, c->SI);
        rt_call_far_fl(c, fl, nullptr, at.seg, draw_off, recomp_cs(at),
                       recomp_off(at, near_pass ? PASS_RET_NEAR : PASS_RET_FAR));
        rt_add_sp(c, fl, 2);
    } while (c->SI = inc16(fl, c->SI), cmp16(fl, c->SI, p.slots), rt_poll_fl(c, fl, recomp_image(at, PASS_POLL)),
             cc_l(fl));
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_KEEP_SP);
}
