// The bound on a wait for a song's end (translated/scenes/scene.h).
#include "translated/scenes/scene.h"

#include <cstdio>

#include "machine/poll.h"

namespace {
constexpr uint64_t SONG_WAIT_BOUND_US = 10ull * 60 * 1000 * 1000;
}

void scene_song_wait_begin(SceneSongWait *w) {
    w->start_us = platform_now_us();
    w->reported = false;
}

bool scene_song_wait_over(SceneSongWait *w, const char *routine) {
    if (platform_now_us() - w->start_us < SONG_WAIT_BOUND_US) return false;
    if (!w->reported) {
        std::fprintf(stderr, "do2: %s: the song has not ended after 10 minutes; going on as if it had\n", routine);
        w->reported = true;
    }
    return true;
}
