// The bonus stage's per-frame game logic and overlays: the game-loop step
// (target flight, steering, lock and fire), the printer-port pad reader, the
// projected target sprite with its size readout, the aiming marker and the
// radar marker.
//
// The target lives in world units: X around 1600, Y around 1000, a scale z.
// Each of the step, the target draw and the aiming marker projects it on its
// own with the C library's 32-bit multiply and divide (the call sequences
// are each routine's own; project() makes them with the caller's return
// offsets). Every variable is reached through the DGROUP word the routine
// names for it, afresh at every use.
//
// The overlays change the blitters' clip window for their one draw and then
// write the default window back, whatever window they found.
#include "translated/bonus/bonus.h"

namespace bonus {

// The result is ((coord - centre) * (z * 50 / 500 + 1) + bias) / 100, left in DX:AX; callers keep
// the low word. With X = 1700, z = 200, centre 1600 and bias 16000: the scale is 20 + 1 = 21, 100
// * 21 + 16000 = 18100, and the screen column is 181. A coordinate equal to its centre always
// lands on bias / 100, so column 160 or row 100.
void project(CpuContext *c, uint8_t *fl, RecompAt at, uint16_t word, uint16_t coord, uint16_t centre, uint16_t bias,
             uint16_t ret) {
    // 100 and 500 are pushed first and wait below the multiply's operands as the divisors of the
    // later divides. The helpers take their own 8 bytes off the stack, so each result pushed next
    // lands directly above its divisor; changing the push order would pair the wrong operands.
    push32(c, 100);
    push32(c, 500);
    push32(c, 50);
    push32(c, far_rd32(c, word, FAR_Z));
    crt(c, fl, CRT_LMUL, at, ret);  // z * 50
    push16(c, c->DX);
    push16(c, c->AX);
    crt(c, fl, CRT_LDIV, at, (uint16_t)(ret + PROJECT_CALL_STEP * 1));  // / 500
    // The extra 1 keeps the scale at 1 or more for every z from 0 up, so a distant target still
    // moves on screen. fl[0] carries from the low word into the high word, which is why the two
    // additions must stay adjacent.
    c->AX = add16(fl, c->AX, 1, 0);
    c->DX = add16(fl, c->DX, 0, fl[0]);
    push16(c, c->DX);
    push16(c, c->AX);
    const uint32_t v = far_rd32(c, word, coord);
    // The difference is signed and 32 bits wide: a coordinate below the centre gives a negative
    // product, which the bias then shifts back towards positive screen positions.
    c->AX = sub16(fl, (uint16_t)v, centre, 0);
    c->DX = sub16(fl, (uint16_t)(v >> 16), 0, fl[0]);
    push16(c, c->DX);
    push16(c, c->AX);
    crt(c, fl, CRT_LMUL, at, (uint16_t)(ret + PROJECT_CALL_STEP * 2));  // (coord - centre) * s
    c->AX = add16(fl, c->AX, bias, 0);
    c->DX = add16(fl, c->DX, 0, fl[0]);
    push16(c, c->DX);
    push16(c, c->AX);
    crt(c, fl, CRT_LDIV, at, (uint16_t)(ret + PROJECT_CALL_STEP * 3));  // / 100
}

}  // namespace bonus

using namespace bonus;

namespace {

// ---- the game-loop step -----------------------------------------------------

constexpr RecompAt AT_STEP = {SEG_GAME, 0x00AA};

// DGROUP words of the step.
enum : uint16_t {
    // Each of these words is read as the segment of a variable whose offset is given separately at
    // the access. W_KEYS_STEER and W_KEYS_FIRE are two such words for the same key-state variable.
    W_TARGET = 0x1296,
    W_COSINE = 0x129C,
    W_SINE = 0x129E,
    W_PAD = 0x12A0,
    W_KEYS_STEER = 0x12A2,
    W_MARKER_X = 0x12A4,
    W_MARKER_Y = 0x12A6,
    W_SIGHTS = 0x12A8,
    W_LOCK_TIMER = 0x12AA,
    W_KEYS_FIRE = 0x12AC,
    W_SHOTS = 0x12AE,
};

// Return offsets and divide addresses of the step, in code order.
enum : uint16_t {
    // These count from the routine's entry, not from the start of its segment: 0014h is smaller
    // than the entry offset 00AAh itself.
    STEP_IDIV_DRIFT = 0x0014,
    STEP_RET_RAND_DRIFT = 0x001F,
    STEP_IDIV_VY = 0x0026,
    STEP_IDIV_REVERSE = 0x0044,
    STEP_RET_RAND_TURN = 0x004F,
    STEP_IDIV_TURN = 0x0056,
    STEP_IDIV_HEADING = 0x0082,
    STEP_IDIV_ANGLE_X = 0x00B0,
    STEP_RET_RAND_VX = 0x00D3,
    STEP_IDIV_S1 = 0x00DA,
    STEP_RET_LMUL_VX = 0x00E9,
    STEP_RET_LDIV_VX = 0x00F0,
    STEP_IDIV_ANGLE_Z = 0x0104,
    STEP_RET_RAND_VZ = 0x0127,
    STEP_IDIV_S2 = 0x012E,
    STEP_RET_LMUL_VZ = 0x013D,
    STEP_RET_LDIV_VZ = 0x0144,
    STEP_RET_PAD = 0x0279,
    STEP_RET_PROJECT_X = 0x03C0,  // four calls, 0x10 apart
    STEP_RET_PROJECT_Y = 0x0420,
    STEP_RET_LOCK_DRAW = 0x04A4,
    STEP_RET_SHOT_SCENE = 0x0551,
    STEP_RET_OUTCOME_SCENE = 0x0556,
};

// The two EVERY values and LOCK_FRAMES count steps, the rest are world units. The box reaches 200
// units to either side of the X centre 1600, but 40 below and 50 above the Y centre 1000.
enum : int16_t {
    DRIFT_EVERY = 15,
    REVERSE_EVERY = 72,
    STEER = 14,
    BOX_X_MAX = 1800,
    BOX_X_MIN = 1400,
    BOX_Y_MAX = 1050,
    BOX_Y_MIN = 960,
    LOCK_FRAMES = 15,
};

constexpr uint16_t LOCK_SPRITE = 6;

// rand() % d as the step takes it: AX the remainder.
int16_t rand_rem(CpuContext *c, uint8_t *fl, uint16_t ret, uint16_t d, uint16_t idiv) {
    crt(c, fl, CRT_RAND, AT_STEP, ret);
    return rem16(c, c->AX, d, recomp_image(AT_STEP, idiv));
}

// v = (s * table[a % 360]) / 100 with s = rand() % 16 + 15: 100, the entry
// and s pushed in that order.
uint16_t velocity(CpuContext *c, uint8_t *fl, uint16_t word, uint16_t table, uint16_t idiv_angle, uint16_t ret_rand,
                  uint16_t idiv_s, uint16_t ret_lmul, uint16_t ret_ldiv) {
    // The heading may pass 360 between reversals, so it is reduced here without being stored. It
    // is not negative at this point, because step_body has already replaced a negative heading
    // with 360, which gives entry 0. Entries are 4 bytes each.
    const uint16_t i = (uint16_t)rem16(c, far_rd16(c, W_TARGET, FAR_HEADING), 360, recomp_image(AT_STEP, idiv_angle));
    // The 100 stays on the stack under the table entry, across the rand() call, until the divide
    // uses it. With an entry of -50 and s = 20 the result is -1000 / 100 = -10.
    push32(c, 100);
    push32(c, far_rd32(c, word, (uint16_t)(table + 4 * i)));
    const int16_t s = (int16_t)(rand_rem(c, fl, ret_rand, 16, idiv_s) + 15);
    c->AX = (uint16_t)s;
    cwd(c);
    push16(c, c->DX);
    push16(c, c->AX);
    crt(c, fl, CRT_LMUL, AT_STEP, ret_lmul);
    push16(c, c->DX);
    push16(c, c->AX);
    crt(c, fl, CRT_LDIV, AT_STEP, ret_ldiv);
    return c->AX;
}

// The 32-bit variable plus a sign-extended 16-bit velocity.
void move(CpuContext *c, uint16_t var, uint16_t vel) {
    // The velocity must be sign-extended before the addition; widened with zeros, -5 would move
    // the target by 65531.
    const int32_t v = (int16_t)far_rd16(c, W_TARGET, vel);
    far_wr32(c, W_TARGET, var, (uint32_t)((int32_t)far_rd32(c, W_TARGET, var) + v));
}

void steer(CpuContext *c, uint16_t var, int32_t by) {
    far_wr32(c, W_TARGET, var, (uint32_t)((int32_t)far_rd32(c, W_TARGET, var) + by));
}

// if (v >= hi) v = hi; if (v <= lo) v = lo; both stores with high word 0.
void box(CpuContext *c, uint16_t var, int32_t hi, int32_t lo) {
    if ((int32_t)far_rd32(c, W_TARGET, var) >= hi) far_wr32(c, W_TARGET, var, (uint32_t)hi);
    if ((int32_t)far_rd32(c, W_TARGET, var) <= lo) far_wr32(c, W_TARGET, var, (uint32_t)lo);
}

// The order carries the logic: heading, velocities, movement, pad and keys, the box, projection,
// lock, then fire. The lock test therefore sees the position after steering and clamping, and a
// shot sees the lock state of this same step.
void step_body(CpuContext *c, const RecompAt *) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 126, RT_SAVE_SI_DI);

    // The count goes up before the tests, so a count starting at 0 first changes the drift on step
    // 15. The vertical velocity chosen then, -5 to 5, holds until the next multiple of 15.
    far_wr16(c, W_TARGET, FAR_TICKS, (uint16_t)(far_rd16(c, W_TARGET, FAR_TICKS) + 1));
    if (rem16(c, far_rd16(c, W_TARGET, FAR_TICKS), DRIFT_EVERY, recomp_image(AT_STEP, STEP_IDIV_DRIFT)) == 0) {
        const int16_t r = rand_rem(c, fl, STEP_RET_RAND_DRIFT, 11, STEP_IDIV_VY);
        far_wr16(c, W_TARGET, FAR_VY, (uint16_t)(r - 5));
    }
    // Every 72 steps the heading flips by half a turn and the turn rate becomes -5 or 5 at random.
    // At 5 a step, 72 steps add 360, so the heading stays far inside 16 bits before the remainder
    // brings it back below 360.
    if (rem16(c, far_rd16(c, W_TARGET, FAR_TICKS), REVERSE_EVERY, recomp_image(AT_STEP, STEP_IDIV_REVERSE)) == 0) {
        const int16_t r = rand_rem(c, fl, STEP_RET_RAND_TURN, 2, STEP_IDIV_TURN);
        far_wr16(c, W_TARGET, FAR_TURN, r == 0 ? (uint16_t)-5 : 5);
        const uint16_t a = (uint16_t)(far_rd16(c, W_TARGET, FAR_HEADING) + 180);
        far_wr16(c, W_TARGET, FAR_HEADING, (uint16_t)rem16(c, a, 360, recomp_image(AT_STEP, STEP_IDIV_HEADING)));
    }
    // A turn rate of -5 can take the heading below 0, for example from 3 to -2. It restarts at
    // 360, which velocity() reads as entry 0; a negative index would reach outside the table.
    if ((int16_t)far_rd16(c, W_TARGET, FAR_HEADING) < 0) far_wr16(c, W_TARGET, FAR_HEADING, 360);

    // Both velocities use the same heading but draw their own random factor of 15 to 30, so the
    // path is uneven rather than a true circle.
    far_wr16(c, W_TARGET, FAR_VX,
             velocity(c, fl, W_COSINE, FAR_COSINE, STEP_IDIV_ANGLE_X, STEP_RET_RAND_VX, STEP_IDIV_S1,
                      STEP_RET_LMUL_VX, STEP_RET_LDIV_VX));
    far_wr16(c, W_TARGET, FAR_VZ,
             velocity(c, fl, W_SINE, FAR_SINE, STEP_IDIV_ANGLE_Z, STEP_RET_RAND_VZ, STEP_IDIV_S2, STEP_RET_LMUL_VZ,
                      STEP_RET_LDIV_VZ));
    // The turn comes after both velocities, so it first shows in the next step's movement.
    far_wr16(c, W_TARGET, FAR_HEADING,
             (uint16_t)(far_rd16(c, W_TARGET, FAR_HEADING) + far_rd16(c, W_TARGET, FAR_TURN)));

    // The sprite index from vx, re-read for every test.
    uint16_t k;
    // The bands are uneven at the edges because each test is a strict less-than: -12 to -5 gives
    // 1, -4 to 3 gives 2, 4 to 11 gives 3.
    if ((int16_t)far_rd16(c, W_TARGET, FAR_VX) < -12)
        k = 0;
    else if ((int16_t)far_rd16(c, W_TARGET, FAR_VX) < -4)
        k = 1;
    else if ((int16_t)far_rd16(c, W_TARGET, FAR_VX) < 4)
        k = 2;
    else if ((int16_t)far_rd16(c, W_TARGET, FAR_VX) < 12)
        k = 3;
    else
        k = 4;
    far_wr16(c, W_TARGET, FAR_SPRITE_INDEX, k);

    // z gets no limit in this routine; target_body raises it to at least 1 when it draws.
    move(c, FAR_X, FAR_VX);
    move(c, FAR_Y, FAR_VY);
    move(c, FAR_Z, FAR_VZ);

    // The pad is read before the key tests below, so its state counts in this step. It rewrites
    // the low eight key bits, whatever they held before.
    if (far_rd8(c, W_PAD, FAR_PAD) != 0) call(c, fl, f_jex2b_014F_09BD, SEG_MAIN, 0x09BD, AT_STEP, STEP_RET_PAD);

    // Steering moves the target, not the view, and opposite bits cancel out. Bit 04h, driven by
    // the pad's Up line, raises Y and so sends the target down the screen.
    if (far_rd16(c, W_KEYS_STEER, FAR_KEYS) & 0x02) steer(c, FAR_X, -STEER);
    if (far_rd16(c, W_KEYS_STEER, FAR_KEYS) & 0x01) steer(c, FAR_X, STEER);
    if (far_rd16(c, W_KEYS_STEER, FAR_KEYS) & 0x08) steer(c, FAR_Y, -STEER);
    if (far_rd16(c, W_KEYS_STEER, FAR_KEYS) & 0x04) steer(c, FAR_Y, STEER);

    // Clamping after flight and steering means neither can leave the target outside the box when
    // it is projected.
    box(c, FAR_X, BOX_X_MAX, BOX_X_MIN);
    box(c, FAR_Y, BOX_Y_MAX, BOX_Y_MIN);

    // SI and DI hold the target's screen position from here to the lock drawing, across the calls
    // in between.
    project(c, fl, AT_STEP, W_TARGET, FAR_X, 1600, 16000, STEP_RET_PROJECT_X);
    c->SI = c->AX;
    project(c, fl, AT_STEP, W_TARGET, FAR_Y, 1000, 10000, STEP_RET_PROJECT_Y);
    c->DI = c->AX;

    // The marker must match both coordinates exactly; being one pixel off does not lock. Its
    // position is the one marker_body last stored.
    if (far_rd16(c, W_MARKER_X, FAR_MARKER_X) == c->SI && far_rd16(c, W_MARKER_Y, FAR_MARKER_Y) == c->DI)
        far_wr16(c, W_SIGHTS, DS_SIGHTS, 1);
    // Once set, the lock holds even when the target moves off the marker, and the lock sprite
    // follows the target until the timer or a shot ends it.
    if (far_rd16(c, W_SIGHTS, DS_SIGHTS) != 0) {
        push_sprite(c, LOCK_SPRITE);
        push16(c, c->DI);
        push16(c, c->SI);
        call(c, fl, f_jex2b_0214_0279, SEG_BLIT, 0x0279, AT_STEP, STEP_RET_LOCK_DRAW);
        rt_add_sp(c, fl, 8);
        far_wr16(c, W_SIGHTS, DS_SIGHTS, 1);
        far_wr16(c, W_LOCK_TIMER, FAR_LOCK_TIMER, (uint16_t)(far_rd16(c, W_LOCK_TIMER, FAR_LOCK_TIMER) + 1));
    }
    // With the timer starting at 0, the lock sprite is drawn on 16 steps. On the 16th the timer
    // passes 15 and the lock is dropped before the fire test, so only a shot in the first 15
    // counts as a hit.
    if ((int16_t)far_rd16(c, W_LOCK_TIMER, FAR_LOCK_TIMER) > LOCK_FRAMES) {
        far_wr16(c, W_SIGHTS, DS_SIGHTS, 0);
        far_wr16(c, W_LOCK_TIMER, FAR_LOCK_TIMER, 0);
    }

    // The outcome scene reads the sights flag to choose between hit and miss, so the flag may be
    // cleared only after both scenes have run. Clearing it then keeps one lock from scoring twice.
    if (far_rd16(c, W_KEYS_FIRE, FAR_KEYS) & 0x10) {
        far_wr16(c, W_SHOTS, DS_SHOTS, (uint16_t)(far_rd16(c, W_SHOTS, DS_SHOTS) - 1));
        call(c, fl, f_jex2b_014F_025B, SEG_MAIN, 0x025B, AT_STEP, STEP_RET_SHOT_SCENE);
        call(c, fl, f_jex2b_014F_043F, SEG_MAIN, 0x043F, AT_STEP, STEP_RET_OUTCOME_SCENE);
        far_wr16(c, W_SIGHTS, DS_SIGHTS, 0);
        far_wr16(c, W_LOCK_TIMER, FAR_LOCK_TIMER, 0);
    }
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

// ---- the printer-port pad -----------------------------------------------------

constexpr RecompAt AT_PAD = {SEG_MAIN, 0x09BD};

// 378h and 379h are the usual data and status ports of the first parallel port.
enum : uint16_t { W_PAD_KEYS = 0x1256, PORT_DATA = 0x378, PORT_STATUS = 0x379 };

enum : uint16_t {
    PAD_RET_OUTP_1 = 0x0013,
    PAD_RET_INP_1 = 0x001E,
    PAD_RET_OUTP_2 = 0x00A3,
    PAD_RET_INP_2 = 0x00AE,
};

// One line-to-bit row: the bit of the status byte s (inverted ones read
// from t = s XOR 70h) and the key-state bit it drives.
struct PadLine {
    uint8_t status_bit;
    uint16_t key_bit;
};
// Together the two tables cover each of the low eight key bits once. The first feeds the four
// steering bits; in the second, status bit 20h drives 10h, the fire bit.
constexpr PadLine PAD_FIRST[4] = {{0x80, 0x04}, {0x40, 0x08}, {0x20, 0x01}, {0x10, 0x02}};
constexpr PadLine PAD_SECOND[4] = {{0x20, 0x10}, {0x10, 0x20}, {0x40, 0x40}, {0x80, 0x80}};

// outp(378h, select); inp(379h); four read-modify-writes of the key word.
void pad_group(CpuContext *c, uint8_t *fl, uint8_t select, uint16_t ret_outp, uint16_t ret_inp,
               const PadLine *lines) {
    // The value is pushed before the port, as C arguments go right to left. The select byte pulls
    // one data line low, bit 0 for FEh and bit 1 for FDh, and the status read after it belongs to
    // that group.
    push16(c, select);
    push16(c, PORT_DATA);
    crt(c, fl, CRT_OUTP, AT_PAD, ret_outp);
    rt_add_sp(c, fl, 4);
    push16(c, PORT_STATUS);
    crt(c, fl, CRT_INP, AT_PAD, ret_inp);
    rt_add_sp(c, fl, 2);
    c->SI = lo8(c->AX);                   // s
    // The XOR makes a low line on bits 4 to 6 count as pressed; the port hardware already inverts
    // bit 7. A status of 70h gives t = 0 and no key, while 30h gives t = 40h and sets key bit 08h
    // in the first group.
    c->DI = xor16(fl, c->SI, 0x70);       // t
    for (int i = 0; i < 4; ++i) {
        // The first group's Up line is taken from s, every other from t; s
        // and t agree on bit 7.
        const uint16_t src = (lines[i].status_bit == 0x80) ? c->SI : c->DI;
        far_es(c, W_PAD_KEYS);
        c->AX = mem_rd16(c->ES, FAR_KEYS);
        // A released line clears its key bit as well as a pressed one setting it, so no press
        // outlasts the next read.
        if (src & lines[i].status_bit)
            c->AX = or16(fl, c->AX, lines[i].key_bit);
        else
            c->AX = and16(fl, c->AX, (uint16_t)~lines[i].key_bit);
        mem_wr16(c->ES, FAR_KEYS, c->AX);
    }
}

void pad_body(CpuContext *c, const RecompAt *) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 4, RT_SAVE_SI_DI);
    pad_group(c, fl, 0xFE, PAD_RET_OUTP_1, PAD_RET_INP_1, PAD_FIRST);
    pad_group(c, fl, 0xFD, PAD_RET_OUTP_2, PAD_RET_INP_2, PAD_SECOND);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

// ---- the target sprite and its readout ----------------------------------------

constexpr RecompAt AT_TARGET = {SEG_GAME, 0x0632};

// DS_READOUT_FORMAT differs from its neighbours: it is the offset of the format string itself in
// DS, not a word holding a segment.
enum : uint16_t { W_WIDTH = 0x12B0, W_CLIP_TOP = 0x12B2, W_CLIP_BOTTOM = 0x12B4, DS_READOUT_FORMAT = 0x12B6 };

enum : uint16_t {
    TGT_RET_LMUL_W = 0x0060,
    TGT_RET_LDIV_W = 0x0069,
    TGT_RET_LMUL_H = 0x009A,
    TGT_RET_LDIV_H = 0x00A3,
    TGT_RET_PROJECT_X = 0x00C0,  // four calls, 0x10 apart
    TGT_RET_PROJECT_Y = 0x0120,
    TGT_RET_SCALED = 0x019E,
    TGT_RET_SPRINTF = 0x01F0,
    TGT_RET_DIGITS = 0x0205,
};

// The text buffer starts at the bottom of the 60-byte frame and ends where TGT_Y begins, which
// leaves 52 bytes including the final zero. A longer readout format needs a larger frame.
enum : int { TGT_W = -2, TGT_H = -4, TGT_X = -6, TGT_Y = -8, TGT_TEXT = -60 };

enum : uint16_t { VIEW_TOP = 19, VIEW_BOTTOM = 182, READOUT_X = 242, READOUT_Y = 13 };

// (z * size) / 500 + 1, size the 16-bit word at seg:off widened with 0.
uint16_t scaled_size(CpuContext *c, uint8_t *fl, uint16_t seg, uint16_t off, uint16_t ret_lmul, uint16_t ret_ldiv) {
    // With z = 250 and a stored size of 64 this gives 16000 / 500 + 1 = 33. The added 1 keeps a
    // very distant target at least one pixel wide and high.
    push32(c, 500);
    push32(c, mem_rd16(seg, off));
    push32(c, far_rd32(c, W_TARGET, FAR_Z));
    crt(c, fl, CRT_LMUL, AT_TARGET, ret_lmul);
    push16(c, c->DX);
    push16(c, c->AX);
    crt(c, fl, CRT_LDIV, AT_TARGET, ret_ldiv);
    return add16(fl, c->AX, 1, 0);
}

void target_body(CpuContext *c, const RecompAt *) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 60, RT_SAVE_SI_DI);

    // The raised z is stored, not just used here, so later steps and projections start from it as
    // well.
    if ((int32_t)far_rd32(c, W_TARGET, FAR_Z) < 1) far_wr32(c, W_TARGET, FAR_Z, 1);
    // SI holds the byte offset of the chosen sprite record for the whole routine: width at +0,
    // height at +2, and the record's own address goes to the blitter.
    c->SI = imul16_2(fl, far_rd16(c, W_TARGET, FAR_SPRITE_INDEX), SPRITE_BYTES);  // o

    far_es(c, W_WIDTH);
    rt_bp_wr16(c, TGT_W,
               scaled_size(c, fl, c->ES, (uint16_t)(FAR_SPRITES + c->SI), TGT_RET_LMUL_W, TGT_RET_LDIV_W));
    rt_bp_wr16(c, TGT_H,
               scaled_size(c, fl, rt_seg(SEG_FAR), (uint16_t)(FAR_SPRITES + 2 + c->SI), TGT_RET_LMUL_H,
                           TGT_RET_LDIV_H));

    // Centres and biases must match those in step_body and marker_body; otherwise the marker would
    // chase, and the lock test compare, a point other than the one where the sprite is drawn.
    project(c, fl, AT_TARGET, W_TARGET, FAR_X, 1600, 16000, TGT_RET_PROJECT_X);
    rt_bp_wr16(c, TGT_X, c->AX);
    project(c, fl, AT_TARGET, W_TARGET, FAR_Y, 1000, 10000, TGT_RET_PROJECT_Y);
    rt_bp_wr16(c, TGT_Y, c->AX);

    far_wr16(c, W_CLIP_TOP, CLIP_TOP, VIEW_TOP);
    far_wr16(c, W_CLIP_BOTTOM, CLIP_BOTTOM, VIEW_BOTTOM);
    push_far(c, rt_seg(SEG_FAR), (uint16_t)(FAR_SPRITES + c->SI));
    push16(c, rt_bp16(c, TGT_H));
    push16(c, rt_bp16(c, TGT_W));
    push16(c, rt_bp16(c, TGT_Y));
    push16(c, rt_bp16(c, TGT_X));
    call(c, fl, f_jex2b_0214_004A, SEG_BLIT, 0x004A, AT_TARGET, TGT_RET_SCALED);
    rt_add_sp(c, fl, 12);
    far_wr16(c, W_CLIP_TOP, CLIP_TOP, CLIP_DEFAULT_TOP);
    far_wr16(c, W_CLIP_BOTTOM, CLIP_BOTTOM, CLIP_DEFAULT_BOTTOM);

    // Pushed in reverse, so the format receives width, height, x and y in that order. Four words
    // and two far pointers make the 16 bytes removed after the call.
    push16(c, rt_bp16(c, TGT_Y));
    push16(c, rt_bp16(c, TGT_X));
    push16(c, rt_bp16(c, TGT_H));
    push16(c, rt_bp16(c, TGT_W));
    push_far(c, c->DS, DS_READOUT_FORMAT);
    push_far(c, c->SS, (uint16_t)(c->BP + TGT_TEXT));
    crt(c, fl, CRT_SPRINTF, AT_TARGET, TGT_RET_SPRINTF);
    rt_add_sp(c, fl, 16);
    push_far(c, c->SS, (uint16_t)(c->BP + TGT_TEXT));
    push16(c, READOUT_Y);
    push16(c, READOUT_X);
    call(c, fl, f_jex2b_014F_01B6, SEG_MAIN, 0x01B6, AT_TARGET, TGT_RET_DIGITS);
    rt_add_sp(c, fl, 8);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

// ---- the aiming marker and the radar marker -----------------------------------

constexpr RecompAt AT_MARKER = {SEG_GAME, 0x0851};
constexpr RecompAt AT_RADAR = {SEG_GAME, 0x09EA};

enum : uint16_t {
    W_MK_X = 0x12C6,
    W_MK_Y = 0x12C8,
    W_MK_CLIP_TOP = 0x12CA,
    W_MK_CLIP_BOTTOM = 0x12CC,
    W_MK_COUNTER = 0x12CE,
    W_MK_CLIP_LEFT = 0x12D0,
    W_MK_CLIP_RIGHT = 0x12D2,
};

enum : uint16_t {
    MK_RET_PROJECT_X = 0x0010,  // four calls, 0x10 apart
    MK_RET_PROJECT_Y = 0x0070,
    MK_IDIV_BLINK = 0x0140,
    MK_RET_DRAW = 0x0170,
    RADAR_RET_LDIV_X = 0x0022,
    RADAR_RET_LDIV_Y = 0x0052,
    RADAR_RET_DRAW = 0x00B2,
};

enum : uint16_t {
    MARKER_SPRITE = 7,
    RADAR_SPRITE = 8,
    CHASE_X = 3,
    CHASE_Y = 2,
    RADAR_TOP = 119,
    RADAR_BOTTOM = 182,
    RADAR_LEFT = 249,
    RADAR_RIGHT = 319,
    RADAR_CX = 284,
    RADAR_CY = 150,
    RADAR_DIV = 40,
};

// if (target > m) m += step; then, against the stored value, if (target < m) m -= step.
void chase(CpuContext *c, uint16_t word, uint16_t off, int16_t target, int16_t step) {
    // The marker settles on the target only when the gap fits the step. With step 3, m = 100 and
    // target 101, it goes to 103 and straight back to 100; with target 99 it goes to 97 and stays
    // there until the target moves.
    if (target > (int16_t)far_rd16(c, word, off)) far_wr16(c, word, off, (uint16_t)(far_rd16(c, word, off) + step));
    if (target < (int16_t)far_rd16(c, word, off)) far_wr16(c, word, off, (uint16_t)(far_rd16(c, word, off) - step));
}

void marker_body(CpuContext *c, const RecompAt *) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    project(c, fl, AT_MARKER, W_TARGET, FAR_X, 1600, 16000, MK_RET_PROJECT_X);
    c->SI = c->AX;
    project(c, fl, AT_MARKER, W_TARGET, FAR_Y, 1000, 10000, MK_RET_PROJECT_Y);
    c->DI = c->AX;

    chase(c, W_MK_X, FAR_MARKER_X, (int16_t)c->SI, CHASE_X);
    chase(c, W_MK_Y, FAR_MARKER_Y, (int16_t)c->DI, CHASE_Y);

    far_wr16(c, W_MK_CLIP_TOP, CLIP_TOP, VIEW_TOP);
    far_wr16(c, W_MK_CLIP_BOTTOM, CLIP_BOTTOM, VIEW_BOTTOM);
    // Only the drawing blinks, on even frame counts; the chase above runs on every call, so the
    // marker keeps moving while hidden.
    if (rem16(c, far_rd16(c, W_MK_COUNTER, FAR_FRAME_COUNTER), 2, recomp_image(AT_MARKER, MK_IDIV_BLINK)) == 0) {
        push_sprite(c, MARKER_SPRITE);
        push16(c, far_rd16(c, W_MK_Y, FAR_MARKER_Y));
        push16(c, far_rd16(c, W_MK_X, FAR_MARKER_X));
        call(c, fl, f_jex2b_0214_0279, SEG_BLIT, 0x0279, AT_MARKER, MK_RET_DRAW);
        rt_add_sp(c, fl, 8);
    }
    far_wr16(c, W_MK_CLIP_TOP, CLIP_TOP, CLIP_DEFAULT_TOP);
    far_wr16(c, W_MK_CLIP_BOTTOM, CLIP_BOTTOM, CLIP_DEFAULT_BOTTOM);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_KEEP_SP);
}

// (coord - centre) / 40, the low word.
uint16_t radar_axis(CpuContext *c, uint8_t *fl, uint16_t coord, uint16_t centre, uint16_t ret) {
    // The divide drops the fraction towards zero, so offsets under 40 units show no movement. The
    // step's box limits the result to -5 to 5 across and -1 to 1 down.
    push32(c, RADAR_DIV);
    push32(c, (uint32_t)((int32_t)far_rd32(c, W_TARGET, coord) - centre));
    crt(c, fl, CRT_LDIV, AT_RADAR, ret);
    return c->AX;
}

void radar_body(CpuContext *c, const RecompAt *) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    // The centre 284, 150 is the middle of the radar window, so a target at X 1600 and Y 1000
    // shows there. X = 1800 gives 200 / 40 + 284 = 289.
    c->SI = add16(fl, radar_axis(c, fl, FAR_X, 1600, RADAR_RET_LDIV_X), RADAR_CX, 0);
    c->DI = add16(fl, radar_axis(c, fl, FAR_Y, 1000, RADAR_RET_LDIV_Y), RADAR_CY, 0);
    far_wr16(c, W_MK_CLIP_TOP, CLIP_TOP, RADAR_TOP);
    far_wr16(c, W_MK_CLIP_BOTTOM, CLIP_BOTTOM, RADAR_BOTTOM);
    far_wr16(c, W_MK_CLIP_LEFT, CLIP_LEFT, RADAR_LEFT);
    far_wr16(c, W_MK_CLIP_RIGHT, CLIP_RIGHT, RADAR_RIGHT);
    push_sprite(c, RADAR_SPRITE);
    push16(c, c->DI);
    push16(c, c->SI);
    call(c, fl, f_jex2b_0214_0279, SEG_BLIT, 0x0279, AT_RADAR, RADAR_RET_DRAW);
    rt_add_sp(c, fl, 8);
    // All four edges were narrowed, so all four go back; a left edge still at 249 would cut off
    // nearly everything drawn later.
    far_wr16(c, W_MK_CLIP_TOP, CLIP_TOP, CLIP_DEFAULT_TOP);
    far_wr16(c, W_MK_CLIP_BOTTOM, CLIP_BOTTOM, CLIP_DEFAULT_BOTTOM);
    far_wr16(c, W_MK_CLIP_LEFT, CLIP_LEFT, CLIP_DEFAULT_LEFT);
    far_wr16(c, W_MK_CLIP_RIGHT, CLIP_RIGHT, CLIP_DEFAULT_RIGHT);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_KEEP_SP);
}

}  // namespace

// The bodies leave their second parameter unnamed and use the AT_ constants directly, so passing a
// different record here would change nothing.
void f_jex2b_040D_00AA(CpuContext *c) { step_body(c, &AT_STEP); }
void f_jex2b_014F_09BD(CpuContext *c) { pad_body(c, &AT_PAD); }
void f_jex2b_040D_0632(CpuContext *c) { target_body(c, &AT_TARGET); }
void f_jex2b_040D_0851(CpuContext *c) { marker_body(c, &AT_MARKER); }
void f_jex2b_040D_09EA(CpuContext *c) { radar_body(c, &AT_RADAR); }
