// The player's cue-callback setter and music fade start: two small routines
// that only store what the music tick and the event reader act on later.
//
// The setter, with a nonzero switch byte, stores the far routine in
// g_music_channel_callback and then sets g_music_channel_split to 1, so that
// a tick between the stores never finds the switch on with half a pointer;
// with a zero byte it clears the switch and keeps the routine. The fade start
// stores the step, sets the level to 127 for a fade-in (1) or 0 for a
// fade-out (2), any other mode leaving it, and stores the mode last.
#include "translated/music_player/music_player.h"
#include "translated/framework/recomp_decls.h"

namespace {

struct CueSetCopy {
    RecompAt at;
    const MusicState *ms;
    uint16_t word;
};

void cue_set_body(CpuContext *c, const CueSetCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_NONE);
    c->AX = lo8(rt_bp16(c, 10));
    or16(fl, c->AX, c->AX);
    if (cc_e(fl)) {
        mem_wr8(c->DS, music_channel_split(k->ms), 0);
    } else {
        c->AX = rt_bp16(c, 6);
        c->DX = rt_bp16(c, 8);
        c->ES = mem_rd16(c->DS, k->word);
        mem_wr16(c->ES, k->ms->channel_callback, c->AX);
        mem_wr16(c->ES, (uint16_t)(k->ms->channel_callback + 2), c->DX);
        mem_wr8(c->DS, music_channel_split(k->ms), 1);
    }
    rt_leave_far(c, fl, RT_SAVE_NONE, RT_KEEP_SP);
}

struct FadeStartCopy {
    RecompAt at;
    const MusicState *ms;
    uint16_t level_word;
    uint16_t fade;  // far offset of g_music_fade
};

constexpr uint16_t W_MODE_AFTER_LEVEL = 2;
constexpr uint8_t FADE_IN = 1, FADE_OUT = 2, LEVEL_SILENT = 0x7F;

void fade_start_body(CpuContext *c, const FadeStartCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_NONE);
    set_lo8(c->AX, lo8(rt_bp16(c, 8)));
    mem_wr8(c->DS, music_fade_step(k->ms), lo8(c->AX));
    c->AX = lo8(rt_bp16(c, 6));
    cmp16(fl, c->AX, FADE_IN);
    if (cc_e(fl)) {
        c->ES = mem_rd16(c->DS, k->level_word);
        mem_wr8(c->ES, k->ms->fade_level, LEVEL_SILENT);
    } else {
        c->AX = lo8(rt_bp16(c, 6));
        cmp16(fl, c->AX, FADE_OUT);
        if (cc_e(fl)) {
            c->ES = mem_rd16(c->DS, k->level_word);
            mem_wr8(c->ES, k->ms->fade_level, 0);
        }
    }
    set_lo8(c->AX, lo8(rt_bp16(c, 6)));
    c->ES = mem_rd16(c->DS, (uint16_t)(k->level_word + W_MODE_AFTER_LEVEL));
    mem_wr8(c->ES, k->fade, lo8(c->AX));
    rt_leave_far(c, fl, RT_SAVE_NONE, RT_KEEP_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) \
    RECOMP_THUNK(CueSetCopy, cue_set_body, prog, seg, off, &music_state_##prog, __VA_ARGS__)
#include "translated/music_player/music_cue_set.inc"
#undef RECOMP_COPY

#define RECOMP_COPY(prog, seg, off, isr, ...) \
    RECOMP_THUNK(FadeStartCopy, fade_start_body, prog, seg, off, &music_state_##prog, __VA_ARGS__)
#include "translated/music_player/music_fade_start.inc"
#undef RECOMP_COPY
