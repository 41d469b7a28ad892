// The three scenes of the first prologue program.
//
//   opening (0000:011C)     a white flash of the cleared screen fading to
//                           black in eight steps, the loaded palette, the
//                           first song, 42 sprite frames on the tick grid
//                           (sprites 0-23, 6-10, then 25-37 each under
//                           sprite 24), the still of sprites 11 and 24 until
//                           the song has ended, a fade to black
//   still (0000:0438)       sprite 0 of a scene file, faded in, held for
//                           5000 ms or until a key, faded out
//   animations (0000:0635)  mode 13h, the second song and seven animation
//                           files copied frame by frame to the screen, with
//                           two voice clips, each twice, in the last four
//                           when the disk-voice driver is set up
//
// The sprite scenes draw on the planar screen through the Mode X library;
// colour 0 of the local palette in the frame (BP-302h) is the only colour
// the flash sends. The animation scene's tables (file names, delays, frame
// counts) lie in DGROUP. The wait for the song's end and the clip waits are
// bounded (prologue_wait.h); the tick waits end at the next timer tick.
//
// The tables give no return offsets for these routines; they follow from the
// sizes of the compiler's instructions (a far call 5 bytes, a word push of an
// immediate 4 or 3 for 0, a far DGROUP string 5, a far pointer through a
// DGROUP word 14, ADD SP 3).
#include "machine/heap.h"
#include "translated/framework/far_vars.h"
#include "translated/framework/program_main.h"
#include "translated/prologue12/prologue_calls.h"
#include "translated/prologue12/prologue_wait.h"
#include "translated/scenes/scene.h"
#include "translated/framework/recomp_family.h"

namespace {

struct Pro1SceneCopy {
    RecompAt at;
};

// Program layout (segments relative to the load segment).
enum : uint16_t {
    FAR_DATA = 0x0E2A,  // the scene sprite table's segment
    SPRITES = 0x0022,
    SPRITE_BYTES = 11,
    CRT = 0x08E2,
    CRT_PUTS = 0x0596,
    CRT_DOS_CLOSE = 0x05DA,
    CRT_FMALLOC = 0x08DD,
    CRT_FMEMCPY = 0x0AC2,
    CRT_FMEMSET = 0x0B20,
};

using namespace prologue12;

constexpr Callee ADDRESSING{0x00B4, 0x0074}, PALETTE_FILE{0x00B4, 0x0B55}, CLEAR{0x00B4, 0x09B9},
    DAC{0x00B4, 0x015B}, RETRACE{0x00B4, 0x0A88}, CENTRED{0x06DE, 0x0275}, OPAQUE{0x06DE, 0x05BF},
    FLIP{0x06DE, 0x0DCC}, FADE{0x00B4, 0x0277}, SONG_FILE{0x00B4, 0x117F}, PLAY{0x02B5, 0x0084},
    MUSIC_STOP{0x02B5, 0x04AA}, DELAY{0x0294, 0x0186}, SCENE_FILE{0x01E5, 0x026A}, ANIM_OPEN{0x0429, 0x0008},
    ANIM_FRAME{0x0429, 0x00E6}, ANIM_CLOSE{0x0429, 0x004E}, CLIP_START{0x0000, 0x00A2}, EXIT_CHAIN{0x00B4, 0x020B};

// DGROUP words and far offsets.
enum : uint16_t {
    W_TICK = 0x0EAC,
    F_TICK = 0x02A9,
    W_PALETTE = 0x0EAE,
    W_SONG_BYTE = 0x0EB0,
    W_PLAYING = 0x0EB2,
    F_PLAYING = 0x000E,
    F_PALETTE = 0x0018,
    F_SONG_BYTE = 0x02E2,
    W_CLIP_BUFFER = 0x0E9E,
    F_CLIP_BUFFER = 0x028E,
    W_SONG_BYTE_2 = 0x0EDE,
    W_PALETTE_2 = 0x0EE0,
    W_FRAME = 0x0EE2,
    F_FRAME = 0x02B0,
    W_VOICE = 0x0EC8,
    F_VOICE = 0x03A0,
    W_HANDLE = 0x0EE4,
    F_HANDLE = 0x0002,
};

// DGROUP data.
enum : uint16_t {
    S_OPENING_PALETTE = 0x0EA2,
    S_SCENE_FILE = 0x0EB4,
    S_STILL_PALETTE = 0x0EBC,
    S_ANIMATIONS = 0x0046,  // 13 bytes a name
    ANIM_DELAYS = 0x00A2,   // signed ms per animation
    ANIM_FRAMES = 0x00BE,   // signed frame counts
    S_NO_BUFFER = 0x0ECA,
    VOICE_STATUS = 0x0AF2,
};

enum : uint16_t { NAME_BYTES = 13, SCREEN_BYTES = 64000, CLIP_BUFFER_BYTES = 60000, VIDEO = 0xA000 };
enum : uint16_t { VOICE_CTVDSK = 0x19, CLIP_FIRST = 3, CLIP_SECOND = 8, SONG_OPENING = 0, SONG_ANIMATIONS = 1 };
enum : int { LOCAL_PALETTE = -0x302, LOCALS_SPRITES = 0x302, LOCALS_ANIMATIONS = 10, FRAME_N = -2, ANIM_I = -4 };
enum : uint16_t { FADE_IN = 0, FADE_OUT = 1, HOLD_MS = 5000, CENTRE_X = 160, CENTRE_Y = 100, UNDER_Y = 120 };
enum : uint16_t { CORNER_X = 95, CORNER_Y = 89, UNDER_SPRITE = 24, STILL_SPRITE = 11, FLASH_TOP = 63, FLASH_STEP = 10 };

void crt(CpuContext *c, uint8_t *fl, RecompAt at, uint16_t fn, uint16_t ret, uint16_t arg_bytes) {
    call(c, fl, at, Callee{CRT, fn}, ret, arg_bytes);
}

// A far pointer held at far offset `off` of the segment in DGROUP word `w`.
void push_far_ptr(CpuContext *c, uint16_t w, uint16_t off) {
    c->ES = mem_rd16(c->DS, w);
    push16(c, mem_rd16(c->ES, (uint16_t)(off + 2)));
    push16(c, mem_rd16(c->ES, off));
}

void push_dgroup(CpuContext *c, uint16_t off) {
    push16(c, c->DS);
    push_word(c, off);
}

// Colour 0 of the local palette := (level, level, level).
void set_colour0(CpuContext *c, uint8_t level) {
    for (int k = 0; k < 3; ++k) rt_bp_wr8(c, LOCAL_PALETTE + k, level);
}

// The DAC write of colour 0 from the local palette.
void send_colour0(CpuContext *c, uint8_t *fl, RecompAt at, uint16_t ret) {
    push_word(c, 0);
    push16(c, c->AX);
    c->AX = (uint16_t)(c->BP + LOCAL_PALETTE);
    push16(c, c->SS);
    push16(c, c->AX);
    call(c, fl, at, DAC, ret, 8);
}

// The whole palette buffer into the DAC.
void whole_palette(CpuContext *c, uint8_t *fl, RecompAt at, uint16_t w, uint16_t ret) {
    push_word(c, 255);
    push_word(c, 0);
    push_far_ptr(c, w, F_PALETTE);
    call(c, fl, at, DAC, ret, 8);
}

// The per-tick flag: until the tick handler has cleared it, then 1 again.
void tick_wait(CpuContext *c, uint8_t *fl, RecompAt at, uint16_t poll) {
    prog_wait_tick(c, fl, W_TICK, F_TICK, recomp_image(at, poll));
}

void sprite(CpuContext *c, uint8_t *fl, RecompAt at, Callee drawer, uint16_t x, uint16_t y, uint16_t n, uint16_t ret) {
    push_word(c, rt_seg(FAR_DATA));
    push_word(c, (uint16_t)(SPRITES + SPRITE_BYTES * n));
    push_word(c, y);
    push_word(c, x);
    call(c, fl, at, drawer, ret, 8);
}

// ---- the opening -------------------------------------------------------------------------

// Return offsets and poll points, as distances from the entry.
enum : uint16_t {
    OP_RET_ADDRESSING = 0x20,
    OP_RET_PALETTE_FILE = 0x2D,
    OP_RET_CLEAR = 0x38,
    OP_RET_WHITE = 0x4A,
    OP_RET_FLASH = 0x6D,
    OP_POLL_FLASH_TICK = 0x7A,
    OP_POLL_FLASH = 0x8C,
    OP_RET_BLACK = 0xAC,
    OP_POLL_BLACK_TICK = 0xB9,
    OP_RET_PALETTE = 0xDF,
    OP_RET_SONG_FILE = 0xEA,
    OP_RET_PLAY = 0xFC,
    OP_RET_STILL_CLEAR = 0x242,
    OP_RET_STILL_SPRITE = 0x25A,
    OP_RET_STILL_UNDER = 0x272,
    OP_RET_STILL_FLIP = 0x27A,
    OP_POLL_SONG = 0x284,
    OP_RET_FADE = 0x28F,
    OP_RET_LAST_CLEAR = 0x29A,
};

// One of the opening's three frame loops: the call sites of its body.
struct FrameRun {
    uint16_t first, last;  // sprites, inclusive
    uint16_t ret_retrace, ret_clear, ret_centred, ret_corner, ret_under, ret_flip, poll_tick, poll_loop;
};
const FrameRun kRuns[] = {
    {0, 23, 0x103, 0x10B, 0x12E, 0, 0, 0x136, 0x140, 0x150},
    {6, 10, 0x15A, 0x162, 0x185, 0, 0, 0x18D, 0x197, 0x1A7},
    {25, 37, 0x1B1, 0x1B9, 0x1DD, 0x1FE, 0x216, 0x21E, 0x228, 0x238},
};
constexpr uint16_t FIRST_CORNER_SPRITE = 35;

void frame_run(CpuContext *c, uint8_t *fl, RecompAt at, const FrameRun &r) {
    for (c->SI = r.first;;) {
        call(c, fl, at, RETRACE, r.ret_retrace);
        call_word(c, fl, at, CLEAR, 0, r.ret_clear);
        if (r.ret_corner && c->SI >= FIRST_CORNER_SPRITE)
            sprite(c, fl, at, OPAQUE, CORNER_X, CORNER_Y, c->SI, r.ret_corner);
        else
            sprite(c, fl, at, CENTRED, CENTRE_X, CENTRE_Y, c->SI, r.ret_centred);
        if (r.ret_under) sprite(c, fl, at, CENTRED, CENTRE_X, UNDER_Y, UNDER_SPRITE, r.ret_under);
        call(c, fl, at, FLIP, r.ret_flip);
        tick_wait(c, fl, at, r.poll_tick);
        c->SI = inc16(fl, c->SI);
        cmp16(fl, c->SI, r.last);
        if (cc_g(fl)) break;
        rt_poll_fl(c, fl, recomp_image(at, r.poll_loop));
    }
}

void opening_body(CpuContext *c, const Pro1SceneCopy *k) {
    const RecompAt at = k->at;
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, LOCALS_SPRITES, RT_SAVE_SI_DI);
    set_colour0(c, FLASH_TOP);
    call_word(c, fl, at, ADDRESSING, 0, OP_RET_ADDRESSING);
    push_dgroup(c, S_OPENING_PALETTE);
    call(c, fl, at, PALETTE_FILE, OP_RET_PALETTE_FILE, 4);
    call_word(c, fl, at, CLEAR, 0, OP_RET_CLEAR);
    send_colour0(c, fl, at, OP_RET_WHITE);
    for (c->SI = FLASH_TOP;;) {
        set_colour0(c, lo8(c->SI));
        send_colour0(c, fl, at, OP_RET_FLASH);
        tick_wait(c, fl, at, OP_POLL_FLASH_TICK);
        c->SI = sub16(fl, c->SI, FLASH_STEP, 0);
        cmp16(fl, c->SI, 0);
        if (!cc_g(fl)) break;
        rt_poll_fl(c, fl, recomp_image(at, OP_POLL_FLASH));
    }
    set_colour0(c, 0);
    send_colour0(c, fl, at, OP_RET_BLACK);
    tick_wait(c, fl, at, OP_POLL_BLACK_TICK);
    whole_palette(c, fl, at, W_PALETTE, OP_RET_PALETTE);
    call_word(c, fl, at, SONG_FILE, SONG_OPENING, OP_RET_SONG_FILE);
    far_wr8(c, W_SONG_BYTE, F_SONG_BYTE, 0);
    call(c, fl, at, PLAY, OP_RET_PLAY);
    for (const FrameRun &r : kRuns) frame_run(c, fl, at, r);

    call_word(c, fl, at, CLEAR, 0, OP_RET_STILL_CLEAR);
    sprite(c, fl, at, CENTRED, CENTRE_X, CENTRE_Y, STILL_SPRITE, OP_RET_STILL_SPRITE);
    sprite(c, fl, at, CENTRED, CENTRE_X, UNDER_Y, UNDER_SPRITE, OP_RET_STILL_UNDER);
    call(c, fl, at, FLIP, OP_RET_STILL_FLIP);
    scene_wait_song_end(c, fl, W_PLAYING, F_PLAYING, recomp_image(at, OP_POLL_SONG), "the first prologue part");
    call_word(c, fl, at, FADE, FADE_OUT, OP_RET_FADE);
    call_word(c, fl, at, CLEAR, 0, OP_RET_LAST_CLEAR);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

// ---- the still --------------------------------------------------------------------------

enum : uint16_t {
    ST_RET_SCENE_FILE = 0x1A,
    ST_RET_PALETTE_FILE = 0x27,
    ST_RET_CLEAR = 0x32,
    ST_RET_BLACK = 0x53,
    ST_RET_SPRITE = 0x6B,
    ST_RET_FLIP = 0x73,
    ST_RET_FADE_IN = 0x7B,
    ST_RET_HOLD = 0x87,
    ST_RET_FADE_OUT = 0x93,
};

void still_body(CpuContext *c, const Pro1SceneCopy *k) {
    const RecompAt at = k->at;
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, LOCALS_SPRITES, RT_SAVE_SI_DI);
    push_word(c, 0);  // the sprite count, 1, as a 32-bit value
    push_word(c, 1);
    push_dgroup(c, S_SCENE_FILE);
    call(c, fl, at, SCENE_FILE, ST_RET_SCENE_FILE, 8);
    push_dgroup(c, S_STILL_PALETTE);
    call(c, fl, at, PALETTE_FILE, ST_RET_PALETTE_FILE, 4);
    call_word(c, fl, at, CLEAR, 0, ST_RET_CLEAR);
    set_colour0(c, 0);
    send_colour0(c, fl, at, ST_RET_BLACK);
    sprite(c, fl, at, CENTRED, CENTRE_X, CENTRE_Y, 0, ST_RET_SPRITE);
    call(c, fl, at, FLIP, ST_RET_FLIP);
    call_word(c, fl, at, FADE, FADE_IN, ST_RET_FADE_IN);
    call_word(c, fl, at, DELAY, HOLD_MS, ST_RET_HOLD);
    call_word(c, fl, at, FADE, FADE_OUT, ST_RET_FADE_OUT);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

// ---- the animations ----------------------------------------------------------------------

enum : uint16_t {
    AN_RET_FMALLOC = 0x11,
    AN_RET_PUTS = 0x3A,
    AN_RET_EXIT = 0x42,
    AN_RET_SONG_FILE = 0x55,
    AN_RET_PLAY = 0x62,
    AN_RET_FADE_OUT_FIRST = 0x6B,
    AN_RET_OPEN_0 = 0x78,
    AN_RET_FRAME_0 = 0x80,
    AN_RET_PALETTE_0 = 0x9A,
    AN_RET_FADE_IN_0 = 0xA5,
    AN_RET_CLOSE_0 = 0xF6,
    AN_RET_FADE_OUT_0 = 0xFF,
    AN_RET_CLEAR_0 = 0x124,
    AN_RET_OPEN_1 = 0x131,
    AN_RET_FRAME_1 = 0x139,
    AN_RET_SHOW_1 = 0x157,
    AN_RET_FADE_IN_1 = 0x162,
    AN_RET_DELAY_1 = 0x16E,
    AN_RET_CLOSE_1 = 0x1BB,
    AN_RET_CLEAR_1 = 0x1D5,
    AN_RET_OPEN_2 = 0x1E2,
    AN_RET_FRAME_2 = 0x1EA,
    AN_RET_SHOW_2 = 0x208,
    AN_RET_DELAY_2 = 0x214,
    AN_RET_PALETTE_2 = 0x231,
    AN_RET_CLOSE_2 = 0x27E,
    AN_RET_FADE_OUT_2 = 0x287,
    AN_RET_CLEAR_2 = 0x2A4,
    AN_RET_OPEN = 0x2BE,
    AN_RET_FRAME = 0x2C6,
    AN_RET_DELAY = 0x2D4,
    AN_RET_SHOW = 0x2F5,
    AN_RET_FADE_IN = 0x300,
    AN_RET_CLOSE = 0x3AB,
    AN_POLL_LAST_CLIP = 0x3C2,
    AN_RET_FADE_OUT = 0x3CD,
    AN_POLL_CLIP = 0x3E1,
    AN_RET_DOS_CLOSE = 0x3F1,
    AN_POLL_ANIMATIONS = 0x3FE,
    AN_RET_MUSIC_STOP = 0x405,
};

// The call sites of one frame loop.
struct FrameLoop {
    uint16_t ret_frame, ret_show, ret_delay, ret_clip_first, ret_clip_second, poll;
};
const FrameLoop kLoop0 = {0xB4, 0xD6, 0xE2, 0, 0, 0xEF};
const FrameLoop kLoop1 = {0x17D, 0x19B, 0x1A7, 0, 0, 0x1B4};
const FrameLoop kLoop2 = {0x240, 0x25E, 0x26A, 0, 0, 0x277};
const FrameLoop kLoopVoiced = {0x30F, 0x32D, 0x33E, 0x36E, 0x392, 0x3A4};

constexpr uint16_t FIRST_VOICED = 3, LAST_ANIMATION = 6;

bool speech_on(CpuContext *c, uint8_t *fl) {
    cmp8(fl, far_rd8(c, W_VOICE, F_VOICE), VOICE_CTVDSK);
    return cc_e(fl);
}

// _fmemcpy(A000:0000, frame buffer, 64000).
void show(CpuContext *c, uint8_t *fl, RecompAt at, uint16_t ret) {
    push_word(c, SCREEN_BYTES);
    push_far_ptr(c, W_FRAME, F_FRAME);
    push_word(c, VIDEO);
    push_word(c, 0);
    crt(c, fl, at, CRT_FMEMCPY, ret, 10);
}

// _fmemset(frame buffer, 0, 64000).
void clear_frame(CpuContext *c, uint8_t *fl, RecompAt at, uint16_t ret) {
    push_word(c, SCREEN_BYTES);
    push_word(c, 0);
    push_far_ptr(c, W_FRAME, F_FRAME);
    crt(c, fl, at, CRT_FMEMSET, ret, 8);
}

void delay(CpuContext *c, uint8_t *fl, RecompAt at, uint16_t i, uint16_t ret) {
    push16(c, mem_rd16(c->DS, (uint16_t)(ANIM_DELAYS + 2 * i)));
    call(c, fl, at, DELAY, ret, 2);
}

void open_animation(CpuContext *c, uint8_t *fl, RecompAt at, uint16_t i, uint16_t ret) {
    push_dgroup(c, (uint16_t)(S_ANIMATIONS + NAME_BYTES * i));
    call(c, fl, at, ANIM_OPEN, ret, 4);
}

// Frames 2 to the animation's count: decode, show, delay; in the voiced
// animations the clip starts after the delay of the frames they name.
bool frames_left(CpuContext *c, uint8_t *fl, uint16_t i) {
    cmp16(fl, rt_bp16(c, FRAME_N), mem_rd16(c->DS, (uint16_t)(ANIM_FRAMES + 2 * i)));
    return cc_l(fl);
}

void frame_loop(CpuContext *c, uint8_t *fl, RecompAt at, uint16_t i, const FrameLoop &s) {
    rt_bp_wr16(c, FRAME_N, 1);
    if (!frames_left(c, fl, i)) return;
    for (;;) {
        call(c, fl, at, ANIM_FRAME, s.ret_frame);
        show(c, fl, at, s.ret_show);
        delay(c, fl, at, i, s.ret_delay);
        if (s.ret_clip_first && speech_on(c, fl)) {
            const uint16_t n = rt_bp16(c, FRAME_N);
            if ((i == 3 && n == 6) || (i == 4 && n == 3)) call_word(c, fl, at, CLIP_START, CLIP_FIRST, s.ret_clip_first);
            if ((i == 5 && n == 1) || (i == 6 && n == 1)) call_word(c, fl, at, CLIP_START, CLIP_SECOND, s.ret_clip_second);
        }
        rt_bp_wr16(c, FRAME_N, inc16(fl, rt_bp16(c, FRAME_N)));
        if (!frames_left(c, fl, i)) break;
        rt_poll_fl(c, fl, recomp_image(at, s.poll));
    }
}

void clip_wait(CpuContext *c, uint8_t *fl, RecompAt at, uint16_t poll) {
    prologue_wait_zero(c, fl, 0, VOICE_STATUS, 2, recomp_image(at, poll), "a voice clip");
}

void animations_body(CpuContext *c, const Pro1SceneCopy *k) {
    const RecompAt at = k->at;
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, LOCALS_ANIMATIONS, RT_SAVE_SI_DI);
    push_word(c, CLIP_BUFFER_BYTES);
    crt(c, fl, at, CRT_FMALLOC, AN_RET_FMALLOC, 2);
    far_wr16(c, W_CLIP_BUFFER, F_CLIP_BUFFER, c->AX);
    far_wr16(c, W_CLIP_BUFFER, (uint16_t)(F_CLIP_BUFFER + 2), c->DX);
    c->AX = or16(fl, far_rd16(c, W_CLIP_BUFFER, (uint16_t)(F_CLIP_BUFFER + 2)), far_rd16(c, W_CLIP_BUFFER, F_CLIP_BUFFER));
    if (cc_e(fl)) {
        push_dgroup(c, S_NO_BUFFER);
        crt(c, fl, at, CRT_PUTS, AN_RET_PUTS, 4);
        heap_report_refusal(nullptr, "the program goes on to its exit");
        call(c, fl, at, EXIT_CHAIN, AN_RET_EXIT);
    }
    c->AX = 0x0013;
    rt_interrupt_fl(c, fl, 0x10);
    call_word(c, fl, at, SONG_FILE, SONG_ANIMATIONS, AN_RET_SONG_FILE);
    far_wr8(c, W_SONG_BYTE_2, F_SONG_BYTE, 0);
    call(c, fl, at, PLAY, AN_RET_PLAY);
    call_word(c, fl, at, FADE, FADE_OUT, AN_RET_FADE_OUT_FIRST);

    // Animation 0: its first frame is never shown.
    open_animation(c, fl, at, 0, AN_RET_OPEN_0);
    call(c, fl, at, ANIM_FRAME, AN_RET_FRAME_0);
    whole_palette(c, fl, at, W_PALETTE_2, AN_RET_PALETTE_0);
    call_word(c, fl, at, FADE, FADE_IN, AN_RET_FADE_IN_0);
    frame_loop(c, fl, at, 0, kLoop0);
    call(c, fl, at, ANIM_CLOSE, AN_RET_CLOSE_0);
    call_word(c, fl, at, FADE, FADE_OUT, AN_RET_FADE_OUT_0);
    clear_frame(c, fl, at, AN_RET_CLEAR_0);

    // Animation 1: its first frame faded in.
    open_animation(c, fl, at, 1, AN_RET_OPEN_1);
    call(c, fl, at, ANIM_FRAME, AN_RET_FRAME_1);
    show(c, fl, at, AN_RET_SHOW_1);
    call_word(c, fl, at, FADE, FADE_IN, AN_RET_FADE_IN_1);
    delay(c, fl, at, 1, AN_RET_DELAY_1);
    frame_loop(c, fl, at, 1, kLoop1);
    call(c, fl, at, ANIM_CLOSE, AN_RET_CLOSE_1);
    clear_frame(c, fl, at, AN_RET_CLEAR_1);

    // Animation 2: its first frame in animation 1's colours, then its own.
    open_animation(c, fl, at, 2, AN_RET_OPEN_2);
    call(c, fl, at, ANIM_FRAME, AN_RET_FRAME_2);
    show(c, fl, at, AN_RET_SHOW_2);
    delay(c, fl, at, 2, AN_RET_DELAY_2);
    whole_palette(c, fl, at, W_PALETTE_2, AN_RET_PALETTE_2);
    frame_loop(c, fl, at, 2, kLoop2);
    call(c, fl, at, ANIM_CLOSE, AN_RET_CLOSE_2);
    call_word(c, fl, at, FADE, FADE_OUT, AN_RET_FADE_OUT_2);
    clear_frame(c, fl, at, AN_RET_CLEAR_2);

    // Animations 3 to 6, with speech.
    for (rt_bp_wr16(c, ANIM_I, FIRST_VOICED);;) {
        const uint16_t i = rt_bp16(c, ANIM_I);
        open_animation(c, fl, at, i, AN_RET_OPEN);
        call(c, fl, at, ANIM_FRAME, AN_RET_FRAME);
        delay(c, fl, at, i, AN_RET_DELAY);
        show(c, fl, at, AN_RET_SHOW);
        call_word(c, fl, at, FADE, FADE_IN, AN_RET_FADE_IN);
        frame_loop(c, fl, at, i, kLoopVoiced);
        call(c, fl, at, ANIM_CLOSE, AN_RET_CLOSE);
        if (i == LAST_ANIMATION && speech_on(c, fl)) clip_wait(c, fl, at, AN_POLL_LAST_CLIP);
        call_word(c, fl, at, FADE, FADE_OUT, AN_RET_FADE_OUT);
        if (speech_on(c, fl)) {
            clip_wait(c, fl, at, AN_POLL_CLIP);
            push16(c, far_rd16(c, W_HANDLE, F_HANDLE));
            crt(c, fl, at, CRT_DOS_CLOSE, AN_RET_DOS_CLOSE, 2);
        }
        rt_bp_wr16(c, ANIM_I, inc16(fl, rt_bp16(c, ANIM_I)));
        cmp16(fl, rt_bp16(c, ANIM_I), LAST_ANIMATION);
        if (cc_g(fl)) break;
        rt_poll_fl(c, fl, recomp_image(at, AN_POLL_ANIMATIONS));
    }
    call(c, fl, at, MUSIC_STOP, AN_RET_MUSIC_STOP);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

}  // namespace

#define PRO1_SCENE_opening(prog, seg, off) RECOMP_THUNK(Pro1SceneCopy, opening_body, prog, seg, off, )
#define PRO1_SCENE_still(prog, seg, off) RECOMP_THUNK(Pro1SceneCopy, still_body, prog, seg, off, )
#define PRO1_SCENE_animations(prog, seg, off) RECOMP_THUNK(Pro1SceneCopy, animations_body, prog, seg, off, )
#define RECOMP_COPY(prog, seg, off, isr, routine) PRO1_SCENE_##routine(prog, seg, off)
#include "translated/prologue12/pro1_scenes.inc"
#undef RECOMP_COPY
