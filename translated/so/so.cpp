// The options program: an opening screen with three animations and two
// choices, the options menu with its three-way option and ten test songs,
// and the frame around them.
//
//   menu (0000:00B2)       option and song rows, test songs, Space fades,
//                          Esc stores the option in the record's word +8
//   main (0000:0639)       launch check, set-up, the opening screen's passes
//   setup (0000:0AC6)      graphics, three banks, mode 13h, DAC colours 0-159,
//                          handlers, the song block and the sound system
//   exit (0000:0CC3)       sound and handlers down, two banks released, the
//                          record written back, execl of the dispatcher
//   picture (0000:0D61)    one raw or BankRle-packed picture, opaque
//   outline (0000:0FF4)    a one-pixel rectangle outline
//   tint (0000:10B3)       adds a value over a rectangle (no caller)
//
// The port's choices: fewer than four arguments fail the launch check; the menu
// releases no bank when it ends (the exit releases the first and the second
// once), so a later menu run still draws from a live first bank; a test song is
// descrambled and started only when its key confirms (it decodes to a Standard
// MIDI File), and a test song that is not played is named once, with the cause,
// as every song reader names it; a null song block ends the run with the C
// library's null-pointer message before anything is written through it; the
// waits for the end of a fade-out are bounded; a packed picture of width 0
// draws nothing, and a packed picture writes nothing below its last row or past
// the end of the buffer. A picture's data lies in one 64 KiB block, so the draw
// reads no more than 65536 bytes of it: a raw picture draws no row that would
// start past them, a packed one decodes no packet past them (a damaged item's
// runs could otherwise go on for minutes).
#include <initializer_list>

#include "translated/framework/far_vars.h"
#include "translated/framework/program_main.h"
#include "translated/loader/loader.h"
#include "translated/prologue12/prologue_wait.h"
#include "translated/scenes/scene.h"
#include "translated/framework/recomp_decls.h"

namespace {

struct SoCopy {
    RecompAt at;
};

// Segments, relative to the load segment.
enum : uint16_t { SEG_MAIN = 0x0000, SEG_CRT = 0x07C8, FAR_DATA = 0x0F77, DGROUP = 0x0FCA };

// The C library's entries.
enum : uint16_t {
    CRT_EXIT = 0x01E3,
    CRT_FCLOSE = 0x06AA,
    CRT_FOPEN = 0x07A4,
    CRT_FREAD = 0x07C0,
    CRT_FMALLOC = 0x18C2,
    CRT_FMEMMOVE = 0x20B8,
    CRT_FMEMCPY = 0x2182,
    CRT_FMEMSET = 0x21E0,
    CRT_EXECL = 0x2976,
};

// The library routines: segment, offset.
enum : uint16_t {
    REF_SEG = 0x0000, REF_LOAD = 0x0000, REF_SAVE = 0x0059,
    GFX_SEG = 0x021D, GFX_INIT = 0x1CE6,
    BANK_SEG = 0x0167, BANK_LOAD = 0x0006, BANK_LOAD6 = 0x040E, BANK_RELEASE = 0x0B0E,
    PAL_SEG = 0x052A, PAL_DAC = 0x0172, PAL_FILE = 0x062E, PAL_FADE = 0x06B6,
    KBD_SEG = 0x0112, KBD_INSTALL = 0x000E, KBD_REMOVE = 0x004A,
    TICK_SEG = 0x0147, TICK_INSTALL = 0x0008, TICK_REMOVE = 0x0044,
    BLIT_SEG = 0x05D2, BLIT = 0x01DB,
    MUSIC_SEG = 0x0DE2, MUSIC_PLAY = 0x001E, MUSIC_SHUTDOWN = 0x00A6, MUSIC_SETUP = 0x1476, MUSIC_FADE = 0x18F2,
};

// The program's own routines.
enum : uint16_t { OFF_MENU = 0x00B2, OFF_SETUP = 0x0AC6, OFF_EXIT = 0x0CC3, OFF_PICTURE = 0x0D61, OFF_OUTLINE = 0x0FF4 };

// Far data offsets (FAR_DATA), DGROUP offsets, and the DGROUP words each
// access goes through.
enum : uint16_t {
    F_BANK1 = 0x0004,
    F_BANK3_COUNT = 0x0008,
    F_FILE = 0x0016,
    F_MUSIC_PLAYING = 0x0029,
    F_PALETTE = 0x0030,
    F_MUSIC_REPEAT = 0x0034,
    F_BANK3 = 0x003C,
    F_SCANCODE = 0x0044,
    F_REF = 0x0048,
    F_REF_OPTION = 0x0050,
    F_FADE_STEP = 0x0114,
    F_BANK2 = 0x00D4,
    F_SONG = 0x04D8,
    F_SOUND_ON = 0x04DC,
    F_DRAW_BUFFER = 0x000E,  // DrawLibVars in the drawing library's code segment
    D_BANK1_COUNT = 0x0042,
    D_BANK2_COUNT = 0x0044,
    D_TICK_FLAG = 0x011C,

    W_MENU_TICK = 0x0B28,
    W_MENU_KEY = 0x0B2A,
    W_MENU_ENTRY_BUFFER = 0x0B2C,
    W_MENU_ENTRY_PALETTE = 0x0B38,
    W_MENU_PLAYING = 0x0B3A,
    W_MENU_SOUND_ENTER = 0x0B3C,
    W_MENU_FILE = 0x0B42,
    W_SONG = 0x0B44,
    W_KEY = 0x0B46,
    W_MENU_PASS_BUFFER = 0x0B48,
    W_MENU_BANK1 = 0x0B4A,
    W_MENU_BANK2 = 0x0B4C,
    W_MENU_SOUND_END = 0x0B4E,
    W_MENU_REF = 0x0B50,
    W_BUFFER = 0x0B52,
    W_MENU_END_PALETTE = 0x0B5C,
    W_SOUND_ON = 0x0B5E,
    W_FADE_STEP = 0x0B60,
    W_BANK3 = 0x0B62,
    W_MAIN_TICK = 0x0B64,
    W_BANK3_COUNT = 0x0B7C,
    W_PALETTE = 0x0B7E,
    W_REF = 0x0B82,
    W_REPEAT = 0x0B84,
    W_DRAW = 0x0B9C,
};

// Strings of DGROUP.
enum : uint16_t {
    S_SONG_NAMES = 0x0048,
    S_MENU_PALETTE = 0x0B2E,
    S_SONG_MODE = 0x0B3E,
    S_END_PALETTE = 0x0B54,
    S_FONT = 0x0B66,
    S_BANK1 = 0x0B6D,
    S_BANK2 = 0x0B72,
    S_BANK3 = 0x0B77,
};

// The execl strings: path, argument 0, sound device, speech, route letter.
const uint16_t kExecl[5] = {0x0B94, 0x0B8C, 0x0B8A, 0x0B88, 0x0B86};

enum : uint16_t {
    SCREEN = 64000,
    ROW = 320,
    SONG_BYTES = 40000,
    SONG_NAME_BYTES = 20,
    ITEM_BYTES = 10,
    OPTIONS = 3,
    SONGS = 10,
    SONG_ITEMS = 3,  // the song pictures follow the three option pictures
    FRAME_COLOUR = 168,
    FADE_LAST = 63,
    ROUTE_LETTER = 'U',
    SCAN_ESC = 0x01,
    SCAN_ENTER = 0x1C,
    SCAN_SPACE = 0x39,
    SCAN_UP = 0x48,
    SCAN_LEFT = 0x4B,
    SCAN_RIGHT = 0x4D,
    SCAN_DOWN = 0x50,
};

// The opening screen's animations: first and last picture of each.
enum : int16_t { UL_FIRST = 0, UL_LAST = 34, R_FIRST = 35, R_LAST = 69, LL_FIRST = 70, LL_LAST = 104 };

// Return offsets of the calls, in code order inside each routine, and the
// loops' back-edges (poll image addresses; the code segment is 0000h).
enum : uint16_t {
    POLL_MENU_ENTRY_TICK = 0x00C6, POLL_MENU_ENTRY = 0x00D4, RET_MENU_CLEAR = 0x00F0, RET_MENU_BLACK = 0x0112,
    RET_MENU_PALETTE = 0x015A, POLL_MENU_LEFT_HELD = 0x01F2, POLL_MENU_RIGHT_HELD = 0x0206,
    POLL_SONG_TICK1 = 0x0230, RET_SONG_FADE = 0x0245, POLL_SONG_FADE_WAIT = 0x0256, POLL_SONG_TICK2 = 0x0268,
    RET_SONG_FOPEN = 0x0290, RET_SONG_FREAD = 0x02B8, POLL_SONG_XOR = 0x02F0, RET_SONG_FCLOSE = 0x0306,
    RET_SONG_PLAY = 0x031A, RET_SPACE_FADE = 0x0338, POLL_SPACE_FADE_WAIT = 0x0349,
    RET_PASS_CLEAR = 0x0378, RET_PASS_BACKGROUND = 0x03A2, RET_PASS_OPTION = 0x03D2, RET_PASS_SONG = 0x0408,
    RET_PASS_FRAME_OPTION = 0x0428, RET_PASS_FRAME_SONG = 0x0440, RET_PASS_SHOW = 0x0466,
    POLL_PASS_TICK = 0x0480, POLL_PASS = 0x0492, POLL_MENU_ESC_TICK = 0x04B2, POLL_MENU_ESC = 0x04C0,
    RET_END_FADE = 0x04E1, POLL_END_FADE_WAIT = 0x0503, RET_END_CLEAR = 0x0530, RET_END_BLACK = 0x0552,
    RET_END_PALETTE = 0x0630,

    RET_MAIN_REF = 0x064E, RET_MAIN_EXIT = 0x0667, RET_MAIN_SETUP = 0x0676, RET_MAIN_CLEAR = 0x06A0,
    RET_MAIN_UPPER_LEFT = 0x06D5, RET_MAIN_RIGHT = 0x0730, RET_MAIN_LEFT_BOX = 0x0750, RET_MAIN_LOWER_LEFT = 0x07B0,
    RET_MAIN_RIGHT_BOX = 0x07D0, RET_MAIN_FADE = 0x0826, RET_MAIN_SHOW = 0x0848, RET_MAIN_MENU = 0x0872,
    POLL_MAIN_TICK = 0x0894, POLL_MAIN_PASS = 0x08AE, RET_MAIN_LEAVE = 0x08B3,

    RET_SETUP_GFX = 0x0ADD, RET_SETUP_BANK1 = 0x0AF5, RET_SETUP_BANK2 = 0x0B10, RET_SETUP_BANK3 = 0x0B33,
    RET_SETUP_DAC = 0x0B57, RET_SETUP_KBD = 0x0C66, RET_SETUP_TICK = 0x0C6B, RET_SETUP_MALLOC = 0x0C83,
    RET_SETUP_SOUND = 0x0CB0,  // the two installers are argument-less far calls in a row

    RET_EXIT_SOUND = 0x0CD3, RET_EXIT_TICK = 0x0CD8, RET_EXIT_KBD = 0x0CDD, RET_EXIT_BANK1 = 0x0CF6,
    RET_EXIT_BANK2 = 0x0D10, RET_EXIT_SAVE = 0x0D15, RET_EXIT_EXECL = 0x0D4A, RET_EXIT_EXIT = 0x0D54,

    RET_PIC_RAW = 0x0DC9, POLL_PIC_RAW = 0x0DE6, RET_PIC_FILL = 0x0E43, RET_PIC_COPY = 0x0E7A, POLL_PIC_RUNS = 0x0EA8,
    PIC_DIV = 0x0F17, RET_PIC_WHOLE_COPY = 0x0F3A, RET_PIC_WHOLE_FILL = 0x0F55, POLL_PIC_WHOLE = 0x0F62,
    RET_PIC_CARRY_COPY = 0x0F92, RET_PIC_CARRY_FILL = 0x0FBC, POLL_PIC_ROWS = 0x0FE8,

    RET_OUTLINE_TOP = 0x1030, RET_OUTLINE_BOTTOM = 0x1063, POLL_OUTLINE = 0x10A6,
    POLL_TINT_COLUMNS = 0x1118, POLL_TINT_ROWS = 0x1128,
};

// Frame slots ([BP+disp]).
enum : int {
    ARG0 = 6, ARG1 = 8, ARG2 = 10, ARG3 = 12, ARG4 = 14,
    M_ROW = -2, M_OPTION = -4, M_SONG = -6,
    S_SELECTION = -2, S_UL = -4, S_R = -6, S_LL = -8, S_UL_COUNT = -10, S_R_COUNT = -12, S_LL_COUNT = -14,
};

inline uint16_t dgroup() { return rt_seg(DGROUP); }
inline uint16_t far_data() { return rt_seg(FAR_DATA); }

inline void crt(CpuContext *c, uint8_t *fl, uint16_t off, uint16_t ret) { prog_call(c, fl, SEG_CRT, off, ret); }

inline uint8_t key(CpuContext *c, uint16_t word) { return far_rd8(c, word, F_SCANCODE); }

// _fmemset(buffer, 0, 64000L): the count pushed as a 32-bit value.
void clear_buffer(CpuContext *c, uint8_t *fl, uint16_t word, uint16_t ret) {
    push16(c, 0);
    push16(c, SCREEN);
    push16(c, 0);
    loader_push_far_var(c, word, F_DRAW_BUFFER);
    crt(c, fl, CRT_FMEMSET, ret);
    rt_add_sp(c, fl, 10);
}

// _fmemcpy(A000:0000, buffer, 64000).
void show_buffer(CpuContext *c, uint8_t *fl, uint16_t word, uint16_t ret) {
    push16(c, SCREEN);
    loader_push_far_var(c, word, F_DRAW_BUFFER);
    prog_push_far(c, 0xA000, 0x0000);
    crt(c, fl, CRT_FMEMCPY, ret);
    rt_add_sp(c, fl, 10);
}

void outline(CpuContext *c, uint8_t *fl, uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2, uint16_t ret) {
    push16(c, FRAME_COLOUR);
    push16(c, y2);
    push16(c, x2);
    push16(c, y1);
    push16(c, x1);
    prog_call(c, fl, SEG_MAIN, OFF_OUTLINE, ret);
    rt_add_sp(c, fl, 10);
}

// The fade-out: fade mode 2 with step 10, then the bounded wait for the
// music player to clear its playing flag.
void fade_out(CpuContext *c, uint8_t *fl, uint16_t ret, uint32_t poll) {
    push16(c, 10);
    push16(c, 2);
    prog_call(c, fl, MUSIC_SEG, MUSIC_FADE, ret);
    rt_add_sp(c, fl, 4);
    scene_wait_song_end(c, fl, W_MENU_PLAYING, F_MUSIC_PLAYING, poll, "the sound set-up's test-song fade");
}

// f_so_05D2_01DB(x, y, record k of the bank whose table the far pointer at
// far offset `bank` holds, 0).
void blit(CpuContext *c, uint8_t *fl, uint16_t x, uint16_t y, uint16_t word, uint16_t bank, uint16_t k, uint16_t ret) {
    push16(c, 0);
    far_es(c, word);
    push16(c, mem_rd16(c->ES, (uint16_t)(bank + 2)));
    push16(c, (uint16_t)(mem_rd16(c->ES, bank) + ITEM_BYTES * k));
    push16(c, y);
    push16(c, x);
    prog_call(c, fl, BLIT_SEG, BLIT, ret);
    rt_add_sp(c, fl, 10);
}

// Enter on the song row: fade a playing song, read the chosen file into the
// song block, undo the scrambling, start it.
void test_song(CpuContext *c, uint8_t *fl) {
    cmp8(fl, far_rd8(c, W_MENU_PLAYING, F_MUSIC_PLAYING), 0);
    if (cc_ne(fl)) {
        prog_wait_tick(c, fl, W_MENU_TICK, D_TICK_FLAG, POLL_SONG_TICK1);
        fade_out(c, fl, RET_SONG_FADE, POLL_SONG_FADE_WAIT);
        prog_wait_tick(c, fl, W_MENU_TICK, D_TICK_FLAG, POLL_SONG_TICK2);
    }
    prog_push_far(c, dgroup(), S_SONG_MODE);
    const uint16_t song_name = (uint16_t)(S_SONG_NAMES + SONG_NAME_BYTES * rt_bp16(c, M_SONG));
    prog_push_far(c, dgroup(), song_name);
    crt(c, fl, CRT_FOPEN, RET_SONG_FOPEN);
    rt_add_sp(c, fl, 8);
    loader_store_far_var(c, W_MENU_FILE, F_FILE);
    const bool opened = c->AX || c->DX;

    far_es(c, W_SONG);
    const uint16_t song_off = mem_rd16(c->ES, F_SONG), song_seg = mem_rd16(c->ES, (uint16_t)(F_SONG + 2));
    loader_require_block(song_seg, song_off, SONG_BYTES, "the options menu's song block",
                         loader_stream_name(c, W_MENU_FILE, F_FILE));
    loader_push_far_var(c, W_MENU_FILE, F_FILE);
    push16(c, SONG_BYTES);
    push16(c, 1);
    loader_push_far_var(c, W_SONG, F_SONG);
    crt(c, fl, CRT_FREAD, RET_SONG_FREAD);
    rt_add_sp(c, fl, 12);

    // The whole block is descrambled, as far as the read delivered a song
    // whose key confirms; otherwise it is neither descrambled nor started,
    // and the file is named once.
    uint8_t k = 0;
    const bool song = song_key(song_seg, song_off, c->AX, &k);
    if (!song) loader_note_song(dgroup(), song_name, opened, "the song is not played");
    if (song) {
        for (uint16_t i = 0;;) {
            cmp16(fl, i, SONG_BYTES);
            if (cc_ae(fl)) break;
            far_es(c, W_SONG);
            const uint16_t seg = mem_rd16(c->ES, (uint16_t)(F_SONG + 2)), at = (uint16_t)(mem_rd16(c->ES, F_SONG) + i);
            mem_wr8(seg, at, xor8(fl, mem_rd8(seg, at), k));
            i = inc16(fl, i);
            rt_poll_fl(c, fl, POLL_SONG_XOR);
        }
    }
    loader_push_far_var(c, W_MENU_FILE, F_FILE);
    crt(c, fl, CRT_FCLOSE, RET_SONG_FCLOSE);
    rt_add_sp(c, fl, 4);
    if (song) {
        loader_push_far_var(c, W_SONG, F_SONG);
        prog_call(c, fl, MUSIC_SEG, MUSIC_PLAY, RET_SONG_PLAY);
        rt_add_sp(c, fl, 4);
    }
}

void menu_body(CpuContext *c, const SoCopy *k) {
    (void)k;
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 6, RT_SAVE_NONE);
    rt_bp_wr16(c, M_ROW, 0xFFFF);
    rt_bp_wr16(c, M_OPTION, 0);
    rt_bp_wr16(c, M_SONG, 0);
    for (;;) {
        cmp8(fl, key(c, W_MENU_KEY), SCAN_ENTER);
        if (cc_ne(fl)) break;
        prog_wait_tick(c, fl, W_MENU_TICK, D_TICK_FLAG, POLL_MENU_ENTRY_TICK);
        rt_poll_fl(c, fl, POLL_MENU_ENTRY);
    }
    clear_buffer(c, fl, W_MENU_ENTRY_BUFFER, RET_MENU_CLEAR);
    show_buffer(c, fl, W_MENU_ENTRY_BUFFER, RET_MENU_BLACK);
    loader_push_far_var(c, W_MENU_ENTRY_PALETTE, F_PALETTE);
    prog_push_far(c, dgroup(), S_MENU_PALETTE);
    prog_call(c, fl, PAL_SEG, PAL_FILE, RET_MENU_PALETTE);
    rt_add_sp(c, fl, 8);
    far_wr8(c, W_MENU_PLAYING, F_MUSIC_PLAYING, 0);

    for (;;) {
        const bool option_row = (int16_t)rt_bp16(c, M_ROW) == -1;
        const int slot = option_row ? M_OPTION : M_SONG;
        const uint16_t entries = option_row ? OPTIONS : SONGS;
        if (key(c, W_MENU_KEY) == SCAN_LEFT)
            rt_bp_wr16(c, slot, (uint16_t)((rt_bp16(c, slot) + entries - 1) % entries));
        else if (key(c, W_MENU_KEY) == SCAN_RIGHT)
            rt_bp_wr16(c, slot, (uint16_t)((rt_bp16(c, slot) + 1) % entries));
        while (key(c, W_MENU_KEY) == SCAN_LEFT) rt_poll_fl_wait(c, fl, POLL_MENU_LEFT_HELD);
        while (key(c, W_MENU_KEY) == SCAN_RIGHT) rt_poll_fl_wait(c, fl, POLL_MENU_RIGHT_HELD);

        if (key(c, W_MENU_KEY) == SCAN_UP) {
            rt_bp_wr16(c, M_ROW, 0xFFFF);
        } else if (key(c, W_MENU_KEY) == SCAN_DOWN) {
            rt_bp_wr16(c, M_ROW, 1);
        } else if (key(c, W_MENU_KEY) == SCAN_ENTER) {
            if (rt_bp16(c, M_ROW) == 1 && far_rd16(c, W_MENU_SOUND_ENTER, F_SOUND_ON) != 0) test_song(c, fl);
        } else if (key(c, W_KEY) == SCAN_SPACE) {
            fade_out(c, fl, RET_SPACE_FADE, POLL_SPACE_FADE_WAIT);
        }

        clear_buffer(c, fl, W_MENU_PASS_BUFFER, RET_PASS_CLEAR);
        blit(c, fl, 0, 0, W_MENU_BANK1, F_BANK1, 0, RET_PASS_BACKGROUND);
        blit(c, fl, 215, 102, W_MENU_BANK2, F_BANK2, rt_bp16(c, M_OPTION), RET_PASS_OPTION);
        blit(c, fl, 215, 156, W_MENU_BANK2, F_BANK2, (uint16_t)(rt_bp16(c, M_SONG) + SONG_ITEMS), RET_PASS_SONG);
        if ((int16_t)rt_bp16(c, M_ROW) == -1)
            outline(c, fl, 19, 98, 98, 122, RET_PASS_FRAME_OPTION);
        else
            outline(c, fl, 19, 152, 98, 176, RET_PASS_FRAME_SONG);
        show_buffer(c, fl, W_MENU_PASS_BUFFER, RET_PASS_SHOW);
        prog_wait_tick(c, fl, W_MENU_TICK, D_TICK_FLAG, POLL_PASS_TICK);
        cmp8(fl, key(c, W_KEY), SCAN_ESC);
        if (cc_e(fl)) break;
        rt_poll_fl(c, fl, POLL_PASS);
    }

    // The first bank stays loaded: a later menu run draws its background
    // from it, and the exit releases it.
    for (;;) {
        cmp8(fl, key(c, W_KEY), SCAN_ESC);
        if (cc_ne(fl)) break;
        prog_wait_tick(c, fl, W_MENU_TICK, D_TICK_FLAG, POLL_MENU_ESC_TICK);
        rt_poll_fl(c, fl, POLL_MENU_ESC);
    }
    if (far_rd8(c, W_MENU_PLAYING, F_MUSIC_PLAYING) != 0 && far_rd16(c, W_MENU_SOUND_END, F_SOUND_ON) != 0)
        fade_out(c, fl, RET_END_FADE, POLL_END_FADE_WAIT);
    far_wr16(c, W_MENU_REF, F_REF_OPTION, rt_bp16(c, M_OPTION));
    clear_buffer(c, fl, W_BUFFER, RET_END_CLEAR);
    show_buffer(c, fl, W_BUFFER, RET_END_BLACK);
    loader_push_far_var(c, W_MENU_END_PALETTE, F_PALETTE);
    prog_push_far(c, dgroup(), S_END_PALETTE);
    prog_call(c, fl, PAL_SEG, PAL_FILE, RET_END_PALETTE);
    rt_add_sp(c, fl, 8);
    rt_leave_far(c, fl, RT_SAVE_NONE, RT_RESET_SP);
}

// The record of picture `frame` of the third bank: far address in ES:BX.
void bank3_record(CpuContext *c, int16_t frame) {
    far_es(c, W_BANK3);
    c->BX = (uint16_t)(mem_rd16(c->ES, F_BANK3) + ITEM_BYTES * frame);
    c->ES = mem_rd16(c->ES, (uint16_t)(F_BANK3 + 2));
}

void picture(CpuContext *c, uint8_t *fl, uint16_t x, uint16_t y, uint16_t seg, uint16_t off, uint16_t ret) {
    prog_push_far(c, seg, off);
    push16(c, y);
    push16(c, x);
    prog_call(c, fl, SEG_MAIN, OFF_PICTURE, ret);
    rt_add_sp(c, fl, 8);
}

// A frame counter that advances its animation once it is above `after`.
void advance(CpuContext *c, int count, int frame, int16_t after, int16_t first, int16_t last) {
    if ((int16_t)rt_bp16(c, count) > after) {
        rt_bp_wr16(c, count, 0);
        int16_t f = (int16_t)(rt_bp16(c, frame) + 1);
        if (f > last) f = first;
        rt_bp_wr16(c, frame, (uint16_t)f);
    }
}

void main_body(CpuContext *c, const SoCopy *k) {
    (void)k;
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, -S_LL_COUNT, RT_SAVE_SI_DI);
    rt_bp_wr16(c, S_SELECTION, 0xFFFF);
    rt_bp_wr16(c, S_UL, UL_FIRST);
    rt_bp_wr16(c, S_R, R_FIRST);
    rt_bp_wr16(c, S_LL, LL_FIRST);
    rt_bp_wr16(c, S_UL_COUNT, 0);
    rt_bp_wr16(c, S_R_COUNT, 0);
    rt_bp_wr16(c, S_LL_COUNT, 0);
    prog_call(c, fl, REF_SEG, REF_LOAD, RET_MAIN_REF);
    cmp16(fl, prog_route_char(c), ROUTE_LETTER);
    if (cc_ne(fl)) {
        push16(c, 0);
        crt(c, fl, CRT_EXIT, RET_MAIN_EXIT);
        rt_add_sp(c, fl, 2);
        rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
        return;
    }
    far_wr16(c, W_SOUND_ON, F_SOUND_ON, 1);
    prog_call(c, fl, SEG_MAIN, OFF_SETUP, RET_MAIN_SETUP);
    far_wr8(c, W_FADE_STEP, F_FADE_STEP, 0);

    for (;;) {
        clear_buffer(c, fl, W_BUFFER, RET_MAIN_CLEAR);

        bank3_record(c, (int16_t)rt_bp16(c, S_UL));
        picture(c, fl, 80, (uint16_t)(80 - mem_rd16(c->ES, (uint16_t)(c->BX + 2))), c->ES, c->BX, RET_MAIN_UPPER_LEFT);
        advance(c, S_UL_COUNT, S_UL, 0, UL_FIRST, UL_LAST);

        bank3_record(c, (int16_t)rt_bp16(c, S_R));
        picture(c, fl, (uint16_t)(240 - (mem_rd16(c->ES, c->BX) >> 1)),
                (uint16_t)(150 - (mem_rd16(c->ES, (uint16_t)(c->BX + 2)) >> 1)), c->ES, c->BX, RET_MAIN_RIGHT);
        if ((int16_t)rt_bp16(c, S_SELECTION) == -1) outline(c, fl, 35, 130, 125, 169, RET_MAIN_LEFT_BOX);
        advance(c, S_R_COUNT, S_R, 1, R_FIRST, R_LAST);

        bank3_record(c, (int16_t)rt_bp16(c, S_LL));
        picture(c, fl, (uint16_t)(80 - (mem_rd16(c->ES, c->BX) >> 1)),
                (uint16_t)(150 - (mem_rd16(c->ES, (uint16_t)(c->BX + 2)) >> 1)), c->ES, c->BX, RET_MAIN_LOWER_LEFT);
        if ((int16_t)rt_bp16(c, S_SELECTION) == 1) outline(c, fl, 195, 130, 285, 169, RET_MAIN_RIGHT_BOX);
        advance(c, S_LL_COUNT, S_LL, 1, LL_FIRST, LL_LAST);

        for (int slot : {S_UL_COUNT, S_R_COUNT, S_LL_COUNT}) rt_bp_wr16(c, slot, (uint16_t)(rt_bp16(c, slot) + 1));

        cmp8(fl, far_rd8(c, W_FADE_STEP, F_FADE_STEP), FADE_LAST);
        if (cc_b(fl)) {
            push16(c, 224);
            push16(c, 160);
            push16(c, 0);
            prog_call(c, fl, PAL_SEG, PAL_FADE, RET_MAIN_FADE);
            rt_add_sp(c, fl, 6);
        }
        show_buffer(c, fl, W_BUFFER, RET_MAIN_SHOW);

        const uint8_t code = key(c, W_KEY);
        if (code == SCAN_LEFT) {
            rt_bp_wr16(c, S_SELECTION, 0xFFFF);
        } else if (code == SCAN_RIGHT) {
            rt_bp_wr16(c, S_SELECTION, 1);
        } else if (code == SCAN_ENTER) {
            if (rt_bp16(c, S_SELECTION) != 1) break;
            prog_call(c, fl, SEG_MAIN, OFF_MENU, RET_MAIN_MENU);
        }
        prog_wait_tick(c, fl, W_MAIN_TICK, D_TICK_FLAG, POLL_MAIN_TICK);
        cmp8(fl, key(c, W_KEY), SCAN_ENTER);
        if (cc_e(fl)) break;
        rt_poll_fl(c, fl, POLL_MAIN_PASS);
    }
    prog_call(c, fl, SEG_MAIN, OFF_EXIT, RET_MAIN_LEAVE);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

// A bank load: loader(name, far address of the bank's table slot); the count in AX.
void load_bank(CpuContext *c, uint8_t *fl, uint16_t loader, uint16_t name, uint16_t slot, uint16_t ret) {
    prog_push_far(c, far_data(), slot);
    prog_push_far(c, dgroup(), name);
    prog_call(c, fl, BANK_SEG, loader, ret);
    rt_add_sp(c, fl, 8);
}

void setup_body(CpuContext *c, const SoCopy *k) {
    (void)k;
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_NONE);
    push16(c, 0);
    prog_push_far(c, dgroup(), S_FONT);
    prog_call(c, fl, GFX_SEG, GFX_INIT, RET_SETUP_GFX);
    rt_add_sp(c, fl, 6);
    load_bank(c, fl, BANK_LOAD, S_BANK1, F_BANK1, RET_SETUP_BANK1);
    mem_wr16(c->DS, D_BANK1_COUNT, c->AX);
    load_bank(c, fl, BANK_LOAD, S_BANK2, F_BANK2, RET_SETUP_BANK2);
    mem_wr16(c->DS, D_BANK2_COUNT, c->AX);
    load_bank(c, fl, BANK_LOAD6, S_BANK3, F_BANK3, RET_SETUP_BANK3);
    far_wr16(c, W_BANK3_COUNT, F_BANK3_COUNT, c->AX);
    c->AX = 0x0013;
    rt_interrupt_fl(c, fl, 0x10);
    push16(c, 159);
    push16(c, 0);
    loader_push_far_var(c, W_PALETTE, F_PALETTE);
    prog_call(c, fl, PAL_SEG, PAL_DAC, RET_SETUP_DAC);
    rt_add_sp(c, fl, 8);
    prog_call(c, fl, KBD_SEG, KBD_INSTALL, RET_SETUP_KBD);
    prog_call(c, fl, TICK_SEG, TICK_INSTALL, RET_SETUP_TICK);
    cmp16(fl, far_rd16(c, W_SOUND_ON, F_SOUND_ON), 0);
    if (cc_ne(fl)) {
        push16(c, SONG_BYTES);
        crt(c, fl, CRT_FMALLOC, RET_SETUP_MALLOC);
        rt_add_sp(c, fl, 2);
        loader_store_far_var(c, W_SONG, F_SONG);
        push16(c, far_rd8(c, W_REF, (uint16_t)(F_REF + 1)));
        push16(c, far_rd8(c, W_REF, F_REF));
        prog_call(c, fl, MUSIC_SEG, MUSIC_SETUP, RET_SETUP_SOUND);
        rt_add_sp(c, fl, 4);
        far_wr8(c, W_REPEAT, F_MUSIC_REPEAT, 0);
    }
    rt_leave_far(c, fl, RT_SAVE_NONE, RT_RESET_SP);
}

void release_bank(CpuContext *c, uint8_t *fl, uint16_t slot, uint16_t count, uint16_t ret) {
    push16(c, mem_rd16(c->DS, count));
    push16(c, mem_rd16(far_data(), (uint16_t)(slot + 2)));
    push16(c, mem_rd16(far_data(), slot));
    prog_call(c, fl, BANK_SEG, BANK_RELEASE, ret);
    rt_add_sp(c, fl, 6);
}

void exit_body(CpuContext *c, const SoCopy *k) {
    (void)k;
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_NONE);
    cmp16(fl, far_rd16(c, W_SOUND_ON, F_SOUND_ON), 0);
    if (cc_ne(fl)) prog_call(c, fl, MUSIC_SEG, MUSIC_SHUTDOWN, RET_EXIT_SOUND);
    prog_call(c, fl, TICK_SEG, TICK_REMOVE, RET_EXIT_TICK);
    prog_call(c, fl, KBD_SEG, KBD_REMOVE, RET_EXIT_KBD);
    release_bank(c, fl, F_BANK1, D_BANK1_COUNT, RET_EXIT_BANK1);
    release_bank(c, fl, F_BANK2, D_BANK2_COUNT, RET_EXIT_BANK2);
    prog_call(c, fl, REF_SEG, REF_SAVE, RET_EXIT_SAVE);
    push16(c, 0);
    push16(c, 0);
    for (int i = 4; i >= 0; --i) prog_push_far(c, dgroup(), kExecl[i]);
    crt(c, fl, CRT_EXECL, RET_EXIT_EXECL);
    rt_add_sp(c, fl, 24);
    push16(c, 0);
    crt(c, fl, CRT_EXIT, RET_EXIT_EXIT);
    rt_add_sp(c, fl, 2);
    rt_leave_far(c, fl, RT_SAVE_NONE, RT_RESET_SP);
}

// ---- the picture draw

constexpr uint32_t PIC_MAX_DATA = 0x10000;  // a picture's data: one 64 KiB block

// The decoder's state: the write limits the port keeps so that a malformed
// item writes nothing below the picture's last row or past the buffer.
struct PictureState {
    uint16_t buf_off;  // the buffer's offset: its 64000 bytes follow
    uint16_t row;      // the picture row the write position lies in
    uint16_t height;
};

// The count a write of n bytes at offset `at` in picture row st.row may make.
uint16_t allowed(const PictureState &st, uint16_t at, uint16_t n) {
    if (st.row >= st.height) return 0;
    const uint16_t into = (uint16_t)(at - st.buf_off);
    if (into >= SCREEN) return 0;
    return n < SCREEN - into ? n : (uint16_t)(SCREEN - into);
}

void fill(CpuContext *c, uint8_t *fl, const PictureState &st, uint16_t seg, uint16_t at, uint8_t value, uint16_t n,
          uint16_t ret) {
    push16(c, allowed(st, at, n));
    push16(c, value);
    prog_push_far(c, seg, at);
    crt(c, fl, CRT_FMEMSET, ret);
    rt_add_sp(c, fl, 8);
}

void copy(CpuContext *c, uint8_t *fl, const PictureState &st, uint16_t seg, uint16_t at, uint16_t src_seg,
          uint16_t src, uint16_t n, uint16_t ret) {
    push16(c, allowed(st, at, n));
    prog_push_far(c, src_seg, src);
    prog_push_far(c, seg, at);
    crt(c, fl, CRT_FMEMMOVE, ret);
    rt_add_sp(c, fl, 10);
}

void picture_body(CpuContext *c, const SoCopy *k) {
    (void)k;
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    const uint16_t x = rt_bp16(c, ARG0), y = rt_bp16(c, ARG1), item = rt_bp16(c, ARG2), item_seg = rt_bp16(c, ARG3);
    const uint16_t width = mem_rd16(item_seg, item), height = mem_rd16(item_seg, (uint16_t)(item + 2));
    const uint16_t packed = mem_rd16(item_seg, (uint16_t)(item + 4));
    uint16_t src = mem_rd16(item_seg, (uint16_t)(item + 6));
    const uint16_t src_seg = mem_rd16(item_seg, (uint16_t)(item + 8));
    far_es(c, W_DRAW);
    const uint16_t buf_off = mem_rd16(c->ES, F_DRAW_BUFFER), seg = mem_rd16(c->ES, (uint16_t)(F_DRAW_BUFFER + 2));
    uint16_t row_start = (uint16_t)(buf_off + ROW * y + x);
    PictureState st = {buf_off, 0, height};

    if (packed == 0) {
        for (uint16_t r = 0;;) {
            cmp16(fl, r, height);
            if (cc_ae(fl) || (uint32_t)r * width >= PIC_MAX_DATA) break;
            st.row = r;
            copy(c, fl, st, seg, row_start, src_seg, src, width, RET_PIC_RAW);
            row_start = (uint16_t)(row_start + ROW);
            src = (uint16_t)(src + width);
            r = inc16(fl, r);
            rt_poll_fl(c, fl, POLL_PIC_RAW);
        }
        rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
        return;
    }
    if (width == 0) {  // no row to decode into: nothing is drawn
        rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
        return;
    }

    uint16_t wp = row_start, completed = 0, carry = 0, excess = 0;
    bool repeat = false;
    uint8_t value = 0;
    uint32_t read = 0;  // bytes of the data decoded so far
    for (;;) {
        if (carry > 0) wp = (uint16_t)(wp + carry);
        uint16_t column = carry;
        for (bool wrapped = false; !wrapped;) {
            if (read >= PIC_MAX_DATA) {
                rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
                return;
            }
            const uint16_t packet = src;
            const uint8_t ctl = mem_rd8(src_seg, src);
            uint16_t n = (uint16_t)(ctl & 0x7F);
            column = (uint16_t)(column + n);
            cmp16(fl, column, width);
            if (cc_ae(fl)) {
                excess = (uint16_t)(column - width);
                n = (uint16_t)(n - excess);
                ++completed;
                wrapped = true;
            }
            repeat = ctl >= 0x80;
            if (repeat) {
                value = mem_rd8(src_seg, (uint16_t)(src + 1));
                if (n > 0) fill(c, fl, st, seg, wp, value, n, RET_PIC_FILL);
                src = (uint16_t)(src + 2);
            } else {
                src = (uint16_t)(src + 1);
                if (n > 0) copy(c, fl, st, seg, wp, src_seg, src, n, RET_PIC_COPY);
                src = (uint16_t)(src + n);
            }
            wp = (uint16_t)(wp + n);
            read += (uint16_t)(src - packet);
            if (!wrapped) rt_poll_fl(c, fl, POLL_PIC_RUNS);
        }
        row_start = (uint16_t)(row_start + ROW);
        wp = row_start;
        ++st.row;
        if (excess == 0) {
            carry = 0;
        } else {
            c->DX = 0;
            c->AX = excess;
            div16(c, width, PIC_DIV);
            const uint16_t whole = c->AX;
            for (uint16_t w = 0; w < whole; ++w) {
                if (repeat) {
                    fill(c, fl, st, seg, wp, value, width, RET_PIC_WHOLE_FILL);
                } else {
                    copy(c, fl, st, seg, wp, src_seg, src, width, RET_PIC_WHOLE_COPY);
                    src = (uint16_t)(src + width);
                    read += width;
                }
                row_start = (uint16_t)(row_start + ROW);
                wp = row_start;
                ++st.row;
                ++completed;
                rt_poll_fl(c, fl, POLL_PIC_WHOLE);
            }
            carry = (uint16_t)(excess - whole * width);
            if (repeat) {
                fill(c, fl, st, seg, wp, value, carry, RET_PIC_CARRY_FILL);
            } else {
                copy(c, fl, st, seg, wp, src_seg, src, carry, RET_PIC_CARRY_COPY);
                src = (uint16_t)(src + carry);
                read += carry;
            }
        }
        cmp16(fl, completed, height);
        if (cc_ae(fl)) break;
        rt_poll_fl(c, fl, POLL_PIC_ROWS);
    }
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

void outline_body(CpuContext *c, const SoCopy *k) {
    (void)k;
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    const uint16_t x1 = rt_bp16(c, ARG0), y1 = rt_bp16(c, ARG1), x2 = rt_bp16(c, ARG2), y2 = rt_bp16(c, ARG3);
    const uint16_t colour = rt_bp16(c, ARG4);
    const uint16_t w = (uint16_t)(x2 - x1 + 1), h = (uint16_t)(y2 - y1 + 1);
    far_es(c, W_DRAW);
    const uint16_t buf = mem_rd16(c->ES, F_DRAW_BUFFER), seg = mem_rd16(c->ES, (uint16_t)(F_DRAW_BUFFER + 2));
    uint16_t p = (uint16_t)(buf + ROW * y1 + x1);
    push16(c, w);
    push16(c, colour);
    prog_push_far(c, seg, p);
    crt(c, fl, CRT_FMEMSET, RET_OUTLINE_TOP);
    rt_add_sp(c, fl, 8);
    push16(c, w);
    push16(c, colour);
    prog_push_far(c, seg, (uint16_t)(buf + ROW * y2 + x1));
    crt(c, fl, CRT_FMEMSET, RET_OUTLINE_BOTTOM);
    rt_add_sp(c, fl, 8);
    for (c->SI = 0;;) {
        cmp16(fl, c->SI, h);
        if (cc_ge(fl)) break;
        mem_wr8(seg, p, (uint8_t)colour);
        mem_wr8(seg, (uint16_t)(p + w - 1), (uint8_t)colour);
        p = (uint16_t)(p + ROW);
        c->SI = inc16(fl, c->SI);
        rt_poll_fl(c, fl, POLL_OUTLINE);
    }
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

void tint_body(CpuContext *c, const SoCopy *k) {
    (void)k;
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    const uint16_t x = rt_bp16(c, ARG0), y = rt_bp16(c, ARG1), w = rt_bp16(c, ARG2), h = rt_bp16(c, ARG3);
    const uint8_t value = (uint8_t)rt_bp16(c, ARG4);
    far_es(c, W_DRAW);
    const uint16_t seg = mem_rd16(c->ES, (uint16_t)(F_DRAW_BUFFER + 2));
    uint16_t p = (uint16_t)(mem_rd16(c->ES, F_DRAW_BUFFER) + ROW * y + x);
    for (c->SI = 0;;) {
        cmp16(fl, c->SI, h);
        if (cc_ge(fl)) break;
        for (c->DI = 0;;) {
            cmp16(fl, c->DI, w);
            if (cc_ge(fl)) break;
            const uint16_t at = (uint16_t)(p + c->DI);
            mem_wr8(seg, at, add8(fl, mem_rd8(seg, at), value));
            c->DI = inc16(fl, c->DI);
            rt_poll_fl(c, fl, POLL_TINT_COLUMNS);
        }
        p = (uint16_t)(p + ROW);
        c->SI = inc16(fl, c->SI);
        rt_poll_fl(c, fl, POLL_TINT_ROWS);
    }
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, routine) RECOMP_THUNK(SoCopy, routine##_body, prog, seg, off, )
#include "translated/so/so.inc"
#undef RECOMP_COPY
