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
// countdown is in place. A song that has ended in that tick (every track at
// its end at once, or ended by the bound on its first wait) keeps the flag at
// 0: the next tick would read on past its end.
//
// A buffer that the song file reader left unread holds no song: play then
// stops what plays and returns 0 without starting anything, so the song's
// end is there at once.
#include "translated/loader/loader.h"
#include "translated/music_prologue/music_pro_player.h"
#include "translated/framework/recomp_decls.h"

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

inline uint16_t callee_at(RecompAt at, uint16_t after) { return (uint16_t)(at.off + after); }
inline uint16_t callee(const PlayCopy *k, uint16_t after) { return callee_at(k->at, after); }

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
    const uint32_t song = (uint32_t)mem_rd16(c->ES, (uint16_t)(ms->song + 2)) << 16 | mem_rd16(c->ES, ms->song);
    if (song_buffer_unread(song)) {
        c->AX = sub16(fl, c->AX, c->AX, 0);
        c->SI = pop16(c);
        rt_retf(c, fl);
        return;
    }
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
    // A song that ended in that tick does not play.
    const uint8_t ended = mem_rd8(mem_rd16(c->DS, ms->word[MPW_START_SONG_ENDED]), ms->song_ended);
    c->ES = mem_rd16(c->DS, ms->word[MPW_PLAYING]);
    mem_wr8(c->ES, ms->playing, ended ? 0 : 1);
    rt_retf(c, fl);
}

// The code-entry program's play: no argument, the song already in
// g_music_song; it always stops first, and takes the song's repeat flag
// from the program's table at the index g_music_repeat_index holds.
struct PlayCodeCopy {
    RecompAt at;
    const MusicProState *ms;
    uint16_t index_word, index;  // g_music_repeat_index: DGROUP word, far offset
    uint16_t table;              // g_music_repeat_table, DS
    uint16_t repeat_word;        // DGROUP word for g_music_repeat
};

constexpr uint16_t CODE_STOP_AFTER = 0x440, CODE_LOADER_AFTER = 0x2CD, CODE_START_AFTER = 0x3D7;
constexpr uint16_t CODE_RET_STOP = 0x22, CODE_RET_LOADER = 0x35, CODE_RET_STATUS = 0x69, CODE_RET_CONTROLLER = 0x79,
                   CODE_RET_VALUE = 0x89, CODE_RET_START = 0x9E;
constexpr uint16_t CODE_LOOP = 0x93;  // the channel loop's closing jump, after its third call

void play_code_body(CpuContext *c, const PlayCodeCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    const MusicProState *ms = k->ms;
    const uint16_t cs = recomp_cs(k->at);
    rt_enter(c, fl, 2, RT_SAVE_SI_DI);
    cmp8(fl, mem_rd8(c->DS, ms->timer_installed), 0);
    if (cc_e(fl)) {
        c->AX = 0;
        rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
        return;
    }
    rt_call_far_fl(c, fl, nullptr, k->at.seg, callee_at(k->at, CODE_STOP_AFTER), cs, recomp_off(k->at, CODE_RET_STOP));

    c->ES = mem_rd16(c->DS, ms->word[MPW_PLAY_SONG]);
    push16(c, mem_rd16(c->ES, (uint16_t)(ms->song + 2)));
    push16(c, mem_rd16(c->ES, ms->song));
    rt_call_far_fl(c, fl, nullptr, k->at.seg, callee_at(k->at, CODE_LOADER_AFTER), cs,
                   recomp_off(k->at, CODE_RET_LOADER));
    rt_add_sp(c, fl, 4);

    // g_music_repeat = g_music_repeat_table[g_music_repeat_index].
    c->ES = mem_rd16(c->DS, k->index_word);
    c->AX = mem_rd8(c->ES, k->index);
    c->BX = c->AX;
    set_lo8(c->AX, mem_rd8(c->DS, (uint16_t)(k->table + c->BX)));
    c->ES = mem_rd16(c->DS, k->repeat_word);
    mem_wr8(c->ES, ms->repeat, lo8(c->AX));

    const uint16_t rets[3] = {CODE_RET_STATUS, CODE_RET_CONTROLLER, CODE_RET_VALUE};
    music_pro_control_all_channels_frame(c, fl, ms, RESET_ALL_CONTROLLERS, k->at, rets, CODE_LOOP);
    rt_call_far_fl(c, fl, nullptr, k->at.seg, callee_at(k->at, CODE_START_AFTER), cs,
                   recomp_off(k->at, CODE_RET_START));
    c->AX = 1;
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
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
// The call through g_music_midi_out, read through the DGROUP word `w`, with
// the byte's word already on the stack.
static void call_midi_out(CpuContext *c, uint8_t *fl, const MusicProState *ms, MusicProWord w, RecompAt at,
                          uint16_t ret_off) {
    c->ES = mem_rd16(c->DS, ms->word[w]);
    const uint16_t off = mem_rd16(c->ES, ms->midi_out);
    const uint16_t seg = mem_rd16(c->ES, (uint16_t)(ms->midi_out + 2));
    rt_call_far_ptr_fl(c, fl, seg, off, recomp_cs(at), recomp_off(at, ret_off));
}

void music_pro_midi_byte(CpuContext *c, uint8_t *fl, const MusicProState *ms, MusicProWord w, RecompAt at,
                         uint16_t ret_off) {
    push16(c, c->AX);
    call_midi_out(c, fl, ms, w, at, ret_off);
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

void music_pro_control_all_channels_frame(CpuContext *c, uint8_t *fl, const MusicProState *ms, uint8_t controller,
                                          RecompAt at, const uint16_t rets[3], uint16_t loop) {
    rt_bp_wr16(c, -2, 0);
    for (;;) {
        cmp16(fl, rt_bp16(c, -2), MIDI_CHANNELS);
        if (!cc_l(fl)) break;
        rt_poll_fl(c, fl, recomp_image(at, loop));
        c->AX = add16(fl, rt_bp16(c, -2), CONTROL_CHANGE, 0);
        push16(c, c->AX);
        call_midi_out(c, fl, ms, MPW_TIMER_MIDI_OUT, at, rets[0]);
        mem_wr16(c->SS, c->SP, controller);  // the same stack word, next byte
        call_midi_out(c, fl, ms, MPW_TIMER_MIDI_OUT, at, rets[1]);
        mem_wr16(c->SS, c->SP, 0);
        call_midi_out(c, fl, ms, MPW_TIMER_MIDI_OUT, at, rets[2]);
        rt_add_sp(c, fl, 2);
        rt_bp_wr16(c, -2, inc16(fl, rt_bp16(c, -2)));
    }
}

#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(PlayCopy, play_body, prog, seg, off, &music_pro_state_##prog)
#include "translated/music_prologue/music_pro_play.inc"
#undef RECOMP_COPY

#define RECOMP_COPY(prog, seg, off, isr, ...) \
    RECOMP_THUNK(StartCopy, start_body, prog, seg, off, &music_pro_state_##prog, __VA_ARGS__)
#include "translated/music_prologue/music_pro_start.inc"
#undef RECOMP_COPY

#define RECOMP_COPY(prog, seg, off, isr, ...) \
    RECOMP_THUNK(PlayCodeCopy, play_code_body, prog, seg, off, &music_pro_state_##prog, __VA_ARGS__)
#include "translated/music_prologue/music_pro_play_code.inc"
#undef RECOMP_COPY
