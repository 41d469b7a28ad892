// Waits of the prologue scenes on a byte or word that an interrupt handler
// or the voice driver clears: a clip's status word, the music player's
// playing flag. Each pass reads the variable and polls at the loop's
// back-edge; a wait that could never end (a driver that never ends its clip,
// a song that never stops) ends after 10 minutes of emulated time, far above
// any clip or song, as if the variable had been cleared, and says so once on
// standard error.
#pragma once

#include <cstdint>

#include "runtime/cpu.h"

// The bound is the shared one of translated/framework/wait_bound.h.
// Until the byte (size 1) or word (size 2) at seg:off reads 0; `seg_word`
// is the DGROUP word ES is loaded from before each read (0: the variable is
// in DGROUP itself, read through DS). Flags of the last compare.
void prologue_wait_zero(CpuContext *c, uint8_t *fl, uint16_t seg_word, uint16_t off, int size, uint32_t poll_addr,
                        const char *what);
// The wait on the music player's playing byte is the scenes' one
// (scene_wait_song_end, translated/scenes/scene.h).
