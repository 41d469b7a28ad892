// Helpers shared by the prologue player's routines.
#pragma once

#include "translated/music_prologue/music_pro_state.h"
#include "translated/framework/recomp_family.h"

// One MIDI byte, the low byte of AX, through g_music_midi_out as read through
// the DGROUP word `w`; the call returns to `ret_off` from the entry of `at`.
void music_pro_midi_byte(CpuContext *c, uint8_t *fl, const MusicProState *ms, MusicProWord w, RecompAt at,
                         uint16_t ret_off);

// The Control Change `controller` with value 0 on the 16 MIDI channels, B0h
// first; the three calls of each channel return to rets[0..2] from the entry
// of `at`, and the channel loop polls at `loop` from it.
void music_pro_control_all_channels(CpuContext *c, uint8_t *fl, const MusicProState *ms, uint8_t controller,
                                    RecompAt at, const uint16_t rets[3], uint16_t loop);

// The same messages as the code-entry build sends them: the channel counted
// in the frame word at BP-2, and one stack word per channel that holds the
// status, then the controller, then the value for its three calls.
void music_pro_control_all_channels_frame(CpuContext *c, uint8_t *fl, const MusicProState *ms, uint8_t controller,
                                          RecompAt at, const uint16_t rets[3], uint16_t loop);

// g_music_cur_pos and g_music_cur_status on track 0, as start playback and a
// song restart set them.
void music_pro_first_track(CpuContext *c, const MusicProState *ms);

// The timer on its standard rate (tempo routine, division 0, 500000), the
// music tick run once and set-countdown armed with its result, as start
// playback and a song restart do; the three calls return to rets[0..2] from
// the entry of `at`.
void music_pro_first_tick(CpuContext *c, uint8_t *fl, RecompAt at, uint16_t tempo, uint16_t tick, uint16_t cd_seg,
                          uint16_t cd_off, const uint16_t rets[3]);
