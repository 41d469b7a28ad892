// The event reader: one call, from the music tick or from the song's start,
// hands out every event due at the current tick. For each it takes the byte at
// the current track's position: a byte of 80h or more becomes the track's
// running status and is stepped over, a lower one is the first data byte of an
// event in running status. The running status then routes the event: F7h and
// F0h to the system-exclusive handler, FFh to the meta handler, anything else
// to the channel handler, or to the cue-track handler when the channel split
// is on and the current track is the song's last. Each handler reads the rest
// of its event through g_music_cur_pos. After each event the track advance
// chooses the next track; the reader goes on while the wait is 0 and the song
// has not ended, and returns the wait, 1 at the song's end.
//
// A song that never gives a non-zero wait (tracks without an end, unbroken
// runs of zero delta times) would keep the reader going inside the timer
// interrupt for ever: one call hands out at most MAX_EVENTS events and then
// returns 1, and the next music tick goes on where it stopped. The song's line
// says so once, naming the song's file (music_note_tick_full).
//
// A track whose next event would take a byte past the bytes the song reader
// loaded has reached the end of its song: the reader hands out no event for
// it, marks its running status 2Fh as an End of Track would, and lets the
// track advance retire it; the song's file is named once
// (music_track_loaded). So does the current track of a song without a
// track (a count of 0, or of 8000h and more): the song ends before its first
// event, as one whose tracks all end at once.
#include "runtime/runner.h"
#include "translated/music_player/music_player.h"
#include "translated/framework/recomp_decls.h"

namespace {

struct EventCopy {
    RecompAt at;
    const MusicState *ms;
    uint16_t w0;  // the first DGROUP word (g_music_cur_pos)
};

// Distances from the entry: the callees, the return offsets, the loop's closing jump.
// The track advance and the cue-track handler lie at distances of the
// build; the bonus build (jex2b, vis1) has both elsewhere.
struct EventLayout {
    uint16_t advance_before, cue_after;
};
constexpr EventLayout kLayout = {0xA3E, 0x8A8}, kBonusLayout = {0xA88, 0x7C2};
constexpr uint16_t RET_SYSEX = 0x85, RET_META = 0xB9, RET_CUE = 0xEC, RET_CHANNEL = 0x10B, RET_ADVANCE = 0x113;
constexpr uint16_t LOOP = 0x125;

constexpr uint32_t MAX_EVENTS = 4096;
constexpr uint8_t END_OF_TRACK = 0x2F;

// The DGROUP words, by the variable each serves: w0 + 2 × index.
enum { W_CUR_POS = 0, W_CUR_STATUS = 5, W_SYSEX, W_META, W_COUNT, W_CHANNEL, W_ENDED };

uint16_t far_word(const CpuContext *c, const EventCopy *k, int w) {
    return mem_rd16(c->DS, (uint16_t)(k->w0 + 2 * w));
}

// ES:BX = the far pointer at `off` in the far data, ES from the word `w`.
void load_ptr(CpuContext *c, const EventCopy *k, int w, uint16_t off) {
    c->ES = far_word(c, k, w);
    const uint16_t seg = c->ES;
    c->BX = mem_rd16(seg, off);
    c->ES = mem_rd16(seg, (uint16_t)(off + 2));
}

// ES:BX = the current track's position.
void load_position(CpuContext *c, const EventCopy *k) {
    load_ptr(c, k, W_CUR_POS, k->ms->cur_pos);
    const uint16_t seg = c->ES, entry = c->BX;
    c->BX = mem_rd16(seg, entry);
    c->ES = mem_rd16(seg, (uint16_t)(entry + 2));
}

// AX = the current track's running status.
void load_status(CpuContext *c, const EventCopy *k) {
    load_ptr(c, k, W_CUR_STATUS, k->ms->cur_status);
    c->AX = mem_rd8(c->ES, c->BX);
}

// Pushes the running status and calls through the handler pointer at `off`.
void call_handler(CpuContext *c, uint8_t *fl, const EventCopy *k, int w, uint16_t off, uint16_t ret) {
    load_status(c, k);
    push16(c, c->AX);
    c->ES = far_word(c, k, w);
    const uint16_t hoff = mem_rd16(c->ES, off), hseg = mem_rd16(c->ES, (uint16_t)(off + 2));
    rt_call_far_ptr_fl(c, fl, hseg, hoff, recomp_cs(k->at), recomp_off(k->at, ret));
}

// Whether the current track's next event lies in the song's loaded bytes
// (music_track_loaded); read without touching the registers.
bool event_loaded(const CpuContext *c, const EventCopy *k) {
    const MusicState *ms = k->ms;
    if (!music_has_tracks(mem_rd16(far_word(c, k, W_COUNT), ms->track_count))) return false;
    uint16_t seg = far_word(c, k, W_CUR_POS);
    const uint16_t entry = mem_rd16(seg, ms->cur_pos), entry_seg = mem_rd16(seg, (uint16_t)(ms->cur_pos + 2));
    const uint16_t pos = mem_rd16(entry_seg, entry), pos_seg = mem_rd16(entry_seg, (uint16_t)(entry + 2));
    seg = far_word(c, k, W_CUR_STATUS);
    const uint16_t st = mem_rd16(seg, ms->cur_status), st_seg = mem_rd16(seg, (uint16_t)(ms->cur_status + 2));
    return music_track_loaded(pos_seg, pos, mem_rd8(st_seg, st));
}

// The track advance: AX the wait, kept in SI.
void advance(CpuContext *c, uint8_t *fl, const EventCopy *k, const EventLayout &lay) {
    rt_call_far_fl(c, fl, nullptr, k->at.seg, (uint16_t)(k->at.off - lay.advance_before), recomp_cs(k->at),
                   recomp_off(k->at, RET_ADVANCE));
    c->SI = c->AX;
}

// After the advance: whether another event is due now (a wait of 0, the song
// not ended, the tick's bound not reached); polls at the loop's back edge.
bool go_on(CpuContext *c, uint8_t *fl, const EventCopy *k, uint32_t &events) {
    or16(fl, c->AX, c->AX);
    if (!cc_e(fl)) return false;
    c->ES = far_word(c, k, W_ENDED);
    cmp8(fl, mem_rd8(c->ES, k->ms->song_ended), 0);
    if (!cc_e(fl)) return false;
    if (++events >= MAX_EVENTS) {
        music_note_tick_full(MAX_EVENTS);
        return false;  // SI is 0: the call returns 1
    }
    rt_poll_fl(c, fl, recomp_image(k->at, LOOP));
    return true;
}

void events_body(CpuContext *c, const EventCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    const MusicState *ms = k->ms;
    const EventLayout &lay = ms->build == MUSIC_B ? kBonusLayout : kLayout;
    rt_enter(c, fl, 2, RT_SAVE_SI_DI);  // the local word is never used
    uint32_t events = 0;
    for (;;) {
        if (!event_loaded(c, k)) {
            // Past the song's loaded bytes: the track's End of Track, which
            // the track advance retires.
            load_ptr(c, k, W_CUR_STATUS, ms->cur_status);
            mem_wr8(c->ES, c->BX, END_OF_TRACK);
            advance(c, fl, k, lay);
            if (!go_on(c, fl, k, events)) break;
            continue;
        }
        load_position(c, k);
        set_lo8(c->AX, mem_rd8(c->ES, c->BX));
        c->AX = and16(fl, c->AX, 0x0080);
        if (!cc_e(fl)) {
            // A status byte: it becomes the running status, and the position moves past it.
            load_position(c, k);
            set_lo8(c->AX, mem_rd8(c->ES, c->BX));
            load_ptr(c, k, W_CUR_STATUS, ms->cur_status);
            mem_wr8(c->ES, c->BX, lo8(c->AX));
            load_ptr(c, k, W_CUR_POS, ms->cur_pos);
            mem_wr16(c->ES, c->BX, inc16(fl, mem_rd16(c->ES, c->BX)));
        }

        load_status(c, k);
        cmp16(fl, c->AX, 0xF7);
        bool sysex = cc_e(fl);
        if (!sysex) {
            load_status(c, k);
            cmp16(fl, c->AX, 0xF0);
            sysex = cc_e(fl);
        }
        if (sysex) {
            call_handler(c, fl, k, W_SYSEX, ms->handlers.sysex, RET_SYSEX);
        } else {
            load_status(c, k);
            cmp16(fl, c->AX, 0xFF);
            if (cc_e(fl)) {
                call_handler(c, fl, k, W_META, ms->handlers.meta, RET_META);
            } else {
                // The cue track: the song's last track while the channel split is on.
                bool cue = false;
                c->AX = mem_rd8(c->DS, music_channel_split(ms));
                or16(fl, c->AX, c->AX);
                if (!cc_e(fl)) {
                    c->ES = far_word(c, k, W_COUNT);
                    c->AX = dec16(fl, mem_rd16(c->ES, ms->track_count));
                    cmp16(fl, c->AX, mem_rd16(c->DS, music_cur_track(ms)));
                    cue = cc_e(fl);
                }
                if (cue) {
                    load_status(c, k);
                    push16(c, c->AX);
                    rt_call_far_fl(c, fl, nullptr, k->at.seg, (uint16_t)(k->at.off + lay.cue_after), recomp_cs(k->at),
                                   recomp_off(k->at, RET_CUE));
                } else {
                    call_handler(c, fl, k, W_CHANNEL, ms->handlers.channel, RET_CHANNEL);
                }
            }
        }
        rt_add_sp(c, fl, 2);

        advance(c, fl, k, lay);
        if (!go_on(c, fl, k, events)) break;
    }
    c->AX = c->SI;
    or16(fl, c->AX, c->AX);
    if (cc_e(fl)) c->AX = 1;
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) \
    RECOMP_THUNK(EventCopy, events_body, prog, seg, off, &music_state_##prog, __VA_ARGS__)
#include "translated/music_player/music_events.inc"
#undef RECOMP_COPY
