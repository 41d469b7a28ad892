// The first stage's two large objects: launched from the scripted
// sequence's position (both free slots at once), they stand two frames,
// then come nearer by a tenth of their nearness plus one each frame and
// steer toward the craft by 2 a frame up to 6, trailing their last five
// positions. The drawing shows the trail at half the body's scale (its
// head flickering between two pictures by rand) and then the body, and
// releases a slot that came too near (beyond 1000), has a negative
// nearness, or is off the screen after its 200th frame. Nothing in the
// stage launches them; the spawn entry is there for a far call to it.
#include "translated/stage1/st1_vars.h"

namespace {

// Keeps a pool of two 86-byte records in the ST1_FAR segment, where a state byte of 0 means free
// and 1 means live. Spawning fills the free records through the slot initialisation, the update
// ages and moves them, and the draw pass picks them by nearness and calls the drawing of one
// object, which also frees them. A fresh record needs one update before it is drawn, because
// initialisation sets neither its picture nor its trail. Slot and trail counters live in SI and
// DI, so a called routine has to restore both before it returns.
enum : uint16_t {
    LARGE_SIZE = 86,
    LARGE_COUNT = 2,
    L_MARK = 0x00,
    L_SPAWN_WORD = 0x02,
    L_X = 0x04,
    L_Y = 0x08,
    L_Z = 0x0C,
    L_VX = 0x10,
    L_VY = 0x12,
    L_VZ = 0x14,
    L_FRAME = 0x16,
    L_STATE = 0x17,
    L_AGE = 0x18,
    L_TRAIL_X = 0x1A,
    L_TRAIL_Y = 0x2E,
    L_TRAIL_Z = 0x42,
    TRAIL_POINTS = 5,
};

// Slot 1's L_Z lies at ST1_LARGE + 86 + 12 = ST1_LARGE + 98. The slot is not range checked, so a
// number above 1 addresses memory past the pool.
uint16_t large(uint16_t slot, uint16_t field) { return (uint16_t)(ST1_LARGE + LARGE_SIZE * slot + field); }
uint16_t fs() { return rt_seg(ST1_FAR); }
int32_t rd32s(uint16_t off) { return (int32_t)mem_rd32(fs(), off); }
void wr32s(uint16_t off, int32_t v) { mem_wr32(fs(), off, (uint32_t)v); }

// ---- pool clear ------------------------------------------------------------------

struct LargeClearCopy {
    RecompAt at;
};

enum : uint16_t { CLEAR_POLL = 0x22 };

// Frees both slots by zeroing the state byte alone. Old positions, ages and trails may stay, since
// initialisation and the first update rewrite them before a live slot is drawn.
void large_clear_body(CpuContext *c, const LargeClearCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    for (c->SI = 0;;) {
        mem_wr8(fs(), large(c->SI, L_STATE), 0);
        if (!st1_loop_next(c, fl, c->SI, LARGE_COUNT, recomp_image(k->at, CLEAR_POLL))) break;
    }
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

// ---- slot initialisation ----------------------------------------------------------

struct LargeInitCopy {
    RecompAt at;
    uint16_t mark_word, sequence_word;  // DGROUP words
};

// The slot is the third argument word. The spawn entry pushes it first, so it ends up above the
// two words at BP+6 and BP+8, which are not read here.
enum : int { INIT_SLOT = 10 };

// Places one slot 30 left of and 50 above the sequence's position at the same Z: (1600, 1000, 40)
// gives (1570, 950, 40). It does not test whether the slot is in use, so the caller has to pick a
// free one.
void large_init_body(CpuContext *c, const LargeInitCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    c->SI = rt_bp16(c, INIT_SLOT);
    far_wr8(c, k->mark_word, large(c->SI, L_MARK), 1);
    mem_wr8(fs(), large(c->SI, L_STATE), 1);
    mem_wr16(fs(), large(c->SI, L_AGE), 0);
    far_es(c, k->sequence_word);
    wr32s(large(c->SI, L_Z), (int32_t)mem_rd32(c->ES, ST1_SEQ_Z));
    far_es(c, k->sequence_word);
    wr32s(large(c->SI, L_X), (int32_t)(mem_rd32(c->ES, ST1_SEQ_X) - 30u));
    far_es(c, k->sequence_word);
    wr32s(large(c->SI, L_Y), (int32_t)(mem_rd32(c->ES, ST1_SEQ_Y) - 50u));
    // The first two updates add these velocities without computing them, so the zeros are what
    // makes the object stand still at its launch point.
    mem_wr16(fs(), large(c->SI, L_VZ), 0);
    mem_wr16(fs(), large(c->SI, L_VX), 0);
    mem_wr16(fs(), large(c->SI, L_VY), 0);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

// ---- spawn entry ---------------------------------------------------------------------

struct LargeSpawnCopy {
    RecompAt at;
    uint16_t init_seg, init_off;
};

enum : uint16_t { SPAWN_RET_INIT = 0x3E, SPAWN_POLL = 0x5C };
enum : int { SPAWN_A = 6, SPAWN_B = 8 };

// The loop has no early exit after a launch, so one call fills each slot that is free and leaves
// live ones alone. With both slots live it changes nothing.
void large_spawn_body(CpuContext *c, const LargeSpawnCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    for (c->SI = 0;;) {
        if (mem_rd8(fs(), large(c->SI, L_STATE)) == 0) {
            // The slot goes first and the caller's own two words after it, the second cut to its
            // low byte. These three words are the 6 bytes taken off the stack after the call.
            push16(c, c->SI);
            push16(c, (uint16_t)(rt_bp16(c, SPAWN_B) & 0xFF));
            push16(c, rt_bp16(c, SPAWN_A));
            st1_call(c, fl, k->at, k->init_seg, k->init_off, SPAWN_RET_INIT);
            rt_add_sp(c, fl, 6);
            mem_wr16(fs(), large(c->SI, L_SPAWN_WORD), 0);
        }
        if (!st1_loop_next(c, fl, c->SI, LARGE_COUNT, recomp_image(k->at, SPAWN_POLL))) break;
    }
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

// ---- update --------------------------------------------------------------------------

struct LargeUpdateCopy {
    RecompAt at;
    uint16_t crt_seg, ldiv;
    uint16_t sequence_word, craft_word;  // DGROUP words
};

enum : uint16_t {
    UPDATE_RET_DIV = 0x6E,
    FILL_POLL = 0x4A8,
    SHIFT_POLL = 0x5F0,
    SPAWN_FILL_POLL = 0x6B4,
    SLOT_POLL = 0x6CE
};
enum : int16_t { STEER = 2, LIMIT = 6 };

// Adjusts one axis of the velocity by comparing the position before this frame's move with the
// craft's. From rest below the craft, v runs 2, 4, 6, 6; once past it, 4, 2, 0, -2, so the object
// overshoots and swings back. On equal positions v is kept, not zeroed.
void steer(CpuContext *c, const LargeUpdateCopy *k, uint16_t slot, uint16_t pos, uint16_t vel, uint16_t craft) {
    int16_t v = (int16_t)mem_rd16(fs(), large(slot, vel));
    const int32_t p = rd32s(large(slot, pos));
    far_es(c, k->craft_word);
    if (p > (int32_t)mem_rd32(c->ES, craft)) v = (int16_t)(v - STEER);
    far_es(c, k->craft_word);
    if (p < (int32_t)mem_rd32(c->ES, craft)) v = (int16_t)(v + STEER);
    if (v > LIMIT) v = LIMIT;
    if (v < -LIMIT) v = -LIMIT;
    mem_wr16(fs(), large(slot, vel), (uint16_t)v);
}

// The trail is three parallel arrays of five 4-byte values, so entry 2 has its X at 22h, Y at 36h
// and Z at 4Ah of the record. An entry number of 5 would run from the X array into the first Y.
void trail_entry(uint16_t slot, uint16_t e, int32_t x, int32_t y, int32_t z) {
    wr32s(large(slot, (uint16_t)(L_TRAIL_X + 4 * e)), x);
    wr32s(large(slot, (uint16_t)(L_TRAIL_Y + 4 * e)), y);
    wr32s(large(slot, (uint16_t)(L_TRAIL_Z + 4 * e)), z);
}

// Runs one frame of a live slot in a fixed order: age, picture and velocity, then the move, then
// the trail. The trail therefore records the position after the move, and its entry 0 equals the
// body's position when both are drawn.
void update_active(CpuContext *c, uint8_t *fl, const LargeUpdateCopy *k, uint16_t slot) {
    const int16_t age = (int16_t)(mem_rd16(fs(), large(slot, L_AGE)) + 1);
    mem_wr16(fs(), large(slot, L_AGE), (uint16_t)age);
    if (age == 1) {
        mem_wr8(fs(), large(slot, L_FRAME), 107);
    } else if (age == 2) {
        mem_wr8(fs(), large(slot, L_FRAME), 108);
    } else {
        // The divisor is pushed before the dividend, the order in which st1_long_op finds its
        // operands. The speed comes from Z before the move: Z = 100 gives 100 / 10 + 1 = 11 and a
        // new Z of 111, then 12 and 123, so the approach speeds up. The plus one gets an object
        // with Z below 10 moving.
        st1_push32(c, 10);
        st1_push32(c, mem_rd32(fs(), large(slot, L_Z)));
        const uint32_t q = st1_long_op(c, fl, k->at, k->crt_seg, k->ldiv, UPDATE_RET_DIV);
        mem_wr16(fs(), large(slot, L_VZ), (uint16_t)(q + 1u));
        steer(c, k, slot, L_X, L_VX, ST1_CRAFT_X);
        steer(c, k, slot, L_Y, L_VY, ST1_CRAFT_Y);
        mem_wr8(fs(), large(slot, L_FRAME), 23);
    }
    // The velocities are 16-bit and the positions 32-bit. The int16_t cast extends the sign,
    // without which a velocity of -2 would add 65534.
    wr32s(large(slot, L_X), rd32s(large(slot, L_X)) + (int16_t)mem_rd16(fs(), large(slot, L_VX)));
    wr32s(large(slot, L_Y), rd32s(large(slot, L_Y)) + (int16_t)mem_rd16(fs(), large(slot, L_VY)));
    wr32s(large(slot, L_Z), rd32s(large(slot, L_Z)) + (int16_t)mem_rd16(fs(), large(slot, L_VZ)));
    const int32_t x = rd32s(large(slot, L_X)), y = rd32s(large(slot, L_Y)), z = rd32s(large(slot, L_Z));
    // On the first frame the trail still holds whatever the slot had before, so all five entries
    // are set to the current point and there is nothing to shift.
    if (age == 1) {
        for (c->DI = 0;;) {
            trail_entry(slot, c->DI, x, y, z);
            if (!st1_loop_next(c, fl, c->DI, TRAIL_POINTS, recomp_image(k->at, FILL_POLL))) break;
        }
        return;
    }
    // Shifts from the oldest entry down: 3 to 4, 2 to 3, 1 to 2, 0 to 1. Going upward would copy
    // entry 0 over all the others. The loop ends when DI reaches 0, and the new position then
    // takes that entry.
    for (c->DI = TRAIL_POINTS - 1;;) {
        const uint16_t e = c->DI;
        trail_entry(slot, e, rd32s(large(slot, (uint16_t)(L_TRAIL_X + 4 * (e - 1)))),
                    rd32s(large(slot, (uint16_t)(L_TRAIL_Y + 4 * (e - 1)))),
                    rd32s(large(slot, (uint16_t)(L_TRAIL_Z + 4 * (e - 1)))));
        c->DI = dec16(fl, c->DI);
        cmp16(fl, c->DI, 0);
        if (!cc_g(fl)) break;
        rt_poll_fl(c, fl, recomp_image(k->at, SHIFT_POLL));
    }
    trail_entry(slot, 0, x, y, z);
}

void large_update_body(CpuContext *c, const LargeUpdateCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    for (c->SI = 0;;) {
        // Only state 1 is moved; any other value takes the free-slot branch, which writes the
        // trail and leaves position, age and state untouched.
        if (mem_rd8(fs(), large(c->SI, L_STATE)) == 1) {
            update_active(c, fl, k, c->SI);
        } else {
            // A free slot's trail follows the spawn point.
            for (c->DI = 0;;) {
                far_es(c, k->sequence_word);
                trail_entry(c->SI, c->DI, (int32_t)(mem_rd32(c->ES, ST1_SEQ_X) - 30u),
                            (int32_t)(mem_rd32(c->ES, ST1_SEQ_Y) - 50u), (int32_t)mem_rd32(c->ES, ST1_SEQ_Z));
                if (!st1_loop_next(c, fl, c->DI, TRAIL_POINTS, recomp_image(k->at, SPAWN_FILL_POLL))) break;
            }
        }
        if (!st1_loop_next(c, fl, c->SI, LARGE_COUNT, recomp_image(k->at, SLOT_POLL))) break;
    }
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

// ---- drawing of one object --------------------------------------------------------------

struct LargeDrawCopy {
    RecompAt at;
    uint16_t crt_seg, ldiv, lmul, rand;
    uint16_t size_word;  // DGROUP word through which picture sizes are read
    uint16_t blit_seg, blit_off;
};

// Offsets of the calls made for one projected picture. The trail and the body go through the same
// helpers but have a set each. The values are matched to the fields by position, so their order
// counts.
struct LargeSite {
    uint16_t mul_w, div_w, mul_h, div_h, mul_x, div_x, mul_y, div_y, blit;
};
constexpr LargeSite kTail = {0x0E7, 0x0F7, 0x147, 0x157, 0x19A, 0x1AA, 0x1ED, 0x1FD, 0x232};
constexpr LargeSite kBody = {0x2C6, 0x2D6, 0x326, 0x336, 0x379, 0x389, 0x3CC, 0x3DC, 0x48F};
enum : uint16_t { DRAW_RET_RAND = 0x7A, DRAW_IDIV = 0x81, TAIL_POLL = 0x23E };
// DRAW_SLOT is the argument; the negative offsets are locals in the 10 bytes that rt_enter
// reserves. project writes the size and position there and blit reads them back, so project has to
// run first.
enum : int { DRAW_SLOT = 6, W = -2, H = -4, SX = -6, SY = -8, PICTURE = -10 };

// Scales picture n and its position by Z. Sizes become size x Z / d + 1, so width 40 at Z = 250
// gives 21 for the body (d = 500) and 11 for the trail (d = 1000). The plus one keeps a tiny
// picture at least one pixel wide and high.
void project(CpuContext *c, uint8_t *fl, const LargeDrawCopy *k, const LargeSite &site, uint16_t n, uint32_t px,
             uint32_t py, uint32_t pz, uint32_t d) {
    const St1Crt crt{k->crt_seg, k->ldiv, k->lmul, k->rand};
    const uint16_t width = far_rd16(c, k->size_word, st1_picture(n));
    rt_bp_wr16(c, W, (uint16_t)(st1_scale_div(c, fl, k->at, crt, d, width, pz, site.mul_w, site.div_w) + 1));
    const uint16_t height = far_rd16(c, k->size_word, (uint16_t)(st1_picture(n) + 2));
    rt_bp_wr16(c, H, (uint16_t)(st1_scale_div(c, fl, k->at, crt, d, height, pz, site.mul_h, site.div_h) + 1));
    // The position is divided by 500 whatever d is, so the trail's head and the body share one
    // screen point despite their different sizes. X = 1700 at Z = 250 gives 100 x 250 / 500 + 161
    // = 211.
    rt_bp_wr16(c, SX, (uint16_t)(st1_scale_div(c, fl, k->at, crt, 500, px - 1600u, pz, site.mul_x, site.div_x) + 161));
    rt_bp_wr16(c, SY, (uint16_t)(st1_scale_div(c, fl, k->at, crt, 500, py - 1000u, pz, site.mul_y, site.div_y) + 101));
}

// Pushes six words, last argument first: the picture's segment and offset, height, width, y and x.
// The caller removes the 12 bytes.
void blit(CpuContext *c, uint8_t *fl, const LargeDrawCopy *k, uint16_t ret, uint16_t n) {
    push16(c, fs());
    push16(c, st1_picture(n));
    push16(c, rt_bp16(c, H));
    push16(c, rt_bp16(c, W));
    push16(c, rt_bp16(c, SY));
    push16(c, rt_bp16(c, SX));
    st1_call(c, fl, k->at, k->blit_seg, k->blit_off, ret);
    rt_add_sp(c, fl, 12);
}

void large_draw_body(CpuContext *c, const LargeDrawCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 10, RT_SAVE_SI_DI);
    const St1Crt crt{k->crt_seg, k->ldiv, k->lmul, k->rand};
    c->SI = rt_bp16(c, DRAW_SLOT);
    // A negative L_VZ leaves before the release tests further down, so such a slot is neither
    // drawn nor freed by this call.
    if ((int16_t)mem_rd16(fs(), large(c->SI, L_VZ)) < 0 || mem_rd8(fs(), large(c->SI, L_STATE)) == 0) {
        rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
        return;
    }
    // Draws from the oldest point to the newest, so that newer pictures cover older ones. Entries
    // 4 to 1 use pictures 119 to 116; entry 0 uses 111 or 110 and takes one rand value for each
    // object drawn.
    for (c->DI = TRAIL_POINTS - 1;;) {
        uint16_t n = (uint16_t)(115 + c->DI);
        if (c->DI == 0)
            n = st1_rand_mod(c, fl, k->at, crt, 2, DRAW_RET_RAND, recomp_image(k->at, DRAW_IDIV)) == 0 ? 111 : 110;
        rt_bp_wr16(c, PICTURE, n);
        project(c, fl, k, kTail, n, mem_rd32(fs(), large(c->SI, (uint16_t)(L_TRAIL_X + 4 * c->DI))),
                mem_rd32(fs(), large(c->SI, (uint16_t)(L_TRAIL_Y + 4 * c->DI))),
                mem_rd32(fs(), large(c->SI, (uint16_t)(L_TRAIL_Z + 4 * c->DI))), 1000);
        blit(c, fl, k, kTail.blit, n);
        if (c->DI == 0) break;
        c->DI = dec16(fl, c->DI);
        rt_poll_fl(c, fl, recomp_image(k->at, TAIL_POLL));
    }
    const uint16_t n = mem_rd8(fs(), large(c->SI, L_FRAME));
    project(c, fl, k, kBody, n, mem_rd32(fs(), large(c->SI, L_X)), mem_rd32(fs(), large(c->SI, L_Y)),
            mem_rd32(fs(), large(c->SI, L_Z)), 500);
    const int16_t sx = (int16_t)rt_bp16(c, SX);
    // The y test is unsigned, so a negative y such as -1 reads as 65535 and counts as off the
    // screen. x is tested as signed and may be 0 to 320.
    const bool on_screen = sx >= 0 && sx <= 320 && rt_bp16(c, SY) < 201;
    if (!on_screen && (int16_t)mem_rd16(fs(), large(c->SI, L_AGE)) > 200) mem_wr8(fs(), large(c->SI, L_STATE), 0);
    const int32_t z = rd32s(large(c->SI, L_Z));
    // Z = 1000 is kept and 1001 is released. Releasing only clears the state byte, so the body is
    // still drawn once more below with the size and position already worked out.
    if (z > 1000) mem_wr8(fs(), large(c->SI, L_STATE), 0);
    if (z < 0) mem_wr8(fs(), large(c->SI, L_STATE), 0);
    blit(c, fl, k, kBody.blit, n);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

// ---- draw pass ---------------------------------------------------------------------------

struct LargePassCopy {
    RecompAt at;
    uint16_t draw_seg, draw_off;
};

enum : uint16_t { PASS_RET_NEAR = 0x65, PASS_RET_FAR = 0xC9, PASS_POLL = 0xDA };
enum : int { PASS = 6 };

void large_pass_body(CpuContext *c, const LargePassCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    for (c->SI = 0;;) {
        if (mem_rd8(fs(), large(c->SI, L_STATE)) != 0) {
            // Compares the 32-bit Z with 500 by its two words: a pass argument of 0 takes Z up to
            // 499, negatives included, and any other value takes 500 and up. The high word has to
            // decide first, since 65536 has a low word of 0 but is near. A live slot falls into
            // one pass or the other, never both for the same Z.
            const int16_t high = (int16_t)mem_rd16(fs(), (uint16_t)(large(c->SI, L_Z) + 2));
            const uint16_t low = mem_rd16(fs(), large(c->SI, L_Z));
            const bool far_pass = rt_bp16(c, PASS) == 0;
            const bool drawn =
                far_pass ? (high < 0 || (high == 0 && low <= 499)) : (high > 0 || (high == 0 && low >= 500));
            if (drawn) {
                push16(c, c->SI);
                st1_call(c, fl, k->at, k->draw_seg, k->draw_off, far_pass ? PASS_RET_FAR : PASS_RET_NEAR);
                rt_add_sp(c, fl, 2);
            }
        }
        if (!st1_loop_next(c, fl, c->SI, LARGE_COUNT, recomp_image(k->at, PASS_POLL))) break;
    }
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

}  // namespace

// Each block binds one Copy struct and one body to the list it includes; isr is accepted but not
// passed on. The #undef after each list lets the next block define the macro anew.
#define RECOMP_COPY(prog, seg, off, isr, ...) \
    RECOMP_THUNK(LargeClearCopy, large_clear_body, prog, seg, off, __VA_ARGS__)
#include "translated/stage1/large_clear.inc"
#undef RECOMP_COPY
#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(LargeInitCopy, large_init_body, prog, seg, off, __VA_ARGS__)
#include "translated/stage1/large_init.inc"
#undef RECOMP_COPY
#define RECOMP_COPY(prog, seg, off, isr, ...) \
    RECOMP_THUNK(LargeSpawnCopy, large_spawn_body, prog, seg, off, __VA_ARGS__)
#include "translated/stage1/large_spawn.inc"
#undef RECOMP_COPY
#define RECOMP_COPY(prog, seg, off, isr, ...) \
    RECOMP_THUNK(LargeUpdateCopy, large_update_body, prog, seg, off, __VA_ARGS__)
#include "translated/stage1/large_update.inc"
#undef RECOMP_COPY
#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(LargeDrawCopy, large_draw_body, prog, seg, off, __VA_ARGS__)
#include "translated/stage1/large_draw.inc"
#undef RECOMP_COPY
#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(LargePassCopy, large_pass_body, prog, seg, off, __VA_ARGS__)
#include "translated/stage1/large_pass.inc"
#undef RECOMP_COPY
