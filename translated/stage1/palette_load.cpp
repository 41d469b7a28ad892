// The first stage's palette file load: fopen the caller's name with the
// stage's read mode, one fread of one 768-byte item into the palette
// buffer the far pointer at St1FarData 263Eh names, fclose. Nothing is
// tested: a missing file reads nothing and leaves the buffer as it was, a
// short one fills only its first part.
#include "translated/loader/loader.h"
#include "translated/stage1/st1_vars.h"

namespace {

struct PaletteLoadCopy {
    RecompAt at;
    uint16_t crt_seg, fopen, fread, fclose;
    uint16_t mode;                     // DGROUP offset of the read mode
    uint16_t file_word, palette_word;  // DGROUP words of the stream variable's and the buffer pointer's segment
};

enum : uint16_t { RET_FOPEN = 0x17, RET_FREAD = 0x47, RET_FCLOSE = 0x5D, PALETTE_BYTES = 768 };
enum : int { NAME_OFF = 6, NAME_SEG = 8 };

void push_stream(CpuContext *c, const PaletteLoadCopy *k) {
    far_es(c, k->file_word);
    push16(c, mem_rd16(c->ES, ST1_FILE + 2));
    push16(c, mem_rd16(c->ES, ST1_FILE));
}

void palette_load_body(CpuContext *c, const PaletteLoadCopy *k) {
    uint8_t fl[6];
    rt_flags_get(c, fl);
    rt_enter(c, fl, 0, RT_SAVE_SI_DI);
    push16(c, c->DS);
    push16(c, k->mode);
    push16(c, rt_bp16(c, NAME_SEG));
    push16(c, rt_bp16(c, NAME_OFF));
    st1_call(c, fl, k->at, k->crt_seg, k->fopen, RET_FOPEN);
    rt_add_sp(c, fl, 8);
    if (c->AX == 0 && c->DX == 0) loader_note_unopened(rt_bp16(c, NAME_SEG), rt_bp16(c, NAME_OFF), LOADER_NO_PALETTE);
    far_wr16(c, k->file_word, ST1_FILE, c->AX);
    mem_wr16(c->ES, ST1_FILE + 2, c->DX);

    push_stream(c, k);
    push16(c, 1);
    push16(c, PALETTE_BYTES);
    far_es(c, k->palette_word);
    push16(c, mem_rd16(c->ES, ST1_PALETTE + 2));
    push16(c, mem_rd16(c->ES, ST1_PALETTE));
    st1_call(c, fl, k->at, k->crt_seg, k->fread, RET_FREAD);
    rt_add_sp(c, fl, 12);
    loader_note_empty(LOADER_NO_PALETTE);

    push_stream(c, k);
    st1_call(c, fl, k->at, k->crt_seg, k->fclose, RET_FCLOSE);
    rt_add_sp(c, fl, 4);
    rt_leave_far(c, fl, RT_SAVE_SI_DI, RT_RESET_SP);
}

}  // namespace

#define RECOMP_COPY(prog, seg, off, isr, ...) \
    RECOMP_THUNK(PaletteLoadCopy, palette_load_body, prog, seg, off, __VA_ARGS__)
#include "translated/stage1/palette_load.inc"
#undef RECOMP_COPY
