// The aim routine: the direction 0..15 from a source to a target, given
// the offset (dx, dy) between them. The ratio of the larger magnitude to the
// smaller picks one of five sectors (on an axis, one step off it, diagonal),
// the signs of dx and dy the quadrant.
#include "translated/bullets/bullets.h"
#include "translated/framework/recomp_family.h"

namespace {

struct AimCopy {
    RecompAt at;
    uint16_t crt_seg, abs;
};

enum AimSector : uint16_t {
    SECTOR_DIAGONAL = 0,
    SECTOR_NEAR_VERTICAL = 1,
    SECTOR_NEAR_HORIZONTAL = 2,
    SECTOR_HORIZONTAL = 3,
    SECTOR_VERTICAL = 4,
};

// Direction of each sector per quadrant, with the entry delta of the jump
// that leaves the quadrant's choice (the sector adds 8 bytes a step).
struct Quadrant {
    uint16_t jump;
    uint8_t direction[5];  // by sector code
};
const Quadrant kQuadrants[4] = {
    {0x0F5, {14, 15, 13, 12, 0}},   // dx >= 0, dy >= 0
    {0x15B, {10, 9, 11, 12, 8}},    // dx >= 0, dy < 0
    {0x1C1, {2, 1, 3, 4, 0}},       // dx < 0, dy >= 0
    {0x215, {6, 7, 5, 4, 8}},       // dx < 0, dy < 0
};

// abs of the argument word at `disp`, through the C library; 0 becomes 1.
uint16_t magnitude(CpuContext *c, uint8_t *fl, const AimCopy *k, int disp, uint16_t ret) {
    push16(c, rt_bp16(c, disp));
    rt_call_far_fl(c, fl, nullptr, k->crt_seg, k->abs, recomp_cs(k->at), recomp_off(k->at, ret));
    rt_add_sp(c, fl, 2);
    cmp16(fl, c->AX, 0);
    return cc_e(fl) ? 1 : c->AX;
}

// q <- dividend / divisor (signed); the sector by the quotient's value.
uint16_t sector(CpuContext *c, uint8_t *fl, const AimCopy *k, uint16_t dividend, uint16_t divisor, uint16_t div_at,
                uint16_t two, uint16_t other, const uint16_t jumps[3]) {
    c->AX = dividend;
    cwd(c);
    idiv16(c, divisor, recomp_image(k->at, div_at));
    rt_bp_wr16(c, -6, c->AX);
    uint16_t s, jump;
    if (c->AX == 1) {
        s = SECTOR_DIAGONAL, jump = jumps[0];
    } else if (c->AX == 2) {
        s = two, jump = jumps[1];
    } else {
        s = other, jump = jumps[2];
    }
    rt_poll_fl(c, fl, recomp_image(k->at, jump));
    return s;
}

void aim_body(CpuContext *c, const AimCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 8, RT_SAVE_SI_DI);
    rt_bp_wr16(c, -2, magnitude(c, fl, k, 6, 0x11));
    c->DI = magnitude(c, fl, k, 8, 0x34);
    cmp16(fl, rt_bp16(c, -2), c->DI);
    if (!cc_l(fl)) {
        static const uint16_t jumps[3] = {0x76, 0x7E, 0x81};
        c->SI = sector(c, fl, k, rt_bp16(c, -2), c->DI, 0x57, SECTOR_NEAR_HORIZONTAL, SECTOR_HORIZONTAL, jumps);
    } else {
        static const uint16_t jumps[3] = {0xAA, 0xB2, 0xB5};
        c->SI = sector(c, fl, k, c->DI, rt_bp16(c, -2), 0x8A, SECTOR_NEAR_VERTICAL, SECTOR_VERTICAL, jumps);
    }
    const bool dx_neg = rt_bp16(c, 6) & 0x8000, dy_neg = rt_bp16(c, 8) & 0x8000;
    const Quadrant &q = kQuadrants[(dx_neg ? 2 : 0) + (dy_neg ? 1 : 0)];
    c->AX = q.direction[c->SI];
    rt_poll_fl(c, fl, recomp_image(k->at, (uint32_t)(q.jump + 8 * c->SI)));
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(AimCopy, aim_body, prog, seg, off, __VA_ARGS__)
#include "translated/bullets/aim.inc"
#undef RECOMP_COPY
