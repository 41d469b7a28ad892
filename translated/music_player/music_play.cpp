// The player's play a song and start playback.
//
// Play takes the far address of a song held whole in memory. Until the hook
// has installed the music timer it does nothing and returns 0. Otherwise it
// stops a song that plays, records the new one in g_music_song, has the header
// loader rebuild the track table from it, sends Reset All Controllers (B0h +
// channel, 79h, 00h) on the 16 MIDI channels through g_music_midi_out, whatever
// the device, starts playback and returns 1. Its bytes go through the same
// output step as the stop's, which drops a byte whose pointer leads to nothing.
//
// The loader's loop and the channel loop poll, and a music tick there would
// find the playing flag clear: with the repeat flag set it would load and start
// the song itself, and play would then load and start it a second time. So
// play holds the repeat flag at 0 from its stop step until start playback has
// returned and then puts back what it found there.
//
// Start makes track 0 the track being read, clears the song-ended flag, sets
// the timer through the tempo routine with the tempo 500000 and the division
// 0 (the standard rate, until the song's first tempo event), lets the event
// reader handle every event due at tick 0, arms the music countdown with the
// interrupts to the next event and sets the playing flag last. A song that has
// ended among its tick-0 events keeps the playing flag at 0, so the next tick
// treats it as ended (restarting it only under the repeat flag) instead of
// reading on past its data.
//
// The bonus build of jex2b and vis1 plays the same way; its play counts the
// channels in a frame word instead of SI, saves no register and lays out its
// callees and calls at distances of its own (rows in music_bonus_play.inc).
#include "translated/music_player/music_player.h"
#include "translated/framework/recomp_decls.h"

namespace {

struct PlayCopy {
    RecompAt at;
    const MusicState *ms;
    uint16_t w0;  // the first of the three DGROUP words
};

enum : uint16_t { W_PLAYING = 0, W_SONG = 2, W_MIDI = 4 };

// Per build, from the entry: the callees in the same segment, the calls'
// return offsets and the channel loop's closing jump; where the channel
// counter lives.
struct PlayLayout {
    bool counter_in_frame;  // [BP-2], else SI
    uint16_t stop_after, loader_after, start_after;
    uint16_t ret_stop, ret_loader, ret_status, ret_controller, ret_value, ret_start;
    uint16_t loop;
};
constexpr PlayLayout kLayout = {false, 0x3E0, 0x28A, 0x386, 0x21, 0x3F, 0x54, 0x64, 0x73, 0x81, 0x7A},
                     kBonusLayout = {true, 0x3EE, 0x28E, 0x394, 0x25, 0x43, 0x5E, 0x6E, 0x7D, 0x8E, 0x87};

constexpr uint16_t MIDI_CHANNELS = 16, CONTROL_CHANGE = 0xB0, RESET_ALL_CONTROLLERS = 0x79;

inline uint16_t play_word(const CpuContext *c, const PlayCopy *k, uint16_t w) {
    return mem_rd16(c->DS, (uint16_t)(k->w0 + w));
}

inline uint16_t callee(const PlayCopy *k, uint16_t after) { return (uint16_t)(k->at.off + after); }

void play_body(CpuContext *c, const PlayCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    const MusicState *ms = k->ms;
    const PlayLayout &lay = ms->build == MUSIC_B ? kBonusLayout : kLayout;
    const unsigned saves = lay.counter_in_frame ? RT_SAVE_NONE : RT_SAVE_SI;
    const uint16_t cs = recomp_cs(k->at);
    rt_enter(c, fl, lay.counter_in_frame ? 2 : 0, saves);
    cmp8(fl, mem_rd8(c->DS, ms->timer_installed), 0);
    if (cc_e(fl)) {
        c->AX = xor16(fl, c->AX, c->AX);
        rt_leave_far(c, fl, saves, RT_RESET_SP);
        return;
    }
    c->ES = play_word(c, k, W_PLAYING);
    cmp8(fl, mem_rd8(c->ES, ms->playing), 0);
    if (!cc_e(fl))
        rt_call_far_fl(c, fl, nullptr, k->at.seg, callee(k, lay.stop_after), cs, recomp_off(k->at, lay.ret_stop));

    // No tick may restart the song before start playback has returned.
    const uint8_t repeat = mem_rd8(music_far_seg(ms), ms->repeat);
    mem_wr8(music_far_seg(ms), ms->repeat, 0);

    c->AX = rt_bp16(c, 6);
    c->DX = rt_bp16(c, 8);
    c->ES = play_word(c, k, W_SONG);
    mem_wr16(c->ES, ms->song, c->AX);
    mem_wr16(c->ES, (uint16_t)(ms->song + 2), c->DX);
    push16(c, rt_bp16(c, 8));
    push16(c, rt_bp16(c, 6));
    rt_call_far_fl(c, fl, nullptr, k->at.seg, callee(k, lay.loader_after), cs, recomp_off(k->at, lay.ret_loader));
    rt_add_sp(c, fl, 4);

    MusicCounter channel = {lay.counter_in_frame};
    channel.set(c, 0);
    for (;;) {
        cmp16(fl, channel.get(c), MIDI_CHANNELS);
        if (!cc_l(fl)) break;
        rt_poll_fl(c, fl, recomp_image(k->at, lay.loop));
        c->AX = add16(fl, channel.get(c), CONTROL_CHANGE, 0);
        music_midi_byte(c, fl, ms, (uint16_t)(k->w0 + W_MIDI), k->at, lay.ret_status);
        c->AX = RESET_ALL_CONTROLLERS;
        music_midi_byte(c, fl, ms, (uint16_t)(k->w0 + W_MIDI), k->at, lay.ret_controller);
        c->AX = 0;
        music_midi_byte(c, fl, ms, (uint16_t)(k->w0 + W_MIDI), k->at, lay.ret_value);
        channel.step(c, fl);
    }
    rt_call_far_fl(c, fl, nullptr, k->at.seg, callee(k, lay.start_after), cs, recomp_off(k->at, lay.ret_start));
    mem_wr8(music_far_seg(ms), ms->repeat, repeat);
    c->AX = 1;
    rt_leave_far(c, fl, saves, RT_RESET_SP);
}

struct StartCopy {
    RecompAt at;
    const MusicState *ms;
    uint16_t w0;              // DGROUP word for g_music_cur_pos
    uint16_t tempo, events;   // the tempo routine and the event reader, same segment
    uint16_t cd_seg, cd_off;  // the fast timer's set-countdown routine
};

// The DGROUP words, from the first.
enum : int { W_CUR_POS = 0, W_CUR_STATUS = 0x0C, W_ENDED = 0x0E, W_START_PLAYING = -8 };

constexpr uint16_t RET_TEMPO = 0x3E, RET_EVENTS = 0x46, RET_COUNTDOWN = 0x4C;
// The tempo start pushes: 500000 microseconds per quarter note, division 0.
constexpr uint32_t START_TEMPO = 500000;

inline uint16_t start_word(const CpuContext *c, const StartCopy *k, int w) {
    return mem_rd16(c->DS, (uint16_t)(k->w0 + w));
}

void start_body(CpuContext *c, const StartCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    const MusicState *ms = k->ms;
    const uint16_t cs = recomp_cs(k->at);
    c->ES = start_word(c, k, W_CUR_POS);
    mem_wr16(c->ES, ms->cur_pos, music_track_pos(ms, 0));
    mem_wr16(c->ES, (uint16_t)(ms->cur_pos + 2), music_far_seg(ms));
    c->ES = start_word(c, k, W_CUR_STATUS);
    mem_wr16(c->ES, ms->cur_status, music_track_status(ms, 0));
    mem_wr16(c->ES, (uint16_t)(ms->cur_status + 2), music_far_seg(ms));
    c->ES = start_word(c, k, W_ENDED);
    mem_wr8(c->ES, ms->song_ended, 0);

    push16(c, (uint16_t)(START_TEMPO >> 16));
    push16(c, (uint16_t)START_TEMPO);
    push16(c, 0);
    rt_call_far_fl(c, fl, nullptr, k->at.seg, k->tempo, cs, recomp_off(k->at, RET_TEMPO));
    rt_add_sp(c, fl, 6);
    rt_call_far_fl(c, fl, nullptr, k->at.seg, k->events, cs, recomp_off(k->at, RET_EVENTS));
    push16(c, c->AX);
    rt_call_far_fl(c, fl, nullptr, k->cd_seg, k->cd_off, cs, recomp_off(k->at, RET_COUNTDOWN));
    rt_add_sp(c, fl, 2);

    // A song that ended at tick 0 does not play.
    const uint8_t ended = mem_rd8(start_word(c, k, W_ENDED), ms->song_ended);
    c->ES = start_word(c, k, W_START_PLAYING);
    mem_wr8(c->ES, ms->playing, ended ? 0 : 1);
    rt_retf(c, fl);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) \
    RECOMP_THUNK(PlayCopy, play_body, prog, seg, off, &music_state_##prog, __VA_ARGS__)
#include "translated/music_player/music_play.inc"
#include "translated/music_bonus/music_bonus_play.inc"
#undef RECOMP_COPY

#define RECOMP_COPY(prog, seg, off, isr, ...) \
    RECOMP_THUNK(StartCopy, start_body, prog, seg, off, &music_state_##prog, __VA_ARGS__)
#include "translated/music_player/music_start.inc"
#undef RECOMP_COPY
