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
