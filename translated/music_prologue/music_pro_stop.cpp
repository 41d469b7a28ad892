// The prologue player's stop and reset.
//
// Clears the playing flag and puts the timer back on its standard rate first,
// so that no timer interrupt advances the song while the device falls silent,
// then silences the device by its code: for the FM chip (2) every voice 0 to
// 10 loses its note word and gets volume 0 and a key release; for the PC
// speaker (1) the tone goes off; every other code is an external MIDI device
// and gets All Notes Off (B0h + channel, 7Bh, 00h) on the 16 channels through
// g_music_midi_out. The song itself keeps its tables and clock.
#include "translated/music_prologue/music_pro_player.h"
#include "translated/recomp_decls.h"

namespace {

struct StopCopy {
    RecompAt at;
    const MusicProState *ms;
    uint16_t rate_seg, rate_off;         // the fast timer's set-rate routine
    uint16_t fm_seg, volume, release;    // the FM driver's set voice volume and key release
    uint16_t spk_seg, spk_off;           // the PC speaker tone
};

// Return offsets of the calls and the loops' closing jumps, from the entry.
constexpr uint16_t RET_RATE = 0x13, RET_VOLUME = 0x3C, RET_RELEASE = 0x45, RET_SPEAKER = 0x5C, RET_STATUS = 0x71,
                   RET_CONTROLLER = 0x81, RET_VALUE = 0x90;
constexpr uint16_t FM_LOOP = 0x4C, MIDI_LOOP = 0x97;

constexpr uint8_t DEVICE_SPEAKER = 1, DEVICE_FM = 2;
constexpr uint16_t FM_VOICES = 11;
constexpr uint8_t ALL_NOTES_OFF = 0x7B;

void stop_body(CpuContext *c, const StopCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    const MusicProState *ms = k->ms;
    const uint16_t cs = recomp_cs(k->at);
    push16(c, c->SI);
    c->ES = mem_rd16(c->DS, ms->word[MPW_PLAYING]);
    mem_wr8(c->ES, ms->playing, 0);
    c->AX = sub16(fl, c->AX, c->AX, 0);
    push16(c, c->AX);
    rt_call_far_fl(c, fl, nullptr, k->rate_seg, k->rate_off, cs, recomp_off(k->at, RET_RATE));
    rt_add_sp(c, fl, 2);
    c->ES = mem_rd16(c->DS, ms->word[MPW_STOP_DEVICE]);
    set_lo8(c->AX, mem_rd8(c->ES, ms->device));
    cmp8(fl, lo8(c->AX), DEVICE_FM);
    if (cc_e(fl)) {
        c->SI = sub16(fl, c->SI, c->SI, 0);
        for (;;) {
            c->BX = shl16(fl, c->SI, 1);
            c->ES = mem_rd16(c->DS, ms->word[MPW_STOP_VOICE_NOTE]);
            mem_wr16(c->ES, (uint16_t)(ms->fm_voice_note + c->BX), 0);
            c->AX = sub16(fl, c->AX, c->AX, 0);
            push16(c, c->AX);  // volume 0
            push16(c, c->SI);  // the voice
            rt_call_far_fl(c, fl, nullptr, k->fm_seg, k->volume, cs, recomp_off(k->at, RET_VOLUME));
            rt_add_sp(c, fl, 4);
            push16(c, c->SI);
            rt_call_far_fl(c, fl, nullptr, k->fm_seg, k->release, cs, recomp_off(k->at, RET_RELEASE));
            rt_add_sp(c, fl, 2);
            c->SI = inc16(fl, c->SI);
            cmp16(fl, c->SI, FM_VOICES);
            if (!cc_l(fl)) break;
            rt_poll_fl(c, fl, recomp_image(k->at, FM_LOOP));
        }
    } else if (cmp8(fl, lo8(c->AX), DEVICE_SPEAKER), cc_e(fl)) {
        c->AX = sub16(fl, c->AX, c->AX, 0);
        push16(c, c->AX);
        rt_call_far_fl(c, fl, nullptr, k->spk_seg, k->spk_off, cs, recomp_off(k->at, RET_SPEAKER));
        rt_add_sp(c, fl, 2);
    } else {
        const uint16_t rets[3] = {RET_STATUS, RET_CONTROLLER, RET_VALUE};
        music_pro_control_all_channels(c, fl, ms, ALL_NOTES_OFF, k->at, rets, MIDI_LOOP);
    }
    c->SI = pop16(c);
    rt_retf(c, fl);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) \
    RECOMP_THUNK(StopCopy, stop_body, prog, seg, off, &music_pro_state_##prog, __VA_ARGS__)
#include "translated/music_prologue/music_pro_stop.inc"
#undef RECOMP_COPY
