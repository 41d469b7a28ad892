// The integer sine of an angle in whole degrees, scaled by 10000, from the
// 91-word quarter-wave table in DGROUP. The angle is reduced modulo 360 (a
// signed division) and folded into 0..90 with the sign of its half-turn.
// A negative angle that is not a multiple of 360 leaves a negative remainder
// that neither fold moves; its table index then lies before the table and
// the word there is read like any other guest word (the offset wraps inside
// DGROUP). No loop, no poll point, no port, no call.
#include "translated/framework/recomp_family.h"

namespace {

struct TickSineCopy {
    RecompAt at;
    uint16_t table;  // DS offset of entry 0
};

constexpr uint16_t SINE_IDIV = 0x11;  // offset of the IDIV from the entry

void tick_sine_body(CpuContext *c, const TickSineCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    c->SI = rt_bp16(c, 6);
    c->DI = 1;
    c->AX = c->SI;
    c->CX = 360;
    cwd(c);
    // |quotient| <= 91: the division never faults.
    idiv16(c, c->CX, recomp_image(k->at, SINE_IDIV));
    c->SI = c->DX;
    cmp16(fl, c->SI, 180);
    if (cc_g(fl)) {
        c->SI = sub16(fl, c->SI, 180, 0);
        c->DI = 0xFFFF;
    }
    cmp16(fl, c->SI, 90);
    if (cc_g(fl)) {
        c->AX = sub16(fl, 180, c->SI, 0);
        c->SI = c->AX;
    }
    c->BX = shl16(fl, c->SI, 1);
    c->AX = rd16(c->DS, (uint16_t)(k->table + c->BX));
    imul16(c, fl, c->DI);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_KEEP_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(TickSineCopy, tick_sine_body, prog, seg, off, __VA_ARGS__)
#include "translated/tick/tick_sine.inc"
#undef RECOMP_COPY
