// The FM driver's operator slot reset, fm_reset_slots(): every slot 0-17 gets
// the default row of its operator role (first or second operator) with wave
// select 0 through the slot defaults, which store and write it (the loop
// polls at its head); in rhythm mode slots 12, 15, 16, 14, 17 and 13 then get
// their drum rows. Timbres set before are replaced. One reserved local word.
#define FM_THUNK_slot_reset(prog, seg, off, ...) \
    RECOMP_THUNK(FmCopy, fm_reset_slots_body, prog, seg, off, __VA_ARGS__)
#include "translated/fm/fm_driver.h"

namespace {

enum : uint16_t { SLOTS = 18, SLOT_POLL = 0x51, SECOND_RET = 0x2F, FIRST_RET = 0x46 };

struct DrumLoad {
    uint8_t slot;
    uint16_t ret;
};

const DrumLoad kDrums[6] = {{12, 0x76}, {15, 0x8D}, {16, 0xA4}, {14, 0xBB}, {17, 0xD2}, {13, 0xE9}};

// PUSH 0, PUSH DS, PUSH row, PUSH slot, the call of the slot defaults, ADD SP, 8.
void load_slot(CpuContext *c, uint8_t *fl, const FmCopy *k, uint16_t slot, uint8_t row, uint16_t ret) {
    c->AX = xor16(fl, c->AX, c->AX);
    push16(c, c->AX);
    push16(c, c->DS);
    push16(c, (uint16_t)(fm_below_slots(k->p, FM_SLOT_DEFAULTS_BELOW) + FM_DEFAULT_ROW_BYTES * row));
    push16(c, slot);
    fm_call(c, fl, k, FM_DEFAULTS, ret);
    rt_add_sp(c, fl, 8);
}

}  // namespace

static void fm_reset_slots_body(CpuContext *c, const FmCopy *k) {
    const FmProgram &p = k->p;
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 2, RT_SAVE_SI_DI);
    c->SI = xor16(fl, c->SI, c->SI);
    do {
        rt_poll_fl(c, fl, recomp_image(k->at, SLOT_POLL));
        const uint8_t role = mem_rd8(c->DS, (uint16_t)(c->SI + fm_slot_table(p, FM_SLOT_OPERATOR)));
        cmp8(fl, role, 0);
        if (role)
            load_slot(c, fl, k, c->SI, FM_DEFAULT_SECOND, SECOND_RET);
        else
            load_slot(c, fl, k, c->SI, FM_DEFAULT_FIRST, FIRST_RET);
        c->SI = inc16(fl, c->SI);
        cmp16(fl, c->SI, SLOTS);
    } while (cc_l(fl));
    c->AX = mem_rd8(c->DS, fm_var(p, FM_RHYTHM_MODE));
    test16(fl, c->AX, c->AX);
    if (cc_ne(fl))
        for (int i = 0; i < 6; ++i) load_slot(c, fl, k, kDrums[i].slot, (uint8_t)(FM_DEFAULT_DRUMS + i), kDrums[i].ret);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

#include "translated/fm/fm_driver.inc"
#undef RECOMP_COPY
