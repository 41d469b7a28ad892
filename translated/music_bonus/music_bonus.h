// The bonus build of the music player, which the bonus stage (jex2b) and the
// first interlude (vis1) link: one build whose routines lie at the same
// offsets of both programs' player segments (0E61h, 0D3Bh). Its state is the
// MUSIC_B form of the MusicState record (translated/music_player/music_state.h).
//
// The build reaches routines of its own segment at fixed offsets, the same
// in both programs; those it stores in pointers or calls are named here.
#pragma once

#include <cstdint>

#include "translated/music_player/music_player.h"

namespace music_bonus {

// Routines of the player segment.
enum : uint16_t {
    PLAY = 0x001E,
    READ16 = 0x00F0,
    READ32 = 0x012A,
    CHUNK_WALK = 0x0188,
    VLQ = 0x0202,
    HEADER = 0x02AC,
    START = 0x03B2,
    STOP = 0x040C,
    TEMPO = 0x04F0,
    SCHEDULER = 0x055C,
    FM_NOTE = 0x06F2,
    SPEAKER_VOICE = 0x075C,
    FM_CHANNEL = 0x091A,
    SPEAKER_CHANNEL = 0x0AF2,
    FM_COMMAND = 0x0BD4,
    INTERNAL_META = 0x0C66,
    SKIP_DATA = 0x0E60,
    EVENT_LOOP = 0x0FE4,
    MIDI_CHANNEL = 0x1128,
    MIDI_META = 0x1290,
    MIDI_DATA = 0x145E,
    MPU_RESET = 0x1642,
    MPU_COMMAND = 0x1682,
    MPU_OUT = 0x16FE,
    SB_OUT = 0x1760,
    SB_SETUP = 0x173C,
    CUE = 0x17A6,
    TIMER_HOOK = 0x0008,
};

}  // namespace music_bonus
