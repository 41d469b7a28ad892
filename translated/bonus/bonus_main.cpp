// The bonus stage program's main routine and the small routines only it
// calls: the song loader, the game-state set-up, the second FLI player's
// buffer, the digit string, and a page clear that nothing calls.
//
// main sets the program up, composes the four background pictures once on
// the spare page at A800h and then runs one frame per timer tick at most:
// the background latch-copied into the page being built, the blink sprite,
// the game-loop step (which may play the cut-scenes), the colour-3 flash,
// the three overlays, a status line of digits, the tick wait and the page
// flip. The stage ends through the exit-and-chain routine when the song
// stops playing, the shots run out or the last scan code is Esc's make code.
// The stage's wait for its song's end has the bound of every such wait: 10
// minutes of emulated time, counted at each pass and each poll of the tick
// wait, after which the stage ends as at the song's end, naming the song once.
//
// The song file is stored with every byte XORed with one key. The key is
// taken from the file itself (a song is a Standard MIDI File, "MThd"); a
// song that cannot be read, is shorter than four bytes or whose key does not
// confirm ends the run with a message naming the file, and a refused song
// buffer ends it before the XOR pass writes through it.
#include "translated/bonus/bonus.h"
#include "translated/framework/wait_bound.h"
#include "translated/loader/loader.h"

using namespace bonus;

namespace {

// ---- main ---------------------------------------------------------------------

constexpr RecompAt AT_MAIN = {SEG_MAIN, 0x06AF};

// DGROUP words and data of main.
enum : uint16_t {
    W_BACKUP = 0x121E,
    W_COUNTER_CLEAR = 0x11F0,
    W_COUNTER = 0x123A,
    W_SONG = 0x11AE,
    W_REF = 0x1220,
    W_REPEAT = 0x1222,
    W_PAD = 0x1224,
    W_PALETTE = 0x1234,
    W_DEST = 0x1236,
    W_PLAYING = 0x1238,
    W_STATUS = 0x1250,
    W_TICK_FLAG = 0x1252,
    W_LAST_SCAN = 0x1254,
    DS_PALETTE_NAME = 0x1226,
    DS_CLIPS_NAME = 0x1230,
    DS_STATUS_FORMAT = 0x123C,
};

// Return offsets and divide and poll addresses of main, in code order.
enum : uint16_t {
    MAIN_RET_BACKUP_ALLOC = 0x0011,
    MAIN_RET_TRIG = 0x0029,
    MAIN_RET_SONG = 0x002E,
    MAIN_RET_SETUP = 0x0033,
    MAIN_RET_REF = 0x0038,
    MAIN_RET_SOUND = 0x0052,
    MAIN_RET_SONG_START = 0x006E,
    MAIN_RET_PALETTE = 0x0086,
    MAIN_RET_CLIPS = 0x0098,
    MAIN_RET_DAC = 0x00B2,
    MAIN_RET_STATE = 0x00B7,
    MAIN_RET_BACKGROUND = 0x00E0,  // four draws, 0x13 apart
    MAIN_RET_FLI2_ALLOC = 0x0131,
    MAIN_RET_END_SONG = 0x0143,
    MAIN_RET_END_SHOTS = 0x0151,
    MAIN_RET_RETRACE = 0x0156,
    MAIN_RET_LATCH = 0x015E,
    MAIN_IDIV_BLINK = 0x0171,
    MAIN_RET_BLINK_EVEN = 0x0185,
    MAIN_RET_BLINK_ODD = 0x019A,
    MAIN_RET_STEP = 0x019F,
    MAIN_IDIV_RED = 0x01AD,
    MAIN_RET_RED = 0x01D2,
    MAIN_RET_TARGET = 0x01D7,
    MAIN_RET_MARKER = 0x01DC,
    MAIN_RET_RADAR = 0x01E1,
    MAIN_RET_SPRINTF = 0x0217,
    MAIN_RET_STATUS = 0x022C,
    MAIN_POLL_TICK = 0x023C,
    MAIN_RET_FLIP = 0x024A,
    MAIN_POLL_FRAME = 0x0257,
    MAIN_RET_END_ESC = 0x025E,
};

enum : int { MAIN_TEXT = -0x368, MAIN_RGB = -0x304, MAIN_SAVED_DEST = -4 };
constexpr uint16_t MAIN_LOCALS = 874;

enum : uint16_t {
    BLINK_EVEN = 23,
    BLINK_ODD = 24,
    FLASH_COLOUR = 3,
    STATUS_X = 5,
    STATUS_Y = 183,
    SCAN_ESC = 0x01,
    PALETTE_BYTES = 768,
};

void exit_chain(CpuContext *c, uint8_t *fl, uint16_t ret) {
    call(c, fl, f_jex2b_033E_0144, SEG_SCREEN, 0x0144, AT_MAIN, ret);
}

}  // namespace

// The four background pictures on the page at A800h, the blitters'
// destination word kept in [BP + saved] meanwhile.
void bonus_draw_background(CpuContext *c, uint8_t *fl, RecompAt at, uint16_t dest_word, int saved, uint16_t ret,
                           uint16_t ret_step) {
    rt_bp_wr16(c, saved, far_rd16(c, dest_word, BLIT_DEST));
    far_wr16(c, dest_word, BLIT_DEST, PAGE_BACKGROUND);
    for (int i = 0; i < 4; ++i) {
        push_sprite(c, BACKGROUND[i].record);
        push16(c, BACKGROUND[i].y);
        push16(c, BACKGROUND[i].x);
        call(c, fl, f_jex2b_0214_045D, SEG_BLIT, 0x045D, at, (uint16_t)(ret + ret_step * i));
        rt_add_sp(c, fl, 8);
    }
    far_wr16(c, dest_word, BLIT_DEST, rt_bp16(c, saved));
}

void f_jex2b_014F_06AF(CpuContext *c) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, MAIN_LOCALS, RT_SAVE_SI_DI);

    push16(c, PALETTE_BYTES);
    crt(c, fl, CRT_FMALLOC, AT_MAIN, MAIN_RET_BACKUP_ALLOC);
    rt_add_sp(c, fl, 2);
    far_wr16(c, W_BACKUP, FAR_BACKUP, c->AX);
    mem_wr16(c->ES, FAR_BACKUP + 2, c->DX);
    far_wr16(c, W_COUNTER_CLEAR, FAR_FRAME_COUNTER, 0);
    call(c, fl, nullptr, SEG_MAIN, 0x00A6, AT_MAIN, MAIN_RET_TRIG);
    call(c, fl, f_jex2b_014F_0006, SEG_MAIN, 0x0006, AT_MAIN, MAIN_RET_SONG);
    call(c, fl, f_jex2b_033E_000A, SEG_SCREEN, 0x000A, AT_MAIN, MAIN_RET_SETUP);
    call(c, fl, f_jex2b_014F_0BEB, SEG_MAIN, 0x0BEB, AT_MAIN, MAIN_RET_REF);

    push16(c, far_rd8(c, W_REF, FAR_REF + 1));
    push16(c, far_rd8(c, W_REF, FAR_REF));
    call(c, fl, nullptr, SEG_MUSIC, 0x14F0, AT_MAIN, MAIN_RET_SOUND);
    rt_add_sp(c, fl, 4);
    far_wr8(c, W_REPEAT, FAR_REPEAT, 1);
    far_es(c, W_SONG);
    push_far(c, mem_rd16(c->ES, FAR_SONG + 2), mem_rd16(c->ES, FAR_SONG));
    call(c, fl, nullptr, SEG_MUSIC, 0x001E, AT_MAIN, MAIN_RET_SONG_START);
    rt_add_sp(c, fl, 4);
    far_wr8(c, W_PAD, FAR_PAD, 0);

    push_far(c, c->DS, DS_PALETTE_NAME);
    call(c, fl, f_jex2b_033E_07D8, SEG_SCREEN, 0x07D8, AT_MAIN, MAIN_RET_PALETTE);
    rt_add_sp(c, fl, 4);
    push_far(c, rt_seg(SEG_FAR), FAR_CLIPS);
    push_far(c, c->DS, DS_CLIPS_NAME);
    call(c, fl, f_jex2b_04C2_0008, SEG_BANK, 0x0008, AT_MAIN, MAIN_RET_CLIPS);
    rt_add_sp(c, fl, 8);
    push16(c, 255);
    push16(c, 0);
    far_es(c, W_PALETTE);
    push_far(c, mem_rd16(c->ES, FAR_PALETTE + 2), mem_rd16(c->ES, FAR_PALETTE));
    call(c, fl, f_jex2b_033E_0094, SEG_SCREEN, 0x0094, AT_MAIN, MAIN_RET_DAC);
    rt_add_sp(c, fl, 8);
    call(c, fl, f_jex2b_040D_0002, SEG_GAME, 0x0002, AT_MAIN, MAIN_RET_STATE);
    bonus_draw_background(c, fl, AT_MAIN, W_DEST, MAIN_SAVED_DEST, MAIN_RET_BACKGROUND, 0x13);
    call(c, fl, f_jex2b_04E2_0070, SEG_FLI2, 0x0070, AT_MAIN, MAIN_RET_FLI2_ALLOC);

    WaitBound song_bound = wait_bound_start();
    wait_bound_passed(&song_bound);
    bool song_bound_said = false;
    for (;;) {
        bool song_over = far_rd8(c, W_PLAYING, FAR_PLAYING) == 0;
        if (!song_over && wait_bound_passed(&song_bound)) {
            if (!song_bound_said) wait_bound_note_song("the bonus stage");
            song_bound_said = song_over = true;
        }
        if (song_over)
            exit_chain(c, fl, MAIN_RET_END_SONG);
        else if ((int16_t)mem_rd16(c->DS, DS_SHOTS) <= 0)
            exit_chain(c, fl, MAIN_RET_END_SHOTS);
        call(c, fl, f_jex2b_033E_070B, SEG_SCREEN, 0x070B, AT_MAIN, MAIN_RET_RETRACE);
        push16(c, PAGE_BACKGROUND);
        call(c, fl, f_jex2b_033E_068B, SEG_SCREEN, 0x068B, AT_MAIN, MAIN_RET_LATCH);
        rt_add_sp(c, fl, 2);
        far_wr16(c, W_COUNTER, FAR_FRAME_COUNTER, (uint16_t)(far_rd16(c, W_COUNTER, FAR_FRAME_COUNTER) + 1));

        if (rem16(c, far_rd16(c, W_COUNTER, FAR_FRAME_COUNTER), 2, recomp_image(AT_MAIN, MAIN_IDIV_BLINK)) == 0) {
            push_sprite(c, BLINK_EVEN);
            push16(c, 5);
            push16(c, 242);
            call(c, fl, f_jex2b_0214_045D, SEG_BLIT, 0x045D, AT_MAIN, MAIN_RET_BLINK_EVEN);
        } else {
            push_sprite(c, BLINK_ODD);
            push16(c, 83);
            push16(c, 261);
            call(c, fl, f_jex2b_0214_045D, SEG_BLIT, 0x045D, AT_MAIN, MAIN_RET_BLINK_ODD);
        }
        rt_add_sp(c, fl, 8);
        call(c, fl, f_jex2b_040D_00AA, SEG_GAME, 0x00AA, AT_MAIN, MAIN_RET_STEP);

        const int16_t r = rem16(c, far_rd16(c, W_COUNTER, FAR_FRAME_COUNTER), 7, recomp_image(AT_MAIN, MAIN_IDIV_RED));
        rt_bp_wr8(c, MAIN_RGB + 3 * FLASH_COLOUR, (uint8_t)(r * 5 + 17));
        rt_bp_wr8(c, MAIN_RGB + 3 * FLASH_COLOUR + 1, 0);
        rt_bp_wr8(c, MAIN_RGB + 3 * FLASH_COLOUR + 2, 0);
        push16(c, FLASH_COLOUR);
        push16(c, FLASH_COLOUR);
        push_far(c, c->SS, (uint16_t)(c->BP + MAIN_RGB));
        call(c, fl, f_jex2b_033E_0094, SEG_SCREEN, 0x0094, AT_MAIN, MAIN_RET_RED);
        rt_add_sp(c, fl, 8);

        call(c, fl, f_jex2b_040D_0632, SEG_GAME, 0x0632, AT_MAIN, MAIN_RET_TARGET);
        call(c, fl, f_jex2b_040D_0851, SEG_GAME, 0x0851, AT_MAIN, MAIN_RET_MARKER);
        call(c, fl, f_jex2b_040D_09EA, SEG_GAME, 0x09EA, AT_MAIN, MAIN_RET_RADAR);

        push16(c, far_rd16(c, W_STATUS, FAR_HEADING));
        push32(c, far_rd32(c, W_STATUS, FAR_Z));
        push32(c, far_rd32(c, W_STATUS, FAR_Y));
        push32(c, far_rd32(c, W_STATUS, FAR_X));
        push_far(c, c->DS, DS_STATUS_FORMAT);
        push_far(c, c->SS, (uint16_t)(c->BP + MAIN_TEXT));
        crt(c, fl, CRT_SPRINTF, AT_MAIN, MAIN_RET_SPRINTF);
        rt_add_sp(c, fl, 22);  // the text and format pointers, three longs and the heading
        push_far(c, c->SS, (uint16_t)(c->BP + MAIN_TEXT));
        push16(c, STATUS_Y);
        push16(c, STATUS_X);
        call(c, fl, f_jex2b_014F_01B6, SEG_MAIN, 0x01B6, AT_MAIN, MAIN_RET_STATUS);
        rt_add_sp(c, fl, 8);

        while (far_rd8(c, W_TICK_FLAG, FAR_TICK_FLAG) != 0) {
            rt_poll_fl_wait(c, fl, recomp_image(AT_MAIN, MAIN_POLL_TICK));
            wait_bound_passed(&song_bound);
        }
        far_wr8(c, W_TICK_FLAG, FAR_TICK_FLAG, 1);
        call(c, fl, f_jex2b_0214_0FA7, SEG_BLIT, 0x0FA7, AT_MAIN, MAIN_RET_FLIP);
        if (far_rd8(c, W_LAST_SCAN, FAR_LAST_SCAN) == SCAN_ESC) break;
        rt_poll_fl(c, fl, recomp_image(AT_MAIN, MAIN_POLL_FRAME));
    }
    push16(c, 1);
    exit_chain(c, fl, MAIN_RET_END_ESC);
    rt_add_sp(c, fl, 2);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

// ---- the song loader ----------------------------------------------------------

namespace {

constexpr RecompAt AT_SONG = {SEG_MAIN, 0x0006};

enum : uint16_t { DS_SONG_MODE = 0x11B0, DS_SONG_NAME = 0x11B3, SONG_BYTES = 11420 };

enum : uint16_t {
    SONG_RET_ALLOC = 0x0011,
    SONG_RET_FOPEN = 0x002F,
    SONG_RET_FREAD = 0x0050,
    SONG_POLL_XOR = 0x0081,
    SONG_RET_FCLOSE = 0x0096,
};

enum : int { SONG_STREAM_OFF = -4, SONG_STREAM_SEG = -2 };

}  // namespace

void f_jex2b_014F_0006(CpuContext *c) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 4, RT_SAVE_SI_DI);
    push16(c, SONG_BYTES);
    crt(c, fl, CRT_FMALLOC, AT_SONG, SONG_RET_ALLOC);
    rt_add_sp(c, fl, 2);
    far_wr16(c, W_SONG, FAR_SONG, c->AX);
    mem_wr16(c->ES, FAR_SONG + 2, c->DX);

    push_far(c, c->DS, DS_SONG_MODE);
    push_far(c, c->DS, DS_SONG_NAME);
    crt(c, fl, CRT_FOPEN, AT_SONG, SONG_RET_FOPEN);
    rt_add_sp(c, fl, 8);
    rt_bp_wr16(c, SONG_STREAM_OFF, c->AX);
    rt_bp_wr16(c, SONG_STREAM_SEG, c->DX);
    const bool opened = c->AX || c->DX;

    push_far(c, rt_bp16(c, SONG_STREAM_SEG), rt_bp16(c, SONG_STREAM_OFF));
    push16(c, SONG_BYTES);
    push16(c, 1);
    far_es(c, W_SONG);
    push_far(c, mem_rd16(c->ES, FAR_SONG + 2), mem_rd16(c->ES, FAR_SONG));
    crt(c, fl, CRT_FREAD, AT_SONG, SONG_RET_FREAD);
    rt_add_sp(c, fl, 12);
    const uint16_t delivered = opened ? c->AX : 0;

    far_es(c, W_SONG);
    const uint16_t buf_off = mem_rd16(c->ES, FAR_SONG), buf_seg = mem_rd16(c->ES, FAR_SONG + 2);
    loader_require_block(buf_seg, buf_off, SONG_BYTES, "the song loader");
    uint8_t key = 0;
    if (!opened) loader_stop_unopened(c->DS, DS_SONG_NAME, "the song file cannot be opened");
    if (delivered < 4) loader_stop(c->DS, DS_SONG_NAME, "the song file is too short to be a song");
    if (!song_key(buf_seg, buf_off, delivered, &key))
        loader_stop(c->DS, DS_SONG_NAME, "the song file does not decode to a song");

    for (c->SI = 0; c->SI < SONG_BYTES;) {
        far_es(c, W_SONG);
        c->BX = mem_rd16(c->ES, FAR_SONG);
        c->ES = mem_rd16(c->ES, FAR_SONG + 2);
        c->BX = add16(fl, c->BX, c->SI, 0);
        mem_wr8(c->ES, c->BX, xor8(fl, mem_rd8(c->ES, c->BX), key));
        c->SI = inc16(fl, c->SI);
        rt_poll_fl(c, fl, recomp_image(AT_SONG, SONG_POLL_XOR));
    }

    push_far(c, rt_bp16(c, SONG_STREAM_SEG), rt_bp16(c, SONG_STREAM_OFF));
    crt(c, fl, CRT_FCLOSE, AT_SONG, SONG_RET_FCLOSE);
    rt_add_sp(c, fl, 4);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

// ---- the game-state set-up ----------------------------------------------------

namespace {

constexpr RecompAt AT_STATE = {SEG_GAME, 0x0002};

enum : uint16_t { W_STATE = 0x1296, W_STATE_MX = 0x1298, W_STATE_MY = 0x129A };

enum : uint16_t {
    STATE_RET_RAND_X = 0x0007,
    STATE_IDIV_X = 0x000E,
    STATE_RET_RAND_Y = 0x0029,
    STATE_IDIV_Y = 0x0030,
    STATE_RET_RAND_MARKER = 0x0082,
    STATE_IDIV_MARKER = 0x0089,
};

uint16_t state_rand(CpuContext *c, uint8_t *fl, uint16_t ret, uint16_t d, uint16_t idiv) {
    crt(c, fl, CRT_RAND, AT_STATE, ret);
    return (uint16_t)rem16(c, c->AX, d, recomp_image(AT_STATE, idiv));
}

}  // namespace

void f_jex2b_040D_0002(CpuContext *c) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    far_wr32(c, W_STATE, FAR_X, (uint16_t)(state_rand(c, fl, STATE_RET_RAND_X, 601, STATE_IDIV_X) + 1300));
    far_wr32(c, W_STATE, FAR_Y, (uint16_t)(state_rand(c, fl, STATE_RET_RAND_Y, 401, STATE_IDIV_Y) + 800));
    far_wr32(c, W_STATE, FAR_Z, 300);
    far_wr16(c, W_STATE, FAR_SPRITE_INDEX, 2);
    far_wr16(c, W_STATE, FAR_HEADING, 0);
    far_wr16(c, W_STATE, FAR_TICKS, 0);
    far_wr16(c, W_STATE, FAR_TURN, 5);
    far_wr16(c, W_STATE_MX, FAR_MARKER_X, state_rand(c, fl, STATE_RET_RAND_MARKER, 201, STATE_IDIV_MARKER));
    far_wr16(c, W_STATE_MY, FAR_MARKER_Y, 0);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_KEEP_SP);
}

// ---- the second FLI player's buffer -------------------------------------------

namespace {
constexpr RecompAt AT_FLI2_ALLOC = {SEG_FLI2, 0x0070};
enum : uint16_t { W_FLI2 = 0x12E2, FLI2_BYTES = 50000, FLI2_RET_ALLOC = 0x000B };
}  // namespace

void f_jex2b_04E2_0070(CpuContext *c) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_NONE);
    push16(c, FLI2_BYTES);
    crt(c, fl, CRT_FMALLOC, AT_FLI2_ALLOC, FLI2_RET_ALLOC);
    rt_add_sp(c, fl, 2);
    far_wr16(c, W_FLI2, FAR_FLI2_BUFFER, c->AX);
    mem_wr16(c->ES, FAR_FLI2_BUFFER + 2, c->DX);
    rt_leave_far(c, fl, RT_SAVE_NONE, RT_KEEP_SP);
}

// ---- the digit string -----------------------------------------------------------

namespace {

constexpr RecompAt AT_DIGITS = {SEG_MAIN, 0x01B6};
enum : uint16_t { DIGITS_RET_STRLEN = 0x0014, DIGITS_RET_DRAW = 0x0056, DIGITS_POLL = 0x0062 };
enum : int { DIGITS_X = 6, DIGITS_Y = 8, DIGITS_S = 10, DIGITS_I = -2 };
constexpr uint16_t DIGIT_SPRITE_0 = 11, DIGIT_STEP = 5;

}  // namespace

void f_jex2b_014F_01B6(CpuContext *c) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 2, RT_SAVE_SI_DI);
    for (rt_bp_wr16(c, DIGITS_I, 0);;) {
        push_far(c, rt_bp16(c, DIGITS_S + 2), rt_bp16(c, DIGITS_S));
        crt(c, fl, CRT_FSTRLEN, AT_DIGITS, DIGITS_RET_STRLEN);
        rt_add_sp(c, fl, 4);
        cmp16(fl, rt_bp16(c, DIGITS_I), c->AX);
        if (cc_ae(fl)) break;
        const uint8_t ch = mem_rd8(rt_bp16(c, DIGITS_S + 2), (uint16_t)(rt_bp16(c, DIGITS_S) + rt_bp16(c, DIGITS_I)));
        if (ch >= '0' && ch <= '9') {
            push_sprite(c, (uint16_t)(DIGIT_SPRITE_0 + (ch - '0')));
            push16(c, rt_bp16(c, DIGITS_Y));
            push16(c, (uint16_t)(rt_bp16(c, DIGITS_X) + DIGIT_STEP * rt_bp16(c, DIGITS_I)));
            call(c, fl, f_jex2b_0214_045D, SEG_BLIT, 0x045D, AT_DIGITS, DIGITS_RET_DRAW);
            rt_add_sp(c, fl, 8);
        }
        rt_bp_wr16(c, DIGITS_I, (uint16_t)(rt_bp16(c, DIGITS_I) + 1));
        rt_poll_fl(c, fl, recomp_image(AT_DIGITS, DIGITS_POLL));
    }
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

// ---- the page clear (no caller) -----------------------------------------------

namespace {
constexpr RecompAt AT_CLEAR = {SEG_MAIN, 0x09A2};
constexpr uint16_t CLEAR_RET_FILL = 0x0009;
}  // namespace

void f_jex2b_014F_09A2(CpuContext *c) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_NONE);
    push16(c, 0);
    call(c, fl, f_jex2b_033E_063C, SEG_SCREEN, 0x063C, AT_CLEAR, CLEAR_RET_FILL);
    rt_add_sp(c, fl, 2);
    rt_leave_far(c, fl, RT_SAVE_NONE, RT_KEEP_SP);
}
