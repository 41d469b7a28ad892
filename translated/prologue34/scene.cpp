// The scene steps of translated/prologue34/scene.h.
#include "translated/prologue34/scene.h"

#include <cstdio>

#include "machine/poll.h"

// Performs the scene steps on the emulated machine: a helper pushes a routine's stack arguments,
// last one first, makes the far call through sc_call and then drops the bytes it pushed. Routine
// addresses come from the table in s.lib, so one set of helpers serves both tables below. The
// far-variable helpers load ES from a DGROUP word and leave it loaded, and comparisons leave their
// flags in s.fl, so the order of steps shows in the emulated registers. The waits poll a memory
// flag and give up once their WaitBound has passed.
const SceneLib kSceneLibPro3 = {
    0x10E2, 0x0765, 0x2156, 0x2E9A, 0x20F8, 0x1B7A, 0x1360, 0x05D7, 0x01A4, 0x02F4, 0x00E9, 0x034E, 0x0006, 0x00E2,
    0x004C, 0x0FBE, 0x102C, 0x006F, 0x00A2, 0x0FC2, 0x0031, 0x0364, 0x0CB5, 0x00B0, 0x05F7, 0x041A, 0x0180, 0x007E,
};

// The values match the SceneLib fields by position only, and all are uint16_t, so a field inserted
// in the middle of the struct shifts the later ones in both tables without a compile error.
const SceneLib kSceneLibPro4 = {
    0x1301, 0x0981, 0x2150, 0x2ECA, 0x20F2, 0x1B74, 0x135A, 0x0808, 0x01A4, 0x0504, 0x00F5, 0x055F, 0x0002, 0x00DE,
    0x0048, 0x2E67, 0x2ED5, 0x006F, 0x00A2, 0x11E1, 0x0031, 0x0364, 0x0ED4, 0x00B0, 0x0833, 0x041A, 0x0390, 0x008A,
};

// `ret` is a distance from the scene's entry; s.at turns it into the CS and offset passed as the
// return address. The caller still has to drop its arguments afterwards.
void sc_call(Scene &s, uint16_t seg, uint16_t off, uint16_t ret) {
    rt_call_far_fl(s.c, s.fl, nullptr, seg, off, recomp_cs(s.at), recomp_off(s.at, ret));
}

void sc_push_far(Scene &s, uint16_t seg, uint16_t off) {
    // The stack grows down, so pushing the segment first leaves the offset at the lower address,
    // the layout of a far pointer in memory.
    push16(s.c, seg);
    push16(s.c, off);
}

void sc_push_far_var(Scene &s, uint16_t word, uint16_t off) {
    s.c->ES = mem_rd16(s.c->DS, word);
    sc_push_far(s, mem_rd16(s.c->ES, (uint16_t)(off + 2)), mem_rd16(s.c->ES, off));
}

uint8_t sc_far_rd8(Scene &s, uint16_t word, uint16_t off) {
    s.c->ES = mem_rd16(s.c->DS, word);
    return mem_rd8(s.c->ES, off);
}

uint16_t sc_far_rd16(Scene &s, uint16_t word, uint16_t off) {
    s.c->ES = mem_rd16(s.c->DS, word);
    return mem_rd16(s.c->ES, off);
}

void sc_far_wr8(Scene &s, uint16_t word, uint16_t off, uint8_t v) {
    s.c->ES = mem_rd16(s.c->DS, word);
    mem_wr8(s.c->ES, off, v);
}

void sc_far_wr16(Scene &s, uint16_t word, uint16_t off, uint16_t v) {
    s.c->ES = mem_rd16(s.c->DS, word);
    mem_wr16(s.c->ES, off, v);
}

bool sc_voice_disk(Scene &s, uint16_t word) {
    // The compare also leaves ES and s.fl changed, so a call of this is a step of the scene and
    // not a free test.
    cmp8(s.fl, sc_far_rd8(s, word, SC_F_VOICE_DRIVER), SC_VOICE_DISK);
    return cc_e(s.fl);
}

void sc_clear(Scene &s, uint16_t entry, uint16_t seg, uint16_t off, uint16_t ret) {
    push16(s.c, SC_SCREEN);
    push16(s.c, 0);
    sc_push_far(s, seg, off);
    sc_call(s, s.lib->crt, entry, ret);
    // Length 2, fill value 2 and far pointer 4 make the 8 bytes; the sum must follow any change to
    // the pushes.
    rt_add_sp(s.c, s.fl, 8);
}

void sc_clear_var(Scene &s, uint16_t entry, uint16_t word, uint16_t off, uint16_t ret) {
    s.c->ES = mem_rd16(s.c->DS, word);
    sc_clear(s, entry, mem_rd16(s.c->ES, (uint16_t)(off + 2)), mem_rd16(s.c->ES, off), ret);
}

void sc_show(Scene &s, uint16_t w_dest, uint16_t ret) {
    push16(s.c, SC_SCREEN);
    sc_push_far_var(s, w_dest, SC_F_DEST);
    sc_push_far(s, SC_VIDEO, 0);
    sc_call(s, s.lib->crt, s.lib->fmemcpy, ret);
    rt_add_sp(s.c, s.fl, 10);
}

void sc_frame_to_buffer(Scene &s, uint16_t w_dest, uint16_t w_frame, uint16_t ret) {
    push16(s.c, SC_SCREEN);
    // Source goes before destination because the first argument is pushed last. ES ends up as the
    // segment read through w_dest.
    sc_push_far_var(s, w_frame, SC_F_FRAME);
    sc_push_far_var(s, w_dest, SC_F_DEST);
    sc_call(s, s.lib->crt, s.lib->fmemcpy, ret);
    rt_add_sp(s.c, s.fl, 10);
}

void sc_delay(Scene &s, uint16_t n, uint16_t ret) {
    push16(s.c, n);
    sc_call(s, s.lib->delay_seg, s.lib->delay_off, ret);
    rt_add_sp(s.c, s.fl, 2);
}

void sc_delay_word(Scene &s, uint16_t at, uint16_t ret) { sc_delay(s, mem_rd16(s.c->DS, at), ret); }

void sc_fade(Scene &s, uint16_t direction, uint16_t ret) {
    push16(s.c, direction);
    sc_call(s, s.lib->fade_seg, s.lib->fade_off, ret);
    rt_add_sp(s.c, s.fl, 2);
}

void sc_anim_open(Scene &s, uint16_t name, uint16_t ret) {
    sc_push_far(s, rt_seg(s.lib->dgroup), name);
    sc_call(s, s.lib->anim_seg, s.lib->anim_open, ret);
    rt_add_sp(s.c, s.fl, 4);
}

void sc_anim_frame(Scene &s, uint16_t ret) { sc_call(s, s.lib->anim_seg, s.lib->anim_frame, ret); }
void sc_anim_close(Scene &s, uint16_t ret) { sc_call(s, s.lib->anim_seg, s.lib->anim_close, ret); }
void sc_window(Scene &s, uint16_t ret) { sc_call(s, 0x0000, s.lib->window, ret); }

void sc_clip(Scene &s, uint16_t off, uint16_t n, uint16_t ret) {
    push16(s.c, n);
    sc_call(s, 0x0000, off, ret);
    rt_add_sp(s.c, s.fl, 2);
}

void sc_close_voice(Scene &s, uint16_t word, uint16_t ret) {
    push16(s.c, sc_far_rd16(s, word, SC_F_VOICE_HANDLE));
    sc_call(s, s.lib->crt, s.lib->dos_close, ret);
    rt_add_sp(s.c, s.fl, 2);
}

void sc_blit(Scene &s, uint16_t off, int16_t x, int16_t y, uint16_t w_items, uint16_t item, uint16_t ret) {
    push16(s.c, 0);
    s.c->ES = mem_rd16(s.c->DS, w_items);
    const uint16_t items = mem_rd16(s.c->ES, SC_F_ITEMS), seg = mem_rd16(s.c->ES, (uint16_t)(SC_F_ITEMS + 2));
    // Items lie 10 bytes apart, so item 5 is at items + 50. The sum wraps at 16 bits and the
    // segment stays as read.
    sc_push_far(s, seg, (uint16_t)(items + SC_ITEM_BYTES * item));
    push16(s.c, (uint16_t)y);
    push16(s.c, (uint16_t)x);
    sc_call(s, s.lib->blit_seg, off, ret);
    rt_add_sp(s.c, s.fl, 10);
}

static void push_line(Scene &s, uint16_t entry) {
    // A table entry is a far pointer of 4 bytes, offset first: entry 3 has its offset at 0x0684
    // and its segment at 0x0686.
    const uint16_t at = (uint16_t)(SC_D_DIALOGUE + 4 * entry);
    sc_push_far(s, mem_rd16(s.c->DS, (uint16_t)(at + 2)), mem_rd16(s.c->DS, at));
}

uint16_t sc_strlen(Scene &s, uint16_t entry, uint16_t ret) {
    push_line(s, entry);
    sc_call(s, s.lib->crt, s.lib->fstrlen, ret);
    rt_add_sp(s.c, s.fl, 4);
    return s.c->AX;
}

void sc_step(Scene &s, uint16_t entry, uint16_t ret) {
    push_line(s, entry);
    push16(s.c, SC_TEXT_COLOUR);
    sc_call(s, 0x0000, s.lib->step, ret);
    rt_add_sp(s.c, s.fl, 6);
}

void sc_text(Scene &s, uint16_t x, uint16_t y, uint16_t entry, uint16_t ret) {
    push_line(s, entry);
    push16(s.c, SC_TEXT_COLOUR);
    push16(s.c, y);
    push16(s.c, x);
    sc_call(s, s.lib->text_seg, s.lib->text_off, ret);
    rt_add_sp(s.c, s.fl, 10);
}

WaitBound sc_bound_start() {
    WaitBound bound = wait_bound_start();
    wait_bound_passed(&bound);
    return bound;
}

bool sc_bound_reached(WaitBound *bound, const char *what) {
    // Prints only when the bound has passed, so a loop that keeps calling after a true result can
    // print again; callers leave the loop on true.
    if (!wait_bound_passed(bound)) return false;
    std::fprintf(stderr, "do2: %s did not end within 10 minutes; going on\n", what);
    return true;
}

namespace {

// The wait of sc_wait_clear; a song's end (`song`) is named by its file when
// the bound ends it.
void wait_clear(Scene &s, uint16_t seg, uint16_t off, bool byte, uint16_t poll, const char *what, bool song) {
    WaitBound start = sc_bound_start();
    for (;;) {
        // The width matters: a 16-bit read of a byte flag would take in its neighbour and might
        // not reach 0.
        if (byte)
            cmp8(s.fl, mem_rd8(seg, off), 0);
        else
            cmp16(s.fl, mem_rd16(seg, off), 0);
        // Tested before the first poll, so a flag that is already 0 returns at once without
        // polling.
        if (cc_e(s.fl)) return;
        rt_poll_fl_wait(s.c, s.fl, recomp_image(s.at, poll));
        // A song asks the bound directly, since sc_bound_reached would print its own line besides
        // the one that names the song.
        if (song ? wait_bound_passed(&start) : sc_bound_reached(&start, what)) {
            if (song) wait_bound_note_song(what);
            return;
        }
    }
}

}  // namespace

void sc_wait_clear(Scene &s, uint16_t seg, uint16_t off, bool byte, uint16_t poll, const char *what) {
    wait_clear(s, seg, off, byte, poll, what, false);
}

void sc_wait_song_end(Scene &s, uint16_t seg, uint16_t off, uint16_t poll, const char *routine) {
    wait_clear(s, seg, off, true, poll, routine, true);
}

void sc_wait_voice(Scene &s, uint16_t poll) {
    sc_wait_clear(s, s.c->DS, SC_D_VOICE_STATUS, false, poll, "voice clip");
}
