// The first stage's craft: its set-up, its control once per frame (the
// fly-in of the first 50 frames, the shield logic of destruction, respawn
// and game over, the movement within its limits, the two guns) and its
// drawing (a plain scale about the screen centre (161, 101) by the craft
// scale; the pose picked from a 3 x 3 grid of the screen position while
// the craft is intact; scaled during the fly-in, natural size after it).
#include "translated/stage1/st1_vars.h"

namespace {

// ---- set-up -------------------------------------------------------------------

struct CraftSetupCopy {
    RecompAt at;
    uint16_t craft_word, sprite_word, score_word;  // DGROUP words
};

// The start values fit the 50-frame fly-in in craft_control_body: scale 1500 less 20 a frame
// reaches 500 after 50 steps, y 950 plus 1 a frame reaches 1000, and x 1450 plus 7 a frame stops
// at 1604, the first value not below 1600.
void craft_setup_body(CpuContext *c, const CraftSetupCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    // One ES load serves the three dword writes below; the score needs its own load further down
    // because it is reached through another word.
    far_es(c, k->craft_word);
    mem_wr32(c->ES, ST1_CRAFT_X, 1450);
    mem_wr32(c->ES, ST1_CRAFT_Y, 950);
    mem_wr32(c->ES, ST1_CRAFT_SCALE, 1500);
    far_wr16(c, k->sprite_word, ST1_CRAFT_SPRITE, 158);
    far_wr8(c, k->craft_word, ST1_SHIELD, 6);
    far_wr8(c, k->craft_word, ST1_CRAFT_HITTABLE, 1);
    far_wr16(c, k->craft_word, ST1_LIVES, 3);
    far_es(c, k->score_word);
    mem_wr32(c->ES, ST1_SCORE, 0);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

// ---- control ----------------------------------------------------------------------

struct CraftControlCopy {
    RecompAt at;
    uint16_t craft_word, frame_word, state_word, sprite_word, input_word, cooldown_word, voice_word, clips_word;
    // Far addresses, segment then offset, of the three routines the control calls.
    uint16_t pad_seg, pad_off, spawn_seg, spawn_off, clip_seg, clip_off;
};

// Return offsets of the control's calls.
enum : uint16_t { RET_PAD = 0x19F, RET_FIRE = 0x35E, RET_SECOND = 0x3DF, RET_CLIP = 0x415 };
// Each limit is tested before a step of MOVE, so the craft can come to rest a little past it:
// going left from x 1604 it passes 1492, still above 1480, and stops at 1478.
enum : int32_t { LEFT_LIMIT = 1480, RIGHT_LIMIT = 1710, TOP_LIMIT = 920, BOTTOM_LIMIT = 1070, MOVE = 14 };

// Reloads ES on each access, so calls made in between may change it. The result is signed, which
// the limit tests rely on.
int32_t craft_rd(CpuContext *c, const CraftControlCopy *k, uint16_t off) {
    far_es(c, k->craft_word);
    return (int32_t)mem_rd32(c->ES, off);
}

void craft_wr(CpuContext *c, const CraftControlCopy *k, uint16_t off, int32_t v) {
    far_es(c, k->craft_word);
    mem_wr32(c->ES, off, (uint32_t)v);
}

// Passes the type as one stack word, which the caller drops again; ret is the return offset
// belonging to this call site.
void spawn(CpuContext *c, uint8_t *fl, const CraftControlCopy *k, uint16_t type, uint16_t ret) {
    c->AX = type;
    push16(c, c->AX);
    st1_call(c, fl, k->at, k->spawn_seg, k->spawn_off, ret);
    rt_add_sp(c, fl, 2);
}

// The order of the tests matters: stage state 200 stops everything after the fly-in, a shield of 0
// uses the whole call for the respawn, and a shield of 1 to 5 uses it for the fall. Movement and
// guns are reached only with a shield of 6 or more.
void craft_control_body(CpuContext *c, const CraftControlCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    auto frame = [&] { return (int16_t)far_rd16(c, k->frame_word, ST1_FRAME); };

    if (frame() < 50) {
        craft_wr(c, k, ST1_CRAFT_SCALE, craft_rd(c, k, ST1_CRAFT_SCALE) - 20);
        if (craft_rd(c, k, ST1_CRAFT_X) < 1600) craft_wr(c, k, ST1_CRAFT_X, craft_rd(c, k, ST1_CRAFT_X) + 7);
        if (craft_rd(c, k, ST1_CRAFT_Y) < 1000) craft_wr(c, k, ST1_CRAFT_Y, craft_rd(c, k, ST1_CRAFT_Y) + 1);
    }
    // 500 is natural size in craft_draw_body, which multiplies by 500 and divides by this scale,
    // so the floor also keeps the divisor away from zero.
    if (craft_rd(c, k, ST1_CRAFT_SCALE) < 500) craft_wr(c, k, ST1_CRAFT_SCALE, 500);
    if (far_rd8(c, k->state_word, ST1_STAGE_STATE) == 200) {
        rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
        return;
    }
    if (far_rd8(c, k->craft_word, ST1_SHIELD) == 0) {
        // Lost on an earlier frame: the next craft.
        far_wr8(c, k->craft_word, ST1_SHIELD, 6);
        // The return below comes before the test for no lives, so losing the last craft sets state
        // 200 only on the next call.
        far_wr16(c, k->craft_word, ST1_LIVES, (uint16_t)(far_rd16(c, k->craft_word, ST1_LIVES) - 1));
        // Scale and frame count stay as they are, so a respawn after frame 50 has no fly-in. x
        // 1450 lies left of LEFT_LIMIT: left is refused there while right works.
        craft_wr(c, k, ST1_CRAFT_X, 1450);
        craft_wr(c, k, ST1_CRAFT_Y, 950);
        rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
        return;
    }
    // Only the state changes here; the rest of this call still runs, and the early return above
    // takes effect from the next call.
    if (far_rd16(c, k->craft_word, ST1_LIVES) == 0) far_wr8(c, k->state_word, ST1_STAGE_STATE, 200);
    const uint8_t shield = far_rd8(c, k->craft_word, ST1_SHIELD);
    if (shield < 6) {
        // Falling: one picture of the fall per frame.
        far_wr16(c, k->sprite_word, ST1_CRAFT_SPRITE, (uint16_t)(shield + 102));
        // Zero was handled above, so this cannot wrap. A shield of 5 shows sprites 107 down to 103
        // over five calls, sinking 50 in all, and the 0 it leaves triggers the respawn.
        far_wr8(c, k->craft_word, ST1_SHIELD, (uint8_t)(shield - 1));
        craft_wr(c, k, ST1_CRAFT_Y, craft_rd(c, k, ST1_CRAFT_Y) + 10);
        rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
        return;
    }
    // Frame 50 itself has neither fly-in nor steering. The guns below lie outside this test and
    // can fire during the fly-in.
    if (frame() > 50) {
        if (mem_rd8(c->DS, ST1_PAD_ENABLE) != 0) st1_call(c, fl, k->at, k->pad_seg, k->pad_off, RET_PAD);
        // Reads the input word afresh for each direction, after the pad call. Opposite directions
        // held together cancel out between the limits.
        auto held = [&](uint16_t bit) { return (far_rd16(c, k->input_word, ST1_INPUT) & bit) != 0; };
        if (held(0x01) && craft_rd(c, k, ST1_CRAFT_X) > LEFT_LIMIT)
            craft_wr(c, k, ST1_CRAFT_X, craft_rd(c, k, ST1_CRAFT_X) - MOVE);
        if (held(0x02) && craft_rd(c, k, ST1_CRAFT_X) < RIGHT_LIMIT)
            craft_wr(c, k, ST1_CRAFT_X, craft_rd(c, k, ST1_CRAFT_X) + MOVE);
        if (held(0x04) && craft_rd(c, k, ST1_CRAFT_Y) > TOP_LIMIT)
            craft_wr(c, k, ST1_CRAFT_Y, craft_rd(c, k, ST1_CRAFT_Y) - MOVE);
        if (held(0x08) && craft_rd(c, k, ST1_CRAFT_Y) < BOTTOM_LIMIT)
            craft_wr(c, k, ST1_CRAFT_Y, craft_rd(c, k, ST1_CRAFT_Y) + MOVE);
    }
    auto cooldown = [&] { return (int16_t)far_rd16(c, k->cooldown_word, ST1_COOLDOWN); };
    if (cooldown() == 0 && (far_rd16(c, k->input_word, ST1_INPUT) & 0x10)) {
        spawn(c, fl, k, 1, RET_FIRE);
        far_wr16(c, k->cooldown_word, ST1_COOLDOWN, 3);
    }
    // Runs in the same call as a shot, so the 3 just stored becomes 2 at once; with fire held, the
    // first gun shoots on every third call.
    if (cooldown() > 0) far_wr16(c, k->cooldown_word, ST1_COOLDOWN, (uint16_t)(cooldown() - 1));
    // Tested after the countdown, so this gun can fire in the very call that brings the cooldown
    // to 0. It leaves the cooldown alone; the odd-frame test is what spaces its shots.
    if ((cooldown() == 0 || cooldown() == 5) && (far_rd16(c, k->input_word, ST1_INPUT) & 0x20) && frame() % 2 != 0) {
        spawn(c, fl, k, 2, RET_SECOND);
        if (mem_rd16(c->DS, ST1_CLIP_GATE) == 0 && far_rd8(c, k->voice_word, ST1_VOICE) == 2) {
            // Entry 5 of the clip table.
            far_es(c, k->clips_word);
            const uint16_t off = mem_rd16(c->ES, ST1_CLIPS), seg = mem_rd16(c->ES, ST1_CLIPS + 2);
            // Entries are four-byte far pointers, so entry 5 starts at byte 20. The segment at 22
            // is pushed first, leaving the offset at the lower stack address.
            push16(c, mem_rd16(seg, (uint16_t)(off + 22)));
            push16(c, mem_rd16(seg, (uint16_t)(off + 20)));
            st1_call(c, fl, k->at, k->clip_seg, k->clip_off, RET_CLIP);
            rt_add_sp(c, fl, 4);
        }
    }
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

// ---- drawing ------------------------------------------------------------------------

struct CraftDrawCopy {
    RecompAt at;
    uint16_t crt_seg, ldiv, lmul;
    uint16_t craft_word, frame_word, sprite_word, width_word;  // DGROUP words
    uint16_t scaled_seg, scaled_off, natural_seg, natural_off;
};

enum : uint16_t {
    RET_MUL_X = 0x2C,
    RET_DIV_X = 0x3C,
    RET_MUL_Y = 0x72,
    RET_DIV_Y = 0x82,
    RET_MUL_W = 0xC5,
    RET_DIV_W = 0xD5,
    RET_MUL_H = 0x11D,
    RET_DIV_H = 0x12D,
    POSE_IDIV_ROW = 0x149,
    POSE_IDIV_COL = 0x15D,
    RET_FALL_FLYIN = 0x195,  // the fall's natural-size draws, with their fifth word
    RET_FALL = 0x1BC,
    RET_SCALED = 0x1F4,
    RET_NATURAL = 0x217,
};
// BP offsets of the scaled width and height, held in the 4 bytes of locals that rt_enter reserves.
enum : int { L_W = -2, L_H = -4 };

void craft_draw_body(CpuContext *c, const CraftDrawCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 4, RT_SAVE_SI_DI);
    const St1Crt crt{k->crt_seg, k->ldiv, k->lmul, 0};
    far_es(c, k->craft_word);
    const uint32_t s = mem_rd32(c->ES, ST1_CRAFT_SCALE);
    // Screen x is (x - 1600) * 500 / scale + 161. At the set-up values this is -150 * 500 / 1500 +
    // 161 = 111.
    c->SI = (uint16_t)(st1_scale_div(c, fl, k->at, crt, 500, mem_rd32(c->ES, ST1_CRAFT_X) - 1600u, s, RET_MUL_X,
                                     RET_DIV_X) +
                       161);
    far_es(c, k->craft_word);
    c->DI = (uint16_t)(st1_scale_div(c, fl, k->at, crt, 500, mem_rd32(c->ES, ST1_CRAFT_Y) - 1000u, s, RET_MUL_Y,
                                     RET_DIV_Y) +
                       101);
    const bool fly_in = (int16_t)far_rd16(c, k->frame_word, ST1_FRAME) < 50;
    if (fly_in) {
        // The size of the picture current on entry.
        const uint16_t entry = st1_picture(far_rd16(c, k->sprite_word, ST1_CRAFT_SPRITE));
        const uint16_t width = far_rd16(c, k->width_word, entry);
        // The added 1 keeps a very small picture from scaling to zero width: 30 at scale 1500
        // gives 10 + 1 = 11. The size is taken before the pose below may replace the sprite.
        rt_bp_wr16(c, L_W, (uint16_t)(st1_scale_div(c, fl, k->at, crt, 500, width, s, RET_MUL_W, RET_DIV_W) + 1));
        const uint16_t height = mem_rd16(rt_seg(ST1_FAR), (uint16_t)(entry + 2));
        rt_bp_wr16(c, L_H, (uint16_t)(st1_scale_div(c, fl, k->at, crt, 500, height, s, RET_MUL_H, RET_DIV_H) + 1));
    }
    const uint8_t shield = far_rd8(c, k->craft_word, ST1_SHIELD);
    if (shield >= 6) {
        c->AX = (uint16_t)(c->DI - 10);
        cwd(c);
        // At the screen centre, row is (101 - 10) / 60 = 1 and column (161 - 30) / 87 = 1, giving
        // sprite 158 + 3 + 1 = 162. Division truncates toward zero, so positions slightly below 10
        // or 30 still count as row or column 0.
        idiv16(c, 60, recomp_image(k->at, POSE_IDIV_ROW));
        const uint16_t row = c->AX;
        c->AX = (uint16_t)(c->SI - 30);
        cwd(c);
        idiv16(c, 87, recomp_image(k->at, POSE_IDIV_COL));
        far_wr16(c, k->sprite_word, ST1_CRAFT_SPRITE, (uint16_t)(158 + 3 * row + c->AX));
    }
    const uint16_t entry = st1_picture(far_rd16(c, k->sprite_word, ST1_CRAFT_SPRITE));
    // A shield of 0 fails this test and the pose test, so the sprite last stored is drawn by one
    // of the branches below.
    if (shield >= 1 && shield <= 5) {
        // The fall: natural size, with a fifth word the blitter does not read.
        push16(c, 0);
        push16(c, rt_seg(ST1_FAR));
        push16(c, entry);
        push16(c, c->DI);
        push16(c, c->SI);
        // Both cases call the same routine; only the return offset differs.
        st1_call(c, fl, k->at, k->natural_seg, k->natural_off, fly_in ? RET_FALL_FLYIN : RET_FALL);
        rt_add_sp(c, fl, 10);
    } else if (!fly_in) {
        push16(c, rt_seg(ST1_FAR));
        push16(c, entry);
        push16(c, c->DI);
        push16(c, c->SI);
        st1_call(c, fl, k->at, k->natural_seg, k->natural_off, RET_NATURAL);
        rt_add_sp(c, fl, 8);
    } else {
        // Arguments go last to first: picture segment and offset, height, width, y, x. These six
        // words are the 12 bytes dropped after the call.
        push16(c, rt_seg(ST1_FAR));
        push16(c, entry);
        push16(c, rt_bp16(c, L_H));
        push16(c, rt_bp16(c, L_W));
        push16(c, c->DI);
        push16(c, c->SI);
        st1_call(c, fl, k->at, k->scaled_seg, k->scaled_off, RET_SCALED);
        rt_add_sp(c, fl, 12);
    }
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

}  // namespace

// Ties the set-up body to the entries of the list included next. The isr argument is not passed
// on, and the #undef lets the following lists define the macro again for their own bodies.
#define RECOMP_COPY(prog, seg, off, isr, ...) \
    RECOMP_THUNK(CraftSetupCopy, craft_setup_body, prog, seg, off, __VA_ARGS__)
#include "translated/stage1/craft_setup.inc"
#undef RECOMP_COPY
#define RECOMP_COPY(prog, seg, off, isr, ...) \
    RECOMP_THUNK(CraftControlCopy, craft_control_body, prog, seg, off, __VA_ARGS__)
#include "translated/stage1/craft_control.inc"
#undef RECOMP_COPY
#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(CraftDrawCopy, craft_draw_body, prog, seg, off, __VA_ARGS__)
#include "translated/stage1/craft_draw.inc"
#undef RECOMP_COPY
