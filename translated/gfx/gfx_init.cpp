// The graphics library's set-up (scene and menu build, the stage builds, the
// sound set-up program's build and the ending's: one routine, the copies
// differ only in where things lie).
//
//   gfx_init(char far *font_name, int gfx_font_flag)
//
// Takes the drawing buffer, the 8x8 ASCII set, the palette buffer, the four
// glyph sets of the 16-pixel (flag 0) or 24-pixel (any other flag) text font
// and the 2-byte Johab code block from the DOS heap; reads the font file from
// its first byte into the sets, without a seek (8x8 set, then the text set's
// ASCII, initial, medial and final blocks); points the drawing library's
// destination pointer at the buffer and its glyph source pointer at the work
// cell g_hangul_cell; clears the palette buffer.
//
// No result is tested: a missing font file gives a null
// stream, whose reads deliver nothing (it is named once on standard error), and a short file fills the sets up to
// its end; the blocks keep the rest of what the heap held. A refused block
// (0000:0000) ends the run with the null-pointer message right after the
// allocation, before the reads and the clear would write through it.
//
// Each far pointer goes through the DGROUP word of its access: the buffer is
// stored through one word and read back for the drawing library through
// another, the palette likewise for its clear. SI holds the flag and is
// written back to its slot at the end; AX and DX return what _fmemset gave.
#include "machine/crt_shim.h"
#include "translated/loader/loader.h"
#include "translated/framework/far_vars.h"
#include "translated/framework/recomp_family.h"

namespace {

struct InitCopy {
    RecompAt at;
    uint16_t crt_seg, fmalloc, fopen, fread, fclose, fmemset;
    uint16_t dgroup, mode;          // the mode string's far address (segment relative)
    uint16_t cell_seg, cell_off;    // g_hangul_cell
    uint16_t font_word;             // DGROUP word of g_font_8x8 and g_ascii_glyphs
    uint16_t words;                 // F: DGROUP word of g_final_glyphs
    uint16_t back_buffer, font_8x8, palette, ascii, initial, medial, final_, code_fields, code_bytes;
    uint16_t draw_buffer, glyph_cell;  // in the drawing library's segment
};

// The DGROUP words of the other accesses, as distances from F.
enum : uint16_t {
    W_BACK_STORE = 0x02,
    W_PALETTE_STORE = 0x04,
    W_INITIAL = 0x0A,
    W_MEDIAL = 0x0C,
    W_CODE = 0x0E,
    W_CODE_BYTES = 0x10,
    W_BACK_READ = 0x12,
    W_DRAW_BUFFER = 0x14,
    W_GLYPH_CELL = 0x16,
    W_PALETTE_READ = 0x18,
};

enum : int { ARG_NAME = 6, ARG_FLAG = 0x0A, LOCAL_STREAM = -4 };

// One text set's blocks: the byte counts allocated, the reads (element size
// and count) and the return offsets of the eight calls, allocations first.
struct TextSet {
    uint16_t bytes[4];
    uint16_t size[4], count[4];
    uint16_t ret_alloc[4], ret_read[4];
};

const TextSet set_24 = {
    {4608, 10944, 3024, 5832}, {4608, 1368, 1512, 1944}, {1, 8, 2, 3},
    {0x0A7, 0x0C0, 0x0D9, 0x0F2}, {0x123, 0x147, 0x16B, 0x18F},
};
const TextSet set_16 = {
    {1536, 4864, 1344, 2592}, {1536, 608, 672, 864}, {1, 8, 2, 3},
    {0x19F, 0x1B8, 0x1D1, 0x1EA}, {0x21B, 0x23F, 0x263, 0x287},
};

enum : uint16_t {
    RET_BUFFER = 0x15, RET_FONT_8X8 = 0x2E, RET_PALETTE = 0x47, RET_FOPEN = 0x6A, RET_READ_8X8 = 0x94,
    RET_CODE = 0x293, RET_FCLOSE = 0x2C8, RET_FMEMSET = 0x311,
};

void crt(CpuContext *c, uint8_t *fl, const InitCopy *k, uint16_t routine, uint16_t ret, uint16_t arg_bytes) {
    rt_call_far_fl(c, fl, nullptr, k->crt_seg, routine, recomp_cs(k->at), recomp_off(k->at, ret));
    rt_add_sp(c, fl, arg_bytes);
}

// _fmalloc(bytes), its block stored in the far pointer at `off` through `word`.
void alloc(CpuContext *c, uint8_t *fl, const InitCopy *k, uint16_t bytes, uint16_t ret, uint16_t word, uint16_t off) {
    c->AX = bytes;
    push16(c, c->AX);
    crt(c, fl, k, k->fmalloc, ret, 2);
    crt_require_dest((uint32_t)c->DX << 16 | c->AX, "the graphics set-up");
    far_wr16(c, word, off, c->AX);
    mem_wr16(c->ES, (uint16_t)(off + 2), c->DX);
}

// Pushes the far pointer at `off` through `word`: segment word, then offset word.
void push_far(CpuContext *c, uint16_t word, uint16_t off) {
    far_es(c, word);
    push16(c, mem_rd16(c->ES, (uint16_t)(off + 2)));
    push16(c, mem_rd16(c->ES, off));
}

// fread(the set at `off` through `word`, size, count, stream).
void read(CpuContext *c, uint8_t *fl, const InitCopy *k, uint16_t word, uint16_t off, uint16_t size,
          uint16_t count, uint16_t ret) {
    push16(c, rt_bp16(c, LOCAL_STREAM + 2));
    push16(c, rt_bp16(c, LOCAL_STREAM));
    c->AX = count;
    push16(c, c->AX);
    c->AX = size;
    push16(c, c->AX);
    push_far(c, word, off);
    crt(c, fl, k, k->fread, ret, 12);
}

void gfx_init_body(CpuContext *c, const InitCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    const uint16_t f = k->words;
    auto w = [f](uint16_t distance) { return (uint16_t)(f + distance); };
    rt_enter(c, fl, 4, RT_SAVE_SI_DI);
    c->SI = rt_bp16(c, ARG_FLAG);

    alloc(c, fl, k, 64000, RET_BUFFER, w(W_BACK_STORE), k->back_buffer);
    alloc(c, fl, k, 760, RET_FONT_8X8, k->font_word, k->font_8x8);
    alloc(c, fl, k, 768, RET_PALETTE, w(W_PALETTE_STORE), k->palette);

    c->AX = rt_seg(k->dgroup);
    push16(c, c->AX);
    c->AX = k->mode;
    push16(c, c->AX);
    push16(c, rt_bp16(c, ARG_NAME + 2));
    push16(c, rt_bp16(c, ARG_NAME));
    crt(c, fl, k, k->fopen, RET_FOPEN, 8);
    rt_bp_wr16(c, LOCAL_STREAM + 2, c->DX);
    rt_bp_wr16(c, LOCAL_STREAM, c->AX);
    if (c->AX == 0 && c->DX == 0)
        loader_note_unopened(rt_bp16(c, ARG_NAME + 2), rt_bp16(c, ARG_NAME), LOADER_NO_FONT);

    read(c, fl, k, k->font_word, k->font_8x8, 760, 1, RET_READ_8X8);
    loader_note_empty(LOADER_NO_FONT);

    or16(fl, c->SI, c->SI);
    const TextSet &t = cc_ne(fl) ? set_24 : set_16;
    const uint16_t words[4] = {k->font_word, w(W_INITIAL), w(W_MEDIAL), f};
    const uint16_t offs[4] = {k->ascii, k->initial, k->medial, k->final_};
    for (int i = 0; i < 4; ++i) alloc(c, fl, k, t.bytes[i], t.ret_alloc[i], words[i], offs[i]);
    for (int i = 0; i < 4; ++i) read(c, fl, k, words[i], offs[i], t.size[i], t.count[i], t.ret_read[i]);

    // The code block, and its second pointer.
    alloc(c, fl, k, 2, RET_CODE, w(W_CODE), k->code_fields);
    far_es(c, w(W_CODE));
    c->DX = mem_rd16(c->ES, (uint16_t)(k->code_fields + 2));
    c->AX = mem_rd16(c->ES, k->code_fields);
    far_wr16(c, w(W_CODE_BYTES), k->code_bytes, c->AX);
    mem_wr16(c->ES, (uint16_t)(k->code_bytes + 2), c->DX);

    push16(c, rt_bp16(c, LOCAL_STREAM + 2));
    push16(c, rt_bp16(c, LOCAL_STREAM));
    crt(c, fl, k, k->fclose, RET_FCLOSE, 4);

    // The drawing library's destination and glyph source pointers.
    far_es(c, w(W_BACK_READ));
    c->DX = mem_rd16(c->ES, (uint16_t)(k->back_buffer + 2));
    c->AX = mem_rd16(c->ES, k->back_buffer);
    far_wr16(c, w(W_DRAW_BUFFER), k->draw_buffer, c->AX);
    mem_wr16(c->ES, (uint16_t)(k->draw_buffer + 2), c->DX);
    far_wr16(c, w(W_GLYPH_CELL), k->glyph_cell, k->cell_off);
    mem_wr16(c->ES, (uint16_t)(k->glyph_cell + 2), rt_seg(k->cell_seg));

    c->AX = 768;
    push16(c, c->AX);
    c->AX = 0;
    push16(c, c->AX);
    push_far(c, w(W_PALETTE_READ), k->palette);
    crt(c, fl, k, k->fmemset, RET_FMEMSET, 8);

    rt_bp_wr16(c, ARG_FLAG, c->SI);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) RECOMP_THUNK(InitCopy, gfx_init_body, prog, seg, off, __VA_ARGS__)
#include "translated/gfx/gfx_init.inc"
#undef RECOMP_COPY
