// The bound on a wait for a song's end (translated/scenes/scene.h).
#include "translated/scenes/scene.h"

void scene_song_wait_begin(SceneSongWait *w) {
    w->bound = wait_bound_start();
    wait_bound_passed(&w->bound);
    w->reported = false;
}

bool scene_song_wait_over(SceneSongWait *w, const char *routine) {
    if (!wait_bound_passed(&w->bound)) return false;
    // Later calls still return true but stay silent until scene_song_wait_begin clears the flag.
    if (!w->reported) {
        wait_bound_note_song(routine);
        w->reported = true;
    }
    return true;
}

void scene_wait_song_end(CpuContext *c, uint8_t *fl, uint16_t word, uint16_t off, uint32_t poll, const char *routine) {
    SceneSongWait bound;
    scene_song_wait_begin(&bound);
    for (;;) {
        cmp8(fl, far_rd8(c, word, off), 0);
        // The playing byte is read afresh on each pass and tested before the bound, so a song
        // already at its end returns without a poll or a report.
        if (cc_e(fl) || scene_song_wait_over(&bound, routine)) return;
        rt_poll_fl_wait(c, fl, poll);
    }
}
