// The bound on a wait for a song's end (translated/scenes/scene.h).
#include "translated/scenes/scene.h"

#include <cstdio>

#include "machine/poll.h"

namespace {
constexpr uint64_t SONG_WAIT_BOUND_US = 10ull * 60 * 1000 * 1000;
}

void scene_song_wait_begin(SceneSongWait *w) {
    w->last_us = platform_now_us();
    w->waited_us = 0;
    w->reported = false;
}

// Each pass counts the time since the last at most one frame period, so a
// pause of the run or a host stall never ends a wait.
bool scene_song_wait_over(SceneSongWait *w, const char *routine) {
    const uint64_t now = platform_now_us();
    const uint64_t step = now > w->last_us ? now - w->last_us : 0;
    w->last_us = now;
    w->waited_us += step < (uint64_t)POLL_FRAME_PERIOD_US ? step : (uint64_t)POLL_FRAME_PERIOD_US;
    if (w->waited_us < SONG_WAIT_BOUND_US) return false;
    if (!w->reported) {
        std::fprintf(stderr, "do2: %s: the song has not ended after 10 minutes; going on as if it had\n", routine);
        w->reported = true;
    }
    return true;
}

void scene_wait_song_end(CpuContext *c, uint8_t *fl, uint16_t word, uint16_t off, uint32_t poll, const char *routine) {
    SceneSongWait bound;
    scene_song_wait_begin(&bound);
    for (;;) {
        cmp8(fl, far_rd8(c, word, off), 0);
        if (cc_e(fl) || scene_song_wait_over(&bound, routine)) return;
        rt_poll_fl(c, fl, poll);
    }
}
