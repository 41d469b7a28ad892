// The prologue player's stop and reset.
//
// Clears the playing flag and puts the timer back on its standard rate first,
// so that no timer interrupt advances the song while the device falls silent,
// then silences the device by its code: for the FM chip (2) every voice 0 to
// 10 loses its note word and gets volume 0 and a key release; for the PC
// speaker (1) the tone goes off; every other code is an external MIDI device
// and gets All Notes Off (B0h + channel, 7Bh, 00h) on the 16 channels through
// g_music_midi_out. The song itself keeps its tables and clock.
#include "translated/music_player/music_player.h"
#include "translated/music_prologue/music_pro_player.h"
#include "translated/framework/recomp_decls.h"

namespace {

// The two builds of the routine: the code-entry program's keeps a BP frame
// with SI and DI saved and counts its loops in the frame word at BP-2.
enum StopForm : uint8_t {
    STOP_PROLOGUE,
    STOP_CODE,
};

struct StopCopy {
    RecompAt at;
    const MusicProState *ms;
    uint16_t rate_seg, rate_off;         // the fast timer's set-rate routine
    uint16_t fm_seg, volume, release;    // the FM driver's set voice volume and key release
    uint16_t spk_seg, spk_off;           // the PC speaker tone
    uint8_t form = STOP_PROLOGUE;        // StopForm
};

// Return offsets of the calls and the loops' closing jumps, from the entry.
struct StopLayout {
    uint16_t rate, volume, release, speaker, status, controller, value;
    uint16_t fm_loop, midi_loop;
};
const StopLayout kLayouts[] = {
    {0x13, 0x3C, 0x45, 0x5C, 0x71, 0x81, 0x90, 0x4C, 0x97},  // STOP_PROLOGUE
    {0x1C, 0x56, 0x61, 0x90, 0xAE, 0xBE, 0xCE, 0x6B, 0xD8},  // STOP_CODE
};

constexpr uint8_t DEVICE_SPEAKER = 1, DEVICE_FM = 2;
constexpr uint16_t FM_VOICES = 11;
constexpr uint8_t ALL_NOTES_OFF = 0x7B;

void stop_body(CpuContext *c, const StopCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    const MusicProState *ms = k->ms;
    const StopLayout &lay = kLayouts[k->form];
    const bool code = k->form == STOP_CODE;
    const MusicCounter n = {code};
    const uint16_t cs = recomp_cs(k->at);
    if (code) {
        rt_enter(c, fl, 2, RT_SAVE_SI_DI);
    } else {
        push16(c, c->SI);
    }
    c->ES = mem_rd16(c->DS, ms->word[MPW_PLAYING]);
    mem_wr8(c->ES, ms->playing, 0);
    c->AX = sub16(fl, c->AX, c->AX, 0);
    push16(c, c->AX);
    rt_call_far_fl(c, fl, nullptr, k->rate_seg, k->rate_off, cs, recomp_off(k->at, lay.rate));
    rt_add_sp(c, fl, 2);
    c->ES = mem_rd16(c->DS, ms->word[MPW_STOP_DEVICE]);
    set_lo8(c->AX, mem_rd8(c->ES, ms->device));
    cmp8(fl, lo8(c->AX), DEVICE_FM);
    if (cc_e(fl)) {
        n.set(c, 0);
        for (;;) {
            c->BX = shl16(fl, n.get(c), 1);
            c->ES = mem_rd16(c->DS, ms->word[MPW_STOP_VOICE_NOTE]);
            mem_wr16(c->ES, (uint16_t)(ms->fm_voice_note + c->BX), 0);
            c->AX = sub16(fl, c->AX, c->AX, 0);
            push16(c, c->AX);     // volume 0
            push16(c, n.get(c));  // the voice
            rt_call_far_fl(c, fl, nullptr, k->fm_seg, k->volume, cs, recomp_off(k->at, lay.volume));
            rt_add_sp(c, fl, 4);
            push16(c, n.get(c));
            rt_call_far_fl(c, fl, nullptr, k->fm_seg, k->release, cs, recomp_off(k->at, lay.release));
            rt_add_sp(c, fl, 2);
            n.step(c, fl);
            cmp16(fl, n.get(c), FM_VOICES);
            if (!cc_l(fl)) break;
            rt_poll_fl(c, fl, recomp_image(k->at, lay.fm_loop));
        }
    } else if (cmp8(fl, lo8(c->AX), DEVICE_SPEAKER), cc_e(fl)) {
        c->AX = sub16(fl, c->AX, c->AX, 0);
        push16(c, c->AX);
        rt_call_far_fl(c, fl, nullptr, k->spk_seg, k->spk_off, cs, recomp_off(k->at, lay.speaker));
        rt_add_sp(c, fl, 2);
    } else {
        const uint16_t rets[3] = {lay.status, lay.controller, lay.value};
        if (code) {
            music_pro_control_all_channels_frame(c, fl, ms, ALL_NOTES_OFF, k->at, rets, lay.midi_loop);
        } else {
            music_pro_control_all_channels(c, fl, ms, ALL_NOTES_OFF, k->at, rets, lay.midi_loop);
        }
    }
    if (code) {
        rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
    } else {
        c->SI = pop16(c);
        rt_retf(c, fl);
    }
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) \
    RECOMP_THUNK(StopCopy, stop_body, prog, seg, off, &music_pro_state_##prog, __VA_ARGS__)
#include "translated/music_prologue/music_pro_stop.inc"
#undef RECOMP_COPY
