// The player's voice clip start.
//
// Only with voice clips (voice mode 2) it stops the clip that plays and starts
// the one whose far address it is given, at the clip's first data block: the
// address plus the header word at offset 14h, a 16-bit sum in the same
// segment. Any other voice mode returns the mode in AX and calls nothing, so a
// program without a card may call it freely.
#include "translated/music_player/music_player.h"
#include "translated/framework/recomp_decls.h"

namespace {

struct ClipCopy {
    RecompAt at;
    const MusicState *ms;
    uint16_t far_word;
    uint16_t voice_seg, stop;
};

constexpr uint16_t START_AFTER_STOP = 0x2F;
constexpr uint16_t RET_STOP = 0x1B, RET_START = 0x31;
constexpr uint16_t VOICE_CLIPS = 2, FIRST_BLOCK_WORD = 0x14;

void clip_body(CpuContext *c, const ClipCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    const uint16_t cs = recomp_cs(k->at);
    rt_enter(c, fl, 0, RT_SAVE_NONE);
    c->ES = mem_rd16(c->DS, k->far_word);
    c->AX = mem_rd8(c->ES, k->ms->voice_mode);
    cmp16(fl, c->AX, VOICE_CLIPS);
    if (cc_e(fl)) {
        rt_call_far_fl(c, fl, nullptr, k->voice_seg, k->stop, cs, recomp_off(k->at, RET_STOP));
        c->BX = rt_bp16(c, 6);
        c->ES = rt_bp16(c, 8);
        c->AX = mem_rd16(c->ES, (uint16_t)(c->BX + FIRST_BLOCK_WORD));
        c->CX = rt_bp16(c, 6);
        c->DX = rt_bp16(c, 8);
        c->CX = add16(fl, c->CX, c->AX, 0);
        push16(c, c->DX);
        push16(c, c->CX);
        rt_call_far_fl(c, fl, nullptr, k->voice_seg, (uint16_t)(k->stop + START_AFTER_STOP), cs,
                       recomp_off(k->at, RET_START));
        rt_add_sp(c, fl, 4);
    }
    rt_leave_far(c, fl, RT_SAVE_NONE, RT_KEEP_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) \
    RECOMP_THUNK(ClipCopy, clip_body, prog, seg, off, &music_state_##prog, __VA_ARGS__)
#include "translated/music_player/music_clip.inc"
#undef RECOMP_COPY
