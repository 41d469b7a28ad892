// The FM driver's note start, fm_note_on(voice, note).
//
// The note is taken 12 lower, never below 0. A melodic voice (0-8 in
// melodic mode, 0-5 in rhythm mode) gets the note and key-on 20h and is
// retuned, which keys it. A drum voice 6-10 in rhythm mode keeps its key-on
// entry: voice 6 takes the note and is retuned; voice 8, when the note is a
// new one, takes it and voice 7 the note + 7, and both are retuned; voices 7,
// 9 and 10 have no pitch of their own. Every drum then ORs its mask into the
// drum bits and register BDh is rewritten. Other voices change nothing. Both
// argument slots get the voice and the lowered note.
#define FM_THUNK_note_on(prog, seg, off, ...) RECOMP_THUNK(FmCopy, fm_note_on_body, prog, seg, off, __VA_ARGS__)
#include "translated/fm/fm_driver.h"

namespace {

enum : uint16_t {
    NOTE_OFFSET = 0x0C,
    KEY_ON = 0x20,
    MELODIC_VOICES = 9,
    RHYTHM_MELODIC_VOICES = 6,
    BASS_DRUM = 6,
    SNARE = 7,
    TOM = 8,
    LAST_DRUM = 10,
    SNARE_ABOVE_TOM = 7,
};

}  // namespace

static void fm_note_on_body(CpuContext *c, const FmCopy *k) {
    const FmProgram &p = k->p;
    const uint16_t notes = fm_var(p, FM_VOICE_NOTE);
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    c->SI = rt_bp16(c, 6);
    c->DI = sub16(fl, rt_bp16(c, 8), NOTE_OFFSET, 0);
    cmp16(fl, c->DI, 0);
    if (cc_l(fl)) c->DI = 0;

    uint8_t rhythm = mem_rd8(c->DS, fm_var(p, FM_RHYTHM_MODE));
    cmp8(fl, rhythm, 0);
    cmp16(fl, c->SI, rhythm ? RHYTHM_MELODIC_VOICES : MELODIC_VOICES);
    if (cc_b(fl)) {
        mem_wr8(c->DS, (uint16_t)(c->SI + notes), lo8(c->DI));
        mem_wr8(c->DS, (uint16_t)(c->SI + fm_var(p, FM_VOICE_KEYON)), KEY_ON);
        fm_call1(c, fl, k, FM_PITCH, c->SI, 0x52);
    } else {
        rhythm = mem_rd8(c->DS, fm_var(p, FM_RHYTHM_MODE));
        cmp8(fl, rhythm, 0);
        bool drum = rhythm != 0;
        if (drum) {
            cmp16(fl, c->SI, LAST_DRUM);
            drum = !cc_a(fl);
        }
        if (drum) {
            if (c->SI == BASS_DRUM) {
                mem_wr8(c->DS, (uint16_t)(notes + BASS_DRUM), lo8(c->DI));
                fm_call1(c, fl, k, FM_PITCH, c->SI, 0x83);
            } else if (c->SI == TOM) {
                c->AX = mem_rd8(c->DS, (uint16_t)(notes + TOM));
                cmp16(fl, c->AX, c->DI);
                if (cc_ne(fl)) {
                    mem_wr8(c->DS, (uint16_t)(notes + TOM), lo8(c->DI));
                    mem_wr8(c->DS, (uint16_t)(notes + SNARE), lo8((uint16_t)(c->DI + SNARE_ABOVE_TOM)));
                    fm_call1(c, fl, k, FM_PITCH, TOM, 0xB2);
                    fm_call1(c, fl, k, FM_PITCH, SNARE, 0xBE);
                }
            }
            c->BX = sub16(fl, c->SI, BASS_DRUM, 0);
            set_lo8(c->AX, mem_rd8(c->DS, (uint16_t)(c->BX + fm_below_slots(p, FM_DRUM_MASKS_BELOW))));
            const uint16_t bits = fm_above(p, FM_DRUM_BITS);
            mem_wr8(c->DS, bits, or8(fl, mem_rd8(c->DS, bits), lo8(c->AX)));
            fm_call(c, fl, k, FM_BD, 0xD3);
        }
    }
    rt_bp_wr16(c, 6, c->SI);
    rt_bp_wr16(c, 8, c->DI);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

#include "translated/fm/fm_driver.inc"
#undef RECOMP_COPY
