// The prologue player's track advance, which the music tick calls after every
// event it has handed out while that event's track is current.
//
// It steps the current track on by its next delta time, or parks it at
// 7FFFFFFFh once its status byte holds the end-of-track mark 2Fh; chooses the
// track whose next event comes first (times compare as signed 32-bit numbers,
// a tie keeps the lower track, track 0 is the starting choice whatever its
// status); and makes it current, returning in DX:AX the ticks from the event
// just handled to that track's next event.
//
// When the choice has ended too, every track has; the song ends in the same way
// where the wait for the choice's next event (the low word of the
// difference, all the tick passes on) makes more than a minute at the
// timer's rate in force (music_advance_beyond). A song that does not repeat
// is then marked ended and stopped, and AX is 0. A repeating song starts
// over: the loader primes every track from the song buffer, track 0 becomes
// current, the timer goes back to its standard rate until the song's own
// tempo event, the music tick hands out everything due at song time 0 at
// once and its result arms the music countdown; then track 0 is made current
// and its wait returned, also when the bound ended the song on another track.
//
// A song that ends again inside that restart's own tick (every track ends at
// song time 0, or the bound ends it at its first wait) would restart inside
// the restart without end, and, set playing again, at every later tick. A
// restart reached while a restart of the same run is still going ends the
// song as one that does not repeat, and the song repeats no more: it is a
// song that does not play, named once (a song without a track the loader
// has named already). The advance that began the restart then returns 0 as
// at the song's end.
//
// The loader stores a track count of at most 16, so the search never leaves
// the three 16-entry track tables.
#include "runtime/runner.h"
#include "translated/music_player/music_advance_steps.h"
#include "translated/music_player/music_player.h"
#include "translated/music_prologue/music_pro_player.h"
#include "translated/framework/recomp_decls.h"

namespace {

struct AdvanceCopy {
    RecompAt at;
    const MusicProState *ms;
    uint16_t vlq, loader, tempo, tick, stop;  // callees in the same segment
    uint16_t cd_seg, cd_off;                  // the fast timer's set-countdown routine
};

// Return offsets of the calls and the search loop's closing jump, from the entry.
constexpr uint16_t RET_READER = 0x22, RET_STOP = 0xE7, RET_LOADER = 0xFF, RET_TEMPO = 0x136, RET_TICK = 0x13E,
                   RET_COUNTDOWN = 0x144;
constexpr uint16_t LOOP = 0xB7;


// The restart under way, if any: the run it belongs to, so that a run left
// through a non-local exit in the middle of one does not hold it for the next.
struct Restart {
    uint32_t run;
    bool active;
};
Restart g_restart;

bool restart_running() { return g_restart.active && g_restart.run == g_program_runs; }

uint16_t far_word(const CpuContext *c, const MusicProState *ms, MusicProWord w) { return mem_rd16(c->DS, ms->word[w]); }

AdvancePlaces places_of(const MusicProState *ms) {
    return {ms->time,
            ms->cur_track,
            music_pro_far_seg(ms),
            ms->cur_pos,
            ms->cur_status,
            ms->next_time,
            ms->track_status,
            ms->track_pos,
            ms->track_count,
            ms->word[MPW_CUR_STATUS],
            ms->word[MPW_CUR_POS],
            ms->word[MPW_ADV_TRACK_TIME],
            ms->word[MPW_ADV_TRACK_TIME_2],
            ms->word[MPW_ADV_TRACK_STATUS],
            ms->word[MPW_ADV_TRACK_COUNT]};
}

// The song starts over from the song buffer, then the restart's own tick.
void restart(CpuContext *c, uint8_t *fl, const AdvanceCopy *k) {
    const MusicProState *ms = k->ms;
    const uint16_t cs = recomp_cs(k->at);
    g_restart = {g_program_runs, true};
    c->ES = far_word(c, ms, MPW_ADV_SONG);
    push16(c, mem_rd16(c->ES, (uint16_t)(ms->song + 2)));
    push16(c, mem_rd16(c->ES, ms->song));
    rt_call_far_fl(c, fl, nullptr, k->at.seg, k->loader, cs, recomp_off(k->at, RET_LOADER));
    rt_add_sp(c, fl, 4);
    music_pro_first_track(c, ms);
    const uint16_t rets[3] = {RET_TEMPO, RET_TICK, RET_COUNTDOWN};
    music_pro_first_tick(c, fl, k->at, k->tempo, k->tick, k->cd_seg, k->cd_off, rets);
    g_restart.active = false;
}

void advance_body(CpuContext *c, const AdvanceCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    const MusicProState *ms = k->ms;
    const AdvancePlaces p = places_of(ms);
    rt_enter(c, fl, 4, RT_SAVE_SI_DI);
    // Local: the number read, then the wait, at [BP-4] (low) and [BP-2].
    music_advance_close(c, fl, p, k->at, k->vlq, RET_READER);
    music_advance_search(c, fl, p, k->at, LOOP);
    music_advance_test_chosen(c, fl, p);
    if (cc_e(fl) || music_advance_beyond(c, p)) {
        // Every track has ended.
        c->ES = far_word(c, ms, MPW_ADV_REPEAT);
        set_lo8(c->AX, mem_rd8(c->ES, ms->repeat));
        or8(fl, lo8(c->AX), lo8(c->AX));
        if (!cc_e(fl) && restart_running()) {
            // Read and written natively: the registers and flags stay.
            mem_wr8(mem_rd16(c->DS, ms->word[MPW_ADV_REPEAT]), ms->repeat, 0);
            music_note_not_restarted(mem_rd16(music_pro_far_seg(ms), ms->track_count));
        }
        if (cc_e(fl) || restart_running()) {
            c->ES = far_word(c, ms, MPW_ADV_SONG_ENDED);
            mem_wr8(c->ES, ms->song_ended, 1);
            rt_call_far_fl(c, fl, nullptr, k->at.seg, k->stop, recomp_cs(k->at), recomp_off(k->at, RET_STOP));
            c->AX = xor16(fl, c->AX, c->AX);
            rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
            return;
        }
        restart(c, fl, k);
        // A restart in which the song ended again leaves it ended.
        if (mem_rd8(mem_rd16(c->DS, ms->word[MPW_ADV_SONG_ENDED]), ms->song_ended)) {
            c->AX = xor16(fl, c->AX, c->AX);
            rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
            return;
        }
        // Whatever ended the song, the restarted song goes on with track 0:
        // a wait past the bound ends it on the track the search chose.
        c->DI = 0;
    }
    // Track DI (track 0 after a restart) is due next.
    music_advance_hand_over(c, fl, p);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) \
    RECOMP_THUNK(AdvanceCopy, advance_body, prog, seg, off, &music_pro_state_##prog, __VA_ARGS__)
#include "translated/music_prologue/music_pro_advance.inc"
#undef RECOMP_COPY
