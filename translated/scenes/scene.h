// Pieces the scene programs' own routines share: far calls with their
// return offsets in the routine's segment, far pointers pushed from their
// variables, the dispatcher started through execl, and the bound on a wait
// for a song's end.
#pragma once

#include <cstdint>

#include "translated/far_vars.h"
#include "translated/recomp_family.h"

// A far call from the routine at `at`, returning to `ret` in its segment.
inline void scene_call(CpuContext *c, uint8_t *fl, RecompAt at, uint16_t seg, uint16_t off, uint16_t ret) {
    rt_call_far_fl(c, fl, nullptr, seg, off, recomp_cs(at), ret);
}

// The far pointer at [word]:off pushed as the guest pushes it: segment word, then offset word.
inline void scene_push_far(CpuContext *c, uint16_t word, uint16_t off) {
    far_es(c, word);
    push16(c, mem_rd16(c->ES, (uint16_t)(off + 2)));
    push16(c, mem_rd16(c->ES, off));
}

// execl(path, name, device, speech, route, NULL) with the five strings in
// DGROUP (path first), then the 24 bytes removed.
inline void scene_execl(CpuContext *c, uint8_t *fl, RecompAt at, uint16_t crt_seg, uint16_t execl,
                        const uint16_t strings[5], uint16_t ret) {
    push16(c, 0);
    push16(c, 0);
    for (int i = 4; i >= 0; --i) {
        push16(c, c->DS);
        push16(c, strings[i]);
    }
    scene_call(c, fl, at, crt_seg, execl, ret);
    rt_add_sp(c, fl, 24);
}

// A wait for a song's end gets a bound of 10 minutes of emulated time, far
// above any song: past it the wait goes on as if the song had ended, and
// says so once on standard error.
struct SceneSongWait {
    uint64_t start_us;
    bool reported;
};

void scene_song_wait_begin(SceneSongWait *w);

// True once the bound has passed (reported the first time).
bool scene_song_wait_over(SceneSongWait *w, const char *routine);
