// The graphics library's set-up on any font file: the first input byte picks
// the copy and the font size (bit 0: the 24-pixel set), the rest is the font
// file. The set-up must return to its caller with the stack as it was, or end
// the run through the exit hook, and never touch host memory outside the
// emulated PC.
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

struct Copy {
    const char *prog;
    uint16_t seg, off, dgroup, mode, font_word, words;
};

const Copy kCopies[] = {
#define RECOMP_COPY(prog, seg, off, isr, crt, fma, fop, frd, fcl, fms, dg, mode, cseg, coff, fw, w, ...) \
    {#prog, 0x##seg, 0x##off, dg, mode, fw, w},
#include "translated/gfx/gfx_init.inc"
#undef RECOMP_COPY
};

constexpr uint16_t FAR_SEG = 0x9000, NAME_SEG = 0x9100, STACK_TOP = 0xF800;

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
        char tmpl[] = "/tmp/font_load_fuzz.XXXXXX";
        if (!mkdtemp(tmpl)) std::abort();
        g_folder = tmpl;
    }
    const Copy &k = kCopies[(data[0] >> 1) % (sizeof kCopies / sizeof kCopies[0])];
    const uint16_t flag = data[0] & 1;
    FILE *f = std::fopen((g_folder + "/JEX2.FON").c_str(), "wb");
    if (!f) std::abort();
    std::fwrite(data + 1, 1, size - 1, f);
    std::fclose(f);

    mem_reset();
    far_reset();
    rt_shadow_reset();
    rt_isr_reset();
    g_load_seg = 0x0800;
    rt_poll_fn = no_poll;
    heap_init(0x3200, 0x8F00);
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
    // Every word the set-up may load ES from names the far data; the
    // drawing library's two pointers land there too.
    for (int i = -0x10; i < 0x20; i += 2) mem_wr16(ds, (uint16_t)(k.words + i), FAR_SEG);
    mem_wr16(ds, k.font_word, FAR_SEG);
    put_str(ds, k.mode, "rb");
    put_str(NAME_SEG, 0, "JEX2.FON");
    for (uint16_t w : {flag, NAME_SEG, (uint16_t)0}) {
        c.SP = (uint16_t)(c.SP - 2);
        mem_wr16(c.SS, c.SP, w);
    }
    const uint16_t sp = c.SP;

    dos_exit_hook = end_run;
    jmp_buf trap;
    rt_trap = &trap;
    if (setjmp(g_end) == 0) {
        if (setjmp(trap) == 0) {
            rt_call_far(&c, nullptr, k.seg, k.off, rt_seg(0x10), 0x0123);
            if (c.SP != sp) std::abort();
        }
    }
    rt_trap = nullptr;
    dos_exit_hook = nullptr;
    return 0;
}
