// The prologue player's play and start playback.
//
// Play starts the song that lies in the song buffer g_music_song from its
// beginning. Until the music timer is installed it does nothing and returns
// 0. Otherwise it stops and resets whatever plays, has the song loader
// rebuild the track tables from the buffer, sends Reset All Controllers
// (B0h + channel, 79h, 00h) on the 16 MIDI channels through g_music_midi_out,
// whatever the device, starts playback and returns 1.
//
// Start playback makes track 0 the current track, clears the song-ended
// flag, puts the timer on its standard rate through the tempo routine (tempo
// 500000, division 0) until the song's first tempo event, runs the music tick
// once itself, arms the music countdown with its result and only then sets
// the playing flag, so that no timer interrupt ticks the song before the
// countdown is in place.
#include "translated/music_prologue/music_pro_player.h"
#include "translated/recomp_decls.h"

namespace {

struct PlayCopy {
    RecompAt at;
    const MusicProState *ms;
};

// The callees in the same segment, from the entry.
constexpr uint16_t STOP_AFTER = 0x426, LOADER_AFTER = 0x2BD, START_AFTER = 0x3BD;
// Return offsets of the calls and the channel loop's closing jump, from the entry.
constexpr uint16_t RET_STOP = 0x11, RET_LOADER = 0x24, RET_STATUS = 0x37, RET_CONTROLLER = 0x47, RET_VALUE = 0x56,
                   RET_START = 0x64;
constexpr uint16_t LOOP = 0x5D;

constexpr uint8_t RESET_ALL_CONTROLLERS = 0x79;
constexpr uint16_t MIDI_CHANNELS = 16, CONTROL_CHANGE = 0xB0;

inline uint16_t callee(const PlayCopy *k, uint16_t after) { return (uint16_t)(k->at.off + after); }

void play_body(CpuContext *c, const PlayCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    const MusicProState *ms = k->ms;
    const uint16_t cs = recomp_cs(k->at);
    push16(c, c->SI);
    cmp8(fl, mem_rd8(c->DS, ms->timer_installed), 0);
    if (cc_e(fl)) {
        c->AX = sub16(fl, c->AX, c->AX, 0);
        c->SI = pop16(c);
        rt_retf(c, fl);
        return;
    }
    rt_call_far_fl(c, fl, nullptr, k->at.seg, callee(k, STOP_AFTER), cs, recomp_off(k->at, RET_STOP));

    c->ES = mem_rd16(c->DS, ms->word[MPW_PLAY_SONG]);
    push16(c, mem_rd16(c->ES, (uint16_t)(ms->song + 2)));
    push16(c, mem_rd16(c->ES, ms->song));
    rt_call_far_fl(c, fl, nullptr, k->at.seg, callee(k, LOADER_AFTER), cs, recomp_off(k->at, RET_LOADER));
    rt_add_sp(c, fl, 4);

    const uint16_t rets[3] = {RET_STATUS, RET_CONTROLLER, RET_VALUE};
    music_pro_control_all_channels(c, fl, ms, RESET_ALL_CONTROLLERS, k->at, rets, LOOP);
    rt_call_far_fl(c, fl, nullptr, k->at.seg, callee(k, START_AFTER), cs, recomp_off(k->at, RET_START));
    c->AX = 1;
    c->SI = pop16(c);
    rt_retf(c, fl);
}

struct StartCopy {
    RecompAt at;
    const MusicProState *ms;
    uint16_t tempo, tick;     // the tempo-to-rate routine and the music tick, same segment
    uint16_t cd_seg, cd_off;  // the fast timer's set-countdown routine
};

constexpr uint16_t RET_TEMPO = 0x3E, RET_TICK = 0x46, RET_COUNTDOWN = 0x4C;

void start_body(CpuContext *c, const StartCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    const MusicProState *ms = k->ms;
    music_pro_first_track(c, ms);
    c->ES = mem_rd16(c->DS, ms->word[MPW_START_SONG_ENDED]);
    mem_wr8(c->ES, ms->song_ended, 0);

    const uint16_t rets[3] = {RET_TEMPO, RET_TICK, RET_COUNTDOWN};
    music_pro_first_tick(c, fl, k->at, k->tempo, k->tick, k->cd_seg, k->cd_off, rets);
    c->ES = mem_rd16(c->DS, ms->word[MPW_PLAYING]);
    mem_wr8(c->ES, ms->playing, 1);
    rt_retf(c, fl);
}

}  // namespace

// g_music_cur_pos and g_music_cur_status on entry 0 of their tables, each
// through its DGROUP word; the far data paragraph is a relocated constant of
// the code.
void music_pro_first_track(CpuContext *c, const MusicProState *ms) {
    const uint16_t far = music_pro_far_seg(ms);
    c->ES = mem_rd16(c->DS, ms->word[MPW_CUR_POS]);
    mem_wr16(c->ES, ms->cur_pos, music_pro_track_pos(ms, 0));
    mem_wr16(c->ES, (uint16_t)(ms->cur_pos + 2), far);
    c->ES = mem_rd16(c->DS, ms->word[MPW_CUR_STATUS]);
    mem_wr16(c->ES, ms->cur_status, music_pro_track_status(ms, 0));
    mem_wr16(c->ES, (uint16_t)(ms->cur_status + 2), far);
}

// The standard tempo, 500000 microseconds per quarter note, pushed with division 0.
constexpr uint32_t START_TEMPO = 500000;

// The tempo routine with division 0 and the standard tempo, the music tick,
// and set-countdown with the tick's result; the calls return to rets[0..2]
// from the entry of `at`.
void music_pro_first_tick(CpuContext *c, uint8_t *fl, RecompAt at, uint16_t tempo, uint16_t tick, uint16_t cd_seg,
                          uint16_t cd_off, const uint16_t rets[3]) {
    const uint16_t cs = recomp_cs(at);
    push16(c, (uint16_t)(START_TEMPO >> 16));
    push16(c, (uint16_t)START_TEMPO);
    push16(c, 0);
    rt_call_far_fl(c, fl, nullptr, at.seg, tempo, cs, recomp_off(at, rets[0]));
    rt_add_sp(c, fl, 6);
    rt_call_far_fl(c, fl, nullptr, at.seg, tick, cs, recomp_off(at, rets[1]));
    push16(c, c->AX);
    rt_call_far_fl(c, fl, nullptr, cd_seg, cd_off, cs, recomp_off(at, rets[2]));
    rt_add_sp(c, fl, 2);
}

// One MIDI byte, the low byte of AX, through g_music_midi_out: the pointer is
// read afresh through the DGROUP word `w` and called with AX as its argument,
// which is removed afterwards.
void music_pro_midi_byte(CpuContext *c, uint8_t *fl, const MusicProState *ms, MusicProWord w, RecompAt at,
                         uint16_t ret_off) {
    push16(c, c->AX);
    c->ES = mem_rd16(c->DS, ms->word[w]);
    const uint16_t off = mem_rd16(c->ES, ms->midi_out);
    const uint16_t seg = mem_rd16(c->ES, (uint16_t)(ms->midi_out + 2));
    rt_call_far_ptr_fl(c, fl, seg, off, recomp_cs(at), recomp_off(at, ret_off));
    rt_add_sp(c, fl, 2);
}

// The Control Change `controller` with value 0 on the 16 MIDI channels in
// rising order, each byte through g_music_midi_out read afresh; SI counts the
// channels and the loop polls at its closing jump.
void music_pro_control_all_channels(CpuContext *c, uint8_t *fl, const MusicProState *ms, uint8_t controller,
                                    RecompAt at, const uint16_t rets[3], uint16_t loop) {
    c->SI = sub16(fl, c->SI, c->SI, 0);
    for (;;) {
        c->AX = (uint16_t)(c->SI + CONTROL_CHANGE);
        music_pro_midi_byte(c, fl, ms, MPW_TIMER_MIDI_OUT, at, rets[0]);
        c->AX = controller;
        music_pro_midi_byte(c, fl, ms, MPW_TIMER_MIDI_OUT, at, rets[1]);
        c->AX = sub16(fl, c->AX, c->AX, 0);
        music_pro_midi_byte(c, fl, ms, MPW_TIMER_MIDI_OUT, at, rets[2]);
        c->SI = inc16(fl, c->SI);
        cmp16(fl, c->SI, MIDI_CHANNELS);
        if (!cc_l(fl)) break;
        rt_poll_fl(c, fl, recomp_image(at, loop));
    }
}

#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(PlayCopy, play_body, prog, seg, off, &music_pro_state_##prog)
#include "translated/music_prologue/music_pro_play.inc"
#undef RECOMP_COPY

#define RECOMP_COPY(prog, seg, off, isr, ...) \
    RECOMP_THUNK(StartCopy, start_body, prog, seg, off, &music_pro_state_##prog, __VA_ARGS__)
#include "translated/music_prologue/music_pro_start.inc"
#undef RECOMP_COPY
