// The FM driver's voice timbre, fm_set_timbre(voice, const uint16_t far
// *timbre): 28 words, the first operator's 13 parameters, the second's 13,
// then the two wave selects. A voice below g_fm_voice_count hands its first
// slot (byte 0 of its entry in the voice-slot table of the current mode)
// words 0-12 with word 26, and its second slot, unless byte 1 is FFh, words
// 13-25 with word 27, each through the slot parameter store. Offsets into the
// timbre wrap in its segment. The voice goes back into its argument slot.
#define FM_THUNK_timbre(prog, seg, off, ...) RECOMP_THUNK(FmCopy, fm_set_timbre_body, prog, seg, off, __VA_ARGS__)
#include "translated/fm/fm_driver.h"

namespace {

enum : uint16_t { SECOND_OPERATOR = 0x1A, WAVE_SELECTS = 0x34, NO_SLOT = 0xFF };

// The frame's locals: far pointers as offset, segment.
enum : int {
    FIRST_WAVE = -2,
    SECOND_OFF = -8,
    SECOND_SEG = -6,
    WAVES_OFF = -12,
    WAVES_SEG = -10,
    ENTRY_OFF = -16,
    ENTRY_SEG = -14,
};

void load(CpuContext *c, int off, int seg) {
    c->BX = rt_bp16(c, off);
    c->ES = rt_bp16(c, seg);
}

}  // namespace

static void fm_set_timbre_body(CpuContext *c, const FmCopy *k) {
    const FmProgram &p = k->p;
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 16, RT_SAVE_SI_DI);
    c->SI = rt_bp16(c, 6);
    cmp16(fl, c->SI, mem_rd16(c->DS, p.b));
    if (cc_b(fl)) {
        const uint16_t off = rt_bp16(c, 8), seg = rt_bp16(c, 10);
        rt_bp_wr16(c, WAVES_OFF, add16(fl, off, WAVE_SELECTS, 0));
        rt_bp_wr16(c, WAVES_SEG, seg);
        load(c, WAVES_OFF, WAVES_SEG);
        rt_bp_wr16(c, WAVES_OFF, add16(fl, rt_bp16(c, WAVES_OFF), 2, 0));
        rt_bp_wr16(c, FIRST_WAVE, mem_rd16(c->ES, c->BX));
        load(c, WAVES_OFF, WAVES_SEG);
        c->DI = mem_rd16(c->ES, c->BX);
        rt_bp_wr16(c, SECOND_OFF, add16(fl, off, SECOND_OPERATOR, 0));
        rt_bp_wr16(c, SECOND_SEG, seg);

        rt_bp_wr16(c, ENTRY_OFF, fm_voice_slots_entry(c, fl, p));
        rt_bp_wr16(c, ENTRY_SEG, c->DS);

        push16(c, rt_bp16(c, FIRST_WAVE));
        push16(c, rt_bp16(c, 10));
        push16(c, rt_bp16(c, 8));
        load(c, ENTRY_OFF, ENTRY_SEG);
        c->AX = mem_rd8(c->ES, c->BX);
        push16(c, c->AX);
        fm_call(c, fl, k, FM_STORE, 0x9B);
        rt_add_sp(c, fl, 8);
        load(c, ENTRY_OFF, ENTRY_SEG);
        c->AX = mem_rd8(c->ES, (uint16_t)(c->BX + 1));
        cmp16(fl, c->AX, NO_SLOT);
        if (cc_ne(fl)) {
            push16(c, c->DI);
            push16(c, rt_bp16(c, SECOND_SEG));
            push16(c, rt_bp16(c, SECOND_OFF));
            load(c, ENTRY_OFF, ENTRY_SEG);
            c->AX = mem_rd8(c->ES, (uint16_t)(c->BX + 1));
            push16(c, c->AX);
            fm_call(c, fl, k, FM_STORE, 0xC7);
            rt_add_sp(c, fl, 8);
        }
        rt_bp_wr16(c, 6, c->SI);
    }
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

#include "translated/fm/fm_driver.inc"
#undef RECOMP_COPY
