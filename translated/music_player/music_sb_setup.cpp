// The player's Sound Blaster set-up.
//
// It fixes the card's base port at 220h and runs the Sound Blaster detection;
// only bit 2 of its result (a DSP answered the reset and the identification)
// counts. With it the IRQ probe runs and its AX is returned; without it the
// voice mode drops to 0, so the set-up's later steps, the clip start and the
// shutdown all behave as without a card. No frame, no register saved.
#include "translated/music_player/music_player.h"
#include "translated/framework/recomp_decls.h"

namespace {

struct SbSetupCopy {
    RecompAt at;
    const MusicState *ms;
    uint16_t sb_port, far_word;
    uint16_t sb_seg, detect;
};

constexpr uint16_t PROBE_BEFORE_DETECT = 0x10C;
constexpr uint16_t RET_DETECT = 0x0B, RET_PROBE = 0x15;
constexpr uint16_t SB_BASE = 0x220, DSP_ANSWERED = 4;

void sb_setup_body(CpuContext *c, const SbSetupCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    const uint16_t cs = recomp_cs(k->at);
    mem_wr16(c->DS, k->sb_port, SB_BASE);
    rt_call_far_fl(c, fl, nullptr, k->sb_seg, k->detect, cs, recomp_off(k->at, RET_DETECT));
    c->AX = and16(fl, c->AX, DSP_ANSWERED);
    if (!cc_e(fl)) {
        rt_call_far_fl(c, fl, nullptr, k->sb_seg, (uint16_t)(k->detect - PROBE_BEFORE_DETECT), cs,
                       recomp_off(k->at, RET_PROBE));
    } else {
        c->ES = mem_rd16(c->DS, k->far_word);
        mem_wr8(c->ES, k->ms->voice_mode, 0);
    }
    rt_retf(c, fl);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) \
    RECOMP_THUNK(SbSetupCopy, sb_setup_body, prog, seg, off, &music_state_##prog, __VA_ARGS__)
#include "translated/music_player/music_sb_setup.inc"
#undef RECOMP_COPY
