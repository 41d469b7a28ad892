// The player's two Sound Blaster MIDI byte outputs, which the set-up puts in
// g_music_midi_out and g_music_midi_send for voice mode 1.
//
// Both hand the low byte of their argument to the Sound Blaster MIDI driver
// call as a one-byte buffer: the argument slot itself, SS:BP+6, count 1. The
// byte output holds g_music_midi_busy at 1 for the time of the call, the other
// form gives way while it is set (music_busy.h). AX and DX come back as the
// driver call left them.
#include "translated/music_player/music_busy.h"
#include "translated/music_player/music_player.h"
#include "translated/framework/recomp_decls.h"

namespace {

struct SbMidiCopy {
    RecompAt at;
    const MusicState *ms;
    uint16_t drv_seg, drv_call;
};

constexpr uint16_t RET_OUT = 0x18, RET_SEND = 0x1E;

// The driver call with the far address of the argument slot and a count of 1.
void send_argument(CpuContext *c, uint8_t *fl, const SbMidiCopy *k, uint16_t ret) {
    c->AX = 1;
    push16(c, c->AX);
    c->AX = (uint16_t)(c->BP + 6);
    c->DX = c->SS;
    push16(c, c->DX);
    push16(c, c->AX);
    rt_call_far_fl(c, fl, nullptr, k->drv_seg, k->drv_call, recomp_cs(k->at), recomp_off(k->at, ret));
    rt_add_sp(c, fl, 6);
}

void sb_midi_out_body(CpuContext *c, const SbMidiCopy *k) {
    music_busy_output(c, k->ms, [&](uint8_t *fl) { send_argument(c, fl, k, RET_OUT); });
}

void sb_midi_send_body(CpuContext *c, const SbMidiCopy *k) {
    music_unless_busy_output(c, k->ms, [&](uint8_t *fl) { send_argument(c, fl, k, RET_SEND); });
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) \
    RECOMP_THUNK(SbMidiCopy, sb_midi_out_body, prog, seg, off, &music_state_##prog, __VA_ARGS__)
#include "translated/music_player/music_sb_midi_out.inc"
#undef RECOMP_COPY

#define RECOMP_COPY(prog, seg, off, isr, ...) \
    RECOMP_THUNK(SbMidiCopy, sb_midi_send_body, prog, seg, off, &music_state_##prog, __VA_ARGS__)
#include "translated/music_player/music_sb_midi_send.inc"
#undef RECOMP_COPY
