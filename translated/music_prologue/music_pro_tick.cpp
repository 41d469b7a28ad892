// The prologue player's tick entry and music tick.
//
// The fast timer's handler calls the tick entry whenever its music countdown
// runs out: while a song plays it runs the music tick and returns its
// result, else 1. The music tick hands out every event due now: it takes the
// byte at the current track's position (a byte of 80h or more becomes the
// track's running status and is stepped over, a lower one is the first data
// byte of an event in running status), calls the handler the running status
// names (F7h and F0h the data handler, FFh the meta handler, anything else
// the channel handler) with the status as its one word, and lets the track
// advance choose the next track. It goes on while the advance's wait is 0 and
// the song has not ended, and returns the wait, at least 1, as the timer
// interrupts until the next call.
//
// A song that never gives a non-zero wait (tracks without an end, unbroken
// runs of zero delta times) would keep the tick going inside the timer
// interrupt for ever: one call hands out at most MAX_EVENTS events and then
// returns 1, and the next call goes on where it stopped. The song's line
// says so once, naming the song's file (music_note_tick_full).
//
// A track whose next event would take a byte past the bytes the song reader
// loaded has reached the end of its song: the tick hands out no event for
// it, marks its running status 2Fh as an End of Track would, and lets the
// track advance retire it; the song's file is named once
// (music_track_loaded). So does the current track of a song without a
// track (a count of 0, or of 8000h and more): the song ends before its first
// event, as one whose tracks all end at once.
#include "runtime/runner.h"
#include "translated/music_player/music_player.h"
#include "translated/music_prologue/music_pro_state.h"
#include "translated/framework/recomp_decls.h"

namespace {

struct TickEntryCopy {
    RecompAt at;
    const MusicProState *ms;
};

// The music tick lies 33h after the tick entry; the call returns to entry + 2Ah.
constexpr uint16_t TICK_AFTER = 0x33, RET_TICK = 0x2A;

void tick_entry_body(CpuContext *c, const TickEntryCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    const MusicProState *ms = k->ms;
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    c->ES = mem_rd16(c->DS, ms->word[MPW_TICK_PLAYING]);
    set_lo8(c->AX, mem_rd8(c->ES, ms->playing));
    set_hi8(c->AX, sub8(fl, hi8(c->AX), hi8(c->AX)));
    or16(fl, c->AX, c->AX);
    if (cc_e(fl)) {
        c->AX = 1;
    } else {
        rt_call_far_fl(c, fl, nullptr, k->at.seg, (uint16_t)(k->at.off + TICK_AFTER), recomp_cs(k->at),
                       recomp_off(k->at, RET_TICK));
    }
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

// Where the music tick keeps the wait between the advance and the tests.
enum TickFrame : uint8_t {
    TICK_WAIT_IN_SI,     // the prologue programs: SI
    TICK_WAIT_IN_LOCAL,  // the code-entry program: the frame word [BP-2], read again at each use
};

struct TickCopy {
    RecompAt at;
    const MusicProState *ms;
    uint16_t advance;  // the track advance, same segment
    uint8_t frame;     // TickFrame
};

// Return offsets of the handler calls and the advance, and the loop's back edge, from the entry.
constexpr uint16_t RET_DATA = 0x95, RET_META = 0xCB, RET_CHANNEL = 0xEA, RET_ADVANCE = 0xF2;
constexpr uint16_t LOOP = 0x104;

constexpr uint32_t MAX_EVENTS = 4096;
constexpr int16_t WAIT = -2;

// ES:BX = the far pointer at `off` of the far data, ES from the word `w`.
void load_ptr(CpuContext *c, const MusicProState *ms, MusicProWord w, uint16_t off) {
    c->ES = mem_rd16(c->DS, ms->word[w]);
    const uint16_t seg = c->ES;
    c->BX = mem_rd16(seg, off);
    c->ES = mem_rd16(seg, (uint16_t)(off + 2));
}

// Calls the handler whose far pointer lies at `ptr`, with the status word pushed.
void call_handler(CpuContext *c, uint8_t *fl, const TickCopy *k, MusicProWord w, uint16_t ptr, uint16_t ret) {
    c->ES = mem_rd16(c->DS, k->ms->word[w]);
    const uint16_t off = mem_rd16(c->ES, ptr), seg = mem_rd16(c->ES, (uint16_t)(ptr + 2));
    rt_call_far_ptr_fl(c, fl, seg, off, recomp_cs(k->at), recomp_off(k->at, ret));
}

constexpr uint8_t END_OF_TRACK = 0x2F;

// Whether the current track's next event lies in the song's loaded bytes
// (music_track_loaded); read without touching the registers.
bool event_loaded(const CpuContext *c, const MusicProState *ms) {
    if (!music_has_tracks(mem_rd16(music_pro_far_seg(ms), ms->track_count))) return false;
    uint16_t seg = mem_rd16(c->DS, ms->word[MPW_CUR_POS]);
    const uint16_t entry = mem_rd16(seg, ms->cur_pos), entry_seg = mem_rd16(seg, (uint16_t)(ms->cur_pos + 2));
    const uint16_t pos = mem_rd16(entry_seg, entry), pos_seg = mem_rd16(entry_seg, (uint16_t)(entry + 2));
    seg = mem_rd16(c->DS, ms->word[MPW_TICK_CUR_STATUS]);
    const uint16_t st = mem_rd16(seg, ms->cur_status), st_seg = mem_rd16(seg, (uint16_t)(ms->cur_status + 2));
    return music_track_loaded(pos_seg, pos, mem_rd8(st_seg, st));
}

uint16_t wait_of(CpuContext *c, const TickCopy *k) { return k->frame == TICK_WAIT_IN_SI ? c->SI : rt_bp16(c, WAIT); }

void tick_body(CpuContext *c, const TickCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    const MusicProState *ms = k->ms;
    rt_enter(c, fl, 2, RT_SAVE_SI_DI);
    for (uint32_t events = 1;; ++events) {
        if (!event_loaded(c, ms)) {
            // Past the song's loaded bytes: the track's End of Track, which
            // the track advance retires.
            load_ptr(c, ms, MPW_TICK_CUR_STATUS, ms->cur_status);
            mem_wr8(c->ES, c->BX, END_OF_TRACK);
        } else {
            // The byte at the current track's position.
            load_ptr(c, ms, MPW_CUR_POS, ms->cur_pos);
            uint16_t seg = c->ES, entry = c->BX;
            c->BX = mem_rd16(seg, entry);
            c->ES = mem_rd16(seg, (uint16_t)(entry + 2));
            set_lo8(c->AX, mem_rd8(c->ES, c->BX));
            test8(fl, lo8(c->AX), 0x80);
            if (!cc_e(fl)) {
                // A status byte: the track's running status, stepped over.
                const uint8_t status = lo8(c->AX);
                load_ptr(c, ms, MPW_TICK_CUR_STATUS, ms->cur_status);
                mem_wr8(c->ES, c->BX, status);
                load_ptr(c, ms, MPW_CUR_POS, ms->cur_pos);
                seg = c->ES;
                entry = c->BX;
                mem_wr16(seg, entry, inc16(fl, mem_rd16(seg, entry)));
            }
            load_ptr(c, ms, MPW_TICK_CUR_STATUS, ms->cur_status);
            set_lo8(c->AX, mem_rd8(c->ES, c->BX));
            set_hi8(c->AX, 0);
            push16(c, c->AX);
            bool data = (cmp16(fl, c->AX, 0xF7), cc_e(fl));
            if (!data) data = (cmp16(fl, c->AX, 0xF0), cc_e(fl));
            if (data) {
                call_handler(c, fl, k, MPW_TICK_DATA_HANDLER, ms->data_handler, RET_DATA);
            } else if (cmp16(fl, c->AX, 0xFF), cc_e(fl)) {
                call_handler(c, fl, k, MPW_TICK_META_HANDLER, ms->meta_handler, RET_META);
            } else {
                call_handler(c, fl, k, MPW_TICK_CHANNEL_HANDLER, ms->channel_handler, RET_CHANNEL);
            }
            rt_add_sp(c, fl, 2);
        }
        rt_call_far_fl(c, fl, nullptr, k->at.seg, k->advance, recomp_cs(k->at), recomp_off(k->at, RET_ADVANCE));
        if (k->frame == TICK_WAIT_IN_SI)
            c->SI = c->AX;
        else
            rt_bp_wr16(c, WAIT, c->AX);
        cmp16(fl, wait_of(c, k), 0);
        if (!cc_e(fl)) break;
        c->ES = mem_rd16(c->DS, ms->word[MPW_TICK_SONG_ENDED]);
        cmp8(fl, mem_rd8(c->ES, ms->song_ended), 0);
        if (!cc_e(fl)) break;
        if (events >= MAX_EVENTS) {
            music_note_tick_full(MAX_EVENTS);
            break;  // as if a wait had come: the result is 1
        }
        rt_poll_fl(c, fl, recomp_image(k->at, LOOP));
    }
    cmp16(fl, wait_of(c, k), 1);
    c->AX = cc_a(fl) ? wait_of(c, k) : 1;
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) \
    RECOMP_THUNK(TickEntryCopy, tick_entry_body, prog, seg, off, &music_pro_state_##prog)
#include "translated/music_prologue/music_pro_tick_entry.inc"
#undef RECOMP_COPY

#define RECOMP_COPY(prog, seg, off, isr, ...) \
    RECOMP_THUNK(TickCopy, tick_body, prog, seg, off, &music_pro_state_##prog, __VA_ARGS__)
#include "translated/music_prologue/music_pro_tick.inc"
#undef RECOMP_COPY
