// The FM driver's single slot parameter change.
//
// change_slot(slot, index, value): the value's low byte, unmasked, at
// slot_params + slot x 14 + index (16-bit sum, unchecked), then the dispatch
// for slot and index. No caller in any program; registered like every
// routine. The argument words come back unchanged.
#define FM_THUNK_change(prog, seg, off, ...) RECOMP_THUNK(FmCopy, fm_change_slot_body, prog, seg, off, __VA_ARGS__)
#include "translated/fm/fm_driver.h"

namespace {

enum : uint16_t { CHANGE_RET = 0x2D };
enum : int { VALUE_WORD = -2 };

}  // namespace

static void fm_change_slot_body(CpuContext *c, const FmCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 2, RT_SAVE_SI_DI);
    c->SI = rt_bp16(c, 6);
    c->DI = rt_bp16(c, 8);
    c->AX = rt_bp16(c, 10);
    rt_bp_wr16(c, VALUE_WORD, c->AX);
    fm_row_product(c, fl);
    c->BX = add16(fl, c->AX, fm_slot_params(k->p), 0);
    c->BX = add16(fl, c->BX, c->DI, 0);
    c->AX = rt_bp16(c, VALUE_WORD);
    mem_wr8(c->DS, c->BX, lo8(c->AX));
    push16(c, c->DI);
    push16(c, c->SI);
    fm_call(c, fl, k, FM_DISPATCH, CHANGE_RET);
    rt_add_sp(c, fl, 4);
    rt_bp_wr16(c, 6, c->SI);
    rt_bp_wr16(c, 8, c->DI);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

#include "translated/fm/fm_driver.inc"
#undef RECOMP_COPY
