// The track advance: the event reader calls it after every event it has
// handed out. It steps the current track on by its next delta time (or parks
// it at 7FFFFFFFh once its end-of-track status 2Fh stands in its running
// status), chooses the live track whose next event comes first (times compare
// as signed 32-bit numbers; a tie keeps the lower track; track 0 is the
// starting choice without a look at its status), makes it current and returns
// the wait in ticks in DX:AX. When the choice has ended too, every track has:
// the song is marked ended, playing stops and, unless the song repeats, the
// fast timer goes back to its standard rate (divisor 0); AX is then 0.
//
// A wait of more than a minute at the timer's rate in force
// (music_advance_beyond) ends the song in the same way, naming its file
// unless a line named the song already (music_song_named): no song of the
// game pauses that long. The wait judged is the one the player
// makes, the low word of the difference: the event reader passes on no more.
//
// The track count is at most MUSIC_TRACKS (the header loader clamps it), so
// the search and the current track never leave the track arrays.
#include "machine/ports.h"
#include "translated/music_player/music_advance_steps.h"
#include "translated/music_player/music_player.h"
#include "translated/framework/recomp_decls.h"

namespace {

struct AdvanceCopy {
    RecompAt at;
    const MusicState *ms;
    uint16_t w0;                   // the first DGROUP word (g_music_cur_status)
    uint16_t timer_seg, timer_off;  // the fast timer's set-rate routine
};

// Distances from the entry.
// The variable-length number reader lies this far before it (the bonus
// build's, in jex2b and vis1, farther).
constexpr uint16_t READER_BEFORE = 0x336, BONUS_READER_BEFORE = 0x35A;
constexpr uint16_t RET_READER = 0x22, RET_TIMER = 0xF4;
constexpr uint16_t LOOP = 0xB7;  // the search loop's closing jump

// The DGROUP words, by the variable each serves: w0 + 2 × index.
enum {
    W_CUR_STATUS = 0,
    W_REPEAT = 6,
    W_NEXT_TIME,
    W_STATUS,
    W_COUNT,
    W_ENDED,
    W_PLAYING,
    W_CUR_POS,
};

uint16_t word_of(const AdvanceCopy *k, int w) { return (uint16_t)(k->w0 + 2 * w); }

uint16_t far_word(const CpuContext *c, const AdvanceCopy *k, int w) { return mem_rd16(c->DS, word_of(k, w)); }

AdvancePlaces places_of(const AdvanceCopy *k) {
    const MusicState *ms = k->ms;
    return {music_time(ms),       music_cur_track(ms),   music_far_seg(ms),    ms->cur_pos,
            ms->cur_status,       ms->track.next_time,   ms->track.status,     ms->track.pos,
            ms->track_count,      word_of(k, W_CUR_STATUS), word_of(k, W_CUR_POS), word_of(k, W_NEXT_TIME),
            word_of(k, W_NEXT_TIME), word_of(k, W_STATUS), word_of(k, W_COUNT)};
}

void advance_body(CpuContext *c, const AdvanceCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    const MusicState *ms = k->ms;
    const AdvancePlaces p = places_of(k);
    rt_enter(c, fl, 8, RT_SAVE_SI_DI);
    // Locals: the number read, then the wait, at [BP-4] (low) and [BP-2].
    const uint16_t reader_before = ms->build == MUSIC_B ? BONUS_READER_BEFORE : READER_BEFORE;
    music_advance_close(c, fl, p, k->at, (uint16_t)(k->at.off - reader_before), RET_READER);
    music_advance_search(c, fl, p, k->at, LOOP);
    music_advance_test_chosen(c, fl, p);
    if (cc_e(fl) || music_advance_beyond(c, p)) {
        // Every track has ended.
        c->ES = far_word(c, k, W_ENDED);
        mem_wr8(c->ES, ms->song_ended, 1);
        c->ES = far_word(c, k, W_PLAYING);
        mem_wr8(c->ES, ms->playing, 0);
        c->ES = far_word(c, k, W_REPEAT);
        set_lo8(c->AX, mem_rd8(c->ES, ms->repeat));
        or8(fl, lo8(c->AX), lo8(c->AX));
        if (cc_e(fl)) {
            c->AX = xor16(fl, c->AX, c->AX);
            push16(c, c->AX);
            rt_call_far_fl(c, fl, nullptr, k->timer_seg, k->timer_off, recomp_cs(k->at), recomp_off(k->at, RET_TIMER));
            rt_add_sp(c, fl, 2);
        }
        c->AX = xor16(fl, c->AX, c->AX);
        rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
        return;
    }
    music_advance_hand_over(c, fl, p);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

// DX:AX = the track time of the track whose index × 4 is in BX, through the word `w`.
void load_time(CpuContext *c, const AdvancePlaces &p, uint16_t w) {
    c->ES = mem_rd16(c->DS, w);
    c->AX = mem_rd16(c->ES, (uint16_t)(p.next_time + c->BX));
    c->DX = mem_rd16(c->ES, (uint16_t)(p.next_time + c->BX + 2));
}

}  // namespace

void music_advance_close(CpuContext *c, uint8_t *fl, const AdvancePlaces &p, RecompAt at, uint16_t reader,
                         uint16_t ret_reader) {
    // The current track's running status, through g_music_cur_status.
    c->ES = mem_rd16(c->DS, p.w_cur_status);
    const uint16_t seg = c->ES;
    c->BX = mem_rd16(seg, p.cur_status);
    c->ES = mem_rd16(seg, (uint16_t)(p.cur_status + 2));
    c->AX = mem_rd8(c->ES, c->BX);
    cmp16(fl, c->AX, MUSIC_TRACK_ENDED);
    if (!cc_e(fl)) {
        rt_call_far_fl(c, fl, nullptr, at.seg, reader, recomp_cs(at), recomp_off(at, ret_reader));
        rt_bp_wr16(c, -4, c->AX);
        rt_bp_wr16(c, -2, c->DX);
        c->BX = shl16(fl, mem_rd16(c->DS, p.cur_track), 2);
        c->AX = rt_bp16(c, -4);
        c->DX = rt_bp16(c, -2);
        c->ES = mem_rd16(c->DS, p.w_time);
        const uint16_t lo = (uint16_t)(p.next_time + c->BX);
        mem_wr16(c->ES, lo, add16(fl, mem_rd16(c->ES, lo), c->AX, 0));
        mem_wr16(c->ES, (uint16_t)(lo + 2), add16(fl, mem_rd16(c->ES, (uint16_t)(lo + 2)), c->DX, fl[FG_CF]));
    } else {
        // Its end-of-track event was just handled: park it for good.
        c->BX = shl16(fl, mem_rd16(c->DS, p.cur_track), 2);
        c->ES = mem_rd16(c->DS, p.w_time);
        mem_wr16(c->ES, (uint16_t)(p.next_time + c->BX), 0xFFFF);
        mem_wr16(c->ES, (uint16_t)(p.next_time + c->BX + 2), 0x7FFF);
    }
}

void music_advance_search(CpuContext *c, uint8_t *fl, const AdvancePlaces &p, RecompAt at, uint16_t loop) {
    // SI the track examined, DI the best so far.
    c->AX = 1;
    c->SI = c->AX;
    c->DI = xor16(fl, c->DI, c->DI);
    for (;;) {
        c->ES = mem_rd16(c->DS, p.w_count);
        cmp16(fl, c->SI, mem_rd16(c->ES, p.track_count));
        if (!cc_l(fl)) break;
        rt_poll_fl(c, fl, recomp_image(at, loop));
        c->BX = shl16(fl, c->DI, 2);
        load_time(c, p, p.w_time);
        c->BX = shl16(fl, c->SI, 2);
        c->ES = mem_rd16(c->DS, p.w_time);
        cmp16(fl, mem_rd16(c->ES, (uint16_t)(p.next_time + c->BX + 2)), c->DX);
        bool earlier = cc_l(fl);
        if (!earlier && !cc_g(fl)) {
            cmp16(fl, mem_rd16(c->ES, (uint16_t)(p.next_time + c->BX)), c->AX);
            earlier = cc_b(fl);
        }
        if (earlier) {
            c->ES = mem_rd16(c->DS, p.w_status);
            c->AX = mem_rd8(c->ES, (uint16_t)(p.status + c->SI));
            cmp16(fl, c->AX, MUSIC_TRACK_ENDED);
            if (!cc_e(fl)) c->DI = c->SI;
        }
        c->SI = inc16(fl, c->SI);
    }
}

void music_advance_test_chosen(CpuContext *c, uint8_t *fl, const AdvancePlaces &p) {
    c->ES = mem_rd16(c->DS, p.w_status);
    c->AX = mem_rd8(c->ES, (uint16_t)(p.status + c->DI));
    cmp16(fl, c->AX, MUSIC_TRACK_ENDED);
}

bool music_advance_beyond(const CpuContext *c, const AdvancePlaces &p) {
    // The event reader passes on only the low word of the wait, and that is
    // the count of timer interrupts the player waits: one interrupt is one
    // tick, a reload of 0 stands for 65536 PIT counts.
    constexpr uint64_t MINUTE_OF_COUNTS = 60ull * 1193182;
    const uint16_t seg = mem_rd16(c->DS, p.w_time_last), at = (uint16_t)(p.next_time + 4 * c->DI);
    const uint16_t wait = (uint16_t)(mem_rd16(seg, at) - mem_rd16(c->DS, p.time));
    const uint16_t reload = g_io.pit_reload[0].load();
    if ((uint64_t)wait * (reload ? reload : 0x10000u) <= MINUTE_OF_COUNTS) return false;
    if (!music_song_named()) music_note_song("holds an event more than a minute away; the song ends there");
    return true;
}

void music_advance_hand_over(CpuContext *c, uint8_t *fl, const AdvancePlaces &p) {
    // The wait, then the song time.
    c->BX = shl16(fl, c->DI, 2);
    load_time(c, p, p.w_time_last);
    c->AX = sub16(fl, c->AX, mem_rd16(c->DS, p.time), 0);
    c->DX = sub16(fl, c->DX, mem_rd16(c->DS, (uint16_t)(p.time + 2)), fl[FG_CF]);
    rt_bp_wr16(c, -4, c->AX);
    rt_bp_wr16(c, -2, c->DX);
    c->BX = shl16(fl, c->DI, 2);
    load_time(c, p, p.w_time_last);
    mem_wr16(c->DS, p.time, c->AX);
    mem_wr16(c->DS, (uint16_t)(p.time + 2), c->DX);
    // Make it current.
    c->AX = shl16(fl, c->DI, 2);
    c->DX = p.far_seg;
    c->CX = c->AX;
    c->CX = add16(fl, c->CX, p.pos, 0);
    c->ES = mem_rd16(c->DS, p.w_cur_pos);
    mem_wr16(c->ES, p.cur_pos, c->CX);
    mem_wr16(c->ES, (uint16_t)(p.cur_pos + 2), c->DX);
    c->DX = p.far_seg;
    c->AX = (uint16_t)(c->DI + p.status);  // LEA: no flags
    c->ES = mem_rd16(c->DS, p.w_cur_status);
    mem_wr16(c->ES, p.cur_status, c->AX);
    mem_wr16(c->ES, (uint16_t)(p.cur_status + 2), c->DX);
    mem_wr16(c->DS, p.cur_track, c->DI);
    c->AX = rt_bp16(c, -4);
    c->DX = rt_bp16(c, -2);
}

#define RECOMP_COPY(prog, seg, off, isr, ...) \
    RECOMP_THUNK(AdvanceCopy, advance_body, prog, seg, off, &music_state_##prog, __VA_ARGS__)
#include "translated/music_player/music_advance.inc"
#undef RECOMP_COPY
