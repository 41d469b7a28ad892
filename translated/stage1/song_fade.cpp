// Three small routines of the first stage's main segment: the song loader,
// the palette fade of both stage ends, and a page clear to colour 0 that no
// routine of the stage calls.
//
// The song loader reads the song file's first 24353 bytes into a buffer of
// that size from _fmalloc and unscrambles the whole buffer, byte by byte,
// with the one-byte key. The key is taken from the file as every song
// reader takes it (translated/loader/loader.h); a file that is missing or
// does not confirm a key is left as read, not unscrambled, and said once
// on standard error; the main loop starts only a buffer that begins "MThd".
//
// The fade darkens the palette to black in 64 DAC writes under a falling
// ceiling 63 - step: a component at or above the ceiling takes the
// ceiling; one below it keeps its value, or shows 0 while its channel's
// keep byte is 0.
#include "translated/loader/loader.h"
#include "translated/stage1/st1_vars.h"

namespace {

// ---- song loader -----------------------------------------------------------------

struct SongLoadCopy {
    RecompAt at;
    uint16_t crt_seg, fmalloc, fopen, fread, fclose;
    uint16_t mode;      // DGROUP offset of the mode; the name follows 3 bytes above it
    uint16_t far_word;  // DGROUP word of the song pointer's and the stream variable's segment
};

enum : uint16_t {
    RET_FMALLOC = 0x12,
    RET_FOPEN = 0x37,
    RET_FREAD = 0x70,
    XOR_POLL = 0x9E,
    RET_FCLOSE = 0xAE,
    SONG_BYTES = 24353,
    NAME_AFTER_MODE = 3,
};

void push_stream(CpuContext *c, uint16_t word) {
    far_es(c, word);
    push16(c, mem_rd16(c->ES, ST1_FILE + 2));
    push16(c, mem_rd16(c->ES, ST1_FILE));
}

void song_load_body(CpuContext *c, const SongLoadCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    c->AX = SONG_BYTES;
    push16(c, c->AX);
    st1_call(c, fl, k->at, k->crt_seg, k->fmalloc, RET_FMALLOC);
    rt_add_sp(c, fl, 2);
    far_wr16(c, k->far_word, ST1_SONG, c->AX);
    mem_wr16(c->ES, ST1_SONG + 2, c->DX);

    push16(c, c->DS);
    push16(c, k->mode);
    push16(c, c->DS);
    push16(c, (uint16_t)(k->mode + NAME_AFTER_MODE));
    st1_call(c, fl, k->at, k->crt_seg, k->fopen, RET_FOPEN);
    rt_add_sp(c, fl, 8);
    const bool opened = c->AX || c->DX;
    far_wr16(c, k->far_word, ST1_FILE, c->AX);
    mem_wr16(c->ES, ST1_FILE + 2, c->DX);

    push_stream(c, k->far_word);
    c->AX = SONG_BYTES;
    push16(c, c->AX);
    push16(c, 1);
    far_es(c, k->far_word);
    push16(c, mem_rd16(c->ES, ST1_SONG + 2));
    push16(c, mem_rd16(c->ES, ST1_SONG));
    st1_call(c, fl, k->at, k->crt_seg, k->fread, RET_FREAD);
    rt_add_sp(c, fl, 12);

    far_es(c, k->far_word);
    uint8_t key = 0;
    const bool decodes = song_key(mem_rd16(c->ES, ST1_SONG + 2), mem_rd16(c->ES, ST1_SONG), c->AX, &key);
    if (decodes) {
        for (c->SI = 0;;) {
            far_es(c, k->far_word);
            c->BX = mem_rd16(c->ES, ST1_SONG);
            c->ES = mem_rd16(c->ES, ST1_SONG + 2);
            c->BX = add16(fl, c->BX, c->SI, 0);
            mem_wr8(c->ES, c->BX, xor8(fl, mem_rd8(c->ES, c->BX), key));
            c->SI = inc16(fl, c->SI);
            cmp16(fl, c->SI, SONG_BYTES);
            if (!cc_b(fl)) break;
            rt_poll_fl(c, fl, recomp_image(k->at, XOR_POLL));
        }
    } else {
        loader_note_song(c->DS, (uint16_t)(k->mode + NAME_AFTER_MODE), opened, "the stage plays without music");
    }

    push_stream(c, k->far_word);
    st1_call(c, fl, k->at, k->crt_seg, k->fclose, RET_FCLOSE);
    rt_add_sp(c, fl, 4);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

// ---- palette fade -------------------------------------------------------------------

struct FadeCopy {
    RecompAt at;
    uint16_t crt_seg, fmemmove;
    uint16_t far_word;  // DGROUP word of the palette pointer's and the keep bytes' segment
    uint16_t dac_seg, dac_off;
};

enum : uint16_t { RET_MOVE = 0x28, COLOUR_POLL = 0x243, RET_DAC = 0x251, STEP_POLL = 0x25E, STEPS = 64 };
enum : int { WORK = -772, TEMP = -774 };

constexpr uint16_t kKeeps[3] = {ST1_KEEP_RED, ST1_KEEP_GREEN, ST1_KEEP_BLUE};

void fade_body(CpuContext *c, const FadeCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 774, RT_SAVE_SI_DI);
    push16(c, 768);
    far_es(c, k->far_word);
    push16(c, mem_rd16(c->ES, ST1_PALETTE + 2));
    push16(c, mem_rd16(c->ES, ST1_PALETTE));
    push16(c, c->SS);
    push16(c, (uint16_t)(c->BP + WORK));
    st1_call(c, fl, k->at, k->crt_seg, k->fmemmove, RET_MOVE);
    rt_add_sp(c, fl, 10);
    for (c->SI = 0;;) {
        const int16_t ceiling = (int16_t)(63 - c->SI);
        rt_bp_wr16(c, TEMP, (uint16_t)ceiling);
        for (c->DI = 0;;) {
            for (uint16_t ch = 0; ch < 3; ++ch) {
                const uint16_t at = (uint16_t)(3 * c->DI + ch);
                far_es(c, k->far_word);
                const uint8_t p =
                    mem_rd8(mem_rd16(c->ES, ST1_PALETTE + 2), (uint16_t)(mem_rd16(c->ES, ST1_PALETTE) + at));
                uint8_t v;
                if (ceiling <= (int16_t)p)
                    v = (uint8_t)ceiling;
                else
                    v = far_rd8(c, k->far_word, kKeeps[ch]) == 0 ? 0 : p;
                rt_bp_wr8(c, WORK + at, v);
            }
            if (!st1_loop_next(c, fl, c->DI, 256, recomp_image(k->at, COLOUR_POLL))) break;
        }
        push16(c, 255);
        push16(c, 0);
        push16(c, c->SS);
        push16(c, (uint16_t)(c->BP + WORK));
        st1_call(c, fl, k->at, k->dac_seg, k->dac_off, RET_DAC);
        rt_add_sp(c, fl, 8);
        if (!st1_loop_next(c, fl, c->SI, STEPS, recomp_image(k->at, STEP_POLL))) break;
    }
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

// ---- page clear to colour 0 ----------------------------------------------------------

struct PageClearCopy {
    RecompAt at;
    uint16_t clear_seg, clear_off;
};

enum : uint16_t { RET_CLEAR = 0x12 };

void page_clear_body(CpuContext *c, const PageClearCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    c->AX = 0;
    push16(c, c->AX);
    st1_call(c, fl, k->at, k->clear_seg, k->clear_off, RET_CLEAR);
    rt_add_sp(c, fl, 2);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(SongLoadCopy, song_load_body, prog, seg, off, __VA_ARGS__)
#include "translated/stage1/song_load.inc"
#undef RECOMP_COPY
#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(FadeCopy, fade_body, prog, seg, off, __VA_ARGS__)
#include "translated/stage1/fade.inc"
#undef RECOMP_COPY
#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(PageClearCopy, page_clear_body, prog, seg, off, __VA_ARGS__)
#include "translated/stage1/page_clear0.inc"
#undef RECOMP_COPY
