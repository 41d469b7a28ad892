// The song-reading routines of the music player: values their copy lists
// name. The player's state is described in music_state.h.
#pragma once

#include <cstdint>

#include "translated/music_player/music_state.h"

// Builds of the track chunk walk: where its four-byte reader lies and where
// its loop closes.
enum ChunkWalkBuild : uint8_t {
    CHUNK_WALK_PLAYER,    // reader 5Ah before the walk, loop closing at + 79h
    CHUNK_WALK_PROLOGUE,  // the prologue build: reader 6Ah before, loop closing at + 7Bh
};

// One event or system-exclusive message forwards at most MUSIC_FORWARD_MAX
// data bytes, the 64 KiB window of its track once: a corrupt length would
// otherwise hold the timer interrupt for hours. music_forward_bounded says
// whether `sent` bytes have reached the bound, and says so once on standard
// error the first time; `what` names the message and `length` is its length.
constexpr uint32_t MUSIC_FORWARD_MAX = 0x10000;
bool music_forward_bounded(uint32_t sent, uint32_t length, const char *what);
