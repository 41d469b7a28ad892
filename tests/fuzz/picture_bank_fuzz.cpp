// The picture-bank loaders on any bank file: the first input byte picks one
// of the four builds (merging with the item test, merging without it, the
// prologue build, 6-byte entries), the rest is the bank. A load must end,
// either by returning or by ending the run through the exit hook or a fault
// report, and never touch host memory outside the emulated PC.
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "machine/crt_shim.h"
#include "machine/dos_file.h"
#include "machine/dos_int.h"
#include "machine/heap.h"
#include "runtime/call.h"
#include "runtime/far.h"
#include "runtime/memory.h"
#include "runtime/program_tables.h"
#include "translated/recomp_family.h"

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
#include "translated/loader/picture_bank.inc"
#undef RECOMP_COPY
#define RECOMP_COPY(prog, seg, off, isr, crt, spr, fop, fsk, frd, fma, rew, fcl, ffr, dg, fmt, mode, fw, pw, bw, ff, pf, \
                    bf, unp, ufn)                                                                                             \
    {#prog, 0x##seg, 0x##off, dg, fmt, mode, fw, pw, bw, ff, pf, bf},
#include "translated/loader/picture_bank_pro.inc"
#undef RECOMP_COPY
#define RECOMP_COPY(prog, seg, off, isr, crt, spr, fop, fsk, frd, fma, rew, ext, fcl, dg, fmt, mode, fw, pw, ff, pf) \
    {#prog, 0x##seg, 0x##off, dg, fmt, mode, fw, pw, 0, ff, pf, 0},
#include "translated/loader/picture_bank6.inc"
#undef RECOMP_COPY
};

constexpr uint16_t FAR_SEG = 0x9000, PAL_SEG = 0x8F00, DRAW_SEG = 0x7F00;
constexpr uint16_t NAME_OFF = 0xE000, STACK_TOP = 0xF800, BANK_VAR = 0x40;

jmp_buf g_end;
void end_run(int) { longjmp(g_end, 1); }
void no_poll(CpuContext *, uint32_t) {}

void put_str(uint16_t seg, uint16_t off, const char *s) {
    for (size_t i = 0; i <= std::strlen(s); ++i) mem_wr8(seg, (uint16_t)(off + i), (uint8_t)s[i]);
}

std::string g_folder;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    if (g_folder.empty()) {
        char tmpl[] = "/tmp/picture_bank_fuzz.XXXXXX";
        if (!mkdtemp(tmpl)) std::abort();
        g_folder = tmpl;
    }
    const Copy &k = kCopies[data[0] % (sizeof kCopies / sizeof kCopies[0])];
    FILE *f = std::fopen((g_folder + "/BANK.DAT").c_str(), "wb");
    if (!f) std::abort();
    std::fwrite(data + 1, 1, size - 1, f);
    std::fclose(f);

    mem_reset();
    far_reset();
    rt_shadow_reset();
    rt_isr_reset();
    g_load_seg = 0x0800;
    rt_poll_fn = no_poll;
    heap_init(0x3200, 0x7F00);
    if (dos_init(g_folder.c_str()) != 0) std::abort();
    crt_init();
    const ModuleInfo *mod = do2_module_find(k.prog);
    crt_register_shims(mod->shims, mod->crt_seg);
    recomp_find_program(k.prog)->register_fn();

    CpuContext c{};
    const uint16_t ds = rt_seg(k.dgroup);
    c.DS = c.ES = c.SS = ds;
    c.SP = STACK_TOP;
    c.CS = rt_seg(0x10);
    put_str(ds, k.format, "%s.DAT");
    put_str(ds, k.mode, "rb");
    put_str(ds, NAME_OFF, "BANK");
    for (uint16_t w : {k.file_word, k.palette_word, k.buffer_word})
        if (w) mem_wr16(ds, w, FAR_SEG);
    mem_wr16(FAR_SEG, (uint16_t)(k.palette_far + 2), PAL_SEG);
    if (k.buffer_word) mem_wr16(FAR_SEG, (uint16_t)(k.buffer_far + 2), DRAW_SEG);
    for (uint16_t w : {FAR_SEG, BANK_VAR, ds, NAME_OFF}) {
        c.SP = (uint16_t)(c.SP - 2);
        mem_wr16(c.SS, c.SP, w);
    }

    dos_exit_hook = end_run;
    jmp_buf trap;
    rt_trap = &trap;
    if (setjmp(g_end) == 0) {
        if (setjmp(trap) == 0) rt_call_far(&c, nullptr, k.seg, k.off, rt_seg(0x10), 0x0123);
    }
    rt_trap = nullptr;
    dos_exit_hook = nullptr;
    return 0;
}
