// The first stage's spiral particle field: 20 particles that fly out of the
// distance (their approach value Z grows by 70 a frame) while the whole
// field turns about the screen centre by ten table steps a frame; the
// steering input shifts them by 7 against the pressed direction, or sets a
// particle beyond a band edge onto it. A particle nearer than 2000, or one
// that the drawing finds off the screen, is respawned at a random place
// with Z = 1.
//
// The drawing has a projection of its own: a spread factor
// k = 14 Z / 1000 + 1 about (160, 100) of a tenth of the stage space, and
// pictures Z / 1000 of their size plus one; pass 0 draws the particles
// farther than 500, pass 1 the others.
#include "translated/stage1/st1_vars.h"

namespace {

// Moves and draws 20 records of three 32-bit values, X, Y and Z, which the routines share through
// a segment word. Set-up places each record by the respawn routine and then scatters the depths;
// the update shifts, turns and advances them, and the drawing projects those that belong to its
// pass. Update and drawing both call the respawn routine, so drawing changes the field as well.
// The record number stays in SI across these calls, and the respawn routine, which loads SI
// itself, has to restore it.
enum : uint16_t { PARTICLE_SIZE = 12, PARTICLE_COUNT = 20, P_X = 0, P_Y = 4, P_Z = 8, TURN_STEP = 10 };

uint16_t particle(uint16_t i, uint16_t field) { return (uint16_t)(ST1_PARTICLES + PARTICLE_SIZE * i + field); }

// ---- respawn --------------------------------------------------------------------

struct RespawnCopy {
    RecompAt at;
    uint16_t crt_seg, rand;
    uint16_t particle_word;  // DGROUP word of the records' segment
};

enum : uint16_t { RESPAWN_RET_RAND_X = 0x0C, RESPAWN_IDIV_X = 0x13, RESPAWN_RET_RAND_Y = 0x3A, RESPAWN_IDIV_Y = 0x41 };
enum : int { INDEX = 6 };

// X becomes 700 to 2500 and Y 700 to 1300, which is 900 and 300 either side of the centre (1600,
// 1000). At Z = 1 the drawing's spread factor is 1, so these ranges land on x 70 to 250 and y 70
// to 130, inside the screen. X takes its rand value before Y.
void respawn_body(CpuContext *c, const RespawnCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    const St1Crt crt{k->crt_seg, 0, 0, k->rand};
    c->SI = rt_bp16(c, INDEX);
    const int16_t x = st1_rand_mod(c, fl, k->at, crt, 1801, RESPAWN_RET_RAND_X, recomp_image(k->at, RESPAWN_IDIV_X));
    far_es(c, k->particle_word);
    mem_wr32(c->ES, particle(c->SI, P_X), (uint32_t)(int32_t)(int16_t)(x + 700));
    const int16_t y = st1_rand_mod(c, fl, k->at, crt, 601, RESPAWN_RET_RAND_Y, recomp_image(k->at, RESPAWN_IDIV_Y));
    far_es(c, k->particle_word);
    mem_wr32(c->ES, particle(c->SI, P_Y), (uint32_t)(int32_t)(int16_t)(y + 700));
    // Uses the segment that far_es loaded for Y, so no call that changes ES may come between the
    // two writes.
    mem_wr32(c->ES, particle(c->SI, P_Z), 1);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

// ---- set-up --------------------------------------------------------------------------

struct ParticleSetupCopy {
    RecompAt at;
    uint16_t crt_seg, rand;
    uint16_t particle_word;
    uint16_t respawn_seg, respawn_off;
};

enum : uint16_t { SETUP_RET_RESPAWN = 0x0E, SETUP_RET_RAND = 0x14, SETUP_IDIV = 0x1B, SETUP_POLL = 0x4F };

// Gives the field a mixed depth from the start: without it all 20 particles would begin at Z = 1
// and come forward as one sheet. Each particle takes three rand values, for X, Y and Z.
void particle_setup_body(CpuContext *c, const ParticleSetupCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    const St1Crt crt{k->crt_seg, 0, 0, k->rand};
    for (c->SI = 0;;) {
        push16(c, c->SI);
        st1_call(c, fl, k->at, k->respawn_seg, k->respawn_off, SETUP_RET_RESPAWN);
        rt_add_sp(c, fl, 2);
        // Replaces the Z = 1 that the respawn routine has just stored with 1 to 800, so it has to
        // follow that call.
        const int16_t z = st1_rand_mod(c, fl, k->at, crt, 800, SETUP_RET_RAND, recomp_image(k->at, SETUP_IDIV));
        far_es(c, k->particle_word);
        mem_wr32(c->ES, particle(c->SI, P_Z), (uint32_t)(int32_t)(int16_t)(z + 1));
        if (!st1_loop_next(c, fl, c->SI, PARTICLE_COUNT, recomp_image(k->at, SETUP_POLL))) break;
    }
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

// ---- update ---------------------------------------------------------------------------

struct ParticleUpdateCopy {
    RecompAt at;
    uint16_t crt_seg, ldiv, lmul;
    uint16_t sine_word, cosine_word, particle_word, pad_word, input_word;  // DGROUP words
    uint16_t pad_seg, pad_off, respawn_seg, respawn_off;
};

enum : uint16_t {
    UPDATE_RET_PAD = 0x1C,
    UPDATE_RET_MUL1 = 0x1A6,
    UPDATE_RET_MUL2 = 0x1D8,
    UPDATE_RET_DIV1 = 0x1F0,
    UPDATE_RET_MUL3 = 0x248,
    UPDATE_RET_MUL4 = 0x27A,
    UPDATE_RET_DIV2 = 0x292,
    UPDATE_RET_RESPAWN = 0x3C5,
    UPDATE_POLL = 0x3CD,
};

// Loads ES again on each access, since the calls and table reads in between may leave another
// segment there.
int32_t rd_particle(CpuContext *c, uint16_t word, uint16_t i, uint16_t field) {
    far_es(c, word);
    return (int32_t)mem_rd32(c->ES, particle(i, field));
}

void wr_particle(CpuContext *c, uint16_t word, uint16_t i, uint16_t field, int32_t v) {
    far_es(c, word);
    mem_wr32(c->ES, particle(i, field), (uint32_t)v);
}

// (a x m1 -/+ b x m2) / 100 through the C library: 100 pushed first.
uint32_t turn(CpuContext *c, uint8_t *fl, const ParticleUpdateCopy *k, int32_t a, int32_t m1, int32_t b, int32_t m2,
              bool minus, uint16_t ret_mul1, uint16_t ret_mul2, uint16_t ret_div) {
    // The 100 lies under both multiplications until the division takes it. Nothing here adjusts
    // SP, so each long operation has to remove its own two operands, and the pushes cannot be
    // reordered.
    st1_push32(c, 100);
    st1_push32(c, (uint32_t)m1);
    st1_push32(c, (uint32_t)a);
    const uint32_t p1 = st1_long_op(c, fl, k->at, k->crt_seg, k->lmul, ret_mul1);
    st1_push32(c, (uint32_t)m2);
    st1_push32(c, (uint32_t)b);
    const uint32_t p2 = st1_long_op(c, fl, k->at, k->crt_seg, k->lmul, ret_mul2);
    // The sum is formed in unsigned arithmetic, where a negative result wraps to the bit pattern
    // the signed division expects.
    st1_push32(c, minus ? p1 - p2 : p1 + p2);
    return st1_long_op(c, fl, k->at, k->crt_seg, k->ldiv, ret_div);
}

// Handles one particle completely before the next: pad, shift, turn, advance, respawn. Each stage
// reads back what the one before stored, so the turn works on the shifted position.
void particle_update_body(CpuContext *c, const ParticleUpdateCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    for (c->SI = 0;;) {
        // The pad is read inside the loop, once for each particle, so the input word can change
        // partway through the field.
        if (far_rd8(c, k->pad_word, ST1_PAD_ENABLE) != 0)
            st1_call(c, fl, k->at, k->pad_seg, k->pad_off, UPDATE_RET_PAD);
        const uint16_t w = k->particle_word;
        int32_t x = rd_particle(c, w, c->SI, P_X), y;
        uint16_t input = far_rd16(c, k->input_word, ST1_INPUT);
        // Bit 02h wins when both bits are set. With it, x = 2000 becomes 1993 and 1400 jumps to
        // 1480. The edge is tested before the step, so 1485 becomes 1478, slightly past it.
        if (input & 0x02)
            x = x > 1480 ? x - 7 : 1480;
        else if (input & 0x01)
            x = x < 1710 ? x + 7 : 1710;
        wr_particle(c, w, c->SI, P_X, x);
        y = rd_particle(c, w, c->SI, P_Y);
        // The input word is read again for Y. Bit 08h wins over 04h, with 920 and 1070 as the
        // edges.
        input = far_rd16(c, k->input_word, ST1_INPUT);
        if (input & 0x08)
            y = y > 920 ? y - 7 : 920;
        else if (input & 0x04)
            y = y < 1070 ? y + 7 : 1070;
        wr_particle(c, w, c->SI, P_Y, y);

        far_es(c, k->sine_word);
        // Both tables hold 4-byte entries, so step 10 is at byte 40. The angle is the same for
        // each particle and frame; the turning adds up because the result is stored back.
        const int32_t s = (int32_t)mem_rd32(c->ES, (uint16_t)(ST1_SINE + 4 * TURN_STEP));
        far_es(c, k->cosine_word);
        const int32_t co = (int32_t)mem_rd32(c->ES, (uint16_t)(ST1_COSINE + 4 * TURN_STEP));
        // Both offsets are taken before either coordinate is written. Computing the new Y from the
        // new X would distort the turn.
        const int32_t dx = rd_particle(c, w, c->SI, P_X) - 1600, dy = rd_particle(c, w, c->SI, P_Y) - 1000;
        // The table values count as hundredths: with co = 98 and s = 17, the offset (100, 0)
        // becomes (98, 17). The division drops fractions, so small offsets lose a little at each
        // turn.
        const uint32_t nx = turn(c, fl, k, dx, co, dy, s, true, UPDATE_RET_MUL1, UPDATE_RET_MUL2, UPDATE_RET_DIV1);
        const uint32_t ny = turn(c, fl, k, dx, s, dy, co, false, UPDATE_RET_MUL3, UPDATE_RET_MUL4, UPDATE_RET_DIV2);
        wr_particle(c, w, c->SI, P_X, (int32_t)(nx + 1600u));
        wr_particle(c, w, c->SI, P_Y, (int32_t)(ny + 1000u));
        const int32_t z = rd_particle(c, w, c->SI, P_Z) + 70;
        wr_particle(c, w, c->SI, P_Z, z);
        // A particle born at Z = 1 reaches 1961 after 28 updates and 2031 on the 29th, when it is
        // respawned. The call comes after the writes because it replaces all three values.
        if (z > 2000) {
            push16(c, c->SI);
            st1_call(c, fl, k->at, k->respawn_seg, k->respawn_off, UPDATE_RET_RESPAWN);
            rt_add_sp(c, fl, 2);
        }
        if (!st1_loop_next(c, fl, c->SI, PARTICLE_COUNT, recomp_image(k->at, UPDATE_POLL))) break;
    }
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

// ---- drawing ------------------------------------------------------------------------------

struct ParticleDrawCopy {
    RecompAt at;
    uint16_t crt_seg, ldiv, lmul;
    uint16_t particle_word, size_word, frame_word;  // DGROUP words
    uint16_t blit_seg, blit_off, respawn_seg, respawn_off;
};

// Offsets of this routine's calls and divisions. The initialiser is matched by position, not
// sorted by value: respawn's 210h stands after the two division offsets although it is lower.
struct ParticleSite {
    uint16_t mul_w, div_w, mul_h, div_h, mul_k, div_k, mul_x, div_x, mul_y, div_y, idiv3, idiv2, respawn, blit;
};
constexpr ParticleSite kSite = {0x06A, 0x07A, 0x0C2, 0x0D2, 0x0FE, 0x10E, 0x14A,
                                0x16C, 0x1A8, 0x1CA, 0x21B, 0x22E, 0x210, 0x27B};
enum : uint16_t { DRAW_POLL = 0x28C, SMALL = 197, LARGE = 198 };
enum : int { PASS = 6, L_W = -2, L_H = -4 };

// (v x k + centre) / 10, k pushed after the divisor 10.
uint32_t spread(CpuContext *c, uint8_t *fl, const ParticleDrawCopy *k, int32_t v, uint32_t factor, uint32_t centre,
                uint16_t ret_mul, uint16_t ret_div) {
    // The 10 waits beneath the multiplication's operands and becomes the divisor once the product
    // plus centre is pushed on it. With v = 100, factor 8 and centre 1600 the result is (800 +
    // 1600) / 10 = 240.
    st1_push32(c, 10);
    st1_push32(c, factor);
    st1_push32(c, (uint32_t)v);
    st1_push32(c, st1_long_op(c, fl, k->at, k->crt_seg, k->lmul, ret_mul) + centre);
    return st1_long_op(c, fl, k->at, k->crt_seg, k->ldiv, ret_div);
}

void particle_draw_body(CpuContext *c, const ParticleDrawCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 4, RT_SAVE_SI_DI);
    const uint16_t pass = rt_bp16(c, PASS);
    // Only passes 0 and 1 draw. The early exit uses the same rt_leave_far as the normal one,
    // because the frame is already set up.
    if (pass > 1) {
        rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
        return;
    }
    const St1Crt crt{k->crt_seg, k->ldiv, k->lmul, 0};
    // The measured picture depends on the pass alone, while the picture drawn is chosen further
    // down by the frame count.
    const uint16_t size_entry = st1_picture(pass == 0 ? SMALL : LARGE);
    for (c->SI = 0;;) {
        const int32_t z = rd_particle(c, k->particle_word, c->SI, P_Z);
        // Z = 499 belongs to pass 0 and 500 to pass 1, so both passes are needed to show the whole
        // field.
        if (pass == 0 ? z < 500 : z >= 500) {
            const uint16_t width = far_rd16(c, k->size_word, size_entry);
            rt_bp_wr16(
                c, L_W,
                (uint16_t)(st1_scale_div(c, fl, k->at, crt, 1000, width, (uint32_t)z, kSite.mul_w, kSite.div_w) + 1));
            const uint16_t height = far_rd16(c, k->size_word, (uint16_t)(size_entry + 2));
            rt_bp_wr16(
                c, L_H,
                (uint16_t)(st1_scale_div(c, fl, k->at, crt, 1000, height, (uint32_t)z, kSite.mul_h, kSite.div_h) + 1));
            // The division is whole, so the factor moves in steps: 7 at Z = 499, 8 at 500 and 29
            // at 2000. As it grows, particles run outward from the centre.
            const uint32_t factor =
                st1_scale_div(c, fl, k->at, crt, 1000, 14, (uint32_t)z, kSite.mul_k, kSite.div_k) + 1u;
            const int32_t x = rd_particle(c, k->particle_word, c->SI, P_X);
            const int32_t y = rd_particle(c, k->particle_word, c->SI, P_Y);
            const int16_t sx = (int16_t)spread(c, fl, k, x - 1600, factor, 1600, kSite.mul_x, kSite.div_x);
            const int16_t sy = (int16_t)spread(c, fl, k, y - 1000, factor, 1000, kSite.mul_y, kSite.div_y);
            // The accepted range is 1 to 320 by 1 to 200. A particle outside it is moved to a new
            // place at Z = 1 and is not drawn in this step of the loop.
            if (sx < 1 || sx > 320 || sy < 1 || sy > 200) {
                push16(c, c->SI);
                st1_call(c, fl, k->at, k->respawn_seg, k->respawn_off, kSite.respawn);
                rt_add_sp(c, fl, 2);
            } else {
                // The small picture is used when the frame number divides by 3 or by 2, so over
                // six frames only remainders 1 and 5 show the large one. The second division runs
                // only if the first leaves a remainder.
                c->AX = far_rd16(c, k->frame_word, ST1_FRAME);
                cwd(c);
                idiv16(c, 3, recomp_image(k->at, kSite.idiv3));
                bool small = c->DX == 0;
                if (!small) {
                    c->AX = far_rd16(c, k->frame_word, ST1_FRAME);
                    cwd(c);
                    idiv16(c, 2, recomp_image(k->at, kSite.idiv2));
                    small = c->DX == 0;
                }
                push16(c, rt_seg(ST1_FAR));
                push16(c, st1_picture(small ? SMALL : LARGE));
                push16(c, rt_bp16(c, L_H));
                push16(c, rt_bp16(c, L_W));
                push16(c, (uint16_t)sy);
                push16(c, (uint16_t)sx);
                st1_call(c, fl, k->at, k->blit_seg, k->blit_off, kSite.blit);
                rt_add_sp(c, fl, 12);
            }
        }
        if (!st1_loop_next(c, fl, c->SI, PARTICLE_COUNT, recomp_image(k->at, DRAW_POLL))) break;
    }
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

}  // namespace

// The four blocks below pair each Copy struct with its body for one included list, and the macro
// is removed after each so that the next can redefine it.
#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(RespawnCopy, respawn_body, prog, seg, off, __VA_ARGS__)
#include "translated/stage1/particle_respawn.inc"
#undef RECOMP_COPY
#define RECOMP_COPY(prog, seg, off, isr, ...) \
    RECOMP_THUNK(ParticleSetupCopy, particle_setup_body, prog, seg, off, __VA_ARGS__)
#include "translated/stage1/particle_setup.inc"
#undef RECOMP_COPY
#define RECOMP_COPY(prog, seg, off, isr, ...) \
    RECOMP_THUNK(ParticleUpdateCopy, particle_update_body, prog, seg, off, __VA_ARGS__)
#include "translated/stage1/particle_update.inc"
#undef RECOMP_COPY
#define RECOMP_COPY(prog, seg, off, isr, ...) \
    RECOMP_THUNK(ParticleDrawCopy, particle_draw_body, prog, seg, off, __VA_ARGS__)
#include "translated/stage1/particle_draw.inc"
#undef RECOMP_COPY
