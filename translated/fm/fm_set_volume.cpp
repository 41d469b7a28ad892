// The FM driver's voice volume, fm_set_volume(voice, volume): a voice below
// g_fm_voice_count gets the volume, held to 127, in g_fm_voice_volume, and
// the level register of each of its slots (the voice-slot table of the
// current mode; a second slot byte of FFh means one slot) is rewritten by the
// level writer, which applies it. Both argument slots are rewritten then;
// another voice changes nothing. The local far pointer addresses the voice's
// entry (segment DS).
#define FM_THUNK_volume(prog, seg, off, ...) RECOMP_THUNK(FmCopy, fm_set_volume_body, prog, seg, off, __VA_ARGS__)
#include "translated/fm/fm_driver.h"

namespace {

enum : uint16_t { LOUDEST = 127, NO_SLOT = 0xFF };
enum : int { ENTRY_OFF = -4, ENTRY_SEG = -2 };

void load_entry(CpuContext *c) {
    c->BX = rt_bp16(c, ENTRY_OFF);
    c->ES = rt_bp16(c, ENTRY_SEG);
}

}  // namespace

static void fm_set_volume_body(CpuContext *c, const FmCopy *k) {
    const FmProgram &p = k->p;
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 4, RT_SAVE_SI_DI);
    c->SI = rt_bp16(c, 6);
    c->DI = rt_bp16(c, 8);
    cmp16(fl, c->SI, mem_rd16(c->DS, p.b));
    if (cc_b(fl)) {
        cmp16(fl, c->DI, LOUDEST);
        if (cc_a(fl)) c->DI = LOUDEST;
        c->AX = c->DI;
        c->BX = c->SI;
        mem_wr8(c->DS, (uint16_t)(c->BX + fm_above(p, FM_VOICE_VOLUME)), lo8(c->AX));
        c->CX = fm_voice_slots_entry(c, fl, p);
        c->DX = c->DS;
        rt_bp_wr16(c, ENTRY_OFF, c->CX);
        rt_bp_wr16(c, ENTRY_SEG, c->DX);
        load_entry(c);
        c->AX = mem_rd8(c->ES, c->BX);
        fm_call1(c, fl, k, FM_LEVEL, c->AX, 0x70);
        load_entry(c);
        c->AX = mem_rd8(c->ES, (uint16_t)(c->BX + 1));
        cmp16(fl, c->AX, NO_SLOT);
        if (cc_ne(fl)) {
            load_entry(c);
            c->AX = mem_rd8(c->ES, (uint16_t)(c->BX + 1));
            fm_call1(c, fl, k, FM_LEVEL, c->AX, 0x95);
        }
        rt_bp_wr16(c, 6, c->SI);
        rt_bp_wr16(c, 8, c->DI);
    }
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

#include "translated/fm/fm_driver.inc"
#undef RECOMP_COPY
