// The scene of the second prologue program.
//
//   scene (0000:0225)   two pictures into the hidden pages at C000h and
//                       8000h, 180 rippled frames between them while the
//                       palette rises from black, the plain picture while
//                       speech plays (once under the overlay sprite 1),
//                       linear addressing, 95 mosaic frames with blocks of 5
//                       to 99 pixels while the palette sinks to black, the
//                       screen cleared, a last fade
//   mosaic (0000:00E9)  sprite n redrawn from screen row y in linear mode
//                       in blocks of b x b pixels, each the colour of its
//                       top-left pixel; the sprite's rows lie 320 bytes
//                       apart, as the screen's
//
// Each frame of both loops sends a work palette from the frame: every
// component of the palette buffer, capped at the frame's level. The clip
// waits are bounded (prologue_wait.h); a clip that did not start leaves the
// status word 0 and its wait ends at once.
//
// The mosaic writes its last block row whole: with a height that is no
// multiple of the block, the row copies run on past the sprite, to row
// height, or height + 1 when the block is large enough, never further.
//
// The tables give no return offsets for these routines; they follow from the
// sizes of the compiler's instructions (a far call 5 bytes, a word push of an
// immediate 4 or 3 for 0, a drawing-page store 11, ADD SP 3).
#include "translated/framework/far_vars.h"
#include "translated/prologue12/prologue_calls.h"
#include "translated/prologue12/prologue_wait.h"
#include "translated/framework/recomp_family.h"

namespace {

struct Pro2SceneCopy {
    RecompAt at;
};

enum : uint16_t {
    FAR_DATA = 0x0DC3,  // the scene sprite table's segment
    SPRITES = 0x0018,
    SPRITE_BYTES = 11,
    SPRITE_WIDTH = 0,
    SPRITE_HEIGHT = 2,
    SPRITE_PIXELS = 7,
    CRT = 0x087B,
    CRT_DOS_CLOSE = 0x1360,
    CRT_FMEMCPY = 0x2048,
    CRT_FMEMSET = 0x20A6,
};

using namespace prologue12;

constexpr Callee CLEAR_PAGES{0x00A6, 0x1181}, ADDRESSING{0x00A6, 0x007B}, SCENE_FILE{0x01CC, 0x026C},
    BLIT{0x0677, 0x091C}, DELAY{0x027B, 0x017C}, PALETTE_FILE{0x00A6, 0x0B57}, CLIP_START{0x0000, 0x006F},
    DAC{0x00A6, 0x0162}, RIPPLE{0x00A6, 0x1070}, FLIP{0x0677, 0x0DCC}, PAGE_CLEAR{0x00A6, 0x09BB},
    CLEAR_OTHERS{0x00A6, 0x11BE}, FADE{0x00A6, 0x0279}, MOSAIC{0x0000, 0x00E9};

enum : uint16_t {
    W_PAGE = 0x0B98,
    F_PAGE = 0x000C,
    W_PALETTE_RIPPLE = 0x0BA4,
    W_PALETTE_MOSAIC = 0x0BAE,
    F_PALETTE = 0x0012,
    W_HANDLE = 0x0BA6,
    W_HANDLE_LAST = 0x0BB0,
    F_HANDLE = 0x0002,
    W_SPRITE0 = 0x0BA8,
    VOICE_STATUS = 0x0808,
    RIPPLE_PHASE = 0x0042,
    S_SPRITE_FILE = 0x0B8E,
    S_PALETTE_FILE = 0x0B9A,
};

enum : uint16_t { PAGE_0 = 0xA000, PAGE_4000 = 0xA400, PAGE_8000 = 0xA800, PAGE_C000 = 0xAC00, VIDEO = 0xA000 };
enum : uint16_t { TOP_ROW = 22, ROW_BYTES = 320, SCREEN_BYTES = 64000, LINEAR_TOP = TOP_ROW * ROW_BYTES };
enum : uint16_t { CLIP_LONG = 10, CLIP_SHORT = 9, SPRITE_PICTURE = 0, SPRITE_OVERLAY = 1, SPRITE_SECOND = 2 };
enum : uint16_t { OVERLAY_X = 104, OVERLAY_Y = 36, SPRITE_COUNT = 3, UNCHAINED = 0, CHAINED = 1, FADE_OUT = 1 };
enum : int16_t { RIPPLE_FRAMES = 180, RIPPLE_TOP = 11456, RIPPLE_DIVISOR = 179, MOSAIC_FIRST = 5, MOSAIC_LAST = 99 };
enum : int16_t { MOSAIC_BASE = 320, MOSAIC_DIVISOR = 95, LEVEL_TOP = 63, LEVEL_SHIFT = 64 };
enum : int { WORK = -0x300, LEVEL = -0x302, COMPONENT = -0x304, SCENE_LOCALS = 0x304 };

// Return offsets and poll points of the scene, as distances from its entry.
enum : uint16_t {
    RET_CLEAR_PAGES = 0xE,
    RET_UNCHAINED = 0x16,
    RET_SCENE_FILE = 0x2A,
    RET_BLIT_PICTURE = 0x4C,
    RET_BLIT_SECOND = 0x6E,
    RET_WAIT_FIRST = 0x85,
    RET_PALETTE_FILE = 0x92,
    RET_CLIP_FIRST = 0x9E,
    DIV_RIPPLE = 0xAF,
    POLL_RIPPLE_COMPONENT = 0xF0,
    POLL_RIPPLE_COLOUR = 0xF7,
    RET_RIPPLE_DAC = 0x10B,
    RET_RIPPLE = 0x113,
    RET_RIPPLE_FLIP = 0x118,
    POLL_RIPPLE = 0x120,
    RET_PLAIN_BLIT = 0x136,
    RET_PLAIN_FLIP = 0x13E,
    RET_WAIT_AFTER_PLAIN = 0x147,
    POLL_SPEECH_FIRST = 0x14F,
    RET_CLOSE_FIRST = 0x15F,
    RET_WAIT_BEFORE_OVERLAY = 0x16B,
    RET_OVERLAY_PICTURE = 0x182,
    RET_OVERLAY = 0x19A,
    RET_OVERLAY_FLIP = 0x1A2,
    RET_CLIP_SECOND = 0x1AB,
    POLL_SPEECH_SECOND = 0x1B3,
    RET_CLOSE_SECOND = 0x1C3,
    RET_WAIT_AFTER_SECOND = 0x1CF,
    RET_CLIP_THIRD = 0x1DB,
    RET_WAIT_THIRD = 0x1E7,
    RET_BLACK_PAGE = 0x1FD,
    RET_BLACK_FLIP = 0x205,
    RET_FIRST_PAGE_FLIP = 0x215,
    RET_CLEAR_OTHERS = 0x21E,
    RET_CHAINED = 0x22A,
    RET_LINEAR_COPY = 0x252,
    DIV_MOSAIC = 0x262,
    POLL_MOSAIC_COMPONENT = 0x2A8,
    POLL_MOSAIC_COLOUR = 0x2AF,
    RET_MOSAIC_DAC = 0x2C3,
    RET_MOSAIC_FRAME = 0x2D3,
    RET_MOSAIC_WAIT = 0x2DF,
    POLL_MOSAIC = 0x2E6,
    POLL_SPEECH_LAST = 0x2ED,
    RET_CLOSE_LAST = 0x2FD,
    RET_SCREEN_CLEAR = 0x313,
    RET_FADE = 0x31F,
};

// The same for the mosaic frame.
enum : uint16_t { MO_RET_FILL = 0x6E, MO_POLL_FILL = 0x7F, MO_RET_COPY = 0xAD, MO_POLL_COPY = 0xC8, MO_POLL_ROWS = 0xD5 };
// The mosaic frame's locals: the sprite's record, the row base, r, j, the
// block's destination and the row's source.
enum : int { MO_RECORD = -0x0C, MO_BASE = -0x10, MO_ROW = -0x12, MO_J = -0x14, MO_DEST = -0x18, MO_SRC = -0x1C, MO_LOCALS = 0x1C };

void crt(CpuContext *c, uint8_t *fl, RecompAt at, uint16_t fn, uint16_t ret, uint16_t arg_bytes) {
    call(c, fl, at, Callee{CRT, fn}, ret, arg_bytes);
}

void set_page(CpuContext *c, uint16_t page) { far_wr16(c, W_PAGE, F_PAGE, page); }

// Sprite n with its top-left corner at (x, y), every pixel copied.
void blit(CpuContext *c, uint8_t *fl, RecompAt at, uint16_t x, uint16_t y, uint16_t n, uint16_t ret) {
    push_word(c, rt_seg(FAR_DATA));
    push_word(c, (uint16_t)(SPRITES + SPRITE_BYTES * n));
    push_word(c, y);
    push_word(c, x);
    call(c, fl, at, BLIT, ret, 8);
}

// Until the clip has ended, then its file closed.
void speech_done(CpuContext *c, uint8_t *fl, RecompAt at, uint16_t poll, uint16_t w_handle, uint16_t ret_close) {
    prologue_wait_zero(c, fl, 0, VOICE_STATUS, 2, recomp_image(at, poll), "a voice clip");
    push16(c, far_rd16(c, w_handle, F_HANDLE));
    crt(c, fl, at, CRT_DOS_CLOSE, ret_close, 2);
}

// The work palette: every component of the palette buffer, capped at the
// level in [BP-302h]; then into the DAC.
void capped_palette(CpuContext *c, uint8_t *fl, RecompAt at, uint16_t w_palette, uint16_t poll_component,
                    uint16_t poll_colour, uint16_t ret_dac) {
    for (c->DI = 0;;) {
        for (rt_bp_wr16(c, COMPONENT, 0);;) {
            const uint16_t i = (uint16_t)(3 * c->DI + rt_bp16(c, COMPONENT));
            c->ES = mem_rd16(c->DS, w_palette);
            const uint16_t p_off = mem_rd16(c->ES, F_PALETTE), p_seg = mem_rd16(c->ES, (uint16_t)(F_PALETTE + 2));
            c->AX = mem_rd8(p_seg, (uint16_t)(p_off + i));
            cmp16(fl, c->AX, rt_bp16(c, LEVEL));
            if (cc_g(fl)) c->AX = rt_bp16(c, LEVEL);
            rt_bp_wr8(c, WORK + i, lo8(c->AX));
            rt_bp_wr16(c, COMPONENT, inc16(fl, rt_bp16(c, COMPONENT)));
            cmp16(fl, rt_bp16(c, COMPONENT), 3);
            if (!cc_l(fl)) break;
            rt_poll_fl(c, fl, recomp_image(at, poll_component));
        }
        c->DI = inc16(fl, c->DI);
        cmp16(fl, c->DI, 256);
        if (!cc_l(fl)) break;
        rt_poll_fl(c, fl, recomp_image(at, poll_colour));
    }
    push_word(c, 255);
    push_word(c, 0);
    c->AX = (uint16_t)(c->BP + WORK);
    push16(c, c->SS);
    push16(c, c->AX);
    call(c, fl, at, DAC, ret_dac, 8);
}

void scene_body(CpuContext *c, const Pro2SceneCopy *k) {
    const RecompAt at = k->at;
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, SCENE_LOCALS, RT_SAVE_SI_DI);
    call(c, fl, at, CLEAR_PAGES, RET_CLEAR_PAGES);
    call_word(c, fl, at, ADDRESSING, UNCHAINED, RET_UNCHAINED);
    push_word(c, 0);
    push_word(c, SPRITE_COUNT);
    push16(c, c->DS);
    push_word(c, S_SPRITE_FILE);
    call(c, fl, at, SCENE_FILE, RET_SCENE_FILE, 8);
    set_page(c, PAGE_C000);
    blit(c, fl, at, 0, TOP_ROW, SPRITE_PICTURE, RET_BLIT_PICTURE);
    set_page(c, PAGE_8000);
    blit(c, fl, at, 0, TOP_ROW, SPRITE_SECOND, RET_BLIT_SECOND);
    set_page(c, PAGE_0);
    call_word(c, fl, at, DELAY, 100, RET_WAIT_FIRST);
    push16(c, c->DS);
    push_word(c, S_PALETTE_FILE);
    call(c, fl, at, PALETTE_FILE, RET_PALETTE_FILE, 4);
    call_word(c, fl, at, CLIP_START, CLIP_LONG, RET_CLIP_FIRST);

    // The ripple fade-in: s from 179 down to 0.
    for (c->SI = RIPPLE_FRAMES - 1;;) {
        c->AX = (uint16_t)(RIPPLE_TOP - LEVEL_SHIFT * (int16_t)c->SI);
        cwd(c);
        c->CX = RIPPLE_DIVISOR;
        idiv16(c, c->CX, recomp_image(at, DIV_RIPPLE));
        rt_bp_wr16(c, LEVEL, c->AX);
        capped_palette(c, fl, at, W_PALETTE_RIPPLE, POLL_RIPPLE_COMPONENT, POLL_RIPPLE_COLOUR, RET_RIPPLE_DAC);
        call(c, fl, at, RIPPLE, RET_RIPPLE);
        call(c, fl, at, FLIP, RET_RIPPLE_FLIP);
        mem_wr16(c->DS, RIPPLE_PHASE, c->SI);
        c->SI = dec16(fl, c->SI);
        cmp16(fl, c->SI, 0);
        if (cc_l(fl)) break;
        rt_poll_fl(c, fl, recomp_image(at, POLL_RIPPLE));
    }

    blit(c, fl, at, 0, TOP_ROW, SPRITE_PICTURE, RET_PLAIN_BLIT);
    call(c, fl, at, FLIP, RET_PLAIN_FLIP);
    call_word(c, fl, at, DELAY, 1000, RET_WAIT_AFTER_PLAIN);
    speech_done(c, fl, at, POLL_SPEECH_FIRST, W_HANDLE, RET_CLOSE_FIRST);
    call_word(c, fl, at, DELAY, 1000, RET_WAIT_BEFORE_OVERLAY);
    blit(c, fl, at, 0, TOP_ROW, SPRITE_PICTURE, RET_OVERLAY_PICTURE);
    blit(c, fl, at, OVERLAY_X, OVERLAY_Y, SPRITE_OVERLAY, RET_OVERLAY);
    call(c, fl, at, FLIP, RET_OVERLAY_FLIP);
    call_word(c, fl, at, CLIP_START, CLIP_SHORT, RET_CLIP_SECOND);
    speech_done(c, fl, at, POLL_SPEECH_SECOND, W_HANDLE, RET_CLOSE_SECOND);
    call_word(c, fl, at, DELAY, 2000, RET_WAIT_AFTER_SECOND);
    call_word(c, fl, at, CLIP_START, CLIP_LONG, RET_CLIP_THIRD);
    call_word(c, fl, at, DELAY, 3000, RET_WAIT_THIRD);

    set_page(c, PAGE_0);
    call_word(c, fl, at, PAGE_CLEAR, 0, RET_BLACK_PAGE);
    call(c, fl, at, FLIP, RET_BLACK_FLIP);
    set_page(c, PAGE_0);
    call(c, fl, at, FLIP, RET_FIRST_PAGE_FLIP);
    call_word(c, fl, at, CLEAR_OTHERS, PAGE_0, RET_CLEAR_OTHERS);
    call_word(c, fl, at, ADDRESSING, CHAINED, RET_CHAINED);

    // The picture as screen rows from row 22.
    far_es(c, W_SPRITE0);
    c->AX = imul16_2(fl, mem_rd16(c->ES, (uint16_t)(SPRITES + SPRITE_WIDTH)), mem_rd16(c->ES, (uint16_t)(SPRITES + SPRITE_HEIGHT)));
    push16(c, c->AX);
    push16(c, mem_rd16(c->ES, (uint16_t)(SPRITES + SPRITE_PIXELS + 2)));
    push16(c, mem_rd16(c->ES, (uint16_t)(SPRITES + SPRITE_PIXELS)));
    push_word(c, VIDEO);
    push_word(c, LINEAR_TOP);
    crt(c, fl, at, CRT_FMEMCPY, RET_LINEAR_COPY, 10);

    // The mosaic fade-out: blocks of 5 to 99 pixels.
    for (c->SI = MOSAIC_FIRST;;) {
        c->AX = (uint16_t)(LEVEL_SHIFT * (int16_t)c->SI - MOSAIC_BASE);
        cwd(c);
        c->CX = MOSAIC_DIVISOR;
        idiv16(c, c->CX, recomp_image(at, DIV_MOSAIC));
        rt_bp_wr16(c, LEVEL, sub16(fl, LEVEL_TOP, c->AX, 0));
        capped_palette(c, fl, at, W_PALETTE_MOSAIC, POLL_MOSAIC_COMPONENT, POLL_MOSAIC_COLOUR, RET_MOSAIC_DAC);
        push_word(c, SPRITE_PICTURE);
        push16(c, c->SI);
        push_word(c, TOP_ROW);
        call(c, fl, at, MOSAIC, RET_MOSAIC_FRAME, 6);
        call_word(c, fl, at, DELAY, 100, RET_MOSAIC_WAIT);
        c->SI = inc16(fl, c->SI);
        cmp16(fl, c->SI, MOSAIC_LAST);
        if (cc_g(fl)) break;
        rt_poll_fl(c, fl, recomp_image(at, POLL_MOSAIC));
    }
    speech_done(c, fl, at, POLL_SPEECH_LAST, W_HANDLE_LAST, RET_CLOSE_LAST);

    push_word(c, SCREEN_BYTES);
    push_word(c, 0);
    push_word(c, VIDEO);
    push_word(c, 0);
    crt(c, fl, at, CRT_FMEMSET, RET_SCREEN_CLEAR, 8);
    call_word(c, fl, at, FADE, FADE_OUT, RET_FADE);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

// mosaic(y, block, sprite)
void mosaic_body(CpuContext *c, const Pro2SceneCopy *k) {
    const RecompAt at = k->at;
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, MO_LOCALS, RT_SAVE_SI_DI);
    const uint16_t y = rt_bp16(c, 6), block = rt_bp16(c, 8), n = rt_bp16(c, 10);
    const uint16_t table = rt_seg(FAR_DATA);
    for (int i = 0; i < SPRITE_BYTES; ++i)
        rt_bp_wr8(c, MO_RECORD + i, mem_rd8(table, (uint16_t)(SPRITES + SPRITE_BYTES * n + i)));
    const uint16_t width = rt_bp16(c, MO_RECORD + SPRITE_WIDTH), height = rt_bp16(c, MO_RECORD + SPRITE_HEIGHT);
    rt_bp_wr16(c, MO_BASE, (uint16_t)(ROW_BYTES * y));
    rt_bp_wr16(c, MO_BASE + 2, VIDEO);

    rt_bp_wr16(c, MO_ROW, 0);
    cmp16(fl, 0, height);
    if (cc_b(fl))
        for (;;) {
            const uint16_t r = rt_bp16(c, MO_ROW);
            rt_bp_wr16(c, MO_DEST, (uint16_t)(rt_bp16(c, MO_BASE) + ROW_BYTES * r));
            rt_bp_wr16(c, MO_DEST + 2, rt_bp16(c, MO_BASE + 2));
            rt_bp_wr16(c, MO_SRC, (uint16_t)(rt_bp16(c, MO_RECORD + SPRITE_PIXELS) + ROW_BYTES * r));
            rt_bp_wr16(c, MO_SRC + 2, rt_bp16(c, MO_RECORD + SPRITE_PIXELS + 2));

            // One fill of the block's colour per block of the row.
            c->DI = 0;
            cmp16(fl, c->DI, width);
            if (cc_b(fl))
                for (;;) {
                    push16(c, block);
                    c->AX = mem_rd8(rt_bp16(c, MO_SRC + 2), (uint16_t)(rt_bp16(c, MO_SRC) + c->DI));
                    push16(c, c->AX);
                    push16(c, rt_bp16(c, MO_DEST + 2));
                    push16(c, rt_bp16(c, MO_DEST));
                    crt(c, fl, at, CRT_FMEMSET, MO_RET_FILL, 8);
                    rt_bp_wr16(c, MO_DEST, add16(fl, rt_bp16(c, MO_DEST), block, 0));
                    c->DI = add16(fl, c->DI, block, 0);
                    cmp16(fl, c->DI, width);
                    if (!cc_b(fl)) break;
                    rt_poll_fl(c, fl, recomp_image(at, MO_POLL_FILL));
                }

            // The row copied down over the rest of the block.
            rt_bp_wr16(c, MO_J, 1);
            cmp16(fl, 1, block);
            if (cc_l(fl))
                for (;;) {
                    const uint16_t j = rt_bp16(c, MO_J);
                    push_word(c, ROW_BYTES);
                    push16(c, rt_bp16(c, MO_BASE + 2));
                    push16(c, (uint16_t)(rt_bp16(c, MO_BASE) + ROW_BYTES * r));
                    push16(c, rt_bp16(c, MO_BASE + 2));
                    push16(c, (uint16_t)(rt_bp16(c, MO_BASE) + ROW_BYTES * (uint16_t)(r + j)));
                    crt(c, fl, at, CRT_FMEMCPY, MO_RET_COPY, 10);
                    cmp16(fl, (uint16_t)(r + j), height);
                    if (cc_a(fl)) break;
                    rt_bp_wr16(c, MO_J, inc16(fl, rt_bp16(c, MO_J)));
                    cmp16(fl, rt_bp16(c, MO_J), block);
                    if (!cc_l(fl)) break;
                    rt_poll_fl(c, fl, recomp_image(at, MO_POLL_COPY));
                }

            rt_bp_wr16(c, MO_ROW, add16(fl, r, block, 0));
            cmp16(fl, rt_bp16(c, MO_ROW), height);
            if (!cc_b(fl)) break;
            rt_poll_fl(c, fl, recomp_image(at, MO_POLL_ROWS));
        }
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

}  // namespace

#define PRO2_SCENE_scene(prog, seg, off) RECOMP_THUNK(Pro2SceneCopy, scene_body, prog, seg, off, )
#define PRO2_SCENE_mosaic(prog, seg, off) RECOMP_THUNK(Pro2SceneCopy, mosaic_body, prog, seg, off, )
#define RECOMP_COPY(prog, seg, off, isr, routine) PRO2_SCENE_##routine(prog, seg, off)
#include "translated/prologue12/pro2_scenes.inc"
#undef RECOMP_COPY
