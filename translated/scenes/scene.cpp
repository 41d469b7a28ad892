// The bound on a wait for a song's end (translated/scenes/scene.h).
#include "translated/scenes/scene.h"

#include <cstdio>


void scene_song_wait_begin(SceneSongWait *w) {
    w->bound = wait_bound_start();
    wait_bound_passed(&w->bound);
    w->reported = false;
}

bool scene_song_wait_over(SceneSongWait *w, const char *routine) {
    if (!wait_bound_passed(&w->bound)) return false;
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
        rt_poll_fl_wait(c, fl, poll);
    }
}
