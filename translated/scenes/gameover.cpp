// The game-over program: with continues left in the record, a countdown of
// ten figures (9 to 0, 20 ticks each) over the continue picture, which
// Enter takes and Esc or its end declines; with none left, or declined, the
// game-over picture and the game-over song played once. Either way the
// record goes back with three lives, a score of 0 and one continue fewer,
// and the dispatcher is started with the continue letter that argv[4]
// selects or with the game-over letter.
//
// The port's choices where the game leaves the case open:
//   - a song file that cannot be opened or does not decode to a song (too
//     short for a header included), and a song buffer that could not be
//     allocated, skip the song: no sound set-up, no play, no wait; the
//     program goes on as after the song's end, with one line naming the
//     song and why;
//   - a missing argv[4] selects continue letter 0, and so does a number
//     outside 0-5 (checked where the exit picks the letter, so the keyboard
//     handler's way into the exit is covered too);
//   - the wait for the song's end has the scene programs' 10-minute bound.
#include "translated/loader/loader.h"
#include "translated/scenes/scene.h"

namespace {

struct GameoverCopy {
    RecompAt at;
};

// Far variables: DGROUP word (one per access site where they differ) and far offset.
enum : uint16_t {
    ITEMS_WORD_FIRST = 0x0ADE, ITEMS_WORD_DECISION = 0x0AE4, ITEMS = 0x0004,
    FAR_SEG = 0x0F13,  // the far data segment, named by the set-up and the exit as an immediate
    DEST_WORD = 0x0ADC, DEST = 0x000C,
    STREAM_WORD = 0x0AF6, STREAM = 0x0014,
    PALETTE_WORD = 0x0B12, PALETTE = 0x002E,
    SCAN_WORD = 0x0AE0, SCAN = 0x003E,
    RECORD_WORD = 0x0AD6, RECORD = 0x0042,
    NUMBER_WORD_MAIN = 0x0ADA, NUMBER_WORD_EXIT = 0x0B38, NUMBER = 0x0112,
    FINAL_WORD_MAIN = 0x0AD8, FINAL_WORD_EXIT = 0x0B22, FINAL = 0x011A,
    PLAYING_WORD = 0x0AFC, PLAYING = 0x0027,
    REPEAT_WORD = 0x0AFA, REPEAT = 0x0032,
    SONG_WORD = 0x0AF8, SONG = 0x04F0,
    SONG_FLAG_WORD = 0x0AD4, SONG_FLAG = 0x04F4,
    TICK_WORD = 0x0AE2, TICK_FLAG = 0x004E,
    ITEM_COUNT = 0x0050,  // DGROUP
};

// DGROUP strings.
enum : uint16_t {
    SONG_MODE = 0x0AE6, SONG_NAME = 0x0AE9, FONT = 0x0AFE, BANK_NAME = 0x0B05, PALETTE_NAME = 0x0B09,
    CONTINUE_LETTERS = 0x0B16,  // six 2-byte strings
};
const uint16_t kContinueRoad[4] = {0x0B30, 0x0B28, 0x0B26, 0x0B24};  // path, name, device, speech
const uint16_t kGameoverRoad[5] = {0x0B48, 0x0B40, 0x0B3E, 0x0B3C, 0x0B3A};

// Callees.
enum : uint16_t {
    CRT = 0x0759, CRT_EXIT = 0x01E1, CRT_FOPEN = 0x07A2, CRT_FREAD = 0x07BE, CRT_FCLOSE = 0x06A8,
    CRT_FMALLOC = 0x18C0, CRT_MEMCPY = 0x21DA, CRT_MEMSET = 0x2238, CRT_ATOL = 0x1C56, CRT_EXECL = 0x29CE,
    CODE = 0x010A, RECORD_LOAD = 0x0002, RECORD_SAVE = 0x005B, SETUP = 0x0662, EXIT = 0x07FA,
    GFX = 0x01AD, GFX_SETUP = 0x1CF4, LOADER = 0x0054, BANK_LOAD = 0x0008, BANK_RELEASE = 0x0B10,
    PALETTE_SEG = 0x04BA, PALETTE_LOAD = 0x063C, KBD_SEG = 0x0000, KBD_INSTALL = 0x0000, KBD_REMOVE = 0x003C,
    TICK_SEG = 0x0034, TICK_INSTALL = 0x000A, TICK_REMOVE = 0x0046, DRAWLIB = 0x0563, CORNER_BLIT = 0x01D9,
    MUSIC = 0x0D7E, SOUND_SETUP = 0x1476, PLAY_SONG = 0x001E, SOUND_SHUTDOWN = 0x00A6,
};

// The return offsets of the calls and the poll points of the loops (code
// segment 010Ah), in the order the code makes them.
enum : uint16_t {
    RET_ROUTE_EXIT = 0x00D7, RET_RECORD_LOAD = 0x00E6, RET_SETUP = 0x00EB, RET_ATOL = 0x0131,
    RET_FIRST = 0x0150,      // the first screen: _fmemset, then each call 0x20 further (frame_calls)
    RET_COUNTDOWN = 0x021D,  // a countdown frame
    POLL_TICK = 0x02D6,
    RET_DECISION = 0x0318,   // the decision screen
    RET_FOPEN = 0x03BA, RET_FREAD = 0x03E3, POLL_UNSCRAMBLE = 0x0410, RET_FCLOSE = 0x0428, RET_SOUND = 0x0448,
    RET_PLAY = 0x0468, POLL_PLAYING = 0x0478, RET_EXIT = 0x0480,
    RET_GFX = 0x0681, RET_BANK = 0x0693, RET_PALETTE = 0x06BF, RET_KBD = 0x06C4, RET_TICK = 0x06C9,
    RET_FMALLOC = 0x06DC,
    RET_SHUTDOWN = 0x0848, RET_TICK_REMOVE = 0x084D, RET_KBD_REMOVE = 0x0852, RET_RELEASE = 0x0866,
    RET_SAVE = 0x0886, RET_EXECL_CONTINUE = 0x08C3, RET_EXECL_GAMEOVER = 0x08FD, RET_EXIT_CALL = 0x0909,
};

enum : uint16_t {
    SONG_BYTES = 30000,
    BACKGROUND = 12, PICTURE = 10, PICTURE_X = 88, PICTURE_Y = 50, FIGURE_X = 149, FIGURE_Y = 130,
    SCAN_ENTER = 0x1C, SCAN_ESC = 0x01, COUNTDOWN_TICKS = 200, TICKS_PER_FIGURE = 20,
    LETTERS = 6, LIVES = 3,
    REF_CONTINUES = 0x05, REF_LIVES = 0x06, REF_SCORE = 0x16,
};
enum : int { COUNTER = -2, LETTER_TABLE = -18 };
enum : uint16_t { ARGV_ROUTE = 0x0C, ARGV_NUMBER = 0x10 };

uint32_t image(uint16_t off) { return (uint32_t)CODE * 16u + off; }

void call(CpuContext *c, uint8_t *fl, const GameoverCopy *k, uint16_t seg, uint16_t off, uint16_t ret) {
    scene_call(c, fl, k->at, seg, off, ret);
}

// Blit item n of the bank (its table through `items_word`) at (x, y).
void blit(CpuContext *c, uint8_t *fl, const GameoverCopy *k, uint16_t items_word, uint16_t item, uint16_t x,
          uint16_t y, uint16_t ret) {
    scene_sprite(c, fl, k->at, DRAWLIB, CORNER_BLIT, items_word, ITEMS, item, x, y, ret);
}

// A frame with picture choice `choice`: the buffer cleared, the background,
// the picture. Returns the return offset of the next call.
uint16_t draw_frame(CpuContext *c, uint8_t *fl, const GameoverCopy *k, uint16_t items_word, uint16_t choice,
                    uint16_t ret) {
    scene_clear(c, fl, k->at, CRT, CRT_MEMSET, DEST_WORD, DEST, ret);
    blit(c, fl, k, items_word, BACKGROUND, 0, 0, (uint16_t)(ret + 0x20));
    blit(c, fl, k, items_word, (uint16_t)(PICTURE + choice), (uint16_t)(PICTURE_X - 8 * choice), PICTURE_Y,
         (uint16_t)(ret + 0x56));
    return (uint16_t)(ret + 0x78);
}

void show(CpuContext *c, uint8_t *fl, const GameoverCopy *k, uint16_t ret) {
    scene_show(c, fl, k->at, CRT, CRT_MEMCPY, DEST_WORD, DEST, ret);
}

void countdown(CpuContext *c, uint8_t *fl, const GameoverCopy *k) {
    for (rt_bp_wr16(c, COUNTER, 0);;) {
        const uint8_t scan = far_rd8(c, SCAN_WORD, SCAN);
        if (scan == SCAN_ENTER) return;
        if (scan == SCAN_ESC) {
            far_wr16(c, FINAL_WORD_MAIN, FINAL, 1);
            return;
        }
        cmp16(fl, rt_bp16(c, COUNTER), COUNTDOWN_TICKS);
        if (cc_e(fl)) {
            far_wr16(c, FINAL_WORD_MAIN, FINAL, 1);
            return;
        }
        const uint16_t ret = draw_frame(c, fl, k, ITEMS_WORD_FIRST, 0, RET_COUNTDOWN);
        const uint16_t figure = (uint16_t)(9 - rt_bp16(c, COUNTER) / TICKS_PER_FIGURE);
        blit(c, fl, k, ITEMS_WORD_FIRST, figure, FIGURE_X, FIGURE_Y, ret);
        show(c, fl, k, (uint16_t)(ret + 0x22));
        prog_wait_tick(c, fl, TICK_WORD, TICK_FLAG, image(POLL_TICK));
        rt_bp_wr16(c, COUNTER, inc16(fl, rt_bp16(c, COUNTER)));
    }
}

// The game-over song, played once to its end; skipped when it cannot be used.
void play_song(CpuContext *c, uint8_t *fl, const GameoverCopy *k) {
    far_es(c, SONG_WORD);
    const uint16_t buf_off = mem_rd16(c->ES, SONG), buf_seg = mem_rd16(c->ES, (uint16_t)(SONG + 2));
    if (!buf_off && !buf_seg) {
        // No buffer: nothing to read into, and the song is never opened.
        loader_song_refused(c->DS, SONG_NAME, "the game over goes on without it");
        return;
    }
    push16(c, c->DS);
    push16(c, SONG_MODE);
    push16(c, c->DS);
    push16(c, SONG_NAME);
    call(c, fl, k, CRT, CRT_FOPEN, RET_FOPEN);
    rt_add_sp(c, fl, 8);
    far_wr16(c, STREAM_WORD, STREAM, c->AX);
    mem_wr16(c->ES, (uint16_t)(STREAM + 2), c->DX);
    const bool opened = c->AX || c->DX;
    scene_push_far(c, STREAM_WORD, STREAM);
    push16(c, SONG_BYTES);
    push16(c, 1);
    scene_push_far(c, SONG_WORD, SONG);
    call(c, fl, k, CRT, CRT_FREAD, RET_FREAD);
    rt_add_sp(c, fl, 12);
    uint8_t key = 0;
    const bool decodes = opened && song_key(buf_seg, buf_off, c->AX, &key);
    if (decodes) {
        for (rt_bp_wr16(c, COUNTER, 0); rt_bp16(c, COUNTER) < SONG_BYTES;) {
            far_es(c, SONG_WORD);
            c->BX = add16(fl, mem_rd16(c->ES, SONG), rt_bp16(c, COUNTER), 0);
            const uint16_t seg = mem_rd16(c->ES, (uint16_t)(SONG + 2));
            mem_wr8(seg, c->BX, xor8(fl, mem_rd8(seg, c->BX), key));
            rt_bp_wr16(c, COUNTER, inc16(fl, rt_bp16(c, COUNTER)));
            rt_poll_fl(c, fl, image(POLL_UNSCRAMBLE));
        }
    } else {
        loader_note_song(c->DS, SONG_NAME, opened, "the game over goes on without it");
    }
    scene_push_far(c, STREAM_WORD, STREAM);
    call(c, fl, k, CRT, CRT_FCLOSE, RET_FCLOSE);
    rt_add_sp(c, fl, 4);
    if (!decodes) return;
    scene_sound_setup(c, fl, k->at, RECORD_WORD, RECORD, MUSIC, SOUND_SETUP, RET_SOUND);
    far_wr8(c, REPEAT_WORD, REPEAT, 0);
    scene_push_far(c, SONG_WORD, SONG);
    call(c, fl, k, MUSIC, PLAY_SONG, RET_PLAY);
    rt_add_sp(c, fl, 4);
    scene_wait_song_end(c, fl, PLAYING_WORD, PLAYING, image(POLL_PLAYING), "the game over");
}

void gameover_main_body(CpuContext *c, const GameoverCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 2, RT_SAVE_SI_DI);
    scene_argv(c, ARGV_ROUTE);
    cmp8(fl, mem_rd8(c->ES, c->BX), 'O');
    if (!cc_e(fl)) {
        push16(c, 0);
        call(c, fl, k, CRT, CRT_EXIT, RET_ROUTE_EXIT);
        rt_add_sp(c, fl, 2);
    }
    far_wr16(c, SONG_FLAG_WORD, SONG_FLAG, 1);
    call(c, fl, k, CODE, RECORD_LOAD, RET_RECORD_LOAD);
    call(c, fl, k, CODE, SETUP, RET_SETUP);
    far_es(c, RECORD_WORD);
    cmp8(fl, mem_rd8(c->ES, (uint16_t)(RECORD + REF_CONTINUES)), 0);
    far_wr16(c, FINAL_WORD_MAIN, FINAL, cc_e(fl) ? 1 : 0);
    scene_argv(c, ARGV_NUMBER);
    if (c->ES || c->BX) {
        push16(c, c->ES);
        push16(c, c->BX);
        call(c, fl, k, CRT, CRT_ATOL, RET_ATOL);
        rt_add_sp(c, fl, 4);
    } else {
        c->AX = 0;  // no argv[4]: continue letter 0
    }
    far_wr16(c, NUMBER_WORD_MAIN, NUMBER, c->AX);
    uint16_t ret = draw_frame(c, fl, k, ITEMS_WORD_FIRST, far_rd16(c, FINAL_WORD_MAIN, FINAL), RET_FIRST);
    show(c, fl, k, ret);
    if (far_rd16(c, FINAL_WORD_MAIN, FINAL) == 0) countdown(c, fl, k);
    ret = draw_frame(c, fl, k, ITEMS_WORD_DECISION, far_rd16(c, FINAL_WORD_MAIN, FINAL), RET_DECISION);
    show(c, fl, k, ret);
    if (far_rd16(c, FINAL_WORD_MAIN, FINAL) != 0) play_song(c, fl, k);
    call(c, fl, k, CODE, EXIT, RET_EXIT);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

void gameover_setup_body(CpuContext *c, const GameoverCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    push16(c, 0);
    push16(c, c->DS);
    push16(c, FONT);
    call(c, fl, k, GFX, GFX_SETUP, RET_GFX);
    rt_add_sp(c, fl, 6);
    push16(c, rt_seg(FAR_SEG));
    push16(c, ITEMS);
    push16(c, c->DS);
    push16(c, BANK_NAME);
    call(c, fl, k, LOADER, BANK_LOAD, RET_BANK);
    rt_add_sp(c, fl, 8);
    mem_wr16(c->DS, ITEM_COUNT, c->AX);
    c->AX = 0x0013;
    rt_interrupt_fl(c, fl, 0x10);
    scene_push_far(c, PALETTE_WORD, PALETTE);
    push16(c, c->DS);
    push16(c, PALETTE_NAME);
    call(c, fl, k, PALETTE_SEG, PALETTE_LOAD, RET_PALETTE);
    rt_add_sp(c, fl, 8);
    call(c, fl, k, KBD_SEG, KBD_INSTALL, RET_KBD);
    call(c, fl, k, TICK_SEG, TICK_INSTALL, RET_TICK);
    cmp16(fl, far_rd16(c, SONG_FLAG_WORD, SONG_FLAG), 0);
    if (!cc_e(fl)) {
        push16(c, SONG_BYTES);
        call(c, fl, k, CRT, CRT_FMALLOC, RET_FMALLOC);
        rt_add_sp(c, fl, 2);
        far_wr16(c, SONG_WORD, SONG, c->AX);
        mem_wr16(c->ES, (uint16_t)(SONG + 2), c->DX);
    }
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

void gameover_exit_body(CpuContext *c, const GameoverCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 18, RT_SAVE_SI_DI);
    for (int i = 0; i < LETTERS; ++i) {
        const uint16_t at = (uint16_t)(c->BP + LETTER_TABLE + 3 * i);
        mem_wr16(c->SS, at, mem_rd16(c->DS, (uint16_t)(CONTINUE_LETTERS + 2 * i)));
        mem_wr8(c->SS, (uint16_t)(at + 2), 0);
    }
    cmp16(fl, far_rd16(c, FINAL_WORD_EXIT, FINAL), 0);
    if (!cc_e(fl)) call(c, fl, k, MUSIC, SOUND_SHUTDOWN, RET_SHUTDOWN);
    call(c, fl, k, TICK_SEG, TICK_REMOVE, RET_TICK_REMOVE);
    call(c, fl, k, KBD_SEG, KBD_REMOVE, RET_KBD_REMOVE);
    push16(c, mem_rd16(c->DS, ITEM_COUNT));
    c->ES = rt_seg(FAR_SEG);
    push16(c, mem_rd16(c->ES, (uint16_t)(ITEMS + 2)));
    push16(c, mem_rd16(c->ES, ITEMS));
    call(c, fl, k, LOADER, BANK_RELEASE, RET_RELEASE);
    rt_add_sp(c, fl, 6);
    far_wr16(c, RECORD_WORD, (uint16_t)(RECORD + REF_LIVES), LIVES);
    far_es(c, RECORD_WORD);
    mem_wr8(c->ES, (uint16_t)(RECORD + REF_CONTINUES), dec8(fl, mem_rd8(c->ES, (uint16_t)(RECORD + REF_CONTINUES))));
    far_es(c, RECORD_WORD);
    mem_wr32(c->ES, (uint16_t)(RECORD + REF_SCORE), 0);
    call(c, fl, k, CODE, RECORD_SAVE, RET_SAVE);
    const uint16_t final = far_rd16(c, FINAL_WORD_EXIT, FINAL);
    if (final == 0) {
        uint16_t number = far_rd16(c, NUMBER_WORD_EXIT, NUMBER);
        if (number >= LETTERS) number = 0;
        push16(c, 0);
        push16(c, 0);
        push16(c, c->SS);
        push16(c, (uint16_t)(c->BP + LETTER_TABLE + 3 * number));
        for (int i = 3; i >= 0; --i) {
            push16(c, c->DS);
            push16(c, kContinueRoad[i]);
        }
        call(c, fl, k, CRT, CRT_EXECL, RET_EXECL_CONTINUE);
        rt_add_sp(c, fl, 24);
    } else if (final == 1) {
        scene_execl(c, fl, k->at, CRT, CRT_EXECL, kGameoverRoad, RET_EXECL_GAMEOVER);
    }
    push16(c, 0);
    call(c, fl, k, CRT, CRT_EXIT, RET_EXIT_CALL);
    rt_add_sp(c, fl, 2);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

}  // namespace

#define GAMEOVER_THUNK_gameover_main(prog, seg, off) RECOMP_THUNK(GameoverCopy, gameover_main_body, prog, seg, off, )
#define GAMEOVER_THUNK_gameover_setup(prog, seg, off) RECOMP_THUNK(GameoverCopy, gameover_setup_body, prog, seg, off, )
#define GAMEOVER_THUNK_gameover_exit(prog, seg, off) RECOMP_THUNK(GameoverCopy, gameover_exit_body, prog, seg, off, )
#define RECOMP_COPY(prog, seg, off, isr, routine) GAMEOVER_THUNK_##routine(prog, seg, off)
#include "translated/scenes/gameover.inc"
#undef RECOMP_COPY
