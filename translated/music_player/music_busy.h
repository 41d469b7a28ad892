// The frame that the player's two kinds of external byte output share, MPU-401
// and Sound Blaster MIDI alike: the byte output holds g_music_midi_busy at 1
// around its write (1 before, 0 after: a single byte, no nesting count); the
// unless-busy form returns at once with the byte's value in AX while it is
// nonzero and never writes it. `write` does the output itself.
#pragma once

#include "translated/music_player/music_state.h"
#include "translated/framework/recomp.h"

template <class Write>
void music_busy_output(CpuContext *c, const MusicState *ms, Write write) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_NONE);
    mem_wr8(c->DS, music_midi_busy(ms), 1);
    write(fl);
    mem_wr8(c->DS, music_midi_busy(ms), 0);
    rt_leave_far(c, fl, RT_SAVE_NONE, RT_KEEP_SP);
}

template <class Write>
void music_unless_busy_output(CpuContext *c, const MusicState *ms, Write write) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_NONE);
    c->AX = mem_rd8(c->DS, music_midi_busy(ms));
    or16(fl, c->AX, c->AX);
    if (cc_e(fl)) write(fl);
    rt_leave_far(c, fl, RT_SAVE_NONE, RT_KEEP_SP);
}
