// The FM driver's note off, fm_note_off(voice). A melodic voice (0-5 in
// rhythm mode, 0-8 in melodic mode) gets key-on 0 and bit 5 cleared in its
// B0h image, which goes to register B0h + voice, so the note releases at its
// pitch. A drum voice 6-10 in rhythm mode has its mask cleared from the drum
// bits and register BDh rewritten. Other voices change nothing (AX = the
// rhythm flag). The voice goes back into its argument slot.
#define FM_THUNK_note_off(prog, seg, off, ...) RECOMP_THUNK(FmCopy, fm_note_off_body, prog, seg, off, __VA_ARGS__)
#include "translated/fm/fm_driver.h"

namespace {

enum : uint16_t { KEY_BIT_CLEAR = 0xDF, B0_GROUP = 0xB0, LAST_MELODIC = 8, RHYTHM_MELODIC_VOICES = 6, FIRST_DRUM = 6, LAST_DRUM = 10 };

}  // namespace

static void fm_note_off_body(CpuContext *c, const FmCopy *k) {
    const FmProgram &p = k->p;
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    c->SI = rt_bp16(c, 6);
    c->AX = mem_rd8(c->DS, fm_var(p, FM_RHYTHM_MODE));
    cmp16(fl, c->AX, 0);
    bool melodic;
    if (c->AX != 0) {
        cmp16(fl, c->SI, RHYTHM_MELODIC_VOICES);
        melodic = cc_b(fl);
    } else {
        cmp16(fl, c->SI, LAST_MELODIC);
        melodic = cc_be(fl);
    }
    if (melodic) {
        c->BX = c->SI;
        mem_wr8(c->DS, (uint16_t)(c->BX + fm_var(p, FM_VOICE_KEYON)), 0);
        const uint16_t image = (uint16_t)(c->BX + fm_var(p, FM_VOICE_B0));
        mem_wr8(c->DS, image, and8(fl, mem_rd8(c->DS, image), KEY_BIT_CLEAR));
        c->AX = mem_rd8(c->DS, image);
        push16(c, c->AX);
        c->AX = add16(fl, c->SI, B0_GROUP, 0);
        push16(c, c->AX);
        fm_call(c, fl, k, FM_OPL_WRITE, 0x4D);
        rt_add_sp(c, fl, 4);
    } else {
        c->AX = mem_rd8(c->DS, fm_var(p, FM_RHYTHM_MODE));
        cmp16(fl, c->AX, 0);
        bool drum = c->AX != 0;
        if (drum) {
            cmp16(fl, c->SI, LAST_DRUM);
            drum = !cc_a(fl);
        }
        if (drum) {
            c->BX = sub16(fl, c->SI, FIRST_DRUM, 0);
            set_lo8(c->AX, mem_rd8(c->DS, (uint16_t)(c->BX + fm_below_slots(p, FM_DRUM_MASKS_BELOW))));
            c->AX = not16(c->AX);
            const uint16_t bits = fm_above(p, FM_DRUM_BITS);
            mem_wr8(c->DS, bits, and8(fl, mem_rd8(c->DS, bits), lo8(c->AX)));
            fm_call(c, fl, k, FM_BD, 0x80);
        }
    }
    rt_bp_wr16(c, 6, c->SI);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

#include "translated/fm/fm_driver.inc"
#undef RECOMP_COPY
