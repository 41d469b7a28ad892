// The screen routines of the third and fourth prologue parts.
//
//   fade        direction 0: from black up to g_palette in 64 steps; any other
//               value: from g_palette down to black, a component below the
//               step's ceiling kept or blackened by its channel's keep byte.
//               Every step writes the whole work palette g_fade_palette to the DAC.
//   blackout    g_palette cleared and written to the DAC
//   file        the first 768 bytes of a file into g_palette, then to the DAC
//               (nothing is checked: a missing file leaves g_palette as it was)
//   window      the top-left 160 x 100 pixels of the decoded animation frame
//               into the drawing buffer at x 80, y 50
//   step        the typewriter: the character of the line at g_text_index drawn
//               at the text cursor, the cursor moved on by 8 (or 16 for a
//               two-byte Hangul code, g_text_index then on its second byte),
//               the tick delay of 200, the whole drawing buffer to A000:0000
//
// The text step clears g_last_scancode and reads it straight back for the
// Space (no wait) and Esc (return) tests; with nothing in between that could
// deliver a key, those tests see the 0 just stored, so every call draws and
// waits the full 200. The runtime's intro skip takes Esc and Space.
#include "translated/loader/loader.h"
#include "translated/framework/recomp_family.h"

namespace {

struct ScreenData {
    uint16_t dgroup, far_seg, mode;
    uint16_t crt, fmemset_fade, fmemmove, fmemset_black, fopen, fread, fclose, fmemcpy;
    uint16_t dac_seg, dac_off, text_seg, text_off, delay_seg, delay_off;
    uint16_t w_palette, w_fade, w_red, w_green, w_blue, w_file, w_dest, w_frame, w_x, w_y, w_last;
};

struct ScreenCopy {
    RecompAt at;
    const ScreenData *d;
};

// Far offsets, the same in both parts.
enum : uint16_t {
    F_PALETTE = 0x0026,       // g_palette, far pointer
    F_FADE = 0x0180,          // g_fade_palette, 768 bytes
    F_KEEP_RED = 0x05AE,      // keep bytes of the fade-out
    F_KEEP_GREEN = 0x0158,
    F_KEEP_BLUE = 0x014E,
    F_FILE = 0x0008,          // g_palette_file, far pointer
    F_DEST = 0x0002,          // DrawLibVars: the drawing destination
    F_FRAME = 0x015A,         // g_anim_frame_buffer, far pointer
    F_TEXT_X = 0x0538,        // g_text_x
    F_TEXT_Y = 0x0592,        // g_text_y
    F_LAST = 0x004B,          // g_last_scancode
    D_TEXT_INDEX = 0x0044,    // g_text_index, in DGROUP
};

enum : uint16_t { PALETTE_BYTES = 768, COLOURS = 256, FADE_STEPS = 64, TOP_LEVEL = 63 };
enum : uint16_t { WINDOW_AT = 16080, WINDOW_ROWS = 100, WINDOW_WIDTH = 160, ROW_BYTES = 320, SCREEN_BYTES = 64000 };
enum : uint16_t { STEP_WAIT = 200, STEP_COLOUR_PUSH_FLAG = 1, CODE_SPACE = 0x39, CODE_ESC = 0x01, VIDEO_SEG = 0xA000 };

// Return offsets and poll points, as distances from each routine's entry.
enum : uint16_t {
    FADE_RET_MOVE = 0x31, FADE_RET_OUT_DAC = 0x263, FADE_RET_SET = 0x289, FADE_RET_IN_DAC = 0x416,
    FADE_POLL_OUT_COLOUR = 0x24A, FADE_POLL_OUT_STEP = 0x26D, FADE_POLL_IN_COLOUR = 0x3FD, FADE_POLL_IN_STEP = 0x41C,
    BLACK_RET_SET = 0x24, BLACK_RET_DAC = 0x42,
    FILE_RET_FOPEN = 0x1C, FILE_RET_FREAD = 0x55, FILE_RET_FCLOSE = 0x6B, FILE_RET_DAC = 0x89,
    WINDOW_RET_MOVE = 0x50, WINDOW_POLL = 0x66,
    STEP_RET_HANGUL = 0xBF, STEP_RET_ASCII = 0x109, STEP_RET_DELAY = 0x11C, STEP_RET_COPY = 0x13E,
};

inline void call(CpuContext *c, uint8_t *fl, const ScreenCopy *k, uint16_t seg, uint16_t off, uint16_t ret) {
    rt_call_far_fl(c, fl, nullptr, seg, off, recomp_cs(k->at), recomp_off(k->at, ret));
}

inline void push_far(CpuContext *c, uint16_t seg, uint16_t off) {
    push16(c, seg);
    push16(c, off);
}

// ES from the DGROUP word, then the far pointer at `off` pushed, segment first.
inline void push_far_var(CpuContext *c, uint16_t word, uint16_t off) {
    c->ES = mem_rd16(c->DS, word);
    push_far(c, mem_rd16(c->ES, (uint16_t)(off + 2)), mem_rd16(c->ES, off));
}

// The DAC range writer for colours 0 to 255 of the palette at seg:off.
void dac_all(CpuContext *c, uint8_t *fl, const ScreenCopy *k, uint16_t seg, uint16_t off, uint16_t ret) {
    push16(c, COLOURS - 1);
    push16(c, 0);
    push_far(c, seg, off);
    call(c, fl, k, k->d->dac_seg, k->d->dac_off, ret);
    rt_add_sp(c, fl, 8);
}

// Component n (0-767) of the palette that g_palette points to, fetched afresh.
uint16_t palette_byte(CpuContext *c, const ScreenData &d, uint16_t n) {
    c->ES = mem_rd16(c->DS, d.w_palette);
    const uint16_t off = mem_rd16(c->ES, F_PALETTE), seg = mem_rd16(c->ES, (uint16_t)(F_PALETTE + 2));
    return mem_rd8(seg, (uint16_t)(off + n));
}

void fade_store(CpuContext *c, const ScreenData &d, uint16_t n, uint16_t v) {
    c->ES = mem_rd16(c->DS, d.w_fade);
    mem_wr8(c->ES, (uint16_t)(F_FADE + n), (uint8_t)v);
}

void screen_fade_body(CpuContext *c, const ScreenCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    const ScreenData &d = *k->d;
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    const uint16_t fade_seg = rt_seg(d.far_seg);
    cmp16(fl, rt_bp16(c, 6), 0);
    if (cc_ne(fl)) {
        push16(c, PALETTE_BYTES);
        push_far_var(c, d.w_palette, F_PALETTE);
        push_far(c, fade_seg, F_FADE);
        call(c, fl, k, d.crt, d.fmemmove, FADE_RET_MOVE);
        rt_add_sp(c, fl, 10);
        const uint16_t keep_words[3] = {d.w_red, d.w_green, d.w_blue};
        const uint16_t keep_offs[3] = {F_KEEP_RED, F_KEEP_GREEN, F_KEEP_BLUE};
        for (c->SI = 0; c->SI < FADE_STEPS; c->SI = inc16(fl, c->SI)) {
            const int16_t t = (int16_t)(TOP_LEVEL - c->SI);
            for (c->DI = 0; c->DI < COLOURS; c->DI = inc16(fl, c->DI)) {
                for (uint16_t ch = 0; ch < 3; ++ch) {
                    const uint16_t n = (uint16_t)(c->DI * 3 + ch);
                    const int16_t v = (int16_t)palette_byte(c, d, n);
                    uint16_t out;
                    if (t <= v) {
                        out = (uint16_t)t;
                    } else {
                        c->ES = mem_rd16(c->DS, keep_words[ch]);
                        out = mem_rd8(c->ES, keep_offs[ch]) != 0 ? (uint16_t)v : 0;
                    }
                    fade_store(c, d, n, out);
                }
                rt_poll_fl(c, fl, recomp_image(k->at, FADE_POLL_OUT_COLOUR));
            }
            dac_all(c, fl, k, fade_seg, F_FADE, FADE_RET_OUT_DAC);
            rt_poll_fl(c, fl, recomp_image(k->at, FADE_POLL_OUT_STEP));
        }
    } else {
        push16(c, PALETTE_BYTES);
        push16(c, 0);
        push_far(c, fade_seg, F_FADE);
        call(c, fl, k, d.crt, d.fmemset_fade, FADE_RET_SET);
        rt_add_sp(c, fl, 8);
        for (c->SI = 0; c->SI < FADE_STEPS; c->SI = inc16(fl, c->SI)) {
            for (c->DI = 0; c->DI < COLOURS; c->DI = inc16(fl, c->DI)) {
                for (uint16_t ch = 0; ch < 3; ++ch) {
                    const uint16_t n = (uint16_t)(c->DI * 3 + ch);
                    const int16_t v = (int16_t)palette_byte(c, d, n);
                    fade_store(c, d, n, (int16_t)c->SI <= v ? c->SI : (uint16_t)v);
                }
                rt_poll_fl(c, fl, recomp_image(k->at, FADE_POLL_IN_COLOUR));
            }
            dac_all(c, fl, k, fade_seg, F_FADE, FADE_RET_IN_DAC);
            rt_poll_fl(c, fl, recomp_image(k->at, FADE_POLL_IN_STEP));
        }
    }
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_KEEP_SP);
}

void screen_blackout_body(CpuContext *c, const ScreenCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    const ScreenData &d = *k->d;
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    push16(c, PALETTE_BYTES);
    push16(c, 0);
    push_far_var(c, d.w_palette, F_PALETTE);
    call(c, fl, k, d.crt, d.fmemset_black, BLACK_RET_SET);
    rt_add_sp(c, fl, 8);
    c->ES = mem_rd16(c->DS, d.w_palette);
    dac_all(c, fl, k, mem_rd16(c->ES, (uint16_t)(F_PALETTE + 2)), mem_rd16(c->ES, F_PALETTE), BLACK_RET_DAC);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_KEEP_SP);
}

void screen_file_body(CpuContext *c, const ScreenCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    const ScreenData &d = *k->d;
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    push_far(c, rt_seg(d.dgroup), d.mode);
    push_far(c, rt_bp16(c, 8), rt_bp16(c, 6));
    call(c, fl, k, d.crt, d.fopen, FILE_RET_FOPEN);
    rt_add_sp(c, fl, 8);
    if (c->AX == 0 && c->DX == 0) loader_note_unopened(rt_bp16(c, 8), rt_bp16(c, 6), LOADER_NO_PALETTE);
    c->ES = mem_rd16(c->DS, d.w_file);
    mem_wr16(c->ES, F_FILE, c->AX);
    mem_wr16(c->ES, (uint16_t)(F_FILE + 2), c->DX);

    push_far_var(c, d.w_file, F_FILE);
    push16(c, 1);
    push16(c, PALETTE_BYTES);
    push_far_var(c, d.w_palette, F_PALETTE);
    call(c, fl, k, d.crt, d.fread, FILE_RET_FREAD);
    rt_add_sp(c, fl, 12);
    loader_note_empty(LOADER_NO_PALETTE);

    push_far_var(c, d.w_file, F_FILE);
    call(c, fl, k, d.crt, d.fclose, FILE_RET_FCLOSE);
    rt_add_sp(c, fl, 4);

    c->ES = mem_rd16(c->DS, d.w_palette);
    dac_all(c, fl, k, mem_rd16(c->ES, (uint16_t)(F_PALETTE + 2)), mem_rd16(c->ES, F_PALETTE), FILE_RET_DAC);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_KEEP_SP);
}

// The window copy's locals: the destination and the source far pointers.
enum : int { L_DST_OFF = -4, L_DST_SEG = -2, L_SRC_OFF = -8, L_SRC_SEG = -6 };

void screen_window_body(CpuContext *c, const ScreenCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    const ScreenData &d = *k->d;
    rt_enter(c, fl, 8, RT_SAVE_SI_DI);
    c->ES = mem_rd16(c->DS, d.w_dest);
    rt_bp_wr16(c, L_DST_OFF, add16(fl, mem_rd16(c->ES, F_DEST), WINDOW_AT, 0));
    rt_bp_wr16(c, L_DST_SEG, mem_rd16(c->ES, (uint16_t)(F_DEST + 2)));
    c->ES = mem_rd16(c->DS, d.w_frame);
    rt_bp_wr16(c, L_SRC_OFF, mem_rd16(c->ES, F_FRAME));
    rt_bp_wr16(c, L_SRC_SEG, mem_rd16(c->ES, (uint16_t)(F_FRAME + 2)));
    for (c->SI = 0; c->SI < WINDOW_ROWS; c->SI = inc16(fl, c->SI)) {
        push16(c, WINDOW_WIDTH);
        push_far(c, rt_bp16(c, L_SRC_SEG), rt_bp16(c, L_SRC_OFF));
        push_far(c, rt_bp16(c, L_DST_SEG), rt_bp16(c, L_DST_OFF));
        call(c, fl, k, d.crt, d.fmemmove, WINDOW_RET_MOVE);
        rt_add_sp(c, fl, 10);
        rt_bp_wr16(c, L_DST_OFF, add16(fl, rt_bp16(c, L_DST_OFF), ROW_BYTES, 0));
        rt_bp_wr16(c, L_SRC_OFF, add16(fl, rt_bp16(c, L_SRC_OFF), ROW_BYTES, 0));
        rt_poll_fl(c, fl, recomp_image(k->at, WINDOW_POLL));
    }
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

// The text step's locals: the wait, and the glyph string at BP-6..BP-4.
enum : int { L_WAIT = -2, L_GLYPH = -6 };

void screen_step_body(CpuContext *c, const ScreenCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    const ScreenData &d = *k->d;
    rt_enter(c, fl, 6, RT_SAVE_SI_DI);
    rt_bp_wr16(c, L_WAIT, STEP_WAIT);
    for (int i = 0; i < 3; ++i) rt_bp_wr8(c, L_GLYPH + i, 0);

    c->ES = mem_rd16(c->DS, d.w_last);
    mem_wr8(c->ES, F_LAST, 0);
    c->ES = mem_rd16(c->DS, d.w_last);
    cmp8(fl, mem_rd8(c->ES, F_LAST), CODE_SPACE);
    if (cc_e(fl)) rt_bp_wr16(c, L_WAIT, 0);
    c->ES = mem_rd16(c->DS, d.w_last);
    cmp8(fl, mem_rd8(c->ES, F_LAST), CODE_ESC);
    if (cc_e(fl)) {
        rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
        return;
    }

    const uint16_t line_off = rt_bp16(c, 8), line_seg = rt_bp16(c, 10);
    const uint8_t lead = mem_rd8(line_seg, (uint16_t)(line_off + mem_rd16(c->DS, D_TEXT_INDEX)));
    rt_bp_wr8(c, L_GLYPH, lead);
    uint16_t advance = 8, ret = STEP_RET_ASCII;
    if (lead >= 0x80) {
        mem_wr16(c->DS, D_TEXT_INDEX, (uint16_t)(mem_rd16(c->DS, D_TEXT_INDEX) + 1));
        rt_bp_wr8(c, L_GLYPH + 1, mem_rd8(line_seg, (uint16_t)(line_off + mem_rd16(c->DS, D_TEXT_INDEX))));
        advance = 16;
        ret = STEP_RET_HANGUL;
    }
    push16(c, STEP_COLOUR_PUSH_FLAG);
    push_far(c, c->SS, (uint16_t)(c->BP + L_GLYPH));
    push16(c, rt_bp16(c, 6));
    c->ES = mem_rd16(c->DS, d.w_y);
    push16(c, mem_rd16(c->ES, F_TEXT_Y));
    c->ES = mem_rd16(c->DS, d.w_x);
    push16(c, mem_rd16(c->ES, F_TEXT_X));
    call(c, fl, k, d.text_seg, d.text_off, ret);
    rt_add_sp(c, fl, 12);
    c->ES = mem_rd16(c->DS, d.w_x);
    mem_wr16(c->ES, F_TEXT_X, add16(fl, mem_rd16(c->ES, F_TEXT_X), advance, 0));

    push16(c, rt_bp16(c, L_WAIT));
    call(c, fl, k, d.delay_seg, d.delay_off, STEP_RET_DELAY);
    rt_add_sp(c, fl, 2);

    push16(c, SCREEN_BYTES);
    push_far_var(c, d.w_dest, F_DEST);
    push_far(c, VIDEO_SEG, 0);
    call(c, fl, k, d.crt, d.fmemcpy, STEP_RET_COPY);
    rt_add_sp(c, fl, 10);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

}  // namespace

#define SCREEN_DATA(prog, ...) static const ScreenData screen_data_##prog = {__VA_ARGS__};
#define RECOMP_COPY(prog, seg, off, isr, routine, ...)
#include "translated/prologue34/screen.inc"
#undef RECOMP_COPY

#define SCREEN_THUNK_fade(prog, seg, off, ...) RECOMP_THUNK(ScreenCopy, screen_fade_body, prog, seg, off, __VA_ARGS__)
#define SCREEN_THUNK_blackout(prog, seg, off, ...) \
    RECOMP_THUNK(ScreenCopy, screen_blackout_body, prog, seg, off, __VA_ARGS__)
#define SCREEN_THUNK_file(prog, seg, off, ...) RECOMP_THUNK(ScreenCopy, screen_file_body, prog, seg, off, __VA_ARGS__)
#define SCREEN_THUNK_window(prog, seg, off, ...) \
    RECOMP_THUNK(ScreenCopy, screen_window_body, prog, seg, off, __VA_ARGS__)
#define SCREEN_THUNK_step(prog, seg, off, ...) RECOMP_THUNK(ScreenCopy, screen_step_body, prog, seg, off, __VA_ARGS__)
#define RECOMP_COPY(prog, seg, off, isr, routine, ...) SCREEN_THUNK_##routine(prog, seg, off, __VA_ARGS__)
#include "translated/prologue34/screen.inc"
#undef RECOMP_COPY
