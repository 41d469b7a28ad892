// The music tick: the fast timer's handler calls it whenever its music
// countdown runs out and loads the result, the timer interrupts until the
// next call, back into the countdown.
//
// While no song plays it restarts the song from its header when
// g_music_repeat is set, and returns 1. While one plays it moves a running
// fade by g_music_fade_step (a fade in lowers g_music_fade_level towards 0, a
// fade out raises it towards 127, and a fade out that has reached 127 stops
// the music), then hands the due events to the event reader and returns its
// wait. After a completed fade-out it returns AX as the stop left it (what
// the last device routine left there): any count serves, as every later call
// only finds the song stopped, its loop cleared by the stop, and returns 1.
//
// A song that ends before its first event (every track at its end at once:
// a song without events, or one cut short after its header) would be
// restarted by every call, and the fast timer's handler, which calls again
// at once while the countdown the start loaded says a call is due, would
// never leave the timer interrupt. Such a song is not started again: its
// restart turns g_music_repeat off, so it is a song that does not play. A
// song without a track is such a song; the header loader names it. Any
// other is named here, once.
#include "translated/music_player/music_player.h"
#include "translated/framework/recomp_decls.h"

namespace {

struct TickCopy {
    RecompAt at;
    const MusicState *ms;
    uint16_t playing_word, loop_word, song_word, mode_word, level_word;
    uint16_t fade_mode;  // far offset of g_music_fade
    uint16_t header, start, stop, events;
};

constexpr uint16_t RET_HEADER = 0x35, RET_START = 0x3D, RET_STOP = 0x143, RET_EVENTS = 0x154;

constexpr uint8_t FADE_IN = 1, FADE_OUT = 2, SILENT = 127;

uint8_t far_byte(CpuContext *c, uint16_t word, uint16_t off) {
    c->ES = mem_rd16(c->DS, word);
    return mem_rd8(c->ES, off);
}

bool mode_is(CpuContext *c, uint8_t *fl, const TickCopy *k, uint8_t mode) {
    cmp8(fl, far_byte(c, k->mode_word, k->fade_mode), mode);
    return cc_e(fl);
}

uint8_t level(CpuContext *c, const TickCopy *k) { return far_byte(c, k->level_word, k->ms->fade_level); }

// The level compared with `v` (CMP), decided by the jump's test `cc`.
bool level_cmp(CpuContext *c, uint8_t *fl, const TickCopy *k, uint8_t v, bool (*cc)(const uint8_t *)) {
    cmp8(fl, level(c, k), v);
    return cc(fl);
}

void store_level(CpuContext *c, const TickCopy *k, uint16_t v) {
    c->AX = v;
    c->ES = mem_rd16(c->DS, k->level_word);
    mem_wr8(c->ES, k->ms->fade_level, lo8(c->AX));
}

void call(CpuContext *c, uint8_t *fl, const TickCopy *k, uint16_t callee, uint16_t ret) {
    rt_call_far_fl(c, fl, nullptr, k->at.seg, callee, recomp_cs(k->at), recomp_off(k->at, ret));
}

void tick_body(CpuContext *c, const TickCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    const MusicState *ms = k->ms;
    rt_enter(c, fl, 4, RT_SAVE_SI_DI);  // the two local words are scratch
    cmp8(fl, far_byte(c, k->playing_word, ms->playing), 0);
    if (cc_e(fl)) {
        cmp8(fl, far_byte(c, k->loop_word, ms->repeat), 0);
        if (!cc_e(fl)) {
            c->ES = mem_rd16(c->DS, k->song_word);
            push16(c, mem_rd16(c->ES, (uint16_t)(ms->song + 2)));
            push16(c, mem_rd16(c->ES, ms->song));
            call(c, fl, k, k->header, RET_HEADER);
            rt_add_sp(c, fl, 4);
            call(c, fl, k, k->start, RET_START);
            // Read natively: the registers stay as the start left them.
            if (mem_rd8(mem_rd16(c->DS, k->playing_word), ms->playing) == 0) {
                mem_wr8(mem_rd16(c->DS, k->loop_word), ms->repeat, 0);
                music_note_not_restarted(mem_rd16(music_far_seg(ms), ms->track_count));
            }
        }
        c->AX = 1;
        rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
        return;
    }

    // The fade: the first case that holds, each test reading the bytes afresh.
    const uint16_t step_at = music_fade_step(ms);
    if (mode_is(c, fl, k, FADE_IN) && level_cmp(c, fl, k, 0, cc_ne)) {
        c->AX = level(c, k);
        c->CX = mem_rd8(c->DS, step_at);
        cmp16(fl, c->AX, c->CX);
        store_level(c, k, cc_l(fl) ? 0 : sub16(fl, c->AX, c->CX, 0));
    } else if (mode_is(c, fl, k, FADE_OUT) && level_cmp(c, fl, k, SILENT - 1, cc_be)) {
        c->AX = add16(fl, level(c, k), mem_rd8(c->DS, step_at), 0);
        cmp16(fl, c->AX, SILENT);
        store_level(c, k, cc_g(fl) ? SILENT : c->AX);
    } else if (mode_is(c, fl, k, FADE_OUT) && level_cmp(c, fl, k, SILENT, cc_e)) {
        call(c, fl, k, k->stop, RET_STOP);
    }

    cmp8(fl, far_byte(c, k->playing_word, ms->playing), 0);
    // Only a completed fade-out stops the song here; AX stays as the stop left it.
    if (!cc_e(fl)) call(c, fl, k, k->events, RET_EVENTS);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) \
    RECOMP_THUNK(TickCopy, tick_body, prog, seg, off, &music_state_##prog, __VA_ARGS__)
#include "translated/music_player/music_tick.inc"
#undef RECOMP_COPY
