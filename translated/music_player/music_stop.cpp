// The player's music stop and the sound shutdown.
//
// The stop leaves the player stopped and the current music device silent:
// playing flag clear, the timer back on divisor 0 (about 18.2 interrupts per
// second), then by g_music_device: the FM chip (2) gets volume 0 and a note off
// on every voice 0 to 10 with the player's level words cleared, the PC speaker
// (1) the tone 0, and any other code All Sound Off (B0h + channel, 78h, 00h)
// on the 16 MIDI channels through g_music_midi_out; last the fade and repeat
// flags go to 0.
//
// The music tick can run at the polls of the stop's loops. With the playing
// flag clear and the repeat flag still set it would take the song for an
// ended one and restart it, so the stop clears the fade and repeat flags right
// after the playing flag, before anything can poll, and again at its end.
// The bonus build of jex2b and vis1 stops the same way, but sends All Notes
// Off (7Bh) to the external device, keeps its counters in the frame word at
// BP-2 behind a BP frame, and lays out its calls at distances of its own
// (rows in music_bonus_stop.inc).
//
// Exit routines call the shutdown, and with it the stop, also before the sound
// set-up has given g_music_midi_out a routine: a byte whose output pointer
// leads to nothing registered is dropped instead of called.
//
// The shutdown runs the stop, removes the fast timer's handler while the hook
// has it installed (and clears the record either way), resets the MPU-401,
// and in voice mode 2 switches the voice driver's speaker off and ends the
// driver's work (function 9).
#include "translated/music_player/music_player.h"
#include "translated/framework/recomp_decls.h"

namespace {

struct StopCopy {
    RecompAt at;
    const MusicState *ms;
    uint16_t w0;                  // the first of the stop's DGROUP words
    uint16_t fade;                // far offset of the fade byte it clears
    uint16_t rate_seg, rate_off;  // the fast timer's set-rate routine
    uint16_t fm_seg, volume, note_off;  // the FM driver's set-volume and note-off
    uint16_t spk_seg, spk_off;    // the PC speaker tone
};

// The DGROUP words, from the first.
enum : uint16_t { W_PLAYING = 0, W_DEVICE = 0x18, W_LEVEL = 0x1A, W_MIDI = 0x1C, W_FADE = 0x1E, W_REPEAT = 0x20 };

// Per build: the controller the external device gets, where the counters
// live, the calls' return offsets and the loops' closing jumps, from the entry.
struct StopLayout {
    uint16_t controller;
    bool counter_in_frame;  // [BP-2] in a BP frame, else SI
    uint16_t ret_rate, ret_volume, ret_note_off, ret_tone, ret_status, ret_controller, ret_value;
    uint16_t loop_fm, loop_midi;
};
constexpr uint16_t ALL_SOUND_OFF = 0x78, ALL_NOTES_OFF = 0x7B;
constexpr StopLayout kLayout = {ALL_SOUND_OFF, false, 0x13, 0x42, 0x4B, 0x70, 0x88, 0x98, 0xA7, 0x52, 0xAE},
                     kBonusLayout = {ALL_NOTES_OFF, true, 0x19, 0x4F, 0x5A, 0x82, 0xA0, 0xB0, 0xBF, 0x64, 0xC9};

constexpr uint8_t DEVICE_SPEAKER = 1, DEVICE_FM = 2;
constexpr uint16_t FM_VOICES = 11, MIDI_CHANNELS = 16;
constexpr uint16_t CONTROL_CHANGE = 0xB0;

inline uint16_t far_word(const CpuContext *c, const StopCopy *k, uint16_t w) {
    return mem_rd16(c->DS, (uint16_t)(k->w0 + w));
}

void clear_fade_repeat(CpuContext *c, const StopCopy *k) {
    c->ES = far_word(c, k, W_FADE);
    mem_wr8(c->ES, k->fade, 0);
    c->ES = far_word(c, k, W_REPEAT);
    mem_wr8(c->ES, k->ms->repeat, 0);
}

void device_code(CpuContext *c, const StopCopy *k) {
    c->ES = far_word(c, k, W_DEVICE);
    c->AX = mem_rd8(c->ES, k->ms->device);
}

void stop_body(CpuContext *c, const StopCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    const StopLayout &lay = k->ms->build == MUSIC_B ? kBonusLayout : kLayout;
    const MusicCounter n = {lay.counter_in_frame};
    const uint16_t cs = recomp_cs(k->at);
    if (lay.counter_in_frame)
        rt_enter(c, fl, 2, RT_SAVE_NONE);
    else
        push16(c, c->SI);
    c->ES = far_word(c, k, W_PLAYING);
    mem_wr8(c->ES, k->ms->playing, 0);
    clear_fade_repeat(c, k);
    c->AX = 0;
    push16(c, c->AX);
    rt_call_far_fl(c, fl, nullptr, k->rate_seg, k->rate_off, cs, recomp_off(k->at, lay.ret_rate));
    rt_add_sp(c, fl, 2);

    device_code(c, k);
    cmp16(fl, c->AX, DEVICE_FM);
    if (cc_e(fl)) {
        n.set(c, 0);
        for (;;) {
            c->BX = shl16(fl, n.get(c), 1);
            c->ES = far_word(c, k, W_LEVEL);
            mem_wr16(c->ES, (uint16_t)(k->ms->fm_voice_level + c->BX), 0);
            c->AX = 0;
            push16(c, c->AX);
            push16(c, n.get(c));
            rt_call_far_fl(c, fl, nullptr, k->fm_seg, k->volume, cs, recomp_off(k->at, lay.ret_volume));
            rt_add_sp(c, fl, 4);
            push16(c, n.get(c));
            rt_call_far_fl(c, fl, nullptr, k->fm_seg, k->note_off, cs, recomp_off(k->at, lay.ret_note_off));
            rt_add_sp(c, fl, 2);
            n.step(c, fl);
            cmp16(fl, n.get(c), FM_VOICES);
            if (!cc_l(fl)) break;
            rt_poll_fl(c, fl, recomp_image(k->at, lay.loop_fm));
        }
    } else {
        device_code(c, k);
        cmp16(fl, c->AX, DEVICE_SPEAKER);
        if (cc_e(fl)) {
            c->AX = 0;
            push16(c, c->AX);
            rt_call_far_fl(c, fl, nullptr, k->spk_seg, k->spk_off, cs, recomp_off(k->at, lay.ret_tone));
            rt_add_sp(c, fl, 2);
        } else {
            n.set(c, 0);
            for (;;) {
                cmp16(fl, n.get(c), MIDI_CHANNELS);
                if (!cc_l(fl)) break;
                rt_poll_fl(c, fl, recomp_image(k->at, lay.loop_midi));
                c->AX = add16(fl, n.get(c), CONTROL_CHANGE, 0);
                music_midi_byte(c, fl, k->ms, (uint16_t)(k->w0 + W_MIDI), k->at, lay.ret_status);
                c->AX = lay.controller;
                music_midi_byte(c, fl, k->ms, (uint16_t)(k->w0 + W_MIDI), k->at, lay.ret_controller);
                c->AX = 0;
                music_midi_byte(c, fl, k->ms, (uint16_t)(k->w0 + W_MIDI), k->at, lay.ret_value);
                n.step(c, fl);
            }
        }
    }
    clear_fade_repeat(c, k);
    if (lay.counter_in_frame) {
        rt_leave_far(c, fl, RT_SAVE_NONE, RT_RESET_SP);
    } else {
        c->SI = pop16(c);
        rt_retf(c, fl);
    }
}

struct ShutdownCopy {
    RecompAt at;
    const MusicState *ms;
    uint16_t stop, mpu_reset;         // in the shutdown's own segment
    uint16_t voice_word;              // DGROUP word for g_voice_mode
    uint16_t remove_seg, remove_off;  // the fast timer's remove routine
    uint16_t spk_seg, spk_off, end_off;  // the voice driver's speaker switch and function 9
};

constexpr uint16_t RET_STOP = 0x05, RET_REMOVE = 0x11, RET_MPU = 0x1B, RET_SPEAKER = 0x33, RET_END = 0x3B;
constexpr uint16_t VOICE_CLIPS = 2;

void shutdown_body(CpuContext *c, const ShutdownCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    const uint16_t cs = recomp_cs(k->at);
    rt_call_far_fl(c, fl, nullptr, k->at.seg, k->stop, cs, recomp_off(k->at, RET_STOP));
    cmp8(fl, mem_rd8(c->DS, k->ms->timer_installed), 0);
    if (!cc_e(fl)) rt_call_far_fl(c, fl, nullptr, k->remove_seg, k->remove_off, cs, recomp_off(k->at, RET_REMOVE));
    mem_wr8(c->DS, k->ms->timer_installed, 0);
    rt_call_far_fl(c, fl, nullptr, k->at.seg, k->mpu_reset, cs, recomp_off(k->at, RET_MPU));
    c->ES = mem_rd16(c->DS, k->voice_word);
    c->AX = mem_rd8(c->ES, k->ms->voice_mode);
    cmp16(fl, c->AX, VOICE_CLIPS);
    if (cc_e(fl)) {
        c->AX = 0;
        push16(c, c->AX);
        rt_call_far_fl(c, fl, nullptr, k->spk_seg, k->spk_off, cs, recomp_off(k->at, RET_SPEAKER));
        rt_add_sp(c, fl, 2);
        rt_call_far_fl(c, fl, nullptr, k->spk_seg, k->end_off, cs, recomp_off(k->at, RET_END));
    }
    rt_retf(c, fl);
}

}  // namespace

uint16_t MusicCounter::get(const CpuContext *c) const { return in_frame ? rt_bp16(c, -2) : c->SI; }

void MusicCounter::set(CpuContext *c, uint16_t v) const {
    if (in_frame)
        rt_bp_wr16(c, -2, v);
    else
        c->SI = v;
}

void MusicCounter::step(CpuContext *c, uint8_t *fl) const { set(c, inc16(fl, get(c))); }

void music_midi_byte(CpuContext *c, uint8_t *fl, const MusicState *ms, uint16_t word, RecompAt at, uint16_t ret_off) {
    push16(c, c->AX);
    c->ES = mem_rd16(c->DS, word);
    const uint16_t off = mem_rd16(c->ES, ms->midi_out);
    const uint16_t seg = mem_rd16(c->ES, (uint16_t)(ms->midi_out + 2));
    if (far_lookup(seg, off)) rt_call_far_ptr_fl(c, fl, seg, off, recomp_cs(at), recomp_off(at, ret_off));
    rt_add_sp(c, fl, 2);
}

#define RECOMP_COPY(prog, seg, off, isr, ...) \
    RECOMP_THUNK(StopCopy, stop_body, prog, seg, off, &music_state_##prog, __VA_ARGS__)
#include "translated/music_player/music_stop.inc"
#include "translated/music_bonus/music_bonus_stop.inc"
#undef RECOMP_COPY

#define RECOMP_COPY(prog, seg, off, isr, ...) \
    RECOMP_THUNK(ShutdownCopy, shutdown_body, prog, seg, off, &music_state_##prog, __VA_ARGS__)
#include "translated/music_player/music_shutdown.inc"
#undef RECOMP_COPY
