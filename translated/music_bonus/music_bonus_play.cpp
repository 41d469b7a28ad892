// The bonus build's play a song and stop.
//
// Play takes the far address of a song held whole in memory. Until the
// music timer is installed it does nothing and returns 0. Otherwise it stops
// a song that plays, records the new one in g_music_song, has the header
// loader rebuild the track table from it, sends Reset All Controllers (B0h +
// channel, 79h, 00h) on the 16 MIDI channels through g_music_midi_out
// whatever the device, starts playback and returns 1.
//
// The loader's loop and the channel loop poll, and a music tick there would
// find the playing flag clear: with the repeat flag set it would load and
// start the song itself, and play would then load and start it a second
// time. So play holds the repeat flag at 0 from its stop step until start
// playback has returned and then puts back what it found there.
//
// Stop clears the playing flag, sets the timer back to divisor 0 (about 18.2
// interrupts per second) and silences the device by g_music_device: the FM
// chip (2) gets level 0, volume 0 and a key release on every voice 0 to 10,
// the PC speaker (1) the tone 0, any other code All Notes Off (B0h + channel,
// 7Bh, 00h) on the 16 channels through g_music_midi_out; last the fade and
// repeat flags go to 0. Since a tick at one of the stop's polls would take
// the song for an ended one and restart it under the repeat flag, the stop
// clears the fade and repeat flags also right after the playing flag.
//
// Both send a message's three bytes through one stack word, pushed once and
// overwritten for the second and third byte. Exit paths can stop the music
// before the set-up has given g_music_midi_out a routine: a byte whose output
// pointer leads to nothing registered is dropped instead of called.
#include "translated/music_bonus/music_bonus.h"
#include "translated/recomp_decls.h"

namespace {

using namespace music_bonus;

constexpr uint16_t MIDI_CHANNELS = 16, FM_VOICES = 11, CONTROL_CHANGE = 0xB0;
constexpr uint16_t RESET_ALL_CONTROLLERS = 0x79, ALL_NOTES_OFF = 0x7B;
constexpr uint8_t DEVICE_SPEAKER = 1, DEVICE_FM = 2;

// The three bytes of one Control Change on channel [BP-2] through
// g_music_midi_out, read afresh through the DGROUP word `word` for each.
void send_controller(CpuContext *c, uint8_t *fl, const MusicState *ms, uint16_t word, RecompAt at,
                     uint16_t controller, const uint16_t (&ret)[3]) {
    const uint16_t bytes[3] = {(uint16_t)(rt_bp16(c, -2) + CONTROL_CHANGE), controller, 0};
    push16(c, bytes[0]);
    for (int i = 0; i < 3; ++i) {
        mem_wr16(c->SS, c->SP, bytes[i]);
        c->ES = mem_rd16(c->DS, word);
        const uint16_t off = mem_rd16(c->ES, ms->midi_out);
        const uint16_t seg = mem_rd16(c->ES, (uint16_t)(ms->midi_out + 2));
        if (far_lookup(seg, off)) rt_call_far_ptr_fl(c, fl, seg, off, recomp_cs(at), recomp_off(at, ret[i]));
    }
    rt_add_sp(c, fl, 2);
}

// The channel loop over [BP-2], its test at the bottom and entered there,
// so the poll at its closing jump comes before every pass.
template <class Body>
void channel_loop(CpuContext *c, uint8_t *fl, RecompAt at, uint16_t loop, Body body) {
    rt_bp_wr16(c, -2, 0);
    for (;;) {
        cmp16(fl, rt_bp16(c, -2), MIDI_CHANNELS);
        if (!cc_l(fl)) break;
        rt_poll_fl(c, fl, recomp_image(at, loop));
        body();
        rt_bp_wr16(c, -2, inc16(fl, rt_bp16(c, -2)));
    }
}

struct PlayCopy {
    RecompAt at;
    const MusicState *ms;
    uint16_t w0;  // DGROUP word for g_music_playing; those for g_music_song and g_music_midi_out follow
};

enum : uint16_t { W_PLAYING = 0, W_SONG = 2, W_MIDI = 4 };
constexpr uint16_t RET_STOP = 0x25, RET_LOADER = 0x43, RET_START = 0x8E;
constexpr uint16_t RET_RESET[3] = {0x5E, 0x6E, 0x7D};
constexpr uint16_t PLAY_LOOP = 0x87;

void play_body(CpuContext *c, const PlayCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    const MusicState *ms = k->ms;
    const uint16_t cs = recomp_cs(k->at);
    rt_enter(c, fl, 2, RT_SAVE_NONE);
    cmp8(fl, mem_rd8(c->DS, ms->timer_installed), 0);
    if (cc_e(fl)) {
        c->AX = xor16(fl, c->AX, c->AX);
        rt_leave_far(c, fl, RT_SAVE_NONE, RT_RESET_SP);
        return;
    }
    c->ES = mem_rd16(c->DS, (uint16_t)(k->w0 + W_PLAYING));
    cmp8(fl, mem_rd8(c->ES, ms->playing), 0);
    if (!cc_e(fl)) rt_call_far_fl(c, fl, nullptr, k->at.seg, STOP, cs, recomp_off(k->at, RET_STOP));

    // No tick may restart the song before start playback has returned.
    const uint8_t repeat = mem_rd8(music_far_seg(ms), ms->repeat);
    mem_wr8(music_far_seg(ms), ms->repeat, 0);

    c->AX = rt_bp16(c, 6);
    c->DX = rt_bp16(c, 8);
    c->ES = mem_rd16(c->DS, (uint16_t)(k->w0 + W_SONG));
    mem_wr16(c->ES, ms->song, c->AX);
    mem_wr16(c->ES, (uint16_t)(ms->song + 2), c->DX);
    push16(c, rt_bp16(c, 8));
    push16(c, rt_bp16(c, 6));
    rt_call_far_fl(c, fl, nullptr, k->at.seg, HEADER, cs, recomp_off(k->at, RET_LOADER));
    rt_add_sp(c, fl, 4);

    channel_loop(c, fl, k->at, PLAY_LOOP, [&] {
        send_controller(c, fl, ms, (uint16_t)(k->w0 + W_MIDI), k->at, RESET_ALL_CONTROLLERS, RET_RESET);
    });
    rt_call_far_fl(c, fl, nullptr, k->at.seg, START, cs, recomp_off(k->at, RET_START));
    mem_wr8(music_far_seg(ms), ms->repeat, repeat);
    c->AX = 1;
    rt_leave_far(c, fl, RT_SAVE_NONE, RT_RESET_SP);
}

struct StopCopy {
    RecompAt at;
    const MusicState *ms;
    uint16_t w0;                  // DGROUP word for g_music_playing; the others follow it
    uint16_t rate_seg, rate_off;  // the fast timer's set-rate routine
    uint16_t fm_seg, volume;      // the FM driver's volume routine; its key release lies 1E0h after it
    uint16_t spk_seg, spk_off;    // the PC speaker tone
};

enum : uint16_t { W_DEVICE = 0x18, W_LEVEL = 0x1A, W_STOP_MIDI = 0x1C, W_FADE = 0x1E, W_REPEAT = 0x20 };
constexpr uint16_t KEY_OFF_AFTER_VOLUME = 0x1E0;
constexpr uint16_t RET_RATE = 0x19, RET_VOLUME = 0x4F, RET_KEY_OFF = 0x5A, RET_TONE = 0x82;
constexpr uint16_t RET_NOTES_OFF[3] = {0xA0, 0xB0, 0xBF};
constexpr uint16_t LOOP_FM = 0x64, LOOP_MIDI = 0xC9;

void clear_fade_repeat(CpuContext *c, const StopCopy *k) {
    c->ES = mem_rd16(c->DS, (uint16_t)(k->w0 + W_FADE));
    mem_wr8(c->ES, k->ms->fade, 0);
    c->ES = mem_rd16(c->DS, (uint16_t)(k->w0 + W_REPEAT));
    mem_wr8(c->ES, k->ms->repeat, 0);
}

void device_code(CpuContext *c, const StopCopy *k) {
    c->ES = mem_rd16(c->DS, (uint16_t)(k->w0 + W_DEVICE));
    c->AX = mem_rd8(c->ES, k->ms->device);
}

void stop_body(CpuContext *c, const StopCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    const MusicState *ms = k->ms;
    const uint16_t cs = recomp_cs(k->at);
    rt_enter(c, fl, 2, RT_SAVE_NONE);
    c->ES = mem_rd16(c->DS, (uint16_t)(k->w0 + W_PLAYING));
    mem_wr8(c->ES, ms->playing, 0);
    clear_fade_repeat(c, k);
    c->AX = 0;
    push16(c, c->AX);
    rt_call_far_fl(c, fl, nullptr, k->rate_seg, k->rate_off, cs, recomp_off(k->at, RET_RATE));
    rt_add_sp(c, fl, 2);

    device_code(c, k);
    cmp16(fl, c->AX, DEVICE_FM);
    if (cc_e(fl)) {
        rt_bp_wr16(c, -2, 0);
        for (;;) {
            c->BX = shl16(fl, rt_bp16(c, -2), 1);
            c->ES = mem_rd16(c->DS, (uint16_t)(k->w0 + W_LEVEL));
            mem_wr16(c->ES, (uint16_t)(ms->fm_voice_level + c->BX), 0);
            c->AX = 0;
            push16(c, c->AX);
            push16(c, rt_bp16(c, -2));
            rt_call_far_fl(c, fl, nullptr, k->fm_seg, k->volume, cs, recomp_off(k->at, RET_VOLUME));
            rt_add_sp(c, fl, 4);
            push16(c, rt_bp16(c, -2));
            rt_call_far_fl(c, fl, nullptr, k->fm_seg, (uint16_t)(k->volume + KEY_OFF_AFTER_VOLUME), cs,
                           recomp_off(k->at, RET_KEY_OFF));
            rt_add_sp(c, fl, 2);
            rt_bp_wr16(c, -2, inc16(fl, rt_bp16(c, -2)));
            cmp16(fl, rt_bp16(c, -2), FM_VOICES);
            if (!cc_l(fl)) break;
            rt_poll_fl(c, fl, recomp_image(k->at, LOOP_FM));
        }
    } else {
        device_code(c, k);
        cmp16(fl, c->AX, DEVICE_SPEAKER);
        if (cc_e(fl)) {
            c->AX = 0;
            push16(c, c->AX);
            rt_call_far_fl(c, fl, nullptr, k->spk_seg, k->spk_off, cs, recomp_off(k->at, RET_TONE));
            rt_add_sp(c, fl, 2);
        } else {
            channel_loop(c, fl, k->at, LOOP_MIDI, [&] {
                send_controller(c, fl, ms, (uint16_t)(k->w0 + W_STOP_MIDI), k->at, ALL_NOTES_OFF, RET_NOTES_OFF);
            });
        }
    }
    clear_fade_repeat(c, k);
    rt_leave_far(c, fl, RT_SAVE_NONE, RT_RESET_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) \
    RECOMP_THUNK(PlayCopy, play_body, prog, seg, off, &music_state_##prog, __VA_ARGS__)
#include "translated/music_bonus/music_bonus_play.inc"
#undef RECOMP_COPY

#define RECOMP_COPY(prog, seg, off, isr, ...) \
    RECOMP_THUNK(StopCopy, stop_body, prog, seg, off, &music_state_##prog, __VA_ARGS__)
#include "translated/music_bonus/music_bonus_stop.inc"
#undef RECOMP_COPY
