// The palette file loaders of the Mode X screen library. Both read 768 bytes
// into the buffer g_palette_ptr points to and test nothing: a file that does
// not open leaves g_palette_file at 0:0 and the buffer as it was, a short file
// fills the buffer only as far as it reaches. All file access goes through
// the C library; every far variable is reached by loading ES from its DGROUP
// word first.
#include "translated/loader/loader.h"
#include "translated/modex_screen/modex_screen.h"

namespace {

using namespace modex;

struct PaletteFileCopy {
    RecompAt at;
    uint16_t crt_seg, fopen, fread, fclose;
    uint16_t mode, file_word, file_far, pal_word, pal_far;
};

struct PaletteSetCopy {
    RecompAt at;
    uint16_t crt_seg, fopen, lmul, fseek, fread, fclose;
    uint16_t mode, name, file_word, file_far, pal_word, pal_far;
};

inline uint16_t far_rd16(CpuContext *c, uint16_t word, uint16_t off) {
    c->ES = mem_rd16(c->DS, word);
    return mem_rd16(c->ES, off);
}

// fopen's DX:AX into g_palette_file.
template <class K>
void store_stream(CpuContext *c, const K *k) {
    c->ES = mem_rd16(c->DS, k->file_word);
    mem_wr16(c->ES, k->file_far, c->AX);
    mem_wr16(c->ES, (uint16_t)(k->file_far + 2), c->DX);
}

// Pushes g_palette_file, segment word first.
template <class K>
void push_stream(CpuContext *c, const K *k) {
    push16(c, far_rd16(c, k->file_word, (uint16_t)(k->file_far + 2)));
    push16(c, far_rd16(c, k->file_word, k->file_far));
}

// fread(g_palette_ptr, 768, 1, g_palette_file), then fclose(g_palette_file).
template <class K>
void read_and_close(CpuContext *c, uint8_t *fl, const K *k, uint16_t ret_fread, uint16_t ret_fclose) {
    const uint16_t cs = recomp_cs(k->at);
    push_stream(c, k);
    c->AX = 1;
    push16(c, c->AX);
    c->AX = PALETTE_BYTES;
    push16(c, c->AX);
    push16(c, far_rd16(c, k->pal_word, (uint16_t)(k->pal_far + 2)));
    push16(c, far_rd16(c, k->pal_word, k->pal_far));
    rt_call_far_fl(c, fl, nullptr, k->crt_seg, k->fread, cs, recomp_off(k->at, ret_fread));
    rt_add_sp(c, fl, 12);
    push_stream(c, k);
    rt_call_far_fl(c, fl, nullptr, k->crt_seg, k->fclose, cs, recomp_off(k->at, ret_fclose));
    rt_add_sp(c, fl, 4);
}

// palette_load(char far *name): fopen(name, mode), fread, fclose.
void palette_load_body(CpuContext *c, const PaletteFileCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    push16(c, c->DS);
    c->AX = k->mode;
    push16(c, c->AX);
    push16(c, rt_bp16(c, 8));
    push16(c, rt_bp16(c, 6));
    rt_call_far_fl(c, fl, nullptr, k->crt_seg, k->fopen, recomp_cs(k->at), recomp_off(k->at, 0x1C));
    rt_add_sp(c, fl, 8);
    if (c->AX == 0 && c->DX == 0) loader_note_unopened(rt_bp16(c, 8), rt_bp16(c, 6), LOADER_NO_PALETTE);
    store_stream(c, k);
    read_and_close(c, fl, k, 0x55, 0x6B);
    loader_note_empty(LOADER_NO_PALETTE);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

// palette_load_numbered(int n): fopen(set file, mode), fseek to (n & FFh) x 768
// from the start (the product through _aFlmul), fread, fclose.
void palette_load_numbered_body(CpuContext *c, const PaletteSetCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    const uint16_t cs = recomp_cs(k->at);
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    push16(c, c->DS);
    c->AX = k->mode;
    push16(c, c->AX);
    push16(c, c->DS);
    c->AX = k->name;
    push16(c, c->AX);
    rt_call_far_fl(c, fl, nullptr, k->crt_seg, k->fopen, cs, recomp_off(k->at, 0x1E));
    rt_add_sp(c, fl, 8);
    if (c->AX == 0 && c->DX == 0) loader_note_unopened(c->DS, k->name, LOADER_NO_PALETTE);
    store_stream(c, k);
    c->AX = 0;
    push16(c, c->AX);  // fseek's origin: from the start
    push16(c, 0);
    push16(c, PALETTE_BYTES);
    push16(c, 0);
    c->AX = lo8(rt_bp16(c, 6));
    push16(c, c->AX);
    rt_call_far_fl(c, fl, nullptr, k->crt_seg, k->lmul, cs, recomp_off(k->at, 0x4A));  // removes its 8 bytes
    push16(c, c->DX);
    push16(c, c->AX);
    push_stream(c, k);
    rt_call_far_fl(c, fl, nullptr, k->crt_seg, k->fseek, cs, recomp_off(k->at, 0x5F));
    rt_add_sp(c, fl, 10);
    read_and_close(c, fl, k, 0x8B, 0xA1);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) \
    RECOMP_THUNK(PaletteFileCopy, palette_load_body, prog, seg, off, __VA_ARGS__)
#include "translated/modex_screen/palette_load.inc"
#undef RECOMP_COPY
#define RECOMP_COPY(prog, seg, off, isr, ...) \
    RECOMP_THUNK(PaletteSetCopy, palette_load_numbered_body, prog, seg, off, __VA_ARGS__)
#include "translated/modex_screen/palette_load_numbered.inc"
#undef RECOMP_COPY
