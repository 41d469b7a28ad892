// The game library's palette module.
//
// One source file of the game's library, linked into twenty programs: it keeps
// the program's 768-byte palette (g_palette, 256 colours of red, green and
// blue, 0-63 each), shows ranges of it on the VGA DAC and fades, loads and
// cycles it. Its code segment holds five far routines at fixed distances from
// the first, the range rotation R:
//
//   R        palette_rotate_range    turn a colour range by one entry
//   R+172h   palette_set_dac_range   write a colour range to the DAC
//   R+23Eh   palette_fade_engine     fade the whole DAC in or out, 64 steps
//   R+62Eh   palette_load_file       read a palette file, show all 256 colours
//   R+6B6h   palette_fade_step       one step of a range fade, per frame
//
// Every program carries the same code; the copies differ only in where the
// code, the C library and the data lie (palette.inc). Each body finds the DAC
// range writer from its own entry. The module reaches its far variables
// through DGROUP words that hold their blocks' paragraphs, one word per use as
// the compiler laid them out, and loads ES from that word before every access.
// All port traffic goes through the C library's outp.
#include "translated/loader/loader.h"
#include "translated/framework/recomp_decls.h"

namespace {

// Distances of the routines from the range rotation.
enum : uint16_t {
    PAL_DAC = 0x172,
    PAL_ENGINE = 0x23E,
    PAL_LOADER = 0x62E,
    PAL_FADE = 0x6B6,
};

// The module's DGROUP words and its mode string, at fixed distances from the
// word that holds the paragraph of g_palette's block.
enum : uint16_t {
    palette_dgroup_word = 0x00,        // g_palette (rotation, loader, engine, one-step fade)
    work_palette_dgroup_word = 0x02,   // g_work_palette (engine)
    keep_red_dgroup_word = 0x04,       // g_fade_keep_red (engine)
    keep_green_dgroup_word = 0x06,     // g_fade_keep_green (engine)
    keep_blue_dgroup_word = 0x08,      // g_fade_keep_blue (engine)
    mode_string = 0x0A,                // the loader's fopen mode, a NUL-terminated string
    stream_dgroup_word = 0x0E,         // g_palette_stream (loader)
    fade_step_dgroup_word = 0x10,      // g_fade_step (one-step fade)
    fade_work_dgroup_word = 0x12,      // g_work_palette (one-step fade)
};

enum : uint16_t { PALETTE_BYTES = 0x300, PORT_DAC_INDEX = 0x3C8, PORT_DAC_DATA = 0x3C9 };

struct PaletteCopy {
    RecompAt at;
    FarFn dac;  // the program's DAC range writer
    uint16_t crt_seg, outp, fopen, fread, fclose, fmemmove, fmemset;
    uint16_t dgroup;    // DGROUP paragraph, relative
    uint16_t pal_word;  // DGROUP offset of g_palette's block word
    uint16_t far_seg;   // FarDataSegment paragraph, relative: the work palette's segment constant
    uint16_t palette, work, stream, step, keep_red, keep_green, keep_blue;  // far offsets
};

// The paragraph a DGROUP word of the module holds.
inline uint16_t dgroup_word(const CpuContext *c, const PaletteCopy *k, uint16_t which) {
    return mem_rd16(c->DS, (uint16_t)(k->pal_word + which));
}

// The far pointer of the work palette, built from constants, pushed segment first.
inline void push_work_palette(CpuContext *c, const PaletteCopy *k) {
    push16(c, rt_seg(k->far_seg));
    push16(c, k->work);
}

// ---- palette_set_dac_range (R+172h) ------------------------------------------------------
//
// set_dac_range(Palette far *p, int first, int last): the first index to
// 3C8h, then red, green and blue of colours first..last (signed compare) to
// 3C9h, each byte sign-extended into the word outp takes. The pointer is read
// from its argument words for every byte; 3 x i is the low word of a signed
// product. One poll at the start of every colour. AX ends as outp left it,
// DX the last product's high word, BX the last colour's offset, CX and ES
// the palette segment. The indices are not checked: every caller passes
// colours 0-255, and a last index of 7FFFh would loop for ever as it does in
// the game (the loop's polls still let the run end).
void palette_set_dac_range_body(CpuContext *c, const PaletteCopy *k) {
    static const uint16_t kRet[3] = {0x3B, 0x5C, 0x7D};
    uint8_t fl[6];
    rt_flags_get(c, fl);
    const uint16_t cs = recomp_cs(k->at);
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    c->SI = rt_bp16(c, 12);
    push16(c, rt_bp16(c, 10));
    push16(c, PORT_DAC_INDEX);
    rt_call_far_fl(c, fl, nullptr, k->crt_seg, k->outp, cs, recomp_off(k->at, 0x14));
    rt_add_sp(c, fl, 4);
    c->DI = rt_bp16(c, 10);
    cmp16(fl, c->DI, c->SI);
    if (!cc_g(fl)) {
        do {
            rt_poll_fl(c, fl, recomp_image(k->at, 0x85));
            for (uint16_t comp = 0; comp < 3; ++comp) {
                c->AX = 3;
                imul16(c, fl, c->DI);
                c->BX = rt_bp16(c, 6);
                c->CX = rt_bp16(c, 8);
                c->BX = add16(fl, c->BX, c->AX, 0);
                c->ES = c->CX;
                set_lo8(c->AX, mem_rd8(c->ES, (uint16_t)(c->BX + comp)));
                cbw(c);
                push16(c, c->AX);
                push16(c, PORT_DAC_DATA);
                rt_call_far_fl(c, fl, nullptr, k->crt_seg, k->outp, cs, recomp_off(k->at, kRet[comp]));
                rt_add_sp(c, fl, 4);
            }
            c->DI = inc16(fl, c->DI);
            cmp16(fl, c->DI, c->SI);
        } while (!cc_g(fl));
    }
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_KEEP_SP);
}

// ---- palette_fade_step (R+6B6h) ------------------------------------------------------------
//
// fade_step(int mode, int first, int last): while g_fade_step is below 63,
// raises it to L and rebuilds the work palette from g_palette: mode 0 clears
// it and gives colours first..last min(palette, L) (fade in from black), any
// other mode copies the palette and gives the range min(palette, 63 - L)
// (fade out to black); then writes the range to the DAC. A counter at 63 or
// above makes the call do nothing. The callers reset the counter to 0 and
// call once per frame; the routine never waits.
void palette_fade_step_body(CpuContext *c, const PaletteCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    const uint16_t cs = recomp_cs(k->at);
    const uint16_t dac = (uint16_t)(k->at.off - (PAL_FADE - PAL_DAC));
    rt_enter(c, fl, 6, RT_SAVE_SI_DI);
    c->SI = rt_bp16(c, 10);
    c->ES = dgroup_word(c, k, fade_step_dgroup_word);
    c->AX = mem_rd8(c->ES, k->step);
    cmp16(fl, c->AX, 0x3F);
    if (cc_b(fl)) {
        c->ES = dgroup_word(c, k, fade_step_dgroup_word);
        mem_wr8(c->ES, k->step, inc8(fl, mem_rd8(c->ES, k->step)));
        c->AX = PALETTE_BYTES;
        push16(c, c->AX);
        cmp16(fl, rt_bp16(c, 6), 0);  // the whole mode word against 0
        const bool fade_in = cc_e(fl);
        if (fade_in) {
            push16(c, 0);
            push_work_palette(c, k);
            rt_call_far_fl(c, fl, nullptr, k->crt_seg, k->fmemset, cs, recomp_off(k->at, 0x226));
            rt_add_sp(c, fl, 8);
        } else {
            c->ES = dgroup_word(c, k, palette_dgroup_word);
            push16(c, mem_rd16(c->ES, (uint16_t)(k->palette + 2)));
            push16(c, mem_rd16(c->ES, k->palette));
            push_work_palette(c, k);
            rt_call_far_fl(c, fl, nullptr, k->crt_seg, k->fmemmove, cs, recomp_off(k->at, 0x51));
            rt_add_sp(c, fl, 10);
        }
        c->DI = rt_bp16(c, 8);
        const uint32_t poll = recomp_image(k->at, fade_in ? 0x3B7 : 0x1F7);
        for (;;) {
            cmp16(fl, c->DI, c->SI);
            if (cc_g(fl)) break;
            rt_poll_fl(c, fl, poll);
            for (uint16_t comp = 0; comp < 3; ++comp) {
                // The ceiling of this step, in the scratch word.
                c->ES = dgroup_word(c, k, fade_step_dgroup_word);
                c->AX = mem_rd8(c->ES, k->step);
                if (!fade_in) c->AX = sub16(fl, 0x3F, c->AX, 0);
                rt_bp_wr16(c, -6, c->AX);
                // The palette byte of this component.
                c->AX = 3;
                imul16(c, fl, c->DI);
                c->ES = dgroup_word(c, k, palette_dgroup_word);
                c->BX = add16(fl, mem_rd16(c->ES, k->palette), c->AX, 0);
                c->ES = mem_rd16(c->ES, (uint16_t)(k->palette + 2));
                const uint16_t s = mem_rd8(c->ES, (uint16_t)(c->BX + comp));
                // The smaller of the two goes into the work palette.
                const uint16_t ceiling = rt_bp16(c, -6);
                cmp16(fl, ceiling, s);
                c->DX = cc_g(fl) ? s : ceiling;
                c->ES = dgroup_word(c, k, fade_work_dgroup_word);
                mem_wr8(c->ES, (uint16_t)(k->work + c->AX + comp), lo8(c->DX));
            }
            c->DI = inc16(fl, c->DI);
        }
        push16(c, c->SI);
        push16(c, rt_bp16(c, 8));
        push_work_palette(c, k);
        rt_call_far_fl(c, fl, k->dac, k->at.seg, dac, cs, recomp_off(k->at, fade_in ? 0x3CB : 0x20B));
        rt_add_sp(c, fl, 8);
    }
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

// ---- palette_fade_engine (R+23Eh) ------------------------------------------------------------
//
// fade_engine(int mode): 64 steps s = 0..63 over all 256 colours, each step
// written to the DAC. Mode 0 fades in from black: a component shows min(s, t)
// for its palette byte t. Any other mode fades out: a component at or above
// the ceiling 63 - s shows the ceiling, one below it shows t when its keep
// flag is set and 0 when not. The palette pointer and the target byte are read
// afresh for every component, so a palette changed by an interrupt handler
// inside a poll shows in the colours computed after it.
void palette_fade_engine_body(CpuContext *c, const PaletteCopy *k) {
    static const uint16_t kKeepWord[3] = {keep_red_dgroup_word, keep_green_dgroup_word, keep_blue_dgroup_word};
    const uint16_t keep[3] = {k->keep_red, k->keep_green, k->keep_blue};
    uint8_t fl[6];
    rt_flags_get(c, fl);
    const uint16_t cs = recomp_cs(k->at);
    const uint16_t dac = (uint16_t)(k->at.off - (PAL_ENGINE - PAL_DAC));
    rt_enter(c, fl, 2, RT_SAVE_SI_DI);
    cmp16(fl, rt_bp16(c, 6), 0);  // the whole mode word against 0
    const bool fade_in = cc_e(fl);
    push16(c, PALETTE_BYTES);
    if (fade_in) {
        push16(c, 0);
        push_work_palette(c, k);
        rt_call_far_fl(c, fl, nullptr, k->crt_seg, k->fmemset, cs, recomp_off(k->at, 0x262));
        rt_add_sp(c, fl, 8);
    } else {
        c->ES = dgroup_word(c, k, palette_dgroup_word);
        push16(c, mem_rd16(c->ES, (uint16_t)(k->palette + 2)));
        push16(c, mem_rd16(c->ES, k->palette));
        push_work_palette(c, k);
        rt_call_far_fl(c, fl, nullptr, k->crt_seg, k->fmemmove, cs, recomp_off(k->at, 0x31));
        rt_add_sp(c, fl, 10);
    }
    const uint32_t step_poll = recomp_image(k->at, fade_in ? 0x3E7 : 0x247);
    const uint32_t colour_poll = recomp_image(k->at, fade_in ? 0x3C7 : 0x227);
    c->SI = 0;
    do {
        rt_poll_fl(c, fl, step_poll);
        c->DI = 0;
        do {
            rt_poll_fl(c, fl, colour_poll);
            for (uint16_t comp = 0; comp < 3; ++comp) {
                if (!fade_in) rt_bp_wr16(c, -2, sub16(fl, 0x3F, c->SI, 0));
                // The target byte t.
                c->AX = 3;
                imul16(c, fl, c->DI);
                c->ES = dgroup_word(c, k, palette_dgroup_word);
                c->BX = add16(fl, mem_rd16(c->ES, k->palette), c->AX, 0);
                c->ES = mem_rd16(c->ES, (uint16_t)(k->palette + 2));
                const uint16_t t = mem_rd8(c->ES, (uint16_t)(c->BX + comp));
                uint16_t v;
                if (fade_in) {
                    cmp16(fl, c->SI, t);
                    v = cc_g(fl) ? t : c->SI;
                } else {
                    const uint16_t ceiling = rt_bp16(c, -2);
                    cmp16(fl, t, ceiling);
                    if (cc_ge(fl)) {
                        v = ceiling;
                    } else {
                        c->ES = dgroup_word(c, k, kKeepWord[comp]);
                        cmp8(fl, mem_rd8(c->ES, keep[comp]), 0);
                        v = cc_e(fl) ? 0 : t;
                    }
                }
                rt_bp_wr16(c, -2, v);
                c->ES = dgroup_word(c, k, work_palette_dgroup_word);
                mem_wr8(c->ES, (uint16_t)(k->work + c->AX + comp), (uint8_t)v);
            }
            c->DI = inc16(fl, c->DI);
            cmp16(fl, c->DI, 0x100);
        } while (cc_l(fl));
        push16(c, 0xFF);
        push16(c, 0);
        push_work_palette(c, k);
        rt_call_far_fl(c, fl, k->dac, k->at.seg, dac, cs, recomp_off(k->at, fade_in ? 0x3DE : 0x23E));
        rt_add_sp(c, fl, 8);
        c->SI = inc16(fl, c->SI);
        cmp16(fl, c->SI, 0x40);
    } while (cc_l(fl));
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

// ---- palette_load_file (R+62Eh) ----------------------------------------------------------------
//
// load_file(char far *name, Palette far *unused): fopen(name, mode), then one
// 768-byte item read into the buffer g_palette points at, fclose, and colours
// 0-255 of that buffer to the DAC. Nothing is tested: a missing file leaves
// g_palette_stream null, the read and the close fail in the library, and the
// DAC shows the buffer as it was. The second argument is never read.
void palette_load_file_body(CpuContext *c, const PaletteCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    const uint16_t cs = recomp_cs(k->at);
    const uint16_t dac = (uint16_t)(k->at.off - (PAL_LOADER - PAL_DAC));
    rt_enter(c, fl, 0, RT_SAVE_NONE);
    c->AX = (uint16_t)(k->pal_word + mode_string);
    c->DX = rt_seg(k->dgroup);
    push16(c, c->DX);
    push16(c, c->AX);
    push16(c, rt_bp16(c, 8));
    push16(c, rt_bp16(c, 6));
    rt_call_far_fl(c, fl, nullptr, k->crt_seg, k->fopen, cs, recomp_off(k->at, 0x16));
    rt_add_sp(c, fl, 8);
    if (c->AX == 0 && c->DX == 0) loader_note_unopened(rt_bp16(c, 8), rt_bp16(c, 6), LOADER_NO_PALETTE);
    c->ES = dgroup_word(c, k, stream_dgroup_word);
    mem_wr16(c->ES, k->stream, c->AX);
    mem_wr16(c->ES, (uint16_t)(k->stream + 2), c->DX);
    c->ES = dgroup_word(c, k, stream_dgroup_word);
    push16(c, mem_rd16(c->ES, (uint16_t)(k->stream + 2)));
    push16(c, mem_rd16(c->ES, k->stream));
    c->AX = 1;
    push16(c, c->AX);
    c->AX = PALETTE_BYTES;
    push16(c, c->AX);
    c->ES = dgroup_word(c, k, palette_dgroup_word);
    push16(c, mem_rd16(c->ES, (uint16_t)(k->palette + 2)));
    push16(c, mem_rd16(c->ES, k->palette));
    rt_call_far_fl(c, fl, nullptr, k->crt_seg, k->fread, cs, recomp_off(k->at, 0x4F));
    rt_add_sp(c, fl, 12);
    loader_note_empty(LOADER_NO_PALETTE);
    c->ES = dgroup_word(c, k, stream_dgroup_word);
    push16(c, mem_rd16(c->ES, (uint16_t)(k->stream + 2)));
    push16(c, mem_rd16(c->ES, k->stream));
    rt_call_far_fl(c, fl, nullptr, k->crt_seg, k->fclose, cs, recomp_off(k->at, 0x65));
    rt_add_sp(c, fl, 4);
    c->AX = 0xFF;
    push16(c, c->AX);
    c->AX = xor16(fl, c->AX, c->AX);
    push16(c, c->AX);
    c->ES = dgroup_word(c, k, palette_dgroup_word);
    push16(c, mem_rd16(c->ES, (uint16_t)(k->palette + 2)));
    push16(c, mem_rd16(c->ES, k->palette));
    rt_call_far_fl(c, fl, k->dac, k->at.seg, dac, cs, recomp_off(k->at, 0x82));
    rt_add_sp(c, fl, 8);
    rt_leave_far(c, fl, RT_SAVE_NONE, RT_KEEP_SP);
}

// ---- palette_rotate_range (R) ------------------------------------------------------------------
//
// rotate_range(int direction, int first, int last): direction 0 moves every
// colour of first..last one entry up and the colour of last round to first;
// any other direction moves them down and first round to last. Three
// _fmemmove calls: the colour that wraps into bytes 0-2 of the work palette,
// the rest of the range by one entry (the library moves overlapping blocks
// intact), the saved colour into its new place. Then the range to the DAC.
// Every caller passes constants with first below last; first above last
// would make the middle move's count wrap, as it does in the game.

// PUSH the far address of palette entry i (AX = 3 x i, the low word of IMUL
// CX; the offset wraps within the segment).
void push_entry(CpuContext *c, uint8_t *fl, const PaletteCopy *k, uint16_t i) {
    c->AX = i;
    c->CX = 3;
    imul16(c, fl, c->CX);
    c->ES = dgroup_word(c, k, palette_dgroup_word);
    c->CX = add16(fl, mem_rd16(c->ES, k->palette), c->AX, 0);
    c->DX = mem_rd16(c->ES, (uint16_t)(k->palette + 2));
    push16(c, c->DX);
    push16(c, c->CX);
}

// PUSH the far pointer of the work palette, as DX:AX.
void push_save_area(CpuContext *c, const PaletteCopy *k) {
    c->AX = k->work;
    c->DX = rt_seg(k->far_seg);
    push16(c, c->DX);
    push16(c, c->AX);
}

// PUSH the byte count of the middle move, (last - first) x 3.
void push_middle_count(CpuContext *c, uint8_t *fl) {
    c->AX = sub16(fl, c->DI, c->SI, 0);
    c->CX = 3;
    imul16(c, fl, c->CX);
    push16(c, c->AX);
}

// One of the three moves: far call _fmemmove with the five words pushed, ADD SP,0Ah.
void rotate_move(CpuContext *c, uint8_t *fl, const PaletteCopy *k, uint16_t ret) {
    rt_call_far_fl(c, fl, nullptr, k->crt_seg, k->fmemmove, recomp_cs(k->at), recomp_off(k->at, ret));
    rt_add_sp(c, fl, 10);
}

void palette_rotate_range_body(CpuContext *c, const PaletteCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    c->SI = rt_bp16(c, 8);
    c->DI = rt_bp16(c, 10);
    cmp16(fl, rt_bp16(c, 6), 0);
    if (cc_ne(fl)) {
        // Down: first to the save area, first+1..last to first..last-1, the
        // saved colour to last.
        c->AX = 3;
        push16(c, c->AX);
        push_entry(c, fl, k, c->SI);
        push_save_area(c, k);
        rotate_move(c, fl, k, 0x40);
        push_middle_count(c, fl);
        push_entry(c, fl, k, (uint16_t)(c->SI + 1));
        push_entry(c, fl, k, c->SI);
        rotate_move(c, fl, k, 0x83);
        push16(c, 3);
        push_save_area(c, k);
        push_entry(c, fl, k, c->DI);
        rotate_move(c, fl, k, 0xAE);
    } else {
        // Up: last to the save area, first..last-1 to first+1..last, the
        // saved colour to first.
        c->AX = 3;
        push16(c, c->AX);
        push_entry(c, fl, k, c->DI);
        push_save_area(c, k);
        rotate_move(c, fl, k, 0xDC);
        push_middle_count(c, fl);
        push_entry(c, fl, k, c->SI);
        push_entry(c, fl, k, (uint16_t)(c->SI + 1));
        rotate_move(c, fl, k, 0x11F);
        push16(c, 3);
        push_save_area(c, k);
        push_entry(c, fl, k, c->SI);
        rotate_move(c, fl, k, 0x14A);
    }
    push16(c, c->DI);
    push16(c, c->SI);
    c->ES = dgroup_word(c, k, palette_dgroup_word);
    push16(c, mem_rd16(c->ES, (uint16_t)(k->palette + 2)));
    push16(c, mem_rd16(c->ES, k->palette));
    rt_call_far_fl(c, fl, k->dac, k->at.seg, (uint16_t)(k->at.off + PAL_DAC), recomp_cs(k->at),
                   recomp_off(k->at, 0x162));
    rt_add_sp(c, fl, 8);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

}  // namespace

// The first value of each row names the routine; it picks the body. All five
// routines of a program share one kind of record.
#define PAL_THUNK_rotate(prog, seg, off, ...) \
    RECOMP_THUNK(PaletteCopy, palette_rotate_range_body, prog, seg, off, __VA_ARGS__)
#define PAL_THUNK_dac(prog, seg, off, ...) \
    RECOMP_THUNK(PaletteCopy, palette_set_dac_range_body, prog, seg, off, __VA_ARGS__)
#define PAL_THUNK_engine(prog, seg, off, ...) \
    RECOMP_THUNK(PaletteCopy, palette_fade_engine_body, prog, seg, off, __VA_ARGS__)
#define PAL_THUNK_loader(prog, seg, off, ...) \
    RECOMP_THUNK(PaletteCopy, palette_load_file_body, prog, seg, off, __VA_ARGS__)
#define PAL_THUNK_fade(prog, seg, off, ...) \
    RECOMP_THUNK(PaletteCopy, palette_fade_step_body, prog, seg, off, __VA_ARGS__)

#define RECOMP_COPY(prog, seg, off, isr, routine, ...) PAL_THUNK_##routine(prog, seg, off, __VA_ARGS__)
#include "translated/palette/palette.inc"
#undef RECOMP_COPY
