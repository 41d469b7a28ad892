// Helpers shared by the prologue player's routines.
#pragma once

#include "translated/music_prologue/music_pro_state.h"
#include "translated/recomp_family.h"

// One MIDI byte, the low byte of AX, through g_music_midi_out as read through
// the DGROUP word `w`; the call returns to `ret_off` from the entry of `at`.
void music_pro_midi_byte(CpuContext *c, uint8_t *fl, const MusicProState *ms, MusicProWord w, RecompAt at,
                         uint16_t ret_off);
