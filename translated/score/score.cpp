// The high-score program: the five-entry table with its file, the placing of
// a new score, the name entry and the table screen, the program's main, its
// set-up and its exit.
//
//   table_default (0000:0059)  scores 10000 down to 6000, the five default
//                              names, power 2 in every entry
//   table_read (0000:01C8)     the 130-byte file into the three fields, or the
//                              default table when the file does not open
//                              (named where something stands in its place)
//   table_write (0000:0273)    the three fields into the file
//   table_draw (0000:0316)     rank, score, name and power label of each row
//   name_entry (0000:04AE)     a name typed into a slot through getch, the
//                              screen rebuilt after every key
//   insert (0000:05FC)         the new score's place, the lower rows moved down
//   main (0000:0713)           launch check, set-up, table, insertion, the
//                              entry pause or the display, write, exit
//   setup (0000:08D3)          graphics, bank, mode 13h, palette, text colour,
//                              tick handler, song and sound
//   exit (0000:0B3C)           sound and timer down, bank released, execl
//
// The table lies in the far data segment in three fields that are not
// adjacent (names at 0072h, power words at 0534h, scores at 0586h); the file
// holds them in the order scores, names, power words, one transfer each.
//
// The port's choices: a power word other than 0, 1 and 2 draws no label; an
// argument vector of fewer than four entries fails the launch check; the song
// is descrambled and started only when its key confirms (it decodes to a
// Standard MIDI File), otherwise the program runs without music, with a line
// naming the song file and why (the open's cause, or that it does not
// decode); a null song
// block ends the run with the C library's null-pointer message before the
// read; the wait for the end of the fade-out is bounded.
#include "machine/crt_stream.h"
#include "machine/dos_file.h"
#include "translated/framework/far_vars.h"
#include "translated/framework/program_main.h"
#include "translated/loader/loader.h"
#include "translated/prologue12/prologue_wait.h"
#include "translated/scenes/scene.h"
#include "translated/framework/recomp_decls.h"

namespace {

struct ScoreCopy {
    RecompAt at;
};

// Segments, relative to the load segment.
enum : uint16_t { SEG_MAIN = 0x0000, SEG_CRT = 0x0776, FAR_DATA = 0x0F2D, DGROUP = 0x0F87 };

// The C library's entries.
enum : uint16_t {
    CRT_EXIT = 0x01DB,
    CRT_FCLOSE = 0x06A2,
    CRT_FOPEN = 0x079C,
    CRT_FREAD = 0x07B8,
    CRT_FWRITE = 0x092A,
    CRT_FMALLOC = 0x18BA,
    CRT_FSTRCPY = 0x1BC6,
    CRT_ITOA = 0x1C50,
    CRT_LTOA = 0x1C6C,
    CRT_GETCH = 0x1D08,
    CRT_FMEMCPY = 0x21B0,
    CRT_EXECL = 0x29A4,
    CRT_FMEMCPY_SMALL = 0x2F1A,  // the second entry, for the short copies into locals
    CRT_FMEMSET_SMALL = 0x2F78,
};

// The library routines these routines call: segment, offset.
enum : uint16_t {
    REF_SEG = 0x0000, REF_OFF = 0x0000,          // RefRecord from JM.REF
    GFX_SEG = 0x01CA, GFX_INIT = 0x1CEE, GFX_TEXT16 = 0x00AA,
    BANK_SEG = 0x00F5, BANK_LOAD = 0x0000, BANK_RELEASE = 0x0B08,
    PAL_SEG = 0x04D7, PAL_FILE = 0x0636,
    TICK_SEG = 0x01AA, TICK_INSTALL = 0x000A, TICK_REMOVE = 0x0046,
    KBD_SEG = 0x00C0, KBD_INSTALL = 0x0006, KBD_REMOVE = 0x0042,
    BLIT_SEG = 0x0580, BLIT = 0x01D3,
    MUSIC_SEG = 0x0D98, MUSIC_PLAY = 0x001E, MUSIC_SHUTDOWN = 0x00A6, MUSIC_SETUP = 0x1476, MUSIC_FADE = 0x18F2,
};

// The program's own routines.
enum : uint16_t {
    OFF_DEFAULT = 0x0059, OFF_READ = 0x01C8, OFF_WRITE = 0x0273, OFF_DRAW = 0x0316,
    OFF_NAME = 0x04AE, OFF_INSERT = 0x05FC, OFF_SETUP = 0x08D3, OFF_EXIT = 0x0B3C,
};

// Far data offsets (FAR_DATA) and the DGROUP words each access goes through.
enum : uint16_t {
    F_BANK_ITEMS = 0x0004,
    F_SONG_FILE = 0x0014,
    F_REF = 0x0042,
    F_REF_POWER = 0x004A,
    F_REF_SCORE = 0x0058,
    F_NAMES = 0x0072,
    F_KEY_ENDED = 0x017C,
    F_KEY_RELEASED = 0x01BA,
    F_POWER = 0x0534,
    F_SONG = 0x053E,
    F_MUSIC_ENABLED = 0x0542,
    F_SCORES = 0x0586,
    F_TEXT_COLOUR = 0x059A,
    F_MUSIC_PLAYING = 0x0027,
    F_MUSIC_REPEAT = 0x0032,
    F_DRAW_BUFFER = 0x0006,     // in the graphics library's variable block
    F_PALETTE_BUFFER = 0x002E,  // likewise
    D_TICK_FLAG = 0x0052,       // TickVars byte, reached through a segment word
    D_BANK_COUNT = 0x0042,

    W_SCORES = 0x0A82,
    W_POWER = 0x0A84,
    W_DRAW_COLOUR = 0x0AA2,
    W_NAME_ITEMS = 0x0AA4,
    W_NAME_BUFFER = 0x0AA6,
    W_MAIN_KEY_ENDED = 0x0AA8,
    W_MAIN_MUSIC_ENABLED = 0x0AAA,
    W_MAIN_REF = 0x0AB4,
    W_MAIN_ITEMS = 0x0AB6,
    W_MAIN_BUFFER = 0x0AB8,
    W_MAIN_TICK = 0x0ABA,
    W_MAIN_KEY_RELEASED = 0x0ABC,
    W_MAIN_PLAYING = 0x0ABE,
    W_MUSIC_ENABLED = 0x0AC0,
    W_SETUP_PALETTE = 0x0AE2,
    W_SETUP_COLOUR = 0x0AE4,
    W_SETUP_SONG = 0x0AE6,
    W_SETUP_FILE = 0x0AF6,
    W_SETUP_REF = 0x0AF8,
    W_SETUP_REPEAT = 0x0AFA,
    W_EXIT_KEY_ENDED = 0x0AFC,
};

// Strings of DGROUP.
enum : uint16_t {
    S_DEFAULT_NAMES = 0x0A56,
    S_READ_MODE = 0x0A86,
    S_WRITE_MODE = 0x0A89,
    S_LABELS = 0x0A8C,
    S_READ_NAME = 0x0AAC,
    S_WRITE_NAME = 0x0AC2,
    S_FONT = 0x0ACA,
    S_BANK = 0x0AD1,
    S_PALETTE = 0x0AD7,
    S_SONG_MODE = 0x0AE8,
    S_SONG = 0x0AEB,
};

enum : uint16_t {
    ENTRIES = 5,
    NAME_BYTES = 20,
    TABLE_BYTES = (4 + NAME_BYTES + 2) * ENTRIES,  // the file: scores, names, power words
    NAME_MAX = 19,
    LABELS = 3,
    LABEL_BYTES = 7,
    LABEL_SLOT = 10,
    SCREEN = 64000,
    SONG_BYTES = 9000,
    ROW_Y0 = 43,
    ROW_STEP = 33,
    ENTRY_TICKS = 30,
    ROUTE_LETTER = 'T',
    KEY_ENTER = 13,
    KEY_BACKSPACE = 8,
};

// The five default names: length with the NUL (the rest of each 20-byte
// local slot is cleared).
const uint16_t kDefaultNameBytes[ENTRIES] = {9, 9, 9, 12, 4};

// The execl argument sets in DGROUP: path, argument 0, then the three
// one-letter strings (sound device, speech, route letter).
const uint16_t kExeclFirst[5] = {0x0B0C, 0x0B04, 0x0B02, 0x0B00, 0x0AFE};
const uint16_t kExeclSecond[5] = {0x0B22, 0x0B1A, 0x0B18, 0x0B16, 0x0B14};

// Return offsets of the calls, in code order inside each routine, and the
// loops' back-edges (the poll image addresses; the code segment is 0000h).
enum : uint16_t {
    RET_DEFAULT_COPY = 0x0075, RET_DEFAULT_SET = 0x008A, DEFAULT_SLOT_STEP = 0x1E,
    RET_DEFAULT_STRCPY = 0x018C, POLL_DEFAULT = 0x01C1,
    RET_READ_FOPEN = 0x01DE, RET_READ_DEFAULT = 0x01F2, RET_READ_SCORES = 0x020E,
    RET_READ_NAMES = 0x022A, RET_READ_POWER = 0x0246, RET_READ_FCLOSE = 0x0258,
    RET_WRITE_FOPEN = 0x0289, RET_WRITE_SCORES = 0x02B9, RET_WRITE_NAMES = 0x02D5,
    RET_WRITE_POWER = 0x02F1, RET_WRITE_FCLOSE = 0x0303,
    RET_DRAW_LABEL_COPY = 0x0338, RET_DRAW_LABEL_SET = 0x034C, DRAW_LABEL_STEP = 0x1E,
    RET_DRAW_ITOA = 0x03B4, RET_DRAW_RANK = 0x03CA, RET_DRAW_LTOA = 0x03F0, RET_DRAW_SCORE = 0x0408,
    RET_DRAW_NAME = 0x0432, RET_DRAW_LABEL = 0x046A, POLL_DRAW = 0x04A6,
    RET_NAME_BLIT = 0x04DC, RET_NAME_TABLE = 0x04E1, RET_NAME_SHOW = 0x04FE,
    RET_NAME_KBD_ON = 0x0503, RET_NAME_KBD_OFF = 0x0508, RET_NAME_GETCH = 0x050D,
    RET_NAME_LOOP_BLIT = 0x05B2, RET_NAME_LOOP_TABLE = 0x05B7, RET_NAME_LOOP_SHOW = 0x05D4, POLL_NAME = 0x05E2,
    POLL_INSERT_FIND = 0x0642, RET_INSERT_STRCPY = 0x0692, POLL_INSERT_MOVE = 0x06BC, RET_INSERT_NAME = 0x0707,
    RET_MAIN_REF = 0x0725, RET_MAIN_EXIT = 0x0744, RET_MAIN_SETUP = 0x0749, RET_MAIN_READ = 0x0754,
    RET_MAIN_INSERT = 0x076A, POLL_MAIN_ENTRY_TICK = 0x0787, POLL_MAIN_ENTRY = 0x0798, RET_MAIN_FADE = 0x07AC,
    POLL_MAIN_FADE_WAIT = 0x07BB, RET_MAIN_BLIT = 0x07D6, RET_MAIN_TABLE = 0x07DB, RET_MAIN_SHOW = 0x07F8,
    RET_MAIN_KBD_ON = 0x07FD, POLL_MAIN_DISPLAY_TICK = 0x080E, POLL_MAIN_DISPLAY = 0x0842,
    RET_MAIN_KBD_OFF = 0x0847, RET_MAIN_WRITE = 0x0852, RET_MAIN_LEAVE = 0x0857,
    RET_SETUP_GFX = 0x08F2, RET_SETUP_BANK = 0x0904, RET_SETUP_PALETTE = 0x0930, POLL_SETUP_COLOURS = 0x097C,
    RET_SETUP_TICK = 0x0982, RET_SETUP_MALLOC = 0x0997, RET_SETUP_FOPEN = 0x09B2, RET_SETUP_FREAD = 0x09D6,
    RET_SETUP_FCLOSE = 0x09EA, POLL_SETUP_DESCRAMBLE = 0x0A1C, RET_SETUP_SOUND = 0x0A40, RET_SETUP_PLAY = 0x0A62,
    RET_EXIT_SOUND = 0x0B59, RET_EXIT_TICK = 0x0B5E, RET_EXIT_BANK = 0x0B6F, RET_EXIT_EXECL_FIRST = 0x0BA2,
    RET_EXIT_EXECL_SECOND = 0x0BD4, RET_EXIT_EXIT = 0x0BFD,
};

// Frame locals ([BP+disp]).
enum : int {
    ARG0 = 6, ARG1 = 8, ARG2 = 10,
    DEFAULT_SLOTS = -100,
    STREAM_OFF = -4, STREAM_SEG = -2,
    DRAW_LABELS = -30, DRAW_NUMBER = -60,
    SETUP_BEST = -2, SETUP_I = -4, SETUP_N = -6,
};

inline uint16_t dgroup() { return rt_seg(DGROUP); }
inline uint16_t far_data() { return rt_seg(FAR_DATA); }

inline void crt(CpuContext *c, uint8_t *fl, uint16_t off, uint16_t ret) { prog_call(c, fl, SEG_CRT, off, ret); }

// fopen(name argument, mode) into the frame's stream slot; true when it opened.
bool open_stream(CpuContext *c, uint8_t *fl, uint16_t mode, uint16_t ret) {
    prog_push_far(c, dgroup(), mode);
    push16(c, rt_bp16(c, ARG1));
    push16(c, rt_bp16(c, ARG0));
    crt(c, fl, CRT_FOPEN, ret);
    rt_add_sp(c, fl, 8);
    rt_bp_wr16(c, STREAM_OFF, c->AX);
    rt_bp_wr16(c, STREAM_SEG, c->DX);
    return c->AX || c->DX;
}

// fread or fwrite of one field (size bytes, count 1) through the frame's stream.
void transfer(CpuContext *c, uint8_t *fl, uint16_t fn, uint16_t off, uint16_t size, uint16_t ret) {
    push16(c, rt_bp16(c, STREAM_SEG));
    push16(c, rt_bp16(c, STREAM_OFF));
    push16(c, 1);
    push16(c, size);
    prog_push_far(c, far_data(), off);
    crt(c, fl, fn, ret);
    rt_add_sp(c, fl, 12);
}

void close_stream(CpuContext *c, uint8_t *fl, uint16_t ret) {
    push16(c, rt_bp16(c, STREAM_SEG));
    push16(c, rt_bp16(c, STREAM_OFF));
    crt(c, fl, CRT_FCLOSE, ret);
    rt_add_sp(c, fl, 4);
}

// The table screen: the background, the rows, the copy to the screen.
void redraw(CpuContext *c, uint8_t *fl, uint16_t items_word, uint16_t buffer_word, uint16_t ret_blit,
            uint16_t ret_table, uint16_t ret_show) {
    push16(c, 0);
    loader_push_far_var(c, items_word, F_BANK_ITEMS);
    push16(c, 0);
    push16(c, 0);
    prog_call(c, fl, BLIT_SEG, BLIT, ret_blit);
    rt_add_sp(c, fl, 10);
    prog_call(c, fl, SEG_MAIN, OFF_DRAW, ret_table);
    push16(c, SCREEN);
    loader_push_far_var(c, buffer_word, F_DRAW_BUFFER);
    prog_push_far(c, 0xA000, 0x0000);
    crt(c, fl, CRT_FMEMCPY, ret_show);
    rt_add_sp(c, fl, 10);
}

void table_default_body(CpuContext *c, const ScoreCopy *k) {
    (void)k;
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, ENTRIES * NAME_BYTES, RT_SAVE_SI);
    uint16_t name = S_DEFAULT_NAMES;
    for (uint16_t i = 0; i < ENTRIES; ++i) {
        const uint16_t slot = (uint16_t)(c->BP + DEFAULT_SLOTS + NAME_BYTES * i), n = kDefaultNameBytes[i];
        push16(c, n);
        prog_push_far(c, dgroup(), name);
        prog_push_far(c, c->SS, slot);
        crt(c, fl, CRT_FMEMCPY_SMALL, (uint16_t)(RET_DEFAULT_COPY + DEFAULT_SLOT_STEP * i));
        rt_add_sp(c, fl, 10);
        push16(c, (uint16_t)(NAME_BYTES - n));
        push16(c, 0);
        prog_push_far(c, c->SS, (uint16_t)(slot + n));
        crt(c, fl, CRT_FMEMSET_SMALL, (uint16_t)(RET_DEFAULT_SET + DEFAULT_SLOT_STEP * i));
        rt_add_sp(c, fl, 8);
        name = (uint16_t)(name + n);
    }
    for (c->SI = 0;;) {
        cmp16(fl, c->SI, ENTRIES);
        if (cc_ge(fl)) break;
        // 10000 - 1000 i in 16 bits, sign-extended.
        c->AX = imul16_2(fl, c->SI, (uint16_t)-1000);
        c->AX = add16(fl, c->AX, 10000, 0);
        cwd(c);
        far_es(c, W_SCORES);
        mem_wr16(c->ES, (uint16_t)(F_SCORES + 4 * c->SI), c->AX);
        mem_wr16(c->ES, (uint16_t)(F_SCORES + 4 * c->SI + 2), c->DX);
        prog_push_far(c, c->SS, (uint16_t)(c->BP + DEFAULT_SLOTS + NAME_BYTES * c->SI));
        prog_push_far(c, far_data(), (uint16_t)(F_NAMES + NAME_BYTES * c->SI));
        crt(c, fl, CRT_FSTRCPY, RET_DEFAULT_STRCPY);
        rt_add_sp(c, fl, 8);
        far_wr16(c, W_POWER, (uint16_t)(F_POWER + 2 * c->SI), 2);
        c->SI = inc16(fl, c->SI);
        rt_poll_fl(c, fl, POLL_DEFAULT);
    }
    rt_leave_far(c, fl, RT_SAVE_SI, RT_RESET_SP);
}

void table_read_body(CpuContext *c, const ScoreCopy *k) {
    (void)k;
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 4, RT_SAVE_NONE);
    if (!open_stream(c, fl, S_READ_MODE, RET_READ_FOPEN)) {
        // A table that is not there is a first run's; one that is there and
        // does not open is named once, with the save it costs.
        loader_note_table_unopened(rt_bp16(c, ARG1), rt_bp16(c, ARG0));
        prog_call(c, fl, SEG_MAIN, OFF_DEFAULT, RET_READ_DEFAULT);
    } else {
        // A short file fills the fields it reaches (the rest keep what they
        // held, which the table's save then writes): named once. A read
        // that failed was named with its cause: the file may be whole.
        transfer(c, fl, CRT_FREAD, F_SCORES, 4 * ENTRIES, RET_READ_SCORES);
        uint32_t got = crt_last_read_bytes();
        bool failed = dos_last_read_failed();
        transfer(c, fl, CRT_FREAD, F_NAMES, NAME_BYTES * ENTRIES, RET_READ_NAMES);
        got += crt_last_read_bytes();
        failed = failed || dos_last_read_failed();
        transfer(c, fl, CRT_FREAD, F_POWER, 2 * ENTRIES, RET_READ_POWER);
        got += crt_last_read_bytes();
        if (!failed) loader_note_short_record(got, TABLE_BYTES);
        close_stream(c, fl, RET_READ_FCLOSE);
    }
    rt_leave_far(c, fl, RT_SAVE_NONE, RT_RESET_SP);
}

void table_write_body(CpuContext *c, const ScoreCopy *k) {
    (void)k;
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 4, RT_SAVE_NONE);
    if (open_stream(c, fl, S_WRITE_MODE, RET_WRITE_FOPEN)) {
        transfer(c, fl, CRT_FWRITE, F_SCORES, 4 * ENTRIES, RET_WRITE_SCORES);
        transfer(c, fl, CRT_FWRITE, F_NAMES, NAME_BYTES * ENTRIES, RET_WRITE_NAMES);
        transfer(c, fl, CRT_FWRITE, F_POWER, 2 * ENTRIES, RET_WRITE_POWER);
        close_stream(c, fl, RET_WRITE_FCLOSE);
    }
    rt_leave_far(c, fl, RT_SAVE_NONE, RT_RESET_SP);
}

// One text of a row: (x, y, g_score_text_colour, far string).
void draw_text(CpuContext *c, uint8_t *fl, uint16_t x, uint16_t y, uint16_t seg, uint16_t off, uint16_t ret) {
    prog_push_far(c, seg, off);
    push16(c, far_rd16(c, W_DRAW_COLOUR, F_TEXT_COLOUR));
    push16(c, y);
    push16(c, x);
    prog_call(c, fl, GFX_SEG, GFX_TEXT16, ret);
    rt_add_sp(c, fl, 10);
}

void table_draw_body(CpuContext *c, const ScoreCopy *k) {
    (void)k;
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, -DRAW_NUMBER, RT_SAVE_SI_DI);
    for (uint16_t l = 0; l < LABELS; ++l) {
        const uint16_t slot = (uint16_t)(c->BP + DRAW_LABELS + LABEL_SLOT * l);
        push16(c, LABEL_BYTES);
        prog_push_far(c, dgroup(), (uint16_t)(S_LABELS + LABEL_BYTES * l));
        prog_push_far(c, c->SS, slot);
        crt(c, fl, CRT_FMEMCPY_SMALL, (uint16_t)(RET_DRAW_LABEL_COPY + DRAW_LABEL_STEP * l));
        rt_add_sp(c, fl, 10);
        push16(c, LABEL_SLOT - LABEL_BYTES);
        push16(c, 0);
        prog_push_far(c, c->SS, (uint16_t)(slot + LABEL_BYTES));
        crt(c, fl, CRT_FMEMSET_SMALL, (uint16_t)(RET_DRAW_LABEL_SET + DRAW_LABEL_STEP * l));
        rt_add_sp(c, fl, 8);
    }
    const uint16_t number = (uint16_t)(c->BP + DRAW_NUMBER);
    for (c->SI = 0;;) {
        cmp16(fl, c->SI, ENTRIES - 1);
        if (cc_g(fl)) break;
        c->DI = (uint16_t)(ROW_Y0 + ROW_STEP * c->SI);

        push16(c, 10);
        prog_push_far(c, c->SS, number);
        push16(c, (uint16_t)(c->SI + 1));
        crt(c, fl, CRT_ITOA, RET_DRAW_ITOA);
        rt_add_sp(c, fl, 8);
        draw_text(c, fl, 4, c->DI, c->DX, c->AX, RET_DRAW_RANK);

        push16(c, 10);
        prog_push_far(c, c->SS, number);
        far_es(c, W_SCORES);
        push16(c, mem_rd16(c->ES, (uint16_t)(F_SCORES + 4 * c->SI + 2)));
        push16(c, mem_rd16(c->ES, (uint16_t)(F_SCORES + 4 * c->SI)));
        crt(c, fl, CRT_LTOA, RET_DRAW_LTOA);
        rt_add_sp(c, fl, 10);
        draw_text(c, fl, 26, c->DI, c->DX, c->AX, RET_DRAW_SCORE);

        draw_text(c, fl, 100, c->DI, far_data(), (uint16_t)(F_NAMES + NAME_BYTES * c->SI), RET_DRAW_NAME);

        // Power words outside 0-2 have no label in the table: none is drawn.
        const uint16_t power = far_rd16(c, W_POWER, (uint16_t)(F_POWER + 2 * c->SI));
        if (power < LABELS)
            draw_text(c, fl, 265, c->DI, c->SS, (uint16_t)(c->BP + DRAW_LABELS + LABEL_SLOT * power), RET_DRAW_LABEL);

        c->SI = inc16(fl, c->SI);
        rt_poll_fl(c, fl, POLL_DRAW);
    }
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

void name_entry_body(CpuContext *c, const ScoreCopy *k) {
    (void)k;
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    const uint16_t slot_off = rt_bp16(c, ARG0), slot_seg = rt_bp16(c, ARG1);
    c->SI = 0;  // the current length
    mem_wr8(slot_seg, slot_off, 0);
    redraw(c, fl, W_NAME_ITEMS, W_NAME_BUFFER, RET_NAME_BLIT, RET_NAME_TABLE, RET_NAME_SHOW);
    // Installed and removed with no poll between: int 09h keeps its handler,
    // the installer's saved vector is rewritten.
    prog_call(c, fl, KBD_SEG, KBD_INSTALL, RET_NAME_KBD_ON);
    prog_call(c, fl, KBD_SEG, KBD_REMOVE, RET_NAME_KBD_OFF);
    for (;;) {
        crt(c, fl, CRT_GETCH, RET_NAME_GETCH);
        c->DI = c->AX;
        cmp16(fl, c->DI, KEY_ENTER);
        if (cc_e(fl)) break;
        cmp16(fl, c->DI, KEY_BACKSPACE);
        if (cc_e(fl)) {
            cmp16(fl, c->SI, 0);
            if (cc_g(fl)) {
                mem_wr8(slot_seg, (uint16_t)(slot_off + c->SI - 1), mem_rd8(slot_seg, (uint16_t)(slot_off + c->SI)));
                c->SI = dec16(fl, c->SI);
            }
        } else {
            cmp16(fl, c->SI, rt_bp16(c, ARG2));
            if (cc_l(fl)) {
                cmp16(fl, c->DI, 32);
                const bool low = cc_l(fl);
                cmp16(fl, c->DI, 127);
                if (!low && !cc_g(fl)) {
                    mem_wr8(slot_seg, (uint16_t)(slot_off + c->SI), (uint8_t)c->DI);
                    c->SI = inc16(fl, c->SI);
                    mem_wr8(slot_seg, (uint16_t)(slot_off + c->SI), 0);
                }
            }
        }
        redraw(c, fl, W_NAME_ITEMS, W_NAME_BUFFER, RET_NAME_LOOP_BLIT, RET_NAME_LOOP_TABLE, RET_NAME_LOOP_SHOW);
        rt_poll_fl(c, fl, POLL_NAME);
    }
    c->AX = slot_off;
    c->DX = slot_seg;
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

void insert_body(CpuContext *c, const ScoreCopy *k) {
    (void)k;
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    const uint16_t lo = rt_bp16(c, ARG0), hi = rt_bp16(c, ARG1);
    // The first place whose score is strictly below the new one (signed
    // 32-bit: high words signed, then low words unsigned).
    for (c->SI = 0;;) {
        cmp16(fl, c->SI, ENTRIES);
        if (cc_ge(fl)) break;
        far_es(c, W_SCORES);
        const uint16_t e_hi = mem_rd16(c->ES, (uint16_t)(F_SCORES + 4 * c->SI + 2));
        cmp16(fl, e_hi, hi);
        if (cc_l(fl)) break;
        if (cc_e(fl)) {
            cmp16(fl, mem_rd16(c->ES, (uint16_t)(F_SCORES + 4 * c->SI)), lo);
            if (cc_b(fl)) break;
        }
        c->SI = inc16(fl, c->SI);
        rt_poll_fl(c, fl, POLL_INSERT_FIND);
    }
    cmp16(fl, c->SI, ENTRIES);
    if (cc_e(fl)) {
        c->AX = 0;
        rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
        return;
    }
    for (c->DI = ENTRIES - 1;;) {
        cmp16(fl, c->DI, c->SI);
        if (cc_le(fl)) break;
        far_es(c, W_SCORES);
        mem_wr16(c->ES, (uint16_t)(F_SCORES + 4 * c->DI), mem_rd16(c->ES, (uint16_t)(F_SCORES + 4 * c->DI - 4)));
        mem_wr16(c->ES, (uint16_t)(F_SCORES + 4 * c->DI + 2), mem_rd16(c->ES, (uint16_t)(F_SCORES + 4 * c->DI - 2)));
        prog_push_far(c, far_data(), (uint16_t)(F_NAMES + NAME_BYTES * (c->DI - 1)));
        prog_push_far(c, far_data(), (uint16_t)(F_NAMES + NAME_BYTES * c->DI));
        // A source slot without a NUL in its 20 bytes: its 20 bytes and no
        // more, so the copy stays inside the destination slot.
        const uint16_t src = (uint16_t)(F_NAMES + NAME_BYTES * (c->DI - 1));
        bool terminated = false;
        for (uint16_t b = 0; b < NAME_BYTES && !terminated; ++b) terminated = mem_rd8(far_data(), (uint16_t)(src + b)) == 0;
        if (terminated) {
            crt(c, fl, CRT_FSTRCPY, RET_INSERT_STRCPY);
        } else {
            for (uint16_t b = 0; b < NAME_BYTES; ++b)
                mem_wr8(far_data(), (uint16_t)(src + NAME_BYTES + b), mem_rd8(far_data(), (uint16_t)(src + b)));
        }
        rt_add_sp(c, fl, 8);
        far_es(c, W_POWER);
        mem_wr16(c->ES, (uint16_t)(F_POWER + 2 * c->DI), mem_rd16(c->ES, (uint16_t)(F_POWER + 2 * c->DI - 2)));
        c->DI = dec16(fl, c->DI);
        rt_poll_fl(c, fl, POLL_INSERT_MOVE);
    }
    far_es(c, W_SCORES);
    mem_wr16(c->ES, (uint16_t)(F_SCORES + 4 * c->SI), lo);
    mem_wr16(c->ES, (uint16_t)(F_SCORES + 4 * c->SI + 2), hi);
    far_wr16(c, W_POWER, (uint16_t)(F_POWER + 2 * c->SI), rt_bp16(c, ARG2));
    push16(c, NAME_MAX);
    prog_push_far(c, far_data(), (uint16_t)(F_NAMES + NAME_BYTES * c->SI));
    prog_call(c, fl, SEG_MAIN, OFF_NAME, RET_INSERT_NAME);
    rt_add_sp(c, fl, 6);
    c->AX = 1;
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

void main_body(CpuContext *c, const ScoreCopy *k) {
    (void)k;
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_NONE);
    far_wr16(c, W_MAIN_KEY_ENDED, F_KEY_ENDED, 0);
    far_wr16(c, W_MAIN_MUSIC_ENABLED, F_MUSIC_ENABLED, 1);
    prog_call(c, fl, REF_SEG, REF_OFF, RET_MAIN_REF);
    cmp8(fl, prog_route_char(c), ROUTE_LETTER);
    if (cc_ne(fl)) {
        push16(c, 0);
        crt(c, fl, CRT_EXIT, RET_MAIN_EXIT);
        rt_add_sp(c, fl, 2);
        rt_leave_far(c, fl, RT_SAVE_NONE, RT_RESET_SP);
        return;
    }
    prog_call(c, fl, SEG_MAIN, OFF_SETUP, RET_MAIN_SETUP);
    prog_push_far(c, dgroup(), S_READ_NAME);
    prog_call(c, fl, SEG_MAIN, OFF_READ, RET_MAIN_READ);
    rt_add_sp(c, fl, 4);

    push16(c, far_rd16(c, W_MAIN_REF, F_REF_POWER));
    push16(c, far_rd16(c, W_MAIN_REF, (uint16_t)(F_REF_SCORE + 2)));
    push16(c, far_rd16(c, W_MAIN_REF, F_REF_SCORE));
    prog_call(c, fl, SEG_MAIN, OFF_INSERT, RET_MAIN_INSERT);
    rt_add_sp(c, fl, 6);

    cmp16(fl, c->AX, 0);
    if (cc_ne(fl)) {
        for (uint16_t t = 0; t < ENTRY_TICKS; ++t) {
            prog_wait_tick(c, fl, W_MAIN_TICK, D_TICK_FLAG, POLL_MAIN_ENTRY_TICK);
            rt_poll_fl(c, fl, POLL_MAIN_ENTRY);
        }
        cmp16(fl, far_rd16(c, W_MUSIC_ENABLED, F_MUSIC_ENABLED), 0);
        if (cc_ne(fl)) {
            push16(c, 10);
            push16(c, 2);
            prog_call(c, fl, MUSIC_SEG, MUSIC_FADE, RET_MAIN_FADE);
            rt_add_sp(c, fl, 4);
            scene_wait_song_end(c, fl, W_MAIN_PLAYING, F_MUSIC_PLAYING, POLL_MAIN_FADE_WAIT,
                                   "the high-score table's fade");
        }
    } else {
        redraw(c, fl, W_MAIN_ITEMS, W_MAIN_BUFFER, RET_MAIN_BLIT, RET_MAIN_TABLE, RET_MAIN_SHOW);
        prog_call(c, fl, KBD_SEG, KBD_INSTALL, RET_MAIN_KBD_ON);
        for (;;) {
            prog_wait_tick(c, fl, W_MAIN_TICK, D_TICK_FLAG, POLL_MAIN_DISPLAY_TICK);
            cmp8(fl, far_rd8(c, W_MAIN_KEY_RELEASED, F_KEY_RELEASED), 0);
            if (cc_ne(fl)) {
                far_wr16(c, W_MAIN_KEY_ENDED, F_KEY_ENDED, 1);
                break;
            }
            cmp8(fl, far_rd8(c, W_MAIN_PLAYING, F_MUSIC_PLAYING), 0);
            if (cc_e(fl)) break;
            rt_poll_fl(c, fl, POLL_MAIN_DISPLAY);
        }
        prog_call(c, fl, KBD_SEG, KBD_REMOVE, RET_MAIN_KBD_OFF);
    }
    prog_push_far(c, dgroup(), S_WRITE_NAME);
    prog_call(c, fl, SEG_MAIN, OFF_WRITE, RET_MAIN_WRITE);
    rt_add_sp(c, fl, 4);
    prog_call(c, fl, SEG_MAIN, OFF_EXIT, RET_MAIN_LEAVE);
    rt_leave_far(c, fl, RT_SAVE_NONE, RT_RESET_SP);
}

void setup_body(CpuContext *c, const ScoreCopy *k) {
    (void)k;
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, -SETUP_N, RT_SAVE_NONE);
    rt_bp_wr16(c, SETUP_BEST, 0);
    push16(c, 0);
    prog_push_far(c, dgroup(), S_FONT);
    prog_call(c, fl, GFX_SEG, GFX_INIT, RET_SETUP_GFX);
    rt_add_sp(c, fl, 6);
    prog_push_far(c, far_data(), F_BANK_ITEMS);
    prog_push_far(c, dgroup(), S_BANK);
    prog_call(c, fl, BANK_SEG, BANK_LOAD, RET_SETUP_BANK);
    rt_add_sp(c, fl, 8);
    mem_wr16(c->DS, D_BANK_COUNT, c->AX);
    c->AX = 0x0013;
    rt_interrupt_fl(c, fl, 0x10);
    loader_push_far_var(c, W_SETUP_PALETTE, F_PALETTE_BUFFER);
    prog_push_far(c, dgroup(), S_PALETTE);
    prog_call(c, fl, PAL_SEG, PAL_FILE, RET_SETUP_PALETTE);
    rt_add_sp(c, fl, 8);

    // The text colour: the colour of the greatest red + green + blue, the
    // lowest index among equals; an all-black palette leaves it unchanged.
    for (rt_bp_wr16(c, SETUP_I, 0);;) {
        const uint16_t i = rt_bp16(c, SETUP_I);
        cmp16(fl, i, 256);
        if (cc_ge(fl)) break;
        far_es(c, W_SETUP_PALETTE);
        const uint16_t off = mem_rd16(c->ES, F_PALETTE_BUFFER), seg = mem_rd16(c->ES, (uint16_t)(F_PALETTE_BUFFER + 2));
        const uint16_t at = (uint16_t)(off + 3 * i);
        const uint16_t sum = (uint16_t)(mem_rd8(seg, at) + mem_rd8(seg, (uint16_t)(at + 1)) + mem_rd8(seg, (uint16_t)(at + 2)));
        cmp16(fl, sum, rt_bp16(c, SETUP_BEST));
        if (cc_g(fl)) {
            far_wr16(c, W_SETUP_COLOUR, F_TEXT_COLOUR, i);
            rt_bp_wr16(c, SETUP_BEST, sum);
        }
        rt_bp_wr16(c, SETUP_I, inc16(fl, i));
        rt_poll_fl(c, fl, POLL_SETUP_COLOURS);
    }
    prog_call(c, fl, TICK_SEG, TICK_INSTALL, RET_SETUP_TICK);

    cmp16(fl, far_rd16(c, W_MUSIC_ENABLED, F_MUSIC_ENABLED), 0);
    if (cc_ne(fl)) {
        push16(c, SONG_BYTES);
        crt(c, fl, CRT_FMALLOC, RET_SETUP_MALLOC);
        rt_add_sp(c, fl, 2);
        loader_store_far_var(c, W_SETUP_SONG, F_SONG);
        prog_push_far(c, dgroup(), S_SONG_MODE);
        prog_push_far(c, dgroup(), S_SONG);
        crt(c, fl, CRT_FOPEN, RET_SETUP_FOPEN);
        rt_add_sp(c, fl, 8);
        loader_store_far_var(c, W_SETUP_FILE, F_SONG_FILE);
        const bool opened = c->AX || c->DX;

        far_es(c, W_SETUP_SONG);
        const uint16_t song_off = mem_rd16(c->ES, F_SONG), song_seg = mem_rd16(c->ES, (uint16_t)(F_SONG + 2));
        loader_require_block(song_seg, song_off, SONG_BYTES, "the high-score song",
                             loader_stream_name(c, W_SETUP_FILE, F_SONG_FILE));
        loader_push_far_var(c, W_SETUP_FILE, F_SONG_FILE);
        push16(c, SONG_BYTES);
        push16(c, 1);
        loader_push_far_var(c, W_SETUP_SONG, F_SONG);
        crt(c, fl, CRT_FREAD, RET_SETUP_FREAD);
        rt_add_sp(c, fl, 12);
        const uint16_t delivered = c->AX;
        loader_push_far_var(c, W_SETUP_FILE, F_SONG_FILE);
        crt(c, fl, CRT_FCLOSE, RET_SETUP_FCLOSE);
        rt_add_sp(c, fl, 4);

        // Descrambled and started only when the key confirms; otherwise the
        // program runs without music.
        uint8_t key = 0;
        const bool song = song_key(song_seg, song_off, delivered, &key);
        if (!song) loader_note_song(dgroup(), S_SONG, opened, "the song is not played");
        if (song) {
            for (rt_bp_wr16(c, SETUP_N, 0);;) {
                const uint16_t n = rt_bp16(c, SETUP_N);
                cmp16(fl, n, SONG_BYTES);
                if (cc_ae(fl)) break;
                far_es(c, W_SETUP_SONG);
                const uint16_t at = (uint16_t)(mem_rd16(c->ES, F_SONG) + n), seg = mem_rd16(c->ES, (uint16_t)(F_SONG + 2));
                mem_wr8(seg, at, xor8(fl, mem_rd8(seg, at), key));
                rt_bp_wr16(c, SETUP_N, inc16(fl, n));
                rt_poll_fl(c, fl, POLL_SETUP_DESCRAMBLE);
            }
        }
        push16(c, far_rd8(c, W_SETUP_REF, (uint16_t)(F_REF + 1)));
        push16(c, far_rd8(c, W_SETUP_REF, F_REF));
        prog_call(c, fl, MUSIC_SEG, MUSIC_SETUP, RET_SETUP_SOUND);
        rt_add_sp(c, fl, 4);
        far_wr8(c, W_SETUP_REPEAT, F_MUSIC_REPEAT, 0);
        if (song) {
            loader_push_far_var(c, W_SETUP_SONG, F_SONG);
            prog_call(c, fl, MUSIC_SEG, MUSIC_PLAY, RET_SETUP_PLAY);
            rt_add_sp(c, fl, 4);
        }
    }
    rt_leave_far(c, fl, RT_SAVE_NONE, RT_RESET_SP);
}

void push_strings(CpuContext *c, const uint16_t *set) {
    push16(c, 0);
    push16(c, 0);
    for (int i = 4; i >= 0; --i) prog_push_far(c, dgroup(), set[i]);
}

void exit_body(CpuContext *c, const ScoreCopy *k) {
    (void)k;
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_NONE);
    cmp16(fl, far_rd16(c, W_MUSIC_ENABLED, F_MUSIC_ENABLED), 0);
    if (cc_ne(fl)) prog_call(c, fl, MUSIC_SEG, MUSIC_SHUTDOWN, RET_EXIT_SOUND);
    prog_call(c, fl, TICK_SEG, TICK_REMOVE, RET_EXIT_TICK);
    push16(c, mem_rd16(c->DS, D_BANK_COUNT));
    push16(c, mem_rd16(far_data(), (uint16_t)(F_BANK_ITEMS + 2)));
    push16(c, mem_rd16(far_data(), F_BANK_ITEMS));
    prog_call(c, fl, BANK_SEG, BANK_RELEASE, RET_EXIT_BANK);
    rt_add_sp(c, fl, 6);
    cmp16(fl, far_rd16(c, W_EXIT_KEY_ENDED, F_KEY_ENDED), 0);
    if (cc_e(fl)) {
        push_strings(c, kExeclFirst);
        crt(c, fl, CRT_EXECL, RET_EXIT_EXECL_FIRST);
    } else {
        push_strings(c, kExeclSecond);
        crt(c, fl, CRT_EXECL, RET_EXIT_EXECL_SECOND);
    }
    rt_add_sp(c, fl, 24);
    push16(c, 0);
    crt(c, fl, CRT_EXIT, RET_EXIT_EXIT);
    rt_add_sp(c, fl, 2);
    rt_leave_far(c, fl, RT_SAVE_NONE, RT_RESET_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, routine) RECOMP_THUNK(ScoreCopy, routine##_body, prog, seg, off, )
#include "translated/score/score.inc"
#undef RECOMP_COPY
