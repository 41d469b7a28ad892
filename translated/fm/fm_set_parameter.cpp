// The FM driver's operator parameter dispatch.
//
// set_parameter(slot, index): one far call of the writer of the register that
// holds parameter `index` of the slot, the slot pushed for it. Indices 14, 15
// and 17 name no parameter: they resend register BDh from the driver's flags
// (FM_TO_BD), 16 resends register 08h; the slot is not used then. An index
// above 17 (unsigned) returns at once, with AX = the index, no poll and no
// call. The case jump polls once, at the entry + 79h.
#define FM_THUNK_dispatch(prog, seg, off, ...) RECOMP_THUNK(FmCopy, fm_set_parameter_body, prog, seg, off, __VA_ARGS__)
#include "translated/fm/fm_driver.h"

namespace {

enum : uint16_t { DISPATCH_CASES = 18, DISPATCH_POLL = 0x79 };

struct DispatchTarget {
    FmRoutine writer;
    uint16_t ret;   // return offset of the call
    bool slot_arg;  // the slot is pushed for it
};

const DispatchTarget FM_TO_LEVEL = {FM_LEVEL, 0x28, true};
const DispatchTarget FM_TO_R20 = {FM_R20, 0x58, true};
const DispatchTarget FM_TO_C0 = {FM_C0, 0x34, true};
const DispatchTarget FM_TO_R60 = {FM_R60, 0x40, true};
const DispatchTarget FM_TO_R80 = {FM_R80, 0x4C, true};
const DispatchTarget FM_TO_E0 = {FM_E0, 0x64, true};
const DispatchTarget FM_TO_BD = {FM_BD, 0x17, false};  // the chip-wide resend of BDh
const DispatchTarget FM_TO_R08 = {FM_R08, 0x1F, false};

const DispatchTarget kDispatch[DISPATCH_CASES] = {
    FM_TO_LEVEL,  // FM_KEY_SCALE_LEVEL
    FM_TO_R20,    // FM_MULTIPLIER
    FM_TO_C0,     // FM_FEEDBACK
    FM_TO_R60,    // FM_ATTACK
    FM_TO_R80,    // FM_SUSTAIN_LEVEL
    FM_TO_R20,    // FM_SUSTAINING
    FM_TO_R60,    // FM_DECAY
    FM_TO_R80,    // FM_RELEASE
    FM_TO_LEVEL,  // FM_TOTAL_LEVEL
    FM_TO_R20,    // FM_TREMOLO
    FM_TO_R20,    // FM_VIBRATO
    FM_TO_R20,    // FM_KEY_SCALE_RATE
    FM_TO_C0,     // FM_CONNECTION
    FM_TO_E0,     // FM_WAVE
    FM_TO_BD,     // 14
    FM_TO_BD,     // 15
    FM_TO_R08,    // 16
    FM_TO_BD,     // 17
};

}  // namespace

static void fm_set_parameter_body(CpuContext *c, const FmCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    c->SI = rt_bp16(c, 6);
    c->AX = rt_bp16(c, 8);
    cmp16(fl, c->AX, DISPATCH_CASES - 1);
    if (!cc_a(fl)) {
        rt_poll_fl(c, fl, recomp_image(k->at, DISPATCH_POLL));
        const DispatchTarget &t = kDispatch[c->AX];
        if (t.slot_arg) push16(c, c->SI);
        fm_call(c, fl, k, t.writer, t.ret);
        if (t.slot_arg) rt_add_sp(c, fl, 2);
    }
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

#include "translated/fm/fm_driver.inc"
#undef RECOMP_COPY
