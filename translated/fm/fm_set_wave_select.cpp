// The FM driver's wave-select switch, fm_set_wave_select(on): g_fm_wave_select
// = 20h for any nonzero word (0100h included), else 0; the wave-select
// register E0h + offset of every slot 0-17 cleared (the loop polls at its
// head); then register 01h = the low byte of g_fm_wave_select as stored. The
// slots' own wave selects in their rows stay; their next E0h write brings
// them back. One reserved local word.
#define FM_THUNK_waves(prog, seg, off, ...) RECOMP_THUNK(FmCopy, fm_set_wave_select_body, prog, seg, off, __VA_ARGS__)
#include "translated/fm/fm_driver.h"

namespace {

enum : uint16_t { ENABLE = 0x20, WAVE_GROUP = 0xE0, TEST_REGISTER = 0x01, SLOTS = 18, SLOT_POLL = 0x43 };

}  // namespace

static void fm_set_wave_select_body(CpuContext *c, const FmCopy *k) {
    const FmProgram &p = k->p;
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 2, RT_SAVE_SI_DI);
    cmp16(fl, rt_bp16(c, 6), 0);
    c->AX = cc_ne(fl) ? (uint16_t)ENABLE : xor16(fl, c->AX, c->AX);
    mem_wr16(c->DS, fm_above(p, FM_WAVE_SELECT), c->AX);
    c->SI = xor16(fl, c->SI, c->SI);
    do {
        rt_poll_fl(c, fl, recomp_image(k->at, SLOT_POLL));
        c->AX = xor16(fl, c->AX, c->AX);
        push16(c, c->AX);
        c->AX = mem_rd8(c->DS, (uint16_t)(c->SI + p.slot_offsets));
        c->AX = add16(fl, c->AX, WAVE_GROUP, 0);
        push16(c, c->AX);
        fm_call(c, fl, k, FM_OPL_WRITE, 0x38);
        rt_add_sp(c, fl, 4);
        c->SI = inc16(fl, c->SI);
        cmp16(fl, c->SI, SLOTS);
    } while (cc_l(fl));
    fm_write(c, fl, k, TEST_REGISTER, mem_rd16(c->DS, fm_above(p, FM_WAVE_SELECT)), 0x53);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

#include "translated/fm/fm_driver.inc"
#undef RECOMP_COPY
