// The FM driver's rhythm-mode switch, fm_set_rhythm_mode(mode).
//
// For a nonzero word, voice 8 gets note 24 and bend 2000h and is retuned,
// then voice 7 note 31 and bend 2000h (the tom and snare pitches); their
// key-on entries stay. Then, for every word: the low byte into
// g_fm_rhythm_mode, 11 (word nonzero) or 9 into g_fm_voice_count, the drum
// bits cleared, every operator slot reset to its defaults and register BDh
// rewritten. The voice count follows the whole word and the flag its low
// byte, so 0100h tunes voices 8 and 7 and counts 11 voices while the flag
// stays melodic. The mode goes back into its argument slot.
#define FM_THUNK_rhythm(prog, seg, off, ...) RECOMP_THUNK(FmCopy, fm_set_rhythm_mode_body, prog, seg, off, __VA_ARGS__)
#include "translated/fm/fm_driver.h"

namespace {

enum : uint16_t {
    TOM_VOICE = 8,
    TOM_NOTE = 0x18,
    SNARE_VOICE = 7,
    SNARE_NOTE = 0x1F,
    BEND_CENTRE = 0x2000,
    MELODIC_VOICES = 9,
    RHYTHM_VOICES = 11,
};

// Note and centred bend of one voice, then its frequency refresh.
void tune(CpuContext *c, uint8_t *fl, const FmCopy *k, uint16_t voice, uint8_t note, uint16_t ret) {
    const FmProgram &p = k->p;
    mem_wr8(c->DS, (uint16_t)(fm_var(p, FM_VOICE_NOTE) + voice), note);
    c->ES = mem_rd16(c->DS, p.far_seg);
    mem_wr16(c->ES, (uint16_t)(p.bend + 2 * voice), BEND_CENTRE);
    c->AX = voice;
    fm_call1(c, fl, k, FM_PITCH, c->AX, ret);
}

}  // namespace

static void fm_set_rhythm_mode_body(CpuContext *c, const FmCopy *k) {
    const FmProgram &p = k->p;
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    c->DI = rt_bp16(c, 6);
    cmp16(fl, c->DI, 0);
    if (cc_ne(fl)) {
        tune(c, fl, k, TOM_VOICE, TOM_NOTE, 0x2D);
        tune(c, fl, k, SNARE_VOICE, SNARE_NOTE, 0x49);
    }
    c->AX = c->DI;
    mem_wr8(c->DS, fm_var(p, FM_RHYTHM_MODE), lo8(c->AX));
    cmp16(fl, c->DI, 0);
    c->AX = cc_ne(fl) ? RHYTHM_VOICES : MELODIC_VOICES;
    mem_wr16(c->DS, p.b, c->AX);
    mem_wr8(c->DS, fm_above(p, FM_DRUM_BITS), 0);
    fm_call(c, fl, k, FM_SLOT_RESET, 0x6F);
    fm_call(c, fl, k, FM_BD, 0x74);
    rt_bp_wr16(c, 6, c->DI);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

#include "translated/fm/fm_driver.inc"
#undef RECOMP_COPY
