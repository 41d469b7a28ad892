// Pieces the scene programs' own routines share: far calls with their
// return offsets in the routine's segment, far pointers pushed from their
// variables, the dispatcher started through execl, and the bound on a wait
// for a song's end.
#pragma once

#include "translated/framework/wait_bound.h"

#include <cstdint>

#include "translated/framework/far_vars.h"
#include "translated/framework/program_main.h"
#include "translated/framework/recomp_family.h"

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
// says so once on standard error. Each pass counts at most one frame period.
struct SceneSongWait {
    WaitBound bound;
    bool reported;
};

void scene_song_wait_begin(SceneSongWait *w);

// True once the bound has passed (reported the first time).
bool scene_song_wait_over(SceneSongWait *w, const char *routine);

// The drawing buffer and the screen, as the scene mains reach them: the
// buffer's far pointer at [word]:off.
enum : uint16_t { SCENE_SCREEN_SEG = 0xA000, SCENE_SCREEN_BYTES = 64000 };

// _fmemset(buffer, 0, 64000L).
inline void scene_clear(CpuContext *c, uint8_t *fl, RecompAt at, uint16_t crt_seg, uint16_t fmemset,
                        uint16_t buffer_word, uint16_t buffer_off, uint16_t ret) {
    push16(c, 0);
    push16(c, SCENE_SCREEN_BYTES);
    push16(c, 0);
    scene_push_far(c, buffer_word, buffer_off);
    scene_call(c, fl, at, crt_seg, fmemset, ret);
    rt_add_sp(c, fl, 10);
}

// _fmemcpy(A000:0000, buffer, 64000): the whole buffer to the screen.
inline void scene_show(CpuContext *c, uint8_t *fl, RecompAt at, uint16_t crt_seg, uint16_t fmemcpy,
                       uint16_t buffer_word, uint16_t buffer_off, uint16_t ret) {
    push16(c, SCENE_SCREEN_BYTES);
    scene_push_far(c, buffer_word, buffer_off);
    push16(c, SCENE_SCREEN_SEG);
    push16(c, 0);
    scene_call(c, fl, at, crt_seg, fmemcpy, ret);
    rt_add_sp(c, fl, 10);
}

// A sprite entry (lib_seg:entry) with item n of the picture bank whose
// table pointer is at [items_word]:items_off, at (x, y), not mirrored.
inline void scene_sprite(CpuContext *c, uint8_t *fl, RecompAt at, uint16_t lib_seg, uint16_t entry,
                         uint16_t items_word, uint16_t items_off, uint16_t item, uint16_t x, uint16_t y, uint16_t ret) {
    push16(c, 0);
    far_es(c, items_word);
    push16(c, mem_rd16(c->ES, (uint16_t)(items_off + 2)));
    push16(c, (uint16_t)(mem_rd16(c->ES, items_off) + 10 * item));
    push16(c, y);
    push16(c, x);
    scene_call(c, fl, at, lib_seg, entry, ret);
    rt_add_sp(c, fl, 10);
}

// ES:BX = the far pointer at byte `at` of main's argv table ([BP+8], [BP+10]).
inline void scene_argv(CpuContext *c, uint16_t at) {
    c->ES = rt_bp16(c, 10);
    c->BX = rt_bp16(c, 8);
    const uint16_t off = mem_rd16(c->ES, (uint16_t)(c->BX + at));
    c->ES = mem_rd16(c->ES, (uint16_t)(c->BX + at + 2));
    c->BX = off;
}

// Waits while the music player's playing byte [word]:off is nonzero,
// polling at the image address `poll`, within the song-wait bound.
void scene_wait_song_end(CpuContext *c, uint8_t *fl, uint16_t word, uint16_t off, uint32_t poll, const char *routine);

// The sound-system set-up (seg:off) with the record's device byte (+00h
// of the copy at [word]:record) and voice byte (+01h), each as a word,
// the voice pushed first.
inline void scene_sound_setup(CpuContext *c, uint8_t *fl, RecompAt at, uint16_t record_word, uint16_t record,
                              uint16_t seg, uint16_t off, uint16_t ret) {
    far_es(c, record_word);
    push16(c, mem_rd8(c->ES, (uint16_t)(record + 1)));
    far_es(c, record_word);
    push16(c, mem_rd8(c->ES, record));
    scene_call(c, fl, at, seg, off, ret);
    rt_add_sp(c, fl, 4);
}
