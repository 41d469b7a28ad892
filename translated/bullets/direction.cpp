// Direction to velocity: one of 16 directions 22.5 degrees apart (0 down,
// growing clockwise on the screen, 4 left, 8 up, 12 right; -1 taken as 15
// and 16 as 0) becomes its vector of magnitude 300, horizontal and vertical
// components stored through two far pointers. Any other index stores
// nothing.
#include "translated/bullets/bullets.h"
#include "translated/framework/recomp_family.h"

namespace {

struct DirectionCopy {
    RecompAt at;
};

struct Vector {
    int16_t x, y;
};

// The 18 cases, index -1 first.
const Vector kDirectionVectors[] = {
    {115, 277},  // -1
    {0, 300},  // 0
    {-115, 277},  // 1
    {-212, 212},  // 2
    {-277, 115},  // 3
    {-300, 0},  // 4
    {-277, -115},  // 5
    {-212, -212},  // 6
    {-115, -277},  // 7
    {0, -300},  // 8
    {115, -277},  // 9
    {212, -212},  // 10
    {277, -115},  // 11
    {300, 0},  // 12
    {277, 115},  // 13
    {212, 212},  // 14
    {115, 277},  // 15
    {0, 300},  // 16
};
constexpr uint16_t DIRECTION_CASES = sizeof kDirectionVectors / sizeof kDirectionVectors[0];

void direction_body(CpuContext *c, const DirectionCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    c->AX = add16(fl, rt_bp16(c, 6), 1, 0);
    cmp16(fl, c->AX, DIRECTION_CASES - 1);
    if (!cc_a(fl)) {
        const uint16_t n = c->AX;
        c->AX = shl16(fl, c->AX, 1);
        rt_poll_fl(c, fl, recomp_image(k->at, 0x14E));
        c->BX = rt_bp16(c, 8);
        c->ES = rt_bp16(c, 10);
        mem_wr16(c->ES, c->BX, (uint16_t)kDirectionVectors[n].x);
        c->BX = rt_bp16(c, 12);
        c->ES = rt_bp16(c, 14);
        mem_wr16(c->ES, c->BX, (uint16_t)kDirectionVectors[n].y);
    }
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(DirectionCopy, direction_body, prog, seg, off, __VA_ARGS__)
#include "translated/bullets/direction.inc"
#undef RECOMP_COPY
