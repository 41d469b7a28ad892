// The graphics library's set-up on any font file: the first input byte picks
// the copy and the font size (bit 0: the 24-pixel set), the rest is the font
// file. The set-up must return to its caller with the stack as it was, or end
// the run through the exit hook, and never touch host memory outside the
// emulated PC.
#include "tests/fuzz/fuzz_machine.h"

namespace {

struct Copy {
    const char *prog;
    uint16_t seg, off, dgroup, mode, font_word, words;
};

const Copy kCopies[] = {
#define RECOMP_COPY(prog, seg, off, isr, crt, fma, fop, frd, fcl, fms, dg, mode, cseg, coff, fw, w, ...) \
    {#prog, 0x##seg, 0x##off, dg, mode, fw, w},
#include "tests/translated/gfx/figures/init.inc"
#undef RECOMP_COPY
};

constexpr uint16_t FAR_SEG = 0x9000, NAME_SEG = 0x9100, STACK_TOP = 0xF800;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    const std::string &folder = fuzz_folder("font_load_fuzz");
    const Copy &k = kCopies[(data[0] >> 1) % (sizeof kCopies / sizeof kCopies[0])];
    const uint16_t flag = data[0] & 1;
    fuzz_write_file(folder, "JEX2.FON", data + 1, size - 1);

    static CpuContext c;
    fuzz_machine(&c, k.prog, folder, 0x3200, 0x8F00, k.dgroup, STACK_TOP);
    // Every word the set-up may load ES from names the far data; the
    // drawing library's two pointers land there too.
    for (int i = -0x10; i < 0x20; i += 2) mem_wr16(c.DS, (uint16_t)(k.words + i), FAR_SEG);
    mem_wr16(c.DS, k.font_word, FAR_SEG);
    fuzz_put_str(c.DS, k.mode, "rb");
    fuzz_put_str(NAME_SEG, 0, "JEX2.FON");
    for (uint16_t w : {flag, NAME_SEG, (uint16_t)0}) fuzz_push(&c, w);
    const uint16_t sp = c.SP;
    if (fuzz_call(&c, k.seg, k.off) && c.SP != sp) std::abort();
    return 0;
}
