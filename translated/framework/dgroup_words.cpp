// The DGROUP words that hold DGROUP's own paragraph: the music player's PC
// speaker voice reaches the FM driver's bend range, which lies in DGROUP,
// through one in every program that carries the player (both builds of the
// voice); the stage-start program reaches its tick flag through one.
#include "translated/framework/dgroup_words.h"

#include "translated/start/start_words.h"

const DgroupWord g_dgroup_words[] = {
#define RECOMP_COPY(prog, seg, off, isr, bend_word, bend, range_word, ...) {#prog, range_word},
#include "translated/music_player/music_speaker_voice.inc"
#include "translated/music_prologue/music_pro_speaker_voice.inc"
#undef RECOMP_COPY
    {"start", START_TICK_WORD},
    {nullptr, 0},
};
