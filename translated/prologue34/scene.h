// The steps that the scenes of the third and fourth prologue parts are built
// from: calls of the screen, animation, voice and text routines with their
// stack arguments, and the bounded waits on a word that a driver clears.
//
// A scene names each call site's return offset as a distance from its entry
// and each loop's closing jump as a poll point; the helpers take them as
// given. Far variables are reached through the DGROUP word of the access site.
#pragma once

#include "translated/framework/wait_bound.h"

#include <cstdint>

#include "translated/framework/recomp_family.h"

// What a program's scenes reach: the C library and the routines they call.
struct SceneLib {
    uint16_t dgroup;                                          // relative
    uint16_t crt, fmemset_a, fmemset_b, fmemcpy, fstrlen, dos_close;
    uint16_t delay_seg, delay_off, fade_seg, fade_off;        // tick delay, palette fade
    uint16_t anim_seg, anim_open, anim_frame, anim_close;     // the animation player
    uint16_t window, step, clip_disk, clip_buffered;          // in segment 0000
    uint16_t blit_seg, blit_a, blit_c, text_seg, text_off;    // sprite blits, 16-pixel text
    uint16_t song_seg, song_read, play_seg, play_off;         // song file reader, song start
};

extern const SceneLib kSceneLibPro3;
extern const SceneLib kSceneLibPro4;

// One running scene.
struct Scene {
    CpuContext *c;
    uint8_t *fl;
    RecompAt at;
    const SceneLib *lib;
};

// Far offsets and DGROUP places the scenes share, the same in both parts.
enum : uint16_t {
    SC_F_DEST = 0x0002,          // DrawLibVars: g_draw_buffer
    SC_F_CLIP_TOP = 0x000E,      // DrawLibVars: ClipWindow top and bottom
    SC_F_CLIP_BOTTOM = 0x0010,
    SC_F_VOICE_HANDLE = 0x0002,  // g_voice_handle
    SC_F_ITEMS = 0x0046,         // g_scene_items
    SC_F_FRAME = 0x015A,         // g_anim_frame_buffer
    SC_F_TEXT_X = 0x0538,
    SC_F_TEXT_Y = 0x0592,
    SC_F_SONG_START = 0x0537,    // g_song_start_byte
    SC_F_VOICE_DRIVER = 0x0604,  // g_voice_driver
    SC_D_TEXT_INDEX = 0x0044,    // g_text_index
    SC_D_DIALOGUE = 0x0678,      // DialogueTable
    SC_D_VOICE_STATUS = 0x0CB0,  // g_voice_status
};

enum : uint16_t { SC_SCREEN = 64000, SC_VIDEO = 0xA000, SC_TEXT_COLOUR = 223, SC_VOICE_DISK = 25, SC_ITEM_BYTES = 10 };

void sc_call(Scene &s, uint16_t seg, uint16_t off, uint16_t ret);
void sc_push_far(Scene &s, uint16_t seg, uint16_t off);

// ES from the DGROUP word, then the far pointer at `off` pushed, segment first.
void sc_push_far_var(Scene &s, uint16_t word, uint16_t off);

uint8_t sc_far_rd8(Scene &s, uint16_t word, uint16_t off);
uint16_t sc_far_rd16(Scene &s, uint16_t word, uint16_t off);
void sc_far_wr8(Scene &s, uint16_t word, uint16_t off, uint8_t v);
void sc_far_wr16(Scene &s, uint16_t word, uint16_t off, uint16_t v);

// g_voice_driver, read through `word`, holds the disk-voice driver.
bool sc_voice_disk(Scene &s, uint16_t word);

// _fmemset(seg:off, 0, 64000) through the C library's entry `entry`.
void sc_clear(Scene &s, uint16_t entry, uint16_t seg, uint16_t off, uint16_t ret);
// The same for the far pointer at `off` of the segment in DGROUP word `word`.
void sc_clear_var(Scene &s, uint16_t entry, uint16_t word, uint16_t off, uint16_t ret);
// _fmemcpy(A000:0000, g_draw_buffer, 64000): the show.
void sc_show(Scene &s, uint16_t w_dest, uint16_t ret);
// _fmemcpy(g_draw_buffer, g_anim_frame_buffer, 64000).
void sc_frame_to_buffer(Scene &s, uint16_t w_dest, uint16_t w_frame, uint16_t ret);

void sc_delay(Scene &s, uint16_t n, uint16_t ret);
// The delay with the word at DS:at (an animation's delay word, read anew).
void sc_delay_word(Scene &s, uint16_t at, uint16_t ret);
void sc_fade(Scene &s, uint16_t direction, uint16_t ret);

void sc_anim_open(Scene &s, uint16_t name, uint16_t ret);  // the name at DGROUP:name
void sc_anim_frame(Scene &s, uint16_t ret);
void sc_anim_close(Scene &s, uint16_t ret);
void sc_window(Scene &s, uint16_t ret);

// Clip n through the routine at 0000:off (the first or second clip table).
void sc_clip(Scene &s, uint16_t off, uint16_t n, uint16_t ret);
// _dos_close(g_voice_handle), the handle read through `word`.
void sc_close_voice(Scene &s, uint16_t word, uint16_t ret);

// Blit A (centred) or C (corner) of item `item` of g_scene_items, read through
// `w_items`, unmirrored.
void sc_blit(Scene &s, uint16_t off, int16_t x, int16_t y, uint16_t w_items, uint16_t item, uint16_t ret);

// _fstrlen(DialogueTable[entry]); the length in AX.
uint16_t sc_strlen(Scene &s, uint16_t entry, uint16_t ret);
// The text step with colour 223 on DialogueTable[entry].
void sc_step(Scene &s, uint16_t entry, uint16_t ret);
// The 16-pixel text routine: DialogueTable[entry] whole at (x, y), colour 223.
void sc_text(Scene &s, uint16_t x, uint16_t y, uint16_t entry, uint16_t ret);

// Waits, polling at `poll` (a distance from the entry), until the word at
// seg:off reads 0. A clip or song that never ends is given up after 10 minutes
// of emulated time, as if the word had cleared, with one line on standard
// error naming `what`.
void sc_wait_clear(Scene &s, uint16_t seg, uint16_t off, bool byte, uint16_t poll, const char *what);
// The same wait on the music player's playing byte at seg:off: past the
// bound, the line names `routine` and the song's file (wait_bound_note_song).
void sc_wait_song_end(Scene &s, uint16_t seg, uint16_t off, uint16_t poll, const char *routine);
// The bound itself, for a loop that waits on its own terms: the emulated time
// now, and whether 10 minutes have passed since `start` (then the line on
// standard error is out).
WaitBound sc_bound_start();
bool sc_bound_reached(WaitBound *bound, const char *what);
// A frame loop: SI from `first` while below the signed word at DS:frames
// (read anew before every pass), each pass the scene's own steps, then SI up
// and the poll at the loop's closing jump.
template <class Pass>
void sc_frame_loop(Scene &s, uint16_t first, uint16_t frames, uint16_t poll, Pass pass) {
    for (s.c->SI = first;; s.c->SI = inc16(s.fl, s.c->SI)) {
        cmp16(s.fl, s.c->SI, mem_rd16(s.c->DS, frames));
        if (cc_ge(s.fl)) return;
        pass();
        rt_poll_fl(s.c, s.fl, recomp_image(s.at, poll));
    }
}

// The wait on g_voice_status.
void sc_wait_voice(Scene &s, uint16_t poll);
