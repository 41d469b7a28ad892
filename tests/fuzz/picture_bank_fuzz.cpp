// The picture-bank loaders on any bank file: the first input byte picks one
// of the four builds (merging with the item test, merging without it, the
// prologue build, 6-byte entries), the rest is the bank. A load must end,
// either by returning or by ending the run through the exit hook or a fault
// report, and never touch host memory outside the emulated PC.
#include "tests/fuzz/fuzz_machine.h"

namespace {

enum Build { PB_TESTED, PB_UNTESTED, PB_PROLOGUE, PB_SIX };

struct Copy {
    const char *prog;
    uint16_t seg, off, dgroup, format, mode, file_word, palette_word, buffer_word, file_far, palette_far, buffer_far;
};

// One copy of each build, as its copy list holds it.
const Copy kCopies[] = {
#define RECOMP_COPY(prog, seg, off, isr, build, crt, spr, fop, fsk, frd, fma, rew, pts, ext, fcl, ffr, dg, fmt, mode, \
                    msg, fw, pw, bw, ff, pf, bf, unp, ufn)                                                              \
    {#prog, 0x##seg, 0x##off, dg, fmt, mode, fw, pw, bw, ff, pf, bf},
#include "tests/translated/loader/figures/picture_bank.inc"
#undef RECOMP_COPY
#define RECOMP_COPY(prog, seg, off, isr, crt, spr, fop, fsk, frd, fma, rew, fcl, ffr, dg, fmt, mode, fw, pw, bw, ff, pf, \
                    bf, unp, ufn)                                                                                             \
    {#prog, 0x##seg, 0x##off, dg, fmt, mode, fw, pw, bw, ff, pf, bf},
#include "tests/translated/loader/figures/picture_bank_pro.inc"
#undef RECOMP_COPY
#define RECOMP_COPY(prog, seg, off, isr, crt, spr, fop, fsk, frd, fma, rew, ext, fcl, dg, fmt, mode, fw, pw, ff, pf) \
    {#prog, 0x##seg, 0x##off, dg, fmt, mode, fw, pw, 0, ff, pf, 0},
#include "tests/translated/loader/figures/picture_bank6.inc"
#undef RECOMP_COPY
};

// Absolute: the file, palette and buffer words each hold a paragraph of
// their own, the variable on its word's paragraph; FAR_SEG holds the bank
// table the caller passes.
constexpr uint16_t FILE_VARS = 0x9400, PALETTE_VARS = 0x9800, BUFFER_VARS = 0x9C00;
constexpr uint16_t FAR_SEG = 0x9000, PAL_SEG = 0x8F00, DRAW_SEG = 0x7F00;
constexpr uint16_t NAME_OFF = 0xE000, STACK_TOP = 0xF800, BANK_VAR = 0x40;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    const std::string &folder = fuzz_folder("picture_bank_fuzz");
    const Copy &k = kCopies[data[0] % (sizeof kCopies / sizeof kCopies[0])];
    fuzz_write_file(folder, "BANK.DAT", data + 1, size - 1);

    CpuContext c;
    fuzz_machine(&c, k.prog, folder, 0x3200, 0x7F00, k.dgroup, STACK_TOP);
    const uint16_t ds = c.DS;
    fuzz_put_str(ds, k.format, "%s.DAT");
    fuzz_put_str(ds, k.mode, "rb");
    fuzz_put_str(ds, NAME_OFF, "BANK");
    if (k.file_word) mem_wr16(ds, k.file_word, FILE_VARS);
    if (k.palette_word) mem_wr16(ds, k.palette_word, PALETTE_VARS);
    if (k.buffer_word) mem_wr16(ds, k.buffer_word, BUFFER_VARS);
    mem_wr16(PALETTE_VARS, (uint16_t)(k.palette_far + 2), PAL_SEG);
    if (k.buffer_word) mem_wr16(BUFFER_VARS, (uint16_t)(k.buffer_far + 2), DRAW_SEG);
    for (uint16_t w : {FAR_SEG, BANK_VAR, ds, NAME_OFF}) fuzz_push(&c, w);
    fuzz_call(&c, k.seg, k.off);
    return 0;
}
